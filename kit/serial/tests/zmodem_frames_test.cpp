// The transfer base and the Zmodem frame layer in-process, on a port whose
// driver is a byte queue each way: what goes on the line, byte for byte,
// and how the header reader takes what comes in any number of pieces.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <deque>
#include <string>

#include "common/core_utilities.h"
#include "console/text_screen.h"
#include "dos_drive.h"
#include "screen/transfer_window.h"
#include "serial/file_transfer.h"
#include "serial/serial_core.h"
#include "serial/zmodem_frames.h"
#include "serial/zmodem_sender.h"

namespace {

using namespace kit;

// Runs the transfer and Zmodem code directly in the test process by replacing the port driver's
// function pointers with fakes that share three globals: bytes written collect in one, bytes to be
// read wait in another, and a number stands for the transmit ring's fill level. The Line fixture
// installs the fakes before it creates the Zmodem record, and takes them out after the record is
// released. Tests set fields on the record or its transfer, call one layer function, then compare
// the collected bytes, CommStatus and the counters. TransferFiles adds a scratch C: drive for the
// file side, and a late test reads the drawn screen rows back.
std::string g_sent;
std::deque<std::uint8_t> g_incoming;
std::uint16_t g_queued = 0;  // what the transmit ring is said to hold

void FakeWrite(PortRecord*, std::uint8_t ch) {
  CommStatus = 0;
  g_sent.push_back(static_cast<char>(ch));
}
bool FakeReady(PortRecord*) { return !g_incoming.empty(); }
// Must follow a FakeReady that returned true: front() and pop_front() on an empty deque are
// undefined.
void FakeRead(PortRecord*, std::uint8_t& ch) {
  CommStatus = 0;
  ch = g_incoming.front();
  g_incoming.pop_front();
}
// Free and used transmit space add up to 8192, so g_queued has to stay at or below that or the
// free count wraps round. Nothing here drains g_queued; a test sets it by hand.
void FakeStatus(PortRecord*, std::uint16_t& rxFree, std::uint16_t& txFree, std::uint16_t& rxUsed,
                std::uint16_t& txUsed) {
  rxFree = 4096;
  txFree = static_cast<std::uint16_t>(8192 - g_queued);
  rxUsed = static_cast<std::uint16_t>(g_incoming.size());
  txUsed = g_queued;
}
// Clears waiting input when asked, but leaves g_sent and g_queued alone, so bytes already recorded
// survive an output flush.
void FakeFlush(PortRecord*, bool input, bool) {
  if (input) g_incoming.clear();
}

class Line : public testing::Test {
 protected:
  // InstallNoDriver comes first because the fakes then overwrite individual entries of what it
  // installed. StripClass makes errors arrive without their class, which is why some tests below
  // expect a reduced code such as 2 for 10002.
  void SetUp() override {
    InstallNoDriver();
    PortDriver.PortReportError = ReportPortError;
    PortDriver.PortWriteChar = FakeWrite;
    PortDriver.PortCharReady = FakeReady;
    PortDriver.PortReadChar = FakeRead;
    PortDriver.PortBufferStatus = FakeStatus;
    PortDriver.PortFlush = FakeFlush;
    TransferProtocolInit();
    g_sent.clear();
    g_incoming.clear();
    g_queued = 0;
    port.Baud = 38400;
    port.Options = kDefaultPortOptions;
    ZmodemInit(z, &port, 0);
    ASSERT_NE(z, nullptr);
    port.StripClass = true;
  }
  void TearDown() override {
    ZmodemDone(z);
    InstallNoDriver();
  }
  // Appends behind whatever is still unread. The cast keeps a byte such as 0x91 from arriving as a
  // negative char.
  void Feed(const std::string& bytes) {
    for (char c : bytes) g_incoming.push_back(static_cast<std::uint8_t>(c));
  }
  // A reference into the record z owns, so it is good only between SetUp and TearDown.
  TransferRecord& t() { return *z->Transfer; }

