// The BBS's own record files, byte for byte: the per-node drop file, the
// per-node configuration, the user file, the statistics file and the
// conference file. Every record is packed without alignment and
// little-endian, as the BBS writes it. Bytes that no program of ours reads
// lie in reserved arrays and are kept exactly as read, so that a record
// written back leaves the BBS's own data untouched.
//
// Flags are held as bytes, not as bool: the BBS may store any value in
// them, and "nonzero" is what counts.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/pascal_string.h"

namespace kit {

static_assert(std::endian::native == std::endian::little,
              "the BBS's records are little-endian and are read in place");

// Conferences are numbered 1 to 200, file areas 1 to 9.
constexpr int kMaxConferences = 200;
constexpr int kMaxFileAreas = 9;

#pragma pack(push, 1)

// HCNDOOR.DA<node>: what the BBS tells a door about the caller.
struct DropFileRecord {
  platform::PString<30> UserName;
  platform::PString<30> Location;
  std::uint8_t Reserved62[16];
  platform::PString<15> PhoneNumber;
  platform::PString<8> LastCallTime;
  platform::PString<8> LastCallDate;  // "MM-DD-YY"
  platform::PString<8> FirstCallDate;
  platform::PString<8> BirthDate;
  std::uint8_t Reserved130[809];
  std::uint8_t ConferenceAccess[kMaxConferences];  // conference c at index c - 1
  std::uint16_t MessagesPosted;
  std::uint16_t MessagesReceived;
  std::uint16_t SecurityLevel;
  std::uint16_t LastConference;
  std::uint16_t Calls;
  std::uint16_t Uploads;
  std::uint16_t Downloads;
  std::uint16_t Ratio;
  std::uint16_t RatioType;  // 0 files and bytes, 1 files only, 2 bytes only, 3 disabled
  std::uint16_t ScreenLines;
  std::uint16_t ComputerType;
  std::uint16_t TimePerDay;
  std::uint8_t Reserved1163[2];
  std::int32_t DownloadBytesPerDay;
  std::uint8_t Reserved1169[4];
  std::int32_t UploadedBytes;
  std::int32_t DownloadedBytes;
  std::uint8_t Reserved1181[3];
  std::uint8_t KillUserFlag;
  std::uint8_t Reserved1185[5];
  std::uint8_t ColourFlag;
  std::uint8_t Reserved1191[2];
  std::uint8_t VipFlag;
  std::uint8_t Reserved1194[11];
  platform::PString<45> Comment;
  std::int32_t UlWeek;
  std::int32_t DlWeek;
  std::uint8_t Reserved1259[1];
  std::uint16_t TopUploadCps;
  std::uint16_t TopDownloadCps;
  std::int32_t ByteCredits;
  std::int16_t FileCredits;
  std::uint8_t Reserved1270[2];
  std::int32_t UlMonth;
  std::int32_t DlMonth;
  std::uint8_t Reserved1280[5];
  std::uint8_t ChatFlag;
  std::uint8_t Reserved1286[5];
  std::uint8_t DoorUsedFlag;
  std::uint8_t Reserved1292[14];
  std::uint8_t ComPort;  // 1 to 8
  std::int32_t BaudRate;
  std::int32_t LockRate;
  std::uint8_t CurrentConference;  // 1 to 200
  std::uint8_t DropNodeNumber;
  std::int16_t TimeLeft;  // minutes
  std::uint8_t AnsiFlag;
  std::uint16_t UserNumber;  // the caller is record UserNumber - 1 of USERS.DAT
  platform::PString<60> DoorArgument;
  std::uint8_t LocalFlag;
  std::uint8_t DriverType;  // 3: FOSSIL, anything else: UART
  std::uint8_t Reserved1385[319];

