// make_sample_bbs [--door-argument=TEXT] [--conference=N] [--sysop] <hostdir>:
// writes a small, complete BBS into <hostdir>, which is to be DOS drive C:
// (DOS_DRIVE_C=<hostdir>, HALCYON=C:\BBS). The options set the drop files'
// door argument (default "S A", as the BBS's N.BAT menu entry gives it) and
// the caller's current conference (default 1); --sysop gives the caller the
// sysop's security level, 255, for the SysOp menu and the nuke tool.
//
// What it holds:
//   C:\BBS\USERS.DAT      six user records, record 3 (user 4) free
//   C:\BBS\BBS.DAT        call statistics
//   C:\BBS\CONFER.CFG     three conferences: Main (three file areas, area 5
//                         set beyond the empty area 4 and so not used),
//                         Programming (three areas, every file free) and
//                         Graphics (no file areas)
//   C:\BBS\BAYLINE.CF1    the configuration of node 1 and of node 2
//   C:\BBS\BAYLINE.CF2
//   C:\BBS\HCNDOOR.DA1    the drop file of a local call on node 1 by
//                         John Doe, user 2, in conference 1
//   C:\BBS\HCNDOOR.DA2    the same caller on node 2, remote: a call at
//                         38400 bps on COM2 through the UART driver
//   C:\BBS\CONF<n>\...    file areas with their lists DIR<k>.TXT, the files
//                         the lists name (some deliberately missing), the
//                         held files HOLD\DIR0.TXT under each conference's
//                         last used area, and MSGBASE\ directories
//   C:\BBS\TEXT\          display files
//   C:\BBS\QVADI.DAT     area descriptions under their @INDEX@ headers, with
//   C:\BBS\QVADI.IDX     the index of where each one starts
//   C:\BBS\NODE.CFG     the node status file, nodes 0 to 2
//   C:\QUIVER\QUIVER.CFG Quiver's configuration with its default values
//   C:\QUIVER\*.QVS      scan animations (SCAN is the configuration's default)
//   C:\QUIVER\QVPERSON.INI the personalizer's settings, as Quiver's installer writes them
//   C:\QUIVER\VEXNUKE.INI the nuke tool's configuration, and its message
//   C:\QUIVER\MSG*.VN     templates MSGNUKE.VN and MSGAWARD.VN
//
// Programming's upload area (3) holds thousands of generated entries in
// date order (a few of them missing on disk, some with comments and nuke
// notes) before its two newest uploads. Its area 2, Oddities, holds the
// awkward cases a list reader meets, and nothing else: blank lines, an
// entry of 60 description lines, a description line wider than the screen,
// one with a blank line inside its description, comment and nuke lines, a
// '.' separator, a missing file, and a last line without a line end. Main,
// where the caller starts, holds none of them.
//
// The output is the same on every run: the sample's "today" is 1996-06-15,
// the caller's last call a few days before; the files of the lists bear
// their list dates, every other file the sample's today, at noon.
#include <sys/stat.h>
#include <utime.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "call/bbs_records.h"
#include "common/core_utilities.h"

namespace fs = std::filesystem;