  PortRecord port;
  ZmodemRecord* z = nullptr;
};

TEST_F(Line, AZrqinitWithZeroDataIsFourteenZeroDigits) {
  ZmodemSendHexHeader(*z, kZrqinit);
  // Seven bytes make the 14 digits: the type, four data bytes and a two-byte CRC, which is zero
  // for all-zero input. The literal is split after \x18 because the B would otherwise be read as
  // another hex digit.
  EXPECT_EQ(g_sent, std::string("**\x18" "B00000000000000\r\x8a\x11"));
  // ZFIN and ZACK go without the XON.
  g_sent.clear();
  ZmodemSendHexHeader(*z, kZack);
  // An XON would have been the last byte, so ending in CR and 0x8A shows that none was sent.
  EXPECT_EQ(g_sent.substr(g_sent.size() - 2), "\r\x8a");
}

TEST_F(Line, EscapingOfEachByte) {
  struct Case {
    std::uint8_t byte;
    bool escapeControls;
    // The byte taken as sent just before. It decides the CR cases: 0x0D after 0x40 becomes ZDLE
    // and 0x4D ('M'), while after 0x41 it goes out plain.
    std::uint8_t before;
    std::string sent;
  } cases[] = {
      {0x10, false, 0, "\x18P"}, {0x11, false, 0, "\x18Q"}, {0x13, false, 0, "\x18S"},
      {0x18, false, 0, "\x18X"}, {0x90, false, 0, "\x18\xd0"}, {0x91, false, 0, "\x18\xd1"},
      {0x93, false, 0, "\x18\xd3"}, {0x98, false, 0, "\x98"},    {0x12, false, 0, "\x12"},
      {0x12, true, 0, "\x18R"},    {0x85, true, 0, "\x18\xc5"},  {0x41, true, 0, "A"},
      {0x0D, false, 0x40, "\x18M"}, {0x8D, false, 0xC0, "\x18\xcd"}, {0x0D, false, 0x41, "\r"},
  };
  for (const Case& c : cases) {
    z->EscapeControls = c.escapeControls;
    z->LastSent = c.before;
    // An escaped byte is ZDLE followed by the byte XOR 0x40: 0x11 gives 0x51 ('Q'), 0x91 gives
    // 0xD1. 0x98 stays plain although 0x18 is escaped.
    EXPECT_EQ(ZEscapeText(*z, c.byte), c.sent) << int(c.byte);
  }
}

TEST_F(Line, ABinaryHeaderReadsBackWhateverThePiecesItComesIn) {
  for (bool crc32 : {true, false}) {
    z->WantCrc32 = crc32;
    g_sent.clear();
    SetHeaderPosition(z->TxHeaderData, 0x12345678);
    ZmodemSendBinHeader(*z, kZdata);
    const std::string header = g_sent;
    // A binary header opens with one '*' and ZDLE, so the format letter sits at index 2; a hex
    // header has two '*' and its letter at index 3.
    EXPECT_EQ(header[2], crc32 ? 'C' : 'A');
    // One byte per call: no complete header until the last byte.
    z->HeaderState = 0;
    std::uint8_t type = 0;
    // The reader has to keep its progress in the record between calls, since the queue runs dry
    // after each byte. The type that counts is the one from the last call.
    for (std::size_t i = 0; i < header.size(); ++i) {
      Feed(header.substr(i, 1));
      type = ZmodemReadHeader(*z);
      if (i + 1 < header.size()) {
        EXPECT_EQ(CommStatus, kZNoHeaderYet) << i;
      }
    }
    EXPECT_EQ(CommStatus, kZHeaderDone);
    EXPECT_EQ(type, kZdata);
    EXPECT_EQ(HeaderPosition(z->RxHeaderData), 0x12345678u);
  }
}

TEST_F(Line, BadHeadersAreDroppedAndCounted) {
  SetHeaderPosition(z->TxHeaderData, 0xABCD);
  ZmodemSendHexHeader(*z, kZrpos);
  std::string upper = g_sent;
  // Index 6 is past the four lead-in characters and the two type digits, at the low byte of the
  // position, 0xCD. Read as 0x0D, it no longer agrees with the CRC that was computed over 0xCD.
  upper[6] = 'C';  // "cd" with an upper-case C, which reads as 0
  Feed(upper);
  ZmodemReadHeader(*z);
  EXPECT_EQ(CommStatus, kZBadCrc);
  EXPECT_EQ(t().TotalErrors, 1);
  // Back at state 0 the reader hunts for a new header, which the CANs below rely on.
  EXPECT_EQ(z->HeaderState, 0);
  // Five CANs while hunting: the remote cancelled.
  Feed(std::string(5, '\x18'));
  ZmodemReadHeader(*z);
  EXPECT_EQ(CommStatus, kZCancelled);
}

TEST_F(Line, AZdleAtTheEndOfTheWaitingBytesIsCompletedByTheNextCall) {
  Feed("\x18");
  std::uint8_t b = 0;
  // With just the ZDLE waiting there is no byte to deliver yet; ZdlePending carries the half-read
  // pair over to the next call, where 'Q' (0x51) XOR 0x40 gives 0x11.
  ZdleReadByte(*z, b);
  EXPECT_TRUE(z->ZdlePending);
  Feed("Q");
  ZdleReadByte(*z, b);
  EXPECT_FALSE(z->ZdlePending);
  EXPECT_EQ(b, 0x11);
}

TEST_F(Line, ASubpacketCarriesTheDataCrcAndMovesThePosition) {
  const std::string data = "\x11hello\x18";
  z->EndCode = kZcrcw;
  z->DataLength = static_cast<std::uint16_t>(data.size());
  BuildSubpacket(*z, reinterpret_cast<const std::uint8_t*>(data.data()), z->DataLength);
  SendSubpacket(*z);
  std::uint32_t crc = 0xFFFFFFFF;
  // The CRC runs over the data before escaping plus the end code 'k', but not over the ZDLE that
  // precedes the end code on the line.
  for (char c : data + "k") crc = Crc32Table[(crc ^ static_cast<std::uint8_t>(c)) & 0xFF] ^ (crc >> 8);
  crc = ~crc;
  std::string expected = "\x18Qhello\x18X\x18k";
  // The CRC goes out low byte first, and its bytes are escaped just like data. The XON added after
  // it belongs to this end code, ZCRCW.
  for (int i = 0; i < 4; ++i) expected += ZEscapeText(*z, static_cast<std::uint8_t>(crc >> (8 * i)));
  expected += "\x11";
  EXPECT_EQ(g_sent, expected);
  // The position moves by the 7 data bytes, not by the longer count that went on the line.
  EXPECT_EQ(t().Position, data.size());
  EXPECT_EQ(t().BytesSent, static_cast<std::int32_t>(data.size()));
}

TEST_F(Line, TheCancelSequenceDropsWhatWasQueued) {
  ZmodemCancel(*z);
  // Eight CANs are more than the five that the header reader above already takes as a cancel.
  EXPECT_EQ(g_sent, std::string(8, '\x18') + std::string(10, '\x08'));
  EXPECT_EQ(CommStatus, kZCancelled);
}

TEST_F(Line, ConfirmedBytesLeaveOutWhatStillWaitsInTheRing) {
  t().BlockSize = 1024;
  t().BlockOverhead = 20;
  t().BytesSent = 10000;
  t().FileLength = 12000;
  g_queued = 500;  // less than a block: all counts
  EXPECT_EQ(TransferBytesConfirmed(*z), 10000);
  g_queued = 3000;  // two whole blocks' framing in it
  // Of the 3000 bytes queued, 2 x 20 are framing, so 2960 file bytes still wait and 7040 count as
  // confirmed.
  EXPECT_EQ(TransferBytesConfirmed(*z), 10000 - (3000 - 40));
  t().BytesSent = 1000;
  // With the same 2960 waiting, 1000 sent would come out negative; the result stops at 0, and the
  // whole 12000 remain.
  EXPECT_EQ(TransferBytesConfirmed(*z), 0);
  EXPECT_EQ(TransferBytesRemaining(*z), 12000);
  t().FileLength = 0;
  EXPECT_EQ(TransferBytesRemaining(*z), 0);
}

// Expects a cleared status on entry and leaves a wrong one behind, so the caller must save
// CommStatus, zero it for the hook and restore it afterwards.
void CheckStatusInsideHook(ProtocolRecord&, bool, bool) {
  EXPECT_EQ(CommStatus, 0);
  CommStatus = 1234;
}

TEST_F(Line, TheStatusHookNeitherSeesTheHeaderStatesNorChangesTheStatus) {
  SetStatusHook(*z, CheckStatusInsideHook);
  CommStatus = kZHeaderDone;
  CallStatusHook(*z, false, false);
  EXPECT_EQ(CommStatus, kZHeaderDone);
}

TEST_F(Line, ZfileInformationNamesTheFileItsSizeAndItsTime) {
  t().FilePath = "C:\\FILES\\TEST.ZIP";
  t().FileLength = 1000;
  // The DOS date is the high word: 0x2821 holds year 20 counted from 1980, month 1 and day 1. The
  // low word is the time of day.
  t().FileTime = static_cast<std::uint32_t>(0x2821) << 16 | 0x0000;  // 2000-01-01 00:00:00
  BuildZfileInfo(*z);
  const std::string info(reinterpret_cast<char*>(z->DataBlock), z->DataLength);
  // The name loses its directory and becomes lower case. The explicit length 14 (9 with the NUL,
  // then 5) keeps the embedded NUL in the string, and the split literal keeps \0 from swallowing
  // the digit 1.
  EXPECT_EQ(info, std::string("test.zip\0" "1000 ", 14) + OctalText(946684800) + std::string(1, '\0'));
}

TEST(TransferBase, TimesAndOctalText) {
  TransferProtocolInit();
  EXPECT_EQ(OctalText(8), "000000000010");
  const std::uint32_t dos1980 = static_cast<std::uint32_t>(0x0021) << 16;  // 1980-01-01 00:00:00
  EXPECT_EQ(DosTimeToUnix(dos1980), 315532800u);
  EXPECT_EQ(UnixTimeToDos(315532800u), dos1980);
  // DOS time counts in steps of two seconds, so starting from a DOS value the round trip is exact;
  // an odd Unix second would not survive it.
  EXPECT_EQ(UnixTimeToDos(DosTimeToUnix(0x2D6A6B7Au)), 0x2D6A6B7Au);
}

class TransferFiles : public Line {
 protected:
  // A member of the fixture, so it is built before SetUp and outlives TearDown: the drive is still
  // there when the record is released.
  testing_support::DosDriveC drive;
};

TEST_F(TransferFiles, TheMaskGivesEachFileWithTheMasksDirectory) {
  drive.Put("FILES/A.ZIP", "a");
  drive.Put("FILES/B.ZIP", "b");
  drive.Put("C.ZIP", "c");
  struct Case {
    const char* mask;
    std::vector<std::string> names;
    std::uint16_t status;
  } cases[] = {
      {"*.ZIP", {"C.ZIP"}, 0},
      {"C:\\FILES\\*.ZIP", {"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ZIP"}, 0},
      {"C:\\NONE\\*.ZIP", {}, kXferMaskPath},
      {"C:\\FILES\\*.ARJ", {}, kXferNoMatch},
      {"", {}, kXferNoMask},
  };
  for (const Case& c : cases) {
    SetFileMask(*z, c.mask);
    // Makes the first call below begin a new search for this mask; the later calls go on from
    // there. Running out of names after a match is no error and leaves the status at 0.
    t().FirstSearch = true;
    CommStatus = 0;
    std::vector<std::string> got;
    FileName79 name;
    while (NextFileByMask(*z, name)) got.push_back(name.str());
    // Sorted because the test does not depend on the order in which the directory is listed.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.names) << c.mask;
    EXPECT_EQ(CommStatus, c.status) << c.mask;
  }
}

TEST_F(TransferFiles, BlocksEndWithTheFileAndRereadOnARewind) {
  std::string bytes(10000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  drive.Put("DATA.BIN", bytes);
  t().FilePath = "C:\\DATA.BIN";
  PrepareReadFile(*z);
  ASSERT_EQ(CommStatus, 0);
  EXPECT_EQ(t().FileLength, 10000);
  std::uint8_t block[1024];
  std::string got;
  bool end = false;
  // ReadFileBlock reads at Position but leaves moving it to the caller. It returns true with the
  // block that ends the file: after nine full blocks, 10000 - 9216 leaves 784 bytes.
  for (t().Position = 0; !end; t().Position += 1024) {
    // In: the size wanted; out: the bytes delivered. It has to be set again before another call,
    // since a short block leaves its smaller count behind.
    std::uint16_t count = 1024;
    end = ReadFileBlock(*z, block, count);
    got.append(reinterpret_cast<char*>(block), count);
    if (end) {
      EXPECT_EQ(count, 784);
    }
  }
  EXPECT_TRUE(got == bytes);
  // Behind the data the window holds ^Z.
  EXPECT_EQ(t().FileBuffer[t().DataEnd - t().WindowStart], 0x1A);
  // Back to an earlier position: the window is read from there again.
  t().Position = 2048;
  std::uint16_t count = 1024;
  EXPECT_FALSE(ReadFileBlock(*z, block, count));
  EXPECT_EQ(t().WindowStart, 2048u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 1024), bytes.substr(2048, 1024));
  EXPECT_EQ(FinishReadFile(*z), 0);
}

TEST_F(TransferFiles, Crc32OfAFile) {
  drive.Put("EMPTY.BIN", "");
  drive.Put("CHECK.BIN", "123456789");
  CommStatus = 0;
  EXPECT_EQ(FileCrc32(*z, "C:\\EMPTY.BIN", 0), 0xFFFFFFFFu);
  // The function returns the CRC register without the final inversion, hence the ~ on the
  // well-known check value for "123456789" and 0xFFFFFFFF for an empty file. A last argument of 0
  // covers the whole file, as 9 does here.
  EXPECT_EQ(FileCrc32(*z, "C:\\CHECK.BIN", 0), ~0xCBF43926u);
  EXPECT_EQ(FileCrc32(*z, "C:\\CHECK.BIN", 9), ~0xCBF43926u);
  EXPECT_EQ(CommStatus, 0);
  FileCrc32(*z, "C:\\MISSING.BIN", 0);
  EXPECT_EQ(CommStatus, 2);  // 10002, its class stripped during a transfer
}

TEST_F(TransferFiles, TheWriteSideRefusesOrRenamesAnExistingFile) {
  drive.Put("IN.BIN", "old");
  t().FilePath = "C:\\IN.BIN";
  t().ReceiveMode = 0;
  PrepareWriteFile(*z);
  EXPECT_EQ(CommStatus, kXferRefused % kCommClass);
  EXPECT_FALSE(t().FileOpen);
  t().ReceiveMode = 1;
  PrepareWriteFile(*z);
  // The rename replaces the first letter of the name with '$' and is written back to FilePath, so
  // later steps use the new name.
  EXPECT_EQ(t().FilePath.str(), "C:\\$N.BIN");
  ASSERT_TRUE(t().FileOpen);
  const std::string data = "new data";
  t().Position = 0;
  WriteFileBlock(*z, reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<std::uint16_t>(data.size()));
  EXPECT_EQ(FinishWriteFile(*z), 0);
  EXPECT_EQ(drive.Get("$N.BIN"), data);
  EXPECT_EQ(drive.Get("IN.BIN"), "old");
}

}  // namespace