  // Conference c (1 to 200); false for any other number.
  bool ConferenceAllowed(int c) const;
  void SetConferenceAllowed(int c, bool allowed);
};

// The node's door table: 100 entries j = 1 to 100 held as four arrays.
// Slot 0 of the names comes before entry 1 and is not an entry; it is kept
// as read.
struct DoorTableRecord {
  platform::PString<8> DoorName[101];  // entry j at index j; empty = free entry
  std::uint8_t DoorLevel[100];         // entry j at index j - 1
  std::uint16_t DoorWord[100];         // entry j at index j - 1
  std::uint8_t DoorFlag[100];          // entry j at index j - 1
};

// BAYLINE.CF<node>: the node's configuration.
struct NodeConfigRecord {
  static constexpr int kComputerTypes = 35;

  std::uint8_t DataVersion;
  std::uint8_t Reserved1[500];
  platform::PString<30> BoardName;
  // The sysop's name is read as a whole string: its length byte may reach
  // 255, and 255 characters still end well before the computer-type names.
  platform::PString<255> SysOpNameText;
  std::uint8_t Reserved788[444];
  platform::PString<15> ComputerTypeNames[kComputerTypes];
  std::uint8_t Reserved1792[6];
  // The text directory is read as a whole string too, but the node colours
  // follow 122 bytes on: a length byte above 121 is taken as 121, so that a
  // corrupt length never pulls the colour strings into the directory name.
  platform::PString<121> TextDirectoryText;
  platform::PString<10> NodeColour1;
  platform::PString<10> NodeColour2;
  platform::PString<10> NodeColour3;
  platform::PString<10> NodeColour4;
  std::uint8_t Reserved1964[1698];
  platform::PString<10> ChatColourSysOp;
  platform::PString<10> ChatColourCaller;
  std::uint8_t Reserved3684[60];
  DoorTableRecord DoorTable;
  std::uint8_t CustomIrq;     // 0: the port's standard IRQ
  std::uint16_t CustomBase;   // 0: the port's standard base address
  std::uint8_t Reserved5056[215];
  platform::PString<30> BbsLocation;
  std::uint8_t Reserved5302[9909];

  std::string SysOpName() const { return SysOpNameText.str(); }
  void SetSysOpName(std::string_view name) { SysOpNameText.assign(name); }
  // With its trailing '\' as the BBS stores it.
  std::string TextDirectory() const { return TextDirectoryText.str(); }
  void SetTextDirectory(std::string_view dir) { TextDirectoryText.assign(dir); }
  // Computer type k from 0; a type beyond the table has no name.
  std::string ComputerTypeName(unsigned k) const;
};

// USERS.DAT: one record per user; an empty name marks a free record.
struct UserRecord {
  platform::PString<30> UserName;
  std::uint8_t Reserved31[934];
  std::uint8_t ConferenceAccess[kMaxConferences];  // conference c at index c - 1
  std::uint8_t Reserved1165[8];
  std::int32_t UploadedBytes;
  std::uint8_t Reserved1177[153];
  std::uint8_t DataVersion;
  std::uint8_t Reserved1331[450];

  bool ConferenceAllowed(int c) const;
  void SetConferenceAllowed(int c, bool allowed);
};

// BBS.DAT: the BBS's call statistics.
struct BbsDataRecord {
  std::int32_t TotalCalls;
  std::uint8_t Reserved4[13];
  std::uint16_t CallsToday;
  std::uint8_t Reserved19[120];
};

// CONFER.CFG: conference n is record n - 1.
struct ConferenceRecord {
  platform::PString<16> ConferenceName;  // empty: no such conference
  // Index 0 is the conference directory, index k the directory of file area
  // k; each with its trailing '\', empty when not set.
  platform::PString<66> Directories[kMaxFileAreas + 1];
  std::uint8_t Reserved687[2];
  std::uint8_t AllFree;
  std::uint8_t HasFileAreas;
  std::uint8_t HasMessageBase;
  std::uint8_t Reserved692[1];
  std::uint8_t ListInConferenceDir[kMaxFileAreas];  // area k at index k - 1
  std::uint8_t Reserved702[16];

