/*
 * Writes one message into a conference's JAM base and then stores the sender's last-read mark
 * again. PostMail opens the same base twice, finds or appends the sender in MAILUSER.DAT, reads
 * the mark under that user id through one object and writes the message through the other. An area
 * opened by OpenMsgArea belongs to its caller until CloseMsgArea or DisposeMsgArea deletes it and
 * clears the pointer.
 */
#include "message_posting.h"

#include <algorithm>

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "dos/dos_files.h"
#include "jam_message_base.h"
#include "message_base_support.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"

namespace quiver {

namespace {

constexpr std::size_t kAreaPathMax = 128;

// The sender's record in MAILUSER.DAT, appended when the list has none.
// Names are matched without regard to case, so a sender keeps one record
// (and one user id) however the name is written.
MailUserRecord RegisterSender(const std::string& from) {
  platform::FileVar f;
  platform::Assign(f, kit::BbsDirectory + "MAILUSER.DAT");
  // FileMode is global and decides how Reset opens a file, so the old value is put back as soon as
  // the file is open.
  const std::uint8_t oldMode = platform::FileMode;
  platform::FileMode = kSharedReadWriteMode;
  platform::Reset(f, sizeof(MailUserRecord));
  // A failed Reset is taken as a missing file. IoResult also clears the error, which lets Rewrite
  // go ahead and create an empty list.
  if (platform::IoResult() != 0) platform::Rewrite(f, sizeof(MailUserRecord));
  platform::FileMode = oldMode;
  platform::InOutCheck();
  const std::string wanted = UpperText(from);
  MailUserRecord record{};
  // Counts the records passed over. Without a match it ends as the record count, which is both the
  // append position and the new id: after three other users the sender is written at index 3 with
  // UserId 3.
  std::int32_t number = 0;
  bool found = false;
  while (!platform::Eof(f)) {
    platform::InOutCheck();
    platform::ReadRecord(f, &record);
    platform::InOutCheck();
    if (UpperText(record.UserName.str()) == wanted) {
      found = true;
      break;
    }
    ++number;
  }
  platform::InOutCheck();
  if (!found) {
    record = MailUserRecord{};
    record.UserName.assign(from);
    record.UserId = number;
    platform::Seek(f, number);
    platform::WriteRecord(f, &record);
    platform::InOutCheck();
  }
  platform::Close(f);
  platform::InOutCheck();
  return record;
}

}  // namespace

bool OpenMsgArea(MessageBase*& area, const std::string& id) {
  area = nullptr;
  if (id.empty() || (id[0] != 'J' && id[0] != 'j')) return false;
  JamMessageBase* jam = JamMessageBase::JamInit();
  if (!jam) return false;
  area = jam;
  area->JamSetPath(id.substr(1, kAreaPathMax));
  if (!area->JamExists()) area->JamCreate(200, 10);
  if (area->JamOpen() != 0) {
    // The base did not open, so the object is deleted without JamClose.
    DisposeMsgArea(area);
    return false;
  }
  return true;
}

bool CloseMsgArea(MessageBase*& area) {
  if (!area) return false;
  // The result is taken before the object is deleted.
  const bool closed = area->JamClose() == 0;
  DisposeMsgArea(area);
  return closed;
}

void DisposeMsgArea(MessageBase*& area) {
  delete area;
  area = nullptr;
}

std::string MakeSerial() {
  std::uint8_t hour, minute, second, hundredths, day, month, dayOfWeek;
  std::uint16_t year;
  platform::GetTime(hour, minute, second, hundredths);
  platform::GetDate(year, month, day, dayOfWeek);
  // Signed 32-bit products, keeping the low 32 bits of each.
  std::uint32_t product = second;
  // Unsigned factors make the wrap well defined. Second 30, hundredths 50, minute 10, day 15,
  // month 6 and hour 12 give 16200000; a product with the top bit set comes out as a negative
  // number.
  for (std::uint32_t factor : {std::uint32_t{hundredths}, std::uint32_t{minute}, std::uint32_t{day},
                               std::uint32_t{month}, std::uint32_t{hour}})
    product *= factor;
  return std::to_string(static_cast<std::int32_t>(product));
}

void PostMail(const std::string& from, const std::string& to, const std::string& subject, std::uint8_t isPrivate,
              std::uint8_t conference, const MessageTextBuffer& text) {
  kit::SelectConference(conference);
  const std::string id = "J" + kit::KitConference.ConferenceDir().str() + "MSGBASE\\HCNJAM";
  MessageBase* reading = nullptr;
  MessageBase* writing = nullptr;
  // The second open is tried only when the first succeeds, and a failed open leaves its pointer
  // null, so at most the reading object is left to delete.
  if (!OpenMsgArea(reading, id) || !OpenMsgArea(writing, id)) {
    DisposeMsgArea(reading);
    platform::Halt(kExitNoMessageBase);
  }
  const MailUserRecord sender = RegisterSender(from);

  std::int32_t lastRead = reading->JamGetLastRead(sender.UserId);
  reading->JamSeekFirst(lastRead);
  // When the seek finds no message, the highest number in the base, taken before the new message
  // is written, serves as the mark.
  if (!reading->JamMessageFound()) lastRead = reading->JamHighestNumber();

  writing->JamSetMailType(2);
  writing->JamStartNewMessage();
  writing->JamSetFrom(sender.UserName.str());
  writing->JamSetTo(to);
  writing->JamSetSubject(subject);
  const std::uint32_t now = PackedNow();
  writing->JamSetDate(DosDateText(now));
  writing->JamSetTime(DosTimeText(now).substr(0, 5));
  writing->MessageBaseOption(true);
  writing->JamSetLocal(true);
  writing->JamSetReplyTo(0);
  writing->JamSetPrivate(isPrivate != 0);
  writing->JamWriteKludge("\x01PID: DiDURUV");
  writing->JamWriteKludge("\x01MSGID: 1" + MakeSerial() + from);
  // LineCount can hold more than the array has, so the limit keeps the loop inside Lines.
  const std::size_t lines = std::min<std::size_t>(text.LineCount, kMessageTextLines);
  for (std::size_t i = 0; i < lines; ++i) writing->JamWriteLine(text.Lines[i].str());
  writing->JamWriteMessage();

  reading->JamSetLastRead(sender.UserId, lastRead);
  CloseMsgArea(reading);
  CloseMsgArea(writing);
}

}  // namespace quiver