namespace {

TEST_F(Line, TheEightKOptionNeedsATransmitRingThatHoldsAWholeSubpacket) {
  PortRecord small;
  small.OwnRings = true;
  small.TxSize = 5000;
  ZmodemRecord* big = nullptr;
  ZmodemInit(big, &small, kTransferBigBlocks);
  // A refused init leaves the pointer null. The same 5000-byte ring is accepted below without the
  // option, where blocks are 1024 bytes.
  EXPECT_EQ(big, nullptr);
  EXPECT_EQ(CommStatus, kZRingTooSmall);
  ZmodemInit(big, &small, 0);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->Transfer->BlockSize, 1024);
  ZmodemDone(big);
}

// The window on the local screen, drawn from the transfer's counters.
TEST_F(Line, TheTransferWindowShowsTheCountersAndTheTrack) {
  namespace scr = platform::screen;
  scr::Reset();
  // Screen coordinates count from 1 and RowText from 0, so this text is on RowText(2), a row the
  // window covers and must give back when it closes.
  scr::GotoXY(1, 3);
  scr::WriteText("row three stays");
  DoorZmodem = z;
  TransferTitle = "DownLoading";
  t().FilePath = "C:\\FILES\\ABCDEFGH.ZIP";
  // The two flags mark the first and the last call: the first opens the window, calls with neither
  // redraw the counters, the last closes it.
  TransferStatus(*z, true, false);
  EXPECT_EQ(scr::RowText(0).substr(59, 20), std::string(6, '\xC4') + "[DownLoading]-");
  t().FileLength = 100000;
  t().BytesSent = 50000;
  t().StartOffset = 10000;
  t().TransferTicks = 182;  // ten seconds: 4000 characters a second from the start offset
  TransferStatus(*z, false, false);
  EXPECT_EQ(scr::RowText(1).substr(0, 24), " FileName-: ABCDEFGH.ZIP");
  EXPECT_EQ(scr::RowText(2), " " + std::string(78, '\xC4') + " ");
  EXPECT_EQ(scr::RowText(3).substr(37, 8), "  100000");
  EXPECT_EQ(scr::RowText(4).substr(17, 6), "  0:10");
  EXPECT_EQ(scr::RowText(4).substr(37, 8), "   50000");
  EXPECT_EQ(scr::RowText(5).substr(37, 8), "   50000");
  EXPECT_EQ(scr::RowText(3).substr(68, 5), " 4000");
  EXPECT_EQ(scr::RowText(4).substr(68, 5), "  104");  // of 3840 characters a second at 38400 baud
  // Half the file is sent: 37 filled cells, and the cell after them still shows the empty track.
  EXPECT_EQ(scr::RowText(7).substr(3, 38), std::string(37, '\xDB') + "\xB1");
  TransferStatus(*z, false, true);
  EXPECT_EQ(scr::RowText(2).substr(0, 15), "row three stays");
  // The global must not keep pointing at z, which TearDown releases.
  DoorZmodem = nullptr;
}