  platform::PString<66>& ConferenceDir() { return Directories[0]; }
  const platform::PString<66>& ConferenceDir() const { return Directories[0]; }
  // Area k (1 to 9); any other number reads as an empty directory.
  const platform::PString<66>& AreaDir(int k) const;
  void SetAreaDir(int k, std::string_view dir);
  // Whether the list of area k (1 to 9) lies in the conference directory.
  bool AreaListInConferenceDir(int k) const;
  void SetAreaListInConferenceDir(int k, bool inConferenceDir);
};

#pragma pack(pop)

// The number of used file areas: the non-empty area directories counted
// from area 1 up to the first empty one. The last of them is the upload
// area.
int UsedFileAreas(const ConferenceRecord& conference);

// A record as the bytes of its file.
template <typename Record>
std::span<std::uint8_t, sizeof(Record)> RecordBytes(Record& record) {
  return std::span<std::uint8_t, sizeof(Record)>(reinterpret_cast<std::uint8_t*>(&record),
                                                 sizeof(Record));
}
template <typename Record>
std::span<const std::uint8_t, sizeof(Record)> RecordBytes(const Record& record) {
  return std::span<const std::uint8_t, sizeof(Record)>(
      reinterpret_cast<const std::uint8_t*>(&record), sizeof(Record));
}

// ---- layouts ---------------------------------------------------------------

static_assert(sizeof(DropFileRecord) == 1704);
static_assert(offsetof(DropFileRecord, UserName) == 0);
static_assert(offsetof(DropFileRecord, Location) == 31);
static_assert(offsetof(DropFileRecord, PhoneNumber) == 78);
static_assert(offsetof(DropFileRecord, LastCallTime) == 94);
static_assert(offsetof(DropFileRecord, LastCallDate) == 103);
static_assert(offsetof(DropFileRecord, FirstCallDate) == 112);
static_assert(offsetof(DropFileRecord, BirthDate) == 121);
static_assert(offsetof(DropFileRecord, ConferenceAccess) == 939);
static_assert(offsetof(DropFileRecord, MessagesPosted) == 1139);
static_assert(offsetof(DropFileRecord, MessagesReceived) == 1141);
static_assert(offsetof(DropFileRecord, SecurityLevel) == 1143);
static_assert(offsetof(DropFileRecord, LastConference) == 1145);
static_assert(offsetof(DropFileRecord, Calls) == 1147);
static_assert(offsetof(DropFileRecord, Uploads) == 1149);
static_assert(offsetof(DropFileRecord, Downloads) == 1151);
static_assert(offsetof(DropFileRecord, Ratio) == 1153);
static_assert(offsetof(DropFileRecord, RatioType) == 1155);
static_assert(offsetof(DropFileRecord, ScreenLines) == 1157);
static_assert(offsetof(DropFileRecord, ComputerType) == 1159);
static_assert(offsetof(DropFileRecord, TimePerDay) == 1161);
static_assert(offsetof(DropFileRecord, DownloadBytesPerDay) == 1165);
static_assert(offsetof(DropFileRecord, UploadedBytes) == 1173);
static_assert(offsetof(DropFileRecord, DownloadedBytes) == 1177);
static_assert(offsetof(DropFileRecord, KillUserFlag) == 1184);
static_assert(offsetof(DropFileRecord, ColourFlag) == 1190);
static_assert(offsetof(DropFileRecord, VipFlag) == 1193);
static_assert(offsetof(DropFileRecord, Comment) == 1205);
static_assert(offsetof(DropFileRecord, UlWeek) == 1251);
static_assert(offsetof(DropFileRecord, DlWeek) == 1255);
static_assert(offsetof(DropFileRecord, TopUploadCps) == 1260);
static_assert(offsetof(DropFileRecord, TopDownloadCps) == 1262);
static_assert(offsetof(DropFileRecord, ByteCredits) == 1264);
static_assert(offsetof(DropFileRecord, FileCredits) == 1268);
static_assert(offsetof(DropFileRecord, UlMonth) == 1272);
static_assert(offsetof(DropFileRecord, DlMonth) == 1276);
static_assert(offsetof(DropFileRecord, ChatFlag) == 1285);
static_assert(offsetof(DropFileRecord, DoorUsedFlag) == 1291);
static_assert(offsetof(DropFileRecord, ComPort) == 1306);
static_assert(offsetof(DropFileRecord, BaudRate) == 1307);
static_assert(offsetof(DropFileRecord, LockRate) == 1311);
static_assert(offsetof(DropFileRecord, CurrentConference) == 1315);
static_assert(offsetof(DropFileRecord, DropNodeNumber) == 1316);
static_assert(offsetof(DropFileRecord, TimeLeft) == 1317);
static_assert(offsetof(DropFileRecord, AnsiFlag) == 1319);
static_assert(offsetof(DropFileRecord, UserNumber) == 1320);
static_assert(offsetof(DropFileRecord, DoorArgument) == 1322);
static_assert(offsetof(DropFileRecord, LocalFlag) == 1383);
static_assert(offsetof(DropFileRecord, DriverType) == 1384);

static_assert(sizeof(DoorTableRecord) == 5053 - 3744);
static_assert(offsetof(DoorTableRecord, DoorName) == 0);
static_assert(offsetof(DoorTableRecord, DoorLevel) == 4653 - 3744);
static_assert(offsetof(DoorTableRecord, DoorWord) == 4753 - 3744);
static_assert(offsetof(DoorTableRecord, DoorFlag) == 4953 - 3744);

static_assert(sizeof(NodeConfigRecord) == 15211);
static_assert(offsetof(NodeConfigRecord, DataVersion) == 0);
static_assert(offsetof(NodeConfigRecord, BoardName) == 501);
static_assert(offsetof(NodeConfigRecord, SysOpNameText) == 532);
static_assert(offsetof(NodeConfigRecord, ComputerTypeNames) == 1232);
static_assert(offsetof(NodeConfigRecord, TextDirectoryText) == 1798);
static_assert(offsetof(NodeConfigRecord, NodeColour1) == 1920);
static_assert(offsetof(NodeConfigRecord, NodeColour2) == 1931);
static_assert(offsetof(NodeConfigRecord, NodeColour3) == 1942);
static_assert(offsetof(NodeConfigRecord, NodeColour4) == 1953);
static_assert(offsetof(NodeConfigRecord, ChatColourSysOp) == 3662);
static_assert(offsetof(NodeConfigRecord, ChatColourCaller) == 3673);
static_assert(offsetof(NodeConfigRecord, DoorTable) == 3744);
static_assert(offsetof(NodeConfigRecord, CustomIrq) == 5053);
static_assert(offsetof(NodeConfigRecord, CustomBase) == 5054);
static_assert(offsetof(NodeConfigRecord, BbsLocation) == 5271);

static_assert(sizeof(UserRecord) == 1781);
static_assert(offsetof(UserRecord, UserName) == 0);
static_assert(offsetof(UserRecord, ConferenceAccess) == 965);
static_assert(offsetof(UserRecord, UploadedBytes) == 1173);
static_assert(offsetof(UserRecord, DataVersion) == 1330);

static_assert(sizeof(BbsDataRecord) == 139);
static_assert(offsetof(BbsDataRecord, TotalCalls) == 0);
static_assert(offsetof(BbsDataRecord, CallsToday) == 17);

static_assert(sizeof(ConferenceRecord) == 718);
static_assert(offsetof(ConferenceRecord, ConferenceName) == 0);
static_assert(offsetof(ConferenceRecord, Directories) == 17);
static_assert(offsetof(ConferenceRecord, AllFree) == 689);
static_assert(offsetof(ConferenceRecord, HasFileAreas) == 690);
static_assert(offsetof(ConferenceRecord, HasMessageBase) == 691);
static_assert(offsetof(ConferenceRecord, ListInConferenceDir) == 693);

}  // namespace kit