namespace {

// ---- the sample's data ---------------------------------------------------------

struct User {
  const char* name;  // empty: a free record
  std::vector<int> conferences;
  std::int32_t uploadedBytes;
};

const User kUsers[] = {
    {"Sam Sysop", {1, 2, 3}, 5242880},
    {"John Doe", {1, 2, 3}, 1048576},
    {"Mike Keller", {1, 2, 3}, 2097152},  // the co-sysop
    {"", {}, 0},                          // a deleted user's free record
    {"Lisa Brandt", {1, 2}, 65536},
    {"Tom Weaver", {1}, 0},
};

constexpr std::uint8_t kDataVersion = 203;  // the BBS's release 1.3

struct Conference {
  const char* name;
  const char* dir;
  std::vector<const char*> areas;  // area 1 first; "" for an empty area
  std::vector<int> listsInConferenceDir;
  bool allFree, hasMessageBase;
};

const Conference kConferences[] = {
    {"Main",
     "C:\\BBS\\CONF1\\",
     {"C:\\BBS\\CONF1\\UTILS\\", "C:\\BBS\\CONF1\\GAMES\\", "C:\\BBS\\CONF1\\UPLOADS\\", "",
      "C:\\BBS\\CONF1\\OLD\\"},
     {2},
     false,
     true},
    {"Programming",
     "C:\\BBS\\CONF2\\",
     {"C:\\BBS\\CONF2\\SOURCE\\", "C:\\BBS\\CONF2\\ODDITIES\\", "C:\\BBS\\CONF2\\UPLOADS\\"},
     {},
     true,
     true},
    {"Graphics", "C:\\BBS\\CONF3\\", {}, {}, false, true},
};

// One entry of a file list: the header line as the BBS writes it, the size
// of the file on disk (kMissing: the list names a file that is not there)
// and the lines that follow the header, exactly as in the list: description
// lines (' '), sysop comments ('>'), nuke notes ('^') and separators ('.').
constexpr long kMissing = -1;

struct ListEntry {
  const char* header;
  long size;
  std::vector<const char*> lines;
};

// An entry with the most description lines a list entry holds.
std::vector<const char*> SixtyLines() {
  static std::vector<std::string> texts;
  if (texts.empty()) {
    for (int i = 1; i <= 60; ++i) {
      std::string line = " Turbo Pascal 6.0 manual, chapter " + std::to_string(i) + " of 60";
      if (i == 1) line += ": the whole manual as text.";
      if (i == 60) line += " - the last line an entry can hold.";
      texts.push_back(line);
    }
  }
  std::vector<const char*> lines;
  for (const std::string& t : texts) lines.push_back(t.c_str());
  return lines;
}

struct FileArea {
  int conference;
  int area;  // 0: the held files
  bool endOfFileMark;
  std::vector<ListEntry> entries;
  bool lastLineEnd = true;  // false: the list's last line has no CR LF
};

const FileArea kFileAreas[] = {
    {1, 1, false,
     {
         {"PKZ204G.EXE   F 930201", 20480,
          {" PKZIP v2.04g - the standard DOS archiver.",
           " Compress, extract and test ZIP archives."}},
         {"ARJ241A.EXE   F 940607", 15360, {" ARJ v2.41a archiver by Robert Jung."}},
         {"4DOS60.ZIP    P 960315 412k", 24576,
          {" 4DOS v6.0 - COMMAND.COM replacement with",
           " aliases, history, file descriptions and a",
           " batch language.",
           ">Registered copies from the sysop."}},
         {"LIST90H.ZIP   F 951120", 9216, {" Vernon Buerg's LIST v9.0h, the file viewer."}},
         {"QEMM83.ZIP    P 960402 NUKED", kMissing,
          {" QEMM 8.03 memory manager update patch.",
           "^Nuked by Sam Sysop: incomplete archive."}},
         {"README        F 960101", 1200,
          {" Read me first: the rules for uploads here.", "."}},
         {"SCAN252.ZIP   F 960530", 18944, {" McAfee VirusScan v2.5.2 - virus scanner."}},
         {"TDE41.ZIP     F 960610 Setup", 12288, {}},
     }},
    {1, 2, false,
     {
         {"DOOM19S.ZIP   F 950225 Shareware", 30720,
          {" DOOM v1.9 shareware: Knee-Deep in the Dead.",
           " Network and modem play for four players."}},
         {"WOLF3D14.ZIP  F 930115", 16384,
          {" Wolfenstein 3-D v1.4 shareware.", " Six levels of castle mayhem."}},
         {"KEEN1.ZIP     P 910601 OFFLINE", kMissing, {" Commander Keen 1 - Marooned on Mars."}},
         {"SCORCH15.ZIP  F 950801", 8192,
          {" Scorched Earth v1.5, \"the mother of games\".",
           " Ten players, tanks and ridiculous weapons.",
           ">Sysop: great fun in hotseat mode."}},
         {"TETRIS.ZIP    F 960612", 4096, {" A falling-blocks puzzle for DOS.", " Needs EGA or VGA."}},
     }},
    {1, 3, true,
     {
         {"DIRSORT.ZIP   F 960613", 3072, {" Uploaded by John Doe: a directory sorter."}},
         {"MODEMFAQ.TXT  F 960614 Text", 6144,
          {" Frequently asked questions about modems,",
           " init strings and flow control.",
           " Edition of June 1996."}},
     }},
    {1, 0, false,
     {
         {"FREEGAME.ZIP  P 960614", 5120,
          {" Awaiting the sysop's check.",
           "^Held: the archive fails its test."}},
         {"HOTDOCS.ZIP   F 960615", kMissing, {" Uploaded and lost again."}},
     }},
    // Area 5 lies beyond the empty area 4: the BBS does not use it.
    {1, 5, false, {{"OLDSTUFF.ZIP  F 900101", 2048, {" Nobody should ever list this."}}}},
    {2, 1, false,
     {
         {"TVISION.ZIP   F 940312", 14336, {" Turbo Vision 2.0 examples and a small editor."}},
         {"SWAG9605.ZIP  F 960501 1.1M", 26624,
          {" SWAG - SourceWare Archival Group, May 1996.",
           " Thousands of Pascal snippets by topic.",
           ">Indexed by topic; read SWAG.DOC first."}},
         {"ASYNC12.ZIP   F 950707", 10240, {" Serial port routines for Turbo Pascal."}},
         {"FOSSIL.DOC    F 920101", kMissing, {" The FOSSIL revision 5 document."}},
     }},
    // The awkward cases, in an area of their own; an empty header is a
    // blank line of the list.
    {2, 2, false,
     {
         {"", 0, {}},
         {"LONGDESC.TXT  F 960519", 1280,
          {" A description line that runs well past sixty characters, so that a reader reading backward "
           "cuts it and a screen of 80 columns wraps it.",
           " The line after it."}},
         {"PASCAL60.ZIP  F 960520 Manual", 40960, SixtyLines()},
         {"", 0, {}},
         {"", 0, {}},
         {"GAPPED.TXT    F 960521", 2304,
          {" A description with a blank line inside it:", "", " the reader passes the blank line over."}},
         {"NUKEME.ZIP    P 960522 NUKED", kMissing,
          {" A pirated compiler, taken off the board.", ">Sysop: do not upload this again.",
           "^Nuked by Sam Sysop: copyrighted software.", "^Uploader's credits lowered."}},
         {"SEPARATE.PAS  F 960523", 1792, {" Followed by a separator line.", "."}},
         {"GONE.ZIP      F 960524", kMissing, {" Listed, but the file is not on disk."}},
         {"LASTLINE.PAS  F 960525", 1024, {" The list's last line has no line end."}},
     },
     false},
    // The generated entries of this area come before these two.
    {2, 3, false,
     {
         {"CRC16.PAS     F 960611", 2560, {" CRC-16 routines for XMODEM and ZMODEM."}},
         {"ZMODEM.ZIP    F 960612", 11264,
          {" A Zmodem sender written in C.", " Includes the CRC-32 table."}},
     }},
    {2, 0, false, {{"UNZIPPED.C    F 960614", 1536, {" A loose source file, held until it is archived."}}}},
};

struct TextFile {
  const char* name;
  const char* text;  // lines separated by \n; written with CR LF
};

const TextFile kTextFiles[] = {
    {"WELCOME.ASC",
     "Welcome to The Quiet Harbour BBS!\n"
     "\n"
     "  Node 1 - running since 1994\n"
     "  Sysop: Sam Sysop\n"},
    {"WELCOME.ANS",
     "\x1b[0;1;37mWelcome to \x1b[1;36mThe Quiet Harbour BBS\x1b[1;37m!\x1b[0m\n"
     "\n"
     "\x1b[0;36m  Node 1 - running since 1994\x1b[0m\n"
     "\x1b[0;33m  Sysop: \x1b[1;33mSam Sysop\x1b[0m\n"},
    // DOS names are 8.3: the kit asks for CHATSTART and DOS finds CHATSTAR.
    {"CHATSTAR.ASC", "The sysop is breaking in for a chat.\n"},
    {"CHATEND.ASC", "The sysop has left the chat. Back to where you were.\n"},
    {"TIMEOUT.ASC", "You have been idle too long. Please call again!\n"},
    {"LOCKOUT.ASC", "The sysop has locked you out of this door.\n"},
};

// ---- nodes 1 and 2 and their caller -------------------------------------------------

constexpr int kLocalNode = 1;
constexpr int kRemoteNode = 2;
constexpr const char* kBoardName = "The Quiet Harbour BBS";
constexpr const char* kSysOpName = "Sam Sysop";
constexpr const char* kTextDirectory = "C:\\BBS\\TEXT\\";
constexpr const char* kComputerTypes[] = {"IBM PC", "IBM XT", "IBM AT", "386/486", "Amiga", "Atari ST", "Macintosh",
                                          "Other"};

kit::NodeConfigRecord NodeConfig() {
  kit::NodeConfigRecord n{};
  n.DataVersion = kDataVersion;
  n.BoardName = kBoardName;
  n.SetSysOpName(kSysOpName);
  int k = 0;
  for (const char* type : kComputerTypes) n.ComputerTypeNames[k++] = type;
  n.SetTextDirectory(kTextDirectory);
  n.NodeColour1 = "\x1b[0;37m";
  n.NodeColour2 = "\x1b[1;34m";
  n.NodeColour3 = "\x1b[1;37m";
  n.NodeColour4 = "\x1b[0;34m";
  n.ChatColourSysOp = "\x1b[1;33m";
  n.ChatColourCaller = "\x1b[1;36m";
  n.CustomIrq = 0;
  n.CustomBase = 0;
  n.BbsLocation = "Harbour Town, Maine";
  return n;
}

std::string g_doorArgument = "S A";
int g_conference = 1;
bool g_sysOp = false;  // the caller has the sysop's level, 255

// The call on a node: local on node 1, remote on node 2 (COM2, UART).
kit::DropFileRecord DropFile(int node) {
  const bool local = node == kLocalNode;
  kit::DropFileRecord d{};
  d.UserName = "John Doe";
  d.Location = "Springfield, IL";
  d.PhoneNumber = "217-555-0142";
  d.LastCallTime = "20:31";
  d.LastCallDate = "06-11-96";
  d.FirstCallDate = "01-20-95";
  d.BirthDate = "04-02-71";
  for (int c = 1; c <= 3; ++c) d.SetConferenceAllowed(c, true);
  d.MessagesPosted = 12;
  d.MessagesReceived = 30;
  d.SecurityLevel = g_sysOp ? 255 : 20;
  d.LastConference = 1;
  d.Calls = 37;
  d.Uploads = 4;
  d.Downloads = 19;
  d.Ratio = 10;
  d.RatioType = 0;
  d.ScreenLines = 25;
  d.ComputerType = 3;
  d.TimePerDay = 60;
  d.DownloadBytesPerDay = 2000000;
  d.UploadedBytes = kUsers[1].uploadedBytes;
  d.DownloadedBytes = 4194304;
  d.ColourFlag = 1;
  d.Comment = "Regular since 1995";
  d.UlWeek = 32768;
  d.DlWeek = 262144;
  d.TopUploadCps = 2650;
  d.TopDownloadCps = 3100;
  d.ByteCredits = 500000;
  d.FileCredits = 5;
  d.UlMonth = 65536;
  d.DlMonth = 1048576;
  d.ComPort = static_cast<std::uint8_t>(local ? 1 : 2);
  d.BaudRate = local ? 0 : 38400;  // a local call has no connection rate
  d.LockRate = 38400;
  d.CurrentConference = static_cast<std::uint8_t>(g_conference);
  d.DropNodeNumber = static_cast<std::uint8_t>(node);
  d.TimeLeft = 45;
  d.AnsiFlag = 1;
  d.UserNumber = 2;
  d.DoorArgument = g_doorArgument;
  d.LocalFlag = local ? 1 : 0;
  d.DriverType = 0;
  return d;
}

kit::BbsDataRecord Statistics() {
  kit::BbsDataRecord s{};
  s.TotalCalls = 12345;
  s.CallsToday = 17;
  return s;
}

// ---- writing ---------------------------------------------------------------------------

constexpr const char* kToday = "960615";  // YYMMDD

fs::path g_root;
bool g_failed = false;

bool IsDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
  for (char c : name)
    if (c >= 'a' && c <= 'z') return false;
  return true;
}

