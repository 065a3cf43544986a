// The JAM message base on disk: the base header at the start of .JHR, the
// message headers with their subfields that follow it, the index records of
// .JDX and the last-read records of .JLR, with the flags and subfield
// identifiers the door reads and writes. Packed little-endian as the format
// fixes them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quiver {

#pragma pack(push, 1)

struct JamBaseHeader {
  char Signature[4];  // "JAM" and a zero byte
  std::uint32_t DateCreated;
  std::uint32_t ModCounter;
  std::uint32_t ActiveMsgs;
  std::uint32_t PasswordCRC;
  std::uint32_t BaseMsgNum;
  std::uint8_t Reserved[1000];
};
static_assert(sizeof(JamBaseHeader) == 1024);
static_assert(offsetof(JamBaseHeader, BaseMsgNum) == 20);

struct JamMessageHeader {
  char Signature[4];
  std::uint16_t Revision;
  std::uint16_t ReservedWord;
  std::uint32_t SubfieldLen;
  std::uint32_t TimesRead;
  std::uint32_t MSGIDcrc;
  std::uint32_t REPLYcrc;
  std::uint32_t ReplyTo;
  std::uint32_t Reply1st;
  std::uint32_t Replynext;
  std::uint32_t DateWritten;
  std::uint32_t DateReceived;
  std::uint32_t DateProcessed;
  std::uint32_t MessageNumber;
  std::uint32_t Attribute;
  std::uint32_t Attribute2;
  std::uint32_t Offset;
  std::uint32_t TxtLen;
  std::uint32_t PasswordCRC;
  std::uint32_t Cost;
};
static_assert(sizeof(JamMessageHeader) == 76);
static_assert(offsetof(JamMessageHeader, MessageNumber) == 48);
static_assert(offsetof(JamMessageHeader, Offset) == 60);

// The 8 bytes before each subfield's data.
struct JamSubfieldHeader {
  std::uint16_t LoID;
  std::uint16_t HiID;
  std::uint32_t DatLen;
};
static_assert(sizeof(JamSubfieldHeader) == 8);

struct JamIndexRecord {
  std::uint32_t ToCRC;
  std::int32_t HdrOffset;
};
static_assert(sizeof(JamIndexRecord) == 8);

struct JamLastReadRecord {
  std::uint32_t UserCRC;
  std::uint32_t UserID;
  std::uint32_t LastReadMsg;
  std::uint32_t HighReadMsg;
};
static_assert(sizeof(JamLastReadRecord) == 16);

#pragma pack(pop)

// Room for the subfields of one message, and for its text before the rest
// goes to a temporary file.
constexpr std::uint32_t kJamSubfieldArea = 4000;
constexpr std::uint32_t kJamTextBuffer = 4001;
constexpr std::uint32_t kJamTextInMemory = 4000;
constexpr std::uint16_t kJamIndexWindow = 500;
constexpr std::uint32_t kJamNoCrc = 0xFFFFFFFFu;

// Attribute bits.
enum JamAttribute : std::uint32_t {
  MSG_LOCAL = 0x00000001,
  MSG_INTRANSIT = 0x00000002,
  MSG_PRIVATE = 0x00000004,
  MSG_READ = 0x00000008,
  MSG_SENT = 0x00000010,
  MSG_KILLSENT = 0x00000020,
  MSG_CRASH = 0x00000100,
  MSG_FILEREQUEST = 0x00001000,
  MSG_FILEATTACH = 0x00002000,
  MSG_RECEIPTREQ = 0x00010000,
  MSG_CONFIRMREQ = 0x00020000,
  MSG_TYPELOCAL = 0x00800000,
  MSG_TYPEECHO = 0x01000000,
  MSG_TYPENET = 0x02000000,
  MSG_DELETED = 0x80000000,
};

// Subfield identifiers.
enum JamSubfieldId : std::uint16_t {
  JAMSFLD_OADDRESS = 0,
  JAMSFLD_DADDRESS = 1,
  JAMSFLD_SENDERNAME = 2,
  JAMSFLD_RECEIVERNAME = 3,
  JAMSFLD_MSGID = 4,
  JAMSFLD_REPLYID = 5,
  JAMSFLD_SUBJECT = 6,
  JAMSFLD_PID = 7,
  JAMSFLD_TRACE = 8,
  JAMSFLD_ENCLOSEDFILE = 9,
  JAMSFLD_ENCLOSEDFREQ = 11,
  JAMSFLD_FTSKLUDGE = 2000,
  JAMSFLD_SEENBY2D = 2001,
  JAMSFLD_PATH2D = 2002,
  JAMSFLD_FLAGS = 2003,
};

}  // namespace quiver
