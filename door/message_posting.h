// Posting one finished message into the message base of a conference: the
// area opened through an identifier whose first letter names the kind of
// base ('J', JAM: "J" + the conference directory + "MSGBASE\HCNJAM"), the
// sender registered in the BBS's mail-user list MAILUSER.DAT, whose record
// number is the sender's user id in the base's last-read file.
#pragma once

#include <cstdint>
#include <string>

#include "message_text_buffer.h"
#include "runtime/pascal_string.h"

namespace quiver {

class MessageBase;

// Quiver's exit code when a conference's message base can be neither
// opened nor created.
constexpr int kExitNoMessageBase = 10;

#pragma pack(push, 1)
// One record of MAILUSER.DAT in the BBS directory.
struct MailUserRecord {
  platform::PString<30> UserName;
  std::int32_t UserId;  // the record's own number, 0 for the first
};
#pragma pack(pop)
static_assert(sizeof(MailUserRecord) == 35);

// Creates the object for the identifier's kind, creates the base when it
// does not exist and opens it; Area is nullptr on failure.
bool OpenMsgArea(MessageBase*& area, const std::string& id);
// Closes the base and destroys the object; false with no area or when the
// base did not close cleanly.
bool CloseMsgArea(MessageBase*& area);
// Destroys the object without closing the base.
void DisposeMsgArea(MessageBase*& area);
// The message serial, a number made from the clock, as text.
std::string MakeSerial();
// Writes the message into the base of Conference (1 to 200) and returns;
// ends the program with exit code 10 when the base can be neither opened
// nor created.
void PostMail(const std::string& from, const std::string& to, const std::string& subject, std::uint8_t isPrivate,
              std::uint8_t conference, const MessageTextBuffer& text);

}  // namespace quiver