// The host path of a name on drive C:.
fs::path HostPath(std::string_view dosName) {
  if (dosName.size() >= 2 && dosName[1] == ':') dosName.remove_prefix(2);
  fs::path path = g_root;
  std::string part;
  for (char c : dosName) {
    if (c == '\\') {
      if (!part.empty()) path /= part;
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) path /= part;
  for (const fs::path& component : path.lexically_relative(g_root)) {
    if (!IsDosName(component.string())) {
      std::fprintf(stderr, "make_sample_bbs: %s is no upper-case DOS name\n", component.c_str());
      g_failed = true;
    }
  }
  return path;
}

// Gives a file the time of a list date (YYMMDD) at noon.
void SetFileDate(std::string_view dosName, std::string_view yymmdd) {
  if (yymmdd.size() != 6) return;
  auto two = [&](std::size_t i) { return (yymmdd[i] - '0') * 10 + (yymmdd[i + 1] - '0'); };
  const std::uint16_t day = kit::DateToDayNumber(static_cast<std::uint8_t>(two(4)),
                                                 static_cast<std::uint8_t>(two(2)),
                                                 static_cast<std::uint16_t>(two(0)));
  if (day == kit::kNoDayNumber) return;
  const std::uint16_t epoch = kit::DateToDayNumber(1, 1, 1970);
  utimbuf times{};
  times.actime = times.modtime = static_cast<time_t>(day - epoch) * 86400 + 12 * 3600;
  utime(HostPath(dosName).c_str(), &times);
}

void WriteBytes(std::string_view dosName, const void* data, std::size_t size) {
  const fs::path path = HostPath(dosName);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_sample_bbs: cannot write %s\n", path.c_str());
    g_failed = true;
  }
  SetFileDate(dosName, kToday);
}