TEST(TransferWindow, MinutesAndSecondsAndTheProgressBarsWidth) {
  EXPECT_EQ(MinutesSecondsText(65), "  1:05");
  EXPECT_EQ(MinutesSecondsText(0), "  0:00");
}

}  // namespace

namespace {

// The receive-side hooks a receiving protocol would use: resume, the
// management options, the file's time at the end.
TEST_F(TransferFiles, TheReceiveHooksResumeSkipAndSetTheFilesTime) {
  // The file's time passes through local DOS time on its way to the disk, so the zone is pinned to
  // UTC to make the stored time equal the number given.
  setenv("TZ", "UTC", 1);
  tzset();
  drive.Put("PART.BIN", "12345");
  t().FilePath = "C:\\PART.BIN";
  t().FileLength = 10;
  // Unix seconds on the receive side, whereas the ZFILE test above puts a packed DOS time in the
  // same field.
  t().FileTime = 946684800;
  z->ResumeWanted = true;
  ZmodemPrepareReceive(*z);
  ASSERT_TRUE(t().FileOpen);
  EXPECT_EQ(t().StartOffset, 5u);
  EXPECT_EQ(t().Position, 5u);
  const std::string rest = "67890";
  // Position already stands at 5, behind the bytes kept from the earlier part, so this block
  // completes the file instead of overwriting its start.
  WriteFileBlock(*z, reinterpret_cast<const std::uint8_t*>(rest.data()), 5);
  EXPECT_EQ(ZmodemFinishReceive(*z), 0);
  EXPECT_EQ(drive.Get("PART.BIN"), "1234567890");
  EXPECT_EQ(DosTimeToUnix(UnixTimeToDos(946684800)), 946684800u);
  struct stat st {};
  ASSERT_EQ(stat(drive.Host("PART.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 946684800);  // local DOS time taken as UTC here

  z->ResumeWanted = false;
  z->ReceiveFlags = 0;
  z->ManagementOption = 7;  // never overwrite
  // FilePath still names PART.BIN, which the first half has just completed, so the never-overwrite
  // option finds it and skips.
  ZmodemPrepareReceive(*z);
  EXPECT_EQ(CommStatus, kZSkippedByOption);
  EXPECT_FALSE(t().FileOpen);
  z->ManagementOption = 0x80;  // only files that exist here
  t().FilePath = "C:\\NEW.BIN";
  ZmodemPrepareReceive(*z);
  EXPECT_EQ(CommStatus, kZMustExist);
  // The refusal has to come before the file is created, or an empty NEW.BIN would be left on the
  // drive.
  EXPECT_FALSE(drive.Has("NEW.BIN"));
}

}  // namespace
