/*
 * Bounds-checked access to the numbered tables in the BBS's records: a conference or area number
 * outside its range reads as false or empty, and a write to it is dropped. Numbers count from 1
 * and the flag arrays from 0, hence the shift by one; area directories need no shift, because slot
 * 0 is the conference's own.
 */
#include "call/bbs_records.h"

namespace kit {

namespace {

bool ValidConference(int c) { return c >= 1 && c <= kMaxConferences; }
bool ValidArea(int k) { return k >= 1 && k <= kMaxFileAreas; }

}  // namespace

bool DropFileRecord::ConferenceAllowed(int c) const {
  return ValidConference(c) && ConferenceAccess[c - 1] != 0;
}

void DropFileRecord::SetConferenceAllowed(int c, bool allowed) {
  if (ValidConference(c)) ConferenceAccess[c - 1] = allowed ? 1 : 0;
}

bool UserRecord::ConferenceAllowed(int c) const {
  return ValidConference(c) && ConferenceAccess[c - 1] != 0;
}

void UserRecord::SetConferenceAllowed(int c, bool allowed) {
  if (ValidConference(c)) ConferenceAccess[c - 1] = allowed ? 1 : 0;
}

std::string NodeConfigRecord::ComputerTypeName(unsigned k) const {
  if (k >= static_cast<unsigned>(kComputerTypes)) return {};
  return ComputerTypeNames[k].str();
}

const platform::PString<66>& ConferenceRecord::AreaDir(int k) const {
  // Static because a reference is returned: the empty string must outlive the call.
  static const platform::PString<66> kNoArea{};
  return ValidArea(k) ? Directories[k] : kNoArea;
}

void ConferenceRecord::SetAreaDir(int k, std::string_view dir) {
  if (ValidArea(k)) Directories[k].assign(dir);
}

bool ConferenceRecord::AreaListInConferenceDir(int k) const {
  return ValidArea(k) && ListInConferenceDir[k - 1] != 0;
}

void ConferenceRecord::SetAreaListInConferenceDir(int k, bool inConferenceDir) {
  if (ValidArea(k)) ListInConferenceDir[k - 1] = inConferenceDir ? 1 : 0;
}

int UsedFileAreas(const ConferenceRecord& conference) {
  // With areas 1, 2 and 4 set, counting stops at area 3 and gives 2.
  int areas = 0;
  while (areas < kMaxFileAreas && !conference.AreaDir(areas + 1).empty()) ++areas;
  return areas;
}

}  // namespace kit