template <typename Record>
void WriteRecords(std::string_view dosName, const std::vector<Record>& records) {
  WriteBytes(dosName, records.data(), records.size() * sizeof(Record));
}

void MakeDirectory(std::string_view dosName) {
  std::error_code ec;
  fs::create_directories(HostPath(dosName), ec);
  if (ec) {
    std::fprintf(stderr, "make_sample_bbs: cannot make %s\n", HostPath(dosName).c_str());
    g_failed = true;
  }
}

// Lines with DOS line ends.
std::string DosText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\r\n";
    else out.push_back(c);
  }
  return out;
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Some bytes for a file of the list: its name over and over, so that each
// file differs and every run writes the same.
std::string FileContent(const std::string& name, long size) {
  std::string data(static_cast<std::size_t>(size), '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = name[i % name.size()];
  return data;
}

// ---- the generated upload area ------------------------------------------------------

constexpr int kGeneratedConference = 2;
constexpr int kGeneratedArea = 3;
constexpr int kGeneratedEntries = 3000;

struct GeneratedEntry {
  std::string header;
  long size;
  std::vector<std::string> lines;
};

const char* const kTopics[] = {"serial ports", "modem init strings", "VGA graphics", "sound blaster",
                               "mouse handling", "EMS and XMS memory", "file compression", "BBS doors",
                               "sorting", "B-tree indexes", "text windows", "date arithmetic",
                               "CRC checks", "Zmodem transfers", "printer output", "TSR programs"};
const char* const kLanguages[] = {"Turbo Pascal", "Borland C++", "QuickBASIC", "assembler", "Modula-2"};
const char* const kExtensions[] = {"ZIP", "ARJ", "LZH", "PAS", "ZIP", "C"};

// Entry i of the generated area: dates climb from 1990-01-01 to 1996-06-10,
// so the list stands in date order as an upload area does.
GeneratedEntry Generated(int i) {
  GeneratedEntry g;
  const std::uint16_t first = kit::DateToDayNumber(1, 1, 1990);
  const std::uint16_t last = kit::DateToDayNumber(10, 6, 1996);
  const auto day = static_cast<std::uint16_t>(first + static_cast<long>(last - first) * i / (kGeneratedEntries - 1));
  std::uint8_t d = 0, m = 0;
  std::uint16_t y = 0;
  kit::DayNumberToDate(day, d, m, y);
  char date[16];
  std::snprintf(date, sizeof date, "%02d%02d%02d", y % 100, m % 100, d % 100);

  const char* topic = kTopics[i % std::size(kTopics)];
  const char* language = kLanguages[(i / 3) % std::size(kLanguages)];
  char name[16];
  std::snprintf(name, sizeof name, "PRG%05d.%s", i + 1, kExtensions[i % std::size(kExtensions)]);
  std::string header = name;
  header.resize(14, ' ');
  header += (i % 7 == 3) ? "P " : "F ";
  header += date;
  if (i % 11 == 5) {
    header += ' ';
    header += std::to_string(10 + i % 990);
    header += 'k';
  }
  g.header = header;
  g.size = (i % 97 == 13) ? kMissing : 32 + (i * 131L) % 1024;

  g.lines.push_back(std::string(" ") + language + " routines for " + topic + ", release " + std::to_string(1 + i % 9) +
                    "." + std::to_string(i % 10) + ".");
  if (i % 3 != 0) g.lines.push_back(std::string(" Source code and examples; uploaded as number ") + std::to_string(i + 1) + ".");
  if (i % 5 == 1) g.lines.push_back(" Needs a 286 or better.");
  if (i % 50 == 7) g.lines.push_back(">Sysop: checked and approved.");
  if (i % 211 == 17) g.lines.push_back("^Nuked: the archive failed its test.");
  return g;
}

void WriteUsers() {
  std::vector<kit::UserRecord> users;
  for (const User& u : kUsers) {
    kit::UserRecord r{};
    r.UserName = u.name;
    for (int c : u.conferences) r.SetConferenceAllowed(c, true);
    r.UploadedBytes = u.uploadedBytes;
    r.DataVersion = kDataVersion;
    users.push_back(r);
  }
  WriteRecords("C:\\BBS\\USERS.DAT", users);
}

std::vector<kit::ConferenceRecord> Conferences() {
  std::vector<kit::ConferenceRecord> records;
  for (const Conference& c : kConferences) {
    kit::ConferenceRecord r{};
    r.ConferenceName = c.name;
    r.ConferenceDir() = c.dir;
    int k = 1;
    for (const char* area : c.areas) r.SetAreaDir(k++, area);
    for (int area : c.listsInConferenceDir) r.SetAreaListInConferenceDir(area, true);
    r.AllFree = c.allFree ? 1 : 0;
    r.HasFileAreas = c.areas.empty() ? 0 : 1;
    r.HasMessageBase = c.hasMessageBase ? 1 : 0;
    records.push_back(r);
  }
  return records;
}

// Where area k's files lie, and where its list lies (area 0: the held files
// under the last used area).
std::string FilesDirectory(const kit::ConferenceRecord& c, int area) {
  if (area == 0) return c.AreaDir(kit::UsedFileAreas(c)).str() + "HOLD\\";
  return c.AreaDir(area).str();
}
std::string ListDirectory(const kit::ConferenceRecord& c, int area) {
  if (area != 0 && c.AreaListInConferenceDir(area)) return c.ConferenceDir().str();
  return FilesDirectory(c, area);
}

void WriteFileAreas(const std::vector<kit::ConferenceRecord>& conferences) {
  for (const kit::ConferenceRecord& c : conferences) {
    MakeDirectory(c.ConferenceDir().view());
    if (c.HasMessageBase) MakeDirectory(c.ConferenceDir().str() + "MSGBASE\\");
    for (int k = 1; k <= kit::kMaxFileAreas; ++k)
      if (!c.AreaDir(k).empty()) MakeDirectory(c.AreaDir(k).view());
  }
  for (const FileArea& a : kFileAreas) {
    const kit::ConferenceRecord& c = conferences[a.conference - 1];
    const std::string files = FilesDirectory(c, a.area);
    const std::string listName = ListDirectory(c, a.area) + "DIR" + std::to_string(a.area) + ".TXT";
    MakeDirectory(files);
    std::string list;
    auto add = [&](const std::string& header, long size, const std::vector<std::string>& lines) {
      list += DosText(header + "\n");
      for (const std::string& line : lines) list += DosText(line + "\n");
      if (header.empty() || size == kMissing) return;
      const std::vector<std::string> words = Words(header);
      const std::string fileName = files + words[0];
      const std::string data = FileContent(words[0], size);
      WriteBytes(fileName, data.data(), data.size());
      SetFileDate(fileName, words[2]);
    };
    if (a.conference == kGeneratedConference && a.area == kGeneratedArea) {
      for (int i = 0; i < kGeneratedEntries; ++i) {
        const GeneratedEntry g = Generated(i);
        add(g.header, g.size, g.lines);
      }
    }
    for (const ListEntry& e : a.entries)
      add(e.header, e.size, std::vector<std::string>(e.lines.begin(), e.lines.end()));
    if (!a.lastLineEnd && list.size() >= 2) list.resize(list.size() - 2);
    if (a.endOfFileMark) list.push_back('\x1a');
    WriteBytes(listName, list.data(), list.size());
  }
}

// ---- area descriptions ---------------------------------------------------------------

struct AreaDescription {
  int conference, area;
  std::vector<std::string> lines;
};

std::vector<AreaDescription> AreaDescriptions() {
  std::vector<AreaDescription> d = {
      {1, 1,
       {"@X0FUtilities@X07 - archivers, viewers and virus scanners.",
        "@X03Every archive here has been tested by the sysop.@X07"}},
      {1, 2, {"@X0EGames@X07 - shareware games for DOS.", "", "@X0CPay files@X07 cost download credit."}},
      {1, 3, {"An old text for the upload area, replaced by the block below."}},
      {1, 0, {"@X0DHeld files@X07 - uploads waiting for the sysop's check."}},
      {2, 1, {}},
      {1, 3, {"@X0BUploads@X07 - the newest files of the board.", "Please upload with a description."}},
      {2, 3, {"@X0AProgramming uploads@X07 - thousands of files, newest at the end.", "Search them with Z."}},
      {2, 2,
       {"@X0COddities@X07 - the awkward cases a file-list reader meets: blank lines,",
        "an entry of 60 lines, a line wider than the screen, comments, nukes, a missing",
        "file and a last line without its line end."}},
  };
  for (int i = 1; i <= 30; ++i)
    d[4].lines.push_back("@X07Source area, line " + std::to_string(i) + " of a description longer than a page.");
  return d;
}

void WriteAreaDescriptions() {
  // Lines before the first header belong to no description.
  std::string text = DosText("This file is written by QVADI; edit it with QVADI.\n");
  std::vector<std::int32_t> index(200 * 10, 0);
  for (const AreaDescription& a : AreaDescriptions()) {
    char header[16];
    std::snprintf(header, sizeof header, "@INDEX@%3d%d", a.conference, a.area);
    text += DosText(std::string(header) + "\n");
    // The later of two blocks for one area wins.
    index[(a.conference - 1) * 10 + a.area] = static_cast<std::int32_t>(text.size());
    for (const std::string& line : a.lines) text += DosText(line + "\n");
  }
  WriteBytes("C:\\BBS\\QVADI.DAT", text.data(), text.size());
  std::string bytes;
  for (std::int32_t offset : index)
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(offset) >> (8 * k)) & 0xFF));
  WriteBytes("C:\\BBS\\QVADI.IDX", bytes.data(), bytes.size());
}

