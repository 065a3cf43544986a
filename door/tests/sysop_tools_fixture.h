// The sysop's file tools in-process on the sample BBS: a sysop at the
// console with access to its three conferences, the scan animation and the
// reader's Esc watch off so that keys typed ahead reach the tools.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "call/bbs_records.h"
#include "console/keyboard.h"
#include "door_fixture.h"
#include "file_lists/scan_animation.h"
#include "runtime/runtime.h"

namespace door_test {

// The sample's file lists and areas, as host paths below drive C:.
inline const char* const kUtilsList = "BBS/CONF1/UTILS/DIR1.TXT";
inline const char* const kUtilsBak = "BBS/CONF1/UTILS/DIR1.BAK";
inline const char* const kUtilsNew = "BBS/CONF1/UTILS/DIR1.NEW";
inline const char* const kGamesList = "BBS/CONF1/DIR2.TXT";  // kept in the conference directory
inline const char* const kUploadsList = "BBS/CONF1/UPLOADS/DIR3.TXT";
inline const char* const kMainHoldList = "BBS/CONF1/UPLOADS/HOLD/DIR0.TXT";
inline const char* const kSourceList = "BBS/CONF2/SOURCE/DIR1.TXT";
inline const char* const kOdditiesList = "BBS/CONF2/ODDITIES/DIR2.TXT";  // the awkward cases

inline constexpr long long kSampleClock = 834840000LL;  // 1996-06-15 12:00

// A text with CR LF turned into LF.
inline std::string Lf(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

class SysOpToolsCall : public SampleBbsCall {
 protected:
  void SetUp() override {
    SampleBbsCall::SetUp();
    platform::SetClock(kSampleClock);
    kit::ResetScanAnimation();
    kit::DropFile.CurrentConference = 1;
    for (int c = 1; c <= 3; ++c) kit::DropFile.SetConferenceAllowed(c, true);
    kit::PipeCodesOn = false;
  }
  void TearDown() override {
    platform::keyboard::Clear();
    SampleBbsCall::TearDown();
  }
  static void Keys(const std::string& text) { platform::keyboard::FeedText(text); }
  static void Up() { platform::keyboard::FeedExtended(72); }
  static void Down() { platform::keyboard::FeedExtended(80); }
  std::string Text(const std::string& rel) const { return Lf(drive_.Get(rel)); }
  void PutText(const std::string& rel, const std::string& lfText) const {
    std::string dos;
    for (char c : lfText) {
      if (c == '\n') dos += '\r';
      dos += c;
    }
    drive_.Put(rel, dos);
  }
  static std::string Shown() { return ScreenText(); }
};

}  // namespace door_test