// ---- scan animations -------------------------------------------------------------------

struct Animation {
  const char* name;
  const char* text;  // line 1 the cursor-back count, then the frames
};

const Animation kAnimations[] = {
    {"C:\\QUIVER\\SCAN.QVS", "1\n|\n/\n-\n\\\n"},
    {"C:\\QUIVER\\DOTS.QVS", "6\no.....\n.o....\n..o...\n...o..\n....o.\n.....o\n"},
};

void WriteAnimations() {
  for (const Animation& a : kAnimations) {
    const std::string text = DosText(a.text);
    WriteBytes(a.name, text.data(), text.size());
  }
  const std::string ini = DosText(
      "C:\\QUIVER\\\nCOLOR1=|15\nCOLOR2=|07\nCOLOR3=|02\nCOLOR4=|04\nCOLOR5=|03\n"
      "; Quiver's directory, then the personalizer's five menu colours.\n; Written by the installer.\n");
  WriteBytes("C:\\QUIVER\\QVPERSON.INI", ini.data(), ini.size());
}

// ---- the nuke tool's configuration and message templates -------------------------------

const TextFile kNukeFiles[] = {
    {"VEXNUKE.INI",
     "; VEX-NuKE: size comments and extended descriptions offered for each file\n"
     "ENABLE_REVIVE=N\n"
     "REVIVE_DIR=C:\\REVIVE\n"
     "SIZECOM=NUKED\n"
     "SIZECOM=DUPE\n"
     "SIZECOM=BAD\n"
     "SIZECOM=AWARD\n"
     "EXTDESC=Corrupt archive, please upload it again.\n"
     "EXTDESC=Already online.\n"
     "EXTDESC=An outstanding upload, thank you!\n"},
    {"MSGNUKE.VN",
     "Hello @NUKEE@,\n"
     "\n"
     "your upload @NFILE@ was nuked by @NUKER@:\n"
     "@EXTENDESC@\n"
     "Your upload credit went down by @NUKEBYTES@ bytes.\n"},
    {"MSGAWARD.VN",
     "Hello @NUKEE@,\n"
     "\n"
     "thank you for @NFILE@! @NUKER@ gave you an award:\n"
     "@EXTENDESC@\n"
     "Your upload credit went up by @NUKEBYTES@ bytes.\n"},
};

void WriteNukeFiles() {
  for (const TextFile& t : kNukeFiles) {
    const std::string text = DosText(t.text);
    WriteBytes(std::string("C:\\QUIVER\\") + t.name, text.data(), text.size());
  }
}

void WriteTextFiles() {
  for (const TextFile& t : kTextFiles) {
    const std::string text = DosText(t.text);
    WriteBytes(std::string(kTextDirectory) + t.name, text.data(), text.size());
  }
}

}  // namespace

// ---- Quiver's configuration and the node status file ---------------------------------

// QUIVER.CFG as the set-up program writes it with its defaults: 129 bytes,
// laid out by the record's offsets.
void WriteQuiverConfig() {
  std::string rec(129, '\0');
  auto put = [&](std::size_t at, std::string_view text) {
    rec[at] = static_cast<char>(text.size());
    rec.replace(at + 1, text.size(), text);
  };
  const char* colours[9] = {"|07", "|15", "|14", "|11", "|41", "|03", "|15", "|02", "|07"};
  for (int k = 0; k < 9; ++k) put(4 * static_cast<std::size_t>(k), colours[k]);
  put(36, "\xF0nUKED\xF0");
  rec[47] = '\xFF';  // sysop level
  put(48, "SCAN");
  rec[61] = 30;
  for (int at = 62; at <= 73; ++at) rec[at] = 1;
  rec[75] = '\xFF';
  const std::uint32_t reserved = 500000;
  for (int k = 0; k < 4; ++k) rec[76 + k] = static_cast<char>((reserved >> (8 * k)) & 0xFF);
  put(80, "\\");
  for (int at = 121; at <= 128; ++at) rec[at] = '\xFF';  // levels of the sysop commands
  WriteBytes("C:\\QUIVER\\QUIVER.CFG", rec.data(), rec.size());
}

// NODE.CFG: one 346-byte status record per node, record n for node n; the
// doors write the activity code at 321 and its text at 323.
void WriteNodeStatus() {
  const std::string records(346 * 3, '\0');
  WriteBytes("C:\\BBS\\NODE.CFG", records.data(), records.size());
}

// ---- the transfer log ----------------------------------------------------------------

// Node 1's transfer log, oldest line first: since the caller's last call
// (06-11-96) two uploads still lie in Main's upload area, one went to the
// held files and one was lost again; the upload before the last call is
// not counted.
void WriteTransferLog() {
  const std::string log = DosText(
      "1996-06-08 10:15:00 Lisa Brandt up OLDGAME.ZIP conf:1 bytes:2048\n"
      "1996-06-12 09:30:12 Tom Weaver dn TETRIS.ZIP conf:1 bytes:4096\n"
      "1996-06-13 14:02:11 John Doe up DIRSORT.ZIP conf:1 bytes:3072\n"
      "1996-06-14 18:44:05 Mike Keller up MODEMFAQ.TXT conf:1 bytes:6144\n"
      "1996-06-14 20:10:40 Lisa Brandt up FREEGAME.ZIP conf:1 bytes:5120\n"
      "1996-06-15 08:05:09 John Doe up HOTDOCS.ZIP conf:1 bytes:1024\n");
  WriteBytes("C:\\BBS\\UDLOG" + std::to_string(kLocalNode) + ".TXT", log.data(), log.size());
}

int main(int argc, char** argv) {
  const char* root = nullptr;
  bool bad = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--door-argument=", 0) == 0) {
      g_doorArgument = std::string(arg.substr(16));
      bad = bad || g_doorArgument.size() > 60;
    } else if (arg == "--sysop") {
      g_sysOp = true;
    } else if (arg.rfind("--conference=", 0) == 0) {
      g_conference = std::atoi(std::string(arg.substr(13)).c_str());
      bad = bad || g_conference < 1 || g_conference > static_cast<int>(std::size(kConferences));
    } else if (!root && !arg.empty() && arg[0] != '-') {
      root = argv[i];
    } else {
      bad = true;
    }
  }
  if (bad || !root) {
    std::fprintf(stderr,
                 "usage: make_sample_bbs [--door-argument=TEXT] [--conference=1..3] [--sysop] <hostdir>\n"
                 "       (hostdir is the directory that is drive C:; the door argument has at most 60\n"
                 "       characters)\n");
    return 2;
  }
  g_root = root;

  WriteUsers();
  WriteRecords("C:\\BBS\\BBS.DAT", std::vector<kit::BbsDataRecord>{Statistics()});
  const std::vector<kit::ConferenceRecord> conferences = Conferences();
  WriteRecords("C:\\BBS\\CONFER.CFG", conferences);
  for (int node : {kLocalNode, kRemoteNode}) {
    WriteRecords("C:\\BBS\\BAYLINE.CF" + std::to_string(node), std::vector<kit::NodeConfigRecord>{NodeConfig()});
    WriteRecords("C:\\BBS\\HCNDOOR.DA" + std::to_string(node), std::vector<kit::DropFileRecord>{DropFile(node)});
  }
  WriteFileAreas(conferences);
  WriteTextFiles();
  WriteAreaDescriptions();
  WriteAnimations();
  WriteNukeFiles();
  WriteQuiverConfig();
  WriteNodeStatus();
  WriteTransferLog();

  return g_failed ? 1 : 0;
}
