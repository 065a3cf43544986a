// The JAM message base object: one object reads and writes one base of
// four files (<path>.JHR headers, .JDT texts, .JDX index, .JLR last-read).
// Message areas are used through the abstract MessageBase, so that the
// posting of a message does not depend on the kind of base.
//
// Writing: JamStartNewMessage, the setters, JamWriteKludge for each kludge
// line, JamWriteLine / JamWriteChar / JamWriteString for the text, then
// JamWriteMessage. Reading: a seek or a search, JamReadHeader,
// JamStartText, then JamReadLine or JamReadChar until JamEndOfText.
//
// Every change of a base happens while byte 0 of .JHR is locked; the lock
// nests within one object and the base header is read again when it is
// taken and written back when it is released. Nothing is shown; file errors
// go to the status word or are returned.
#pragma once

#include <cstdint>
#include <string>

#include "jam_records.h"
#include "message_base_support.h"
#include "runtime/pascal_files.h"

namespace quiver {

// Status of a base whose files do not hold what the format says (a wrong
// signature, a header beyond its file or text beyond .JDT): DOS's "invalid
// data".
constexpr int kJamInvalidData = 13;
// JamCreate without room for its header buffer.
constexpr int kJamNoMemory = 500;

class MessageBase {
 public:
  virtual ~MessageBase() = default;
  virtual void JamSetPath(const std::string& path) = 0;
  virtual int JamOpen() = 0;
  virtual int JamClose() = 0;
  virtual int JamCreate(std::uint16_t, std::uint16_t) = 0;
  virtual bool JamExists() = 0;
  virtual bool JamLock() = 0;
  virtual bool JamUnlock() = 0;
  virtual void JamSetDest(const NetAddress& address) = 0;
  virtual void JamSetOrig(const NetAddress& address) = 0;
  virtual void JamSetFrom(const std::string& name) = 0;
  virtual void JamSetTo(const std::string& name) = 0;
  virtual void JamSetSubject(const std::string& subject) = 0;
  virtual void JamSetCost(std::uint16_t cost) = 0;
  virtual void JamSetReplyTo(std::int32_t number) = 0;
  virtual void JamSetReply1st(std::int32_t number) = 0;
  virtual void JamSetDate(const std::string& date) = 0;
  virtual void JamSetTime(const std::string& time) = 0;
  virtual void JamSetLocal(bool on) = 0;
  virtual void JamSetRead(bool on) = 0;
  virtual void JamSetPrivate(bool on) = 0;
  virtual void JamSetCrash(bool on) = 0;
  virtual void JamSetKillSent(bool on) = 0;
  virtual void JamSetSent(bool on) = 0;
  virtual void JamSetFileAttach(bool on) = 0;
  virtual void JamSetReceiptReq(bool on) = 0;
  virtual void JamSetConfirmReq(bool on) = 0;
  virtual void JamSetUnsupported(bool on) = 0;
  virtual void JamSetFileRequest(bool on) = 0;
  virtual void JamWriteString(const std::string& text) = 0;
  virtual void JamWriteChar(char ch) = 0;
  virtual void JamWriteLine(const std::string& text) = 0;
  virtual void JamWriteKludge(const std::string& line) = 0;
  virtual int JamWriteMessage() = 0;
  virtual char JamReadChar() = 0;
  virtual bool JamEndOfText() = 0;
  virtual void JamReadLine(std::string& line, std::uint8_t max) = 0;
  // Reads a line and, while it is a kludge line (byte 01h first) and text
  // remains, the next.
  virtual void JamReadVisibleLine(std::string& line, std::uint8_t max);
  virtual bool JamLastLineWrapped() = 0;
  virtual std::string JamGetFrom() = 0;
  virtual std::string JamGetTo() = 0;
  virtual std::string JamGetSubject() = 0;
  virtual std::uint16_t JamGetCost() = 0;
  virtual std::string JamGetDate() = 0;
  virtual std::string JamGetTime() = 0;
  virtual std::int32_t JamGetReplyTo() = 0;
  virtual std::int32_t JamGetReply1st() = 0;
  virtual std::int32_t JamGetReplyNext() = 0;
  virtual void JamSetReplyNext(std::int32_t number) = 0;
  virtual std::int32_t JamGetMessageNumber() = 0;
  virtual NetAddress JamGetOrig() = 0;
  virtual NetAddress JamGetDest() = 0;
  virtual bool JamIsLocal() = 0;
  virtual bool JamIsCrash() = 0;
  virtual bool JamIsKillSent() = 0;
  virtual bool JamIsSent() = 0;
  virtual bool JamIsFileAttach() = 0;
  virtual bool JamIsReceiptReq() = 0;
  virtual bool JamIsConfirmReq() = 0;
  virtual bool JamIsUnsupported() = 0;
  virtual bool JamIsFileRequest() = 0;
  virtual bool JamIsRead() = 0;
  virtual bool JamIsPrivate() = 0;
  virtual bool JamIsDeleted() = 0;
  virtual bool JamIsAlwaysTrue() = 0;
  virtual std::int32_t JamCurrentNumber() = 0;
  virtual void JamSetCurrentNumber(std::int32_t number) = 0;
  virtual void JamReadHeader() = 0;
  virtual void JamStartText() = 0;
  virtual void JamStartNewMessage() = 0;
  virtual void JamSeekFirst(std::int32_t number) = 0;
  virtual void JamSeekNext() = 0;
  virtual void JamSeekPrior() = 0;
  virtual bool JamMessageFound() = 0;
  virtual void JamSetFindTo(const std::string& name, const std::string& handle) = 0;
  virtual void JamFindToNext() = 0;
  virtual bool JamFindToFound() = 0;
  virtual std::int32_t JamHighestNumber() = 0;
  virtual void JamSetMailType(std::uint8_t type) = 0;
  virtual std::uint16_t JamUnsupportedQuery() = 0;
  virtual bool JamRewriteHeader() = 0;
  virtual bool JamDeleteMessage() = 0;
  // Kinds of base that have options use this; the others ignore it.
  virtual void MessageBaseOption(bool) {}
  virtual std::int32_t JamActiveCount() = 0;
  virtual std::int32_t JamGetLastRead(std::int32_t userId) = 0;
  virtual void JamSetLastRead(std::int32_t userId, std::int32_t value) = 0;
  virtual std::int32_t MessageBaseNumber() { return JamGetMessageNumber(); }
  virtual std::int32_t JamGetTextPos() = 0;
  virtual void JamSetTextPos(std::int32_t position) = 0;

  // The result of the last file operation, 0 = success.
  int Status = 0;
};

// The state of one open base.
struct JamBaseState {
  platform::FileVar HeaderFile, TextFile, IndexFile;
  std::string BasePath;  // at most 128 characters, no extension
  JamBaseHeader BaseHeader{};
  NetAddress Dest, Orig;
  std::string From, To;  // at most 65
  std::string Subject;   // at most 100
  std::string DateText, TimeText;  // 8 and 5 characters
  std::int32_t CurrentNumber = 0;
  std::string FindName, FindHandle;  // at most 35
  std::uint32_t FindNameCrc = 0, FindHandleCrc = 0;
  // Composing: the number of text characters. Reading: the .JDT position
  // of the next character, negative while the kludge text is read.
  std::int32_t TextPos = 0;
  std::int32_t TextEnd = 0;
  // Composing: characters moved to the temporary file. Reading: the .JDT
  // position of the first buffered byte.
  std::int32_t TextWindowStart = 0;
  std::uint16_t TextWindowLength = 0;
  std::uint8_t MailType = 0;
  platform::FileVar TempFile;
  std::int32_t LockCount = 0;
  std::int32_t IndexWindowStart = -1;
  std::uint16_t IndexWindowCount = 0;
  std::string KludgeText;  // at most 2001 characters
  std::uint16_t KludgeLength = 0;
  // Not in the base's own records: whether the files are open, and a
  // temporary file that could not be written.
  bool FilesOpen[3] = {false, false, false};
  bool TempOpen = false;
  int TempError = 0;
  // Reading: where the current message's text starts in .JDT.
  std::int32_t TextStart = 0;
};

class JamMessageBase final : public MessageBase {
 public:
  // The object with its four areas, or nullptr when the heap cannot give
  // all of them.
  static JamMessageBase* JamInit();
  // JamDone: releases the areas and the object.
  ~JamMessageBase() override;

  void JamSetPath(const std::string& path) override;
  int JamOpen() override;
  int JamClose() override;
  int JamCreate(std::uint16_t, std::uint16_t) override;
  bool JamExists() override;
  bool JamLock() override;
  bool JamUnlock() override;
  void JamSetDest(const NetAddress& address) override { state_->Dest = address; }
  void JamSetOrig(const NetAddress& address) override { state_->Orig = address; }
  void JamSetFrom(const std::string& name) override { state_->From = name.substr(0, 65); }
  void JamSetTo(const std::string& name) override { state_->To = name.substr(0, 65); }
  void JamSetSubject(const std::string& subject) override { state_->Subject = subject.substr(0, 100); }
  void JamSetCost(std::uint16_t cost) override { header_->Cost = cost; }
  void JamSetReplyTo(std::int32_t number) override { header_->ReplyTo = static_cast<std::uint32_t>(number); }
  void JamSetReply1st(std::int32_t number) override { header_->Reply1st = static_cast<std::uint32_t>(number); }
  void JamSetDate(const std::string& date) override { state_->DateText = date.substr(0, 8); }
  void JamSetTime(const std::string& time) override { state_->TimeText = time.substr(0, 5); }
  void JamSetLocal(bool on) override { SetAttribute(MSG_LOCAL, on); }
  void JamSetRead(bool on) override { SetAttribute(MSG_READ, on); }
  void JamSetPrivate(bool on) override { SetAttribute(MSG_PRIVATE, on); }
  void JamSetCrash(bool on) override { SetAttribute(MSG_CRASH, on); }
  void JamSetKillSent(bool on) override { SetAttribute(MSG_KILLSENT, on); }
  void JamSetSent(bool on) override { SetAttribute(MSG_SENT, on); }
  void JamSetFileAttach(bool on) override { SetAttribute(MSG_FILEATTACH, on); }
  void JamSetReceiptReq(bool on) override { SetAttribute(MSG_RECEIPTREQ, on); }
  void JamSetConfirmReq(bool on) override { SetAttribute(MSG_CONFIRMREQ, on); }
  void JamSetUnsupported(bool) override {}
  void JamSetFileRequest(bool on) override { SetAttribute(MSG_FILEREQUEST, on); }
  void JamWriteString(const std::string& text) override;
  void JamWriteChar(char ch) override;
  void JamWriteLine(const std::string& text) override;
  void JamWriteKludge(const std::string& line) override;
  int JamWriteMessage() override;
  char JamReadChar() override;
  bool JamEndOfText() override;
  void JamReadLine(std::string& line, std::uint8_t max) override;
  bool JamLastLineWrapped() override { return lineFlag_ != 0; }
  std::string JamGetFrom() override { return state_->From; }
  std::string JamGetTo() override { return state_->To; }
  std::string JamGetSubject() override { return state_->Subject; }
  std::uint16_t JamGetCost() override { return static_cast<std::uint16_t>(header_->Cost); }
  std::string JamGetDate() override { return state_->DateText; }
  std::string JamGetTime() override { return state_->TimeText; }
  std::int32_t JamGetReplyTo() override { return static_cast<std::int32_t>(header_->ReplyTo); }
  std::int32_t JamGetReply1st() override { return static_cast<std::int32_t>(header_->Reply1st); }
  std::int32_t JamGetReplyNext() override { return static_cast<std::int32_t>(header_->Replynext); }
  void JamSetReplyNext(std::int32_t number) override { header_->Replynext = static_cast<std::uint32_t>(number); }
  std::int32_t JamGetMessageNumber() override { return static_cast<std::int32_t>(header_->MessageNumber); }
  NetAddress JamGetOrig() override { return state_->Orig; }
  NetAddress JamGetDest() override { return state_->Dest; }
  bool JamIsLocal() override { return HasAttribute(MSG_LOCAL); }
  bool JamIsCrash() override { return HasAttribute(MSG_CRASH); }
  bool JamIsKillSent() override { return HasAttribute(MSG_KILLSENT); }
  bool JamIsSent() override { return HasAttribute(MSG_SENT); }
  bool JamIsFileAttach() override { return HasAttribute(MSG_FILEATTACH); }
  bool JamIsReceiptReq() override { return HasAttribute(MSG_RECEIPTREQ); }
  bool JamIsConfirmReq() override { return HasAttribute(MSG_CONFIRMREQ); }
  bool JamIsUnsupported() override { return false; }
  bool JamIsFileRequest() override { return HasAttribute(MSG_FILEREQUEST); }
  bool JamIsRead() override { return HasAttribute(MSG_READ); }
  bool JamIsPrivate() override { return HasAttribute(MSG_PRIVATE); }
  bool JamIsDeleted() override { return HasAttribute(MSG_DELETED); }
  bool JamIsAlwaysTrue() override { return true; }
  std::int32_t JamCurrentNumber() override { return JamGetMessageNumber(); }
  void JamSetCurrentNumber(std::int32_t number) override { state_->CurrentNumber = number; }
  void JamReadHeader() override;
  void JamStartText() override;
  void JamStartNewMessage() override;
  void JamSeekFirst(std::int32_t number) override;
  void JamSeekNext() override;
  void JamSeekPrior() override;
  bool JamMessageFound() override;
  void JamSetFindTo(const std::string& name, const std::string& handle) override;
  void JamFindToNext() override;
  bool JamFindToFound() override { return JamMessageFound(); }
  std::int32_t JamHighestNumber() override;
  void JamSetMailType(std::uint8_t type) override { state_->MailType = type; }
  std::uint16_t JamUnsupportedQuery() override { return 0; }
  bool JamRewriteHeader() override;
  bool JamDeleteMessage() override;
  std::int32_t JamActiveCount() override { return static_cast<std::int32_t>(state_->BaseHeader.ActiveMsgs); }
  std::int32_t JamGetLastRead(std::int32_t userId) override;
  void JamSetLastRead(std::int32_t userId, std::int32_t value) override;
  std::int32_t JamGetTextPos() override { return state_->TextPos; }
  void JamSetTextPos(std::int32_t position) override { state_->TextPos = position; }

  // The state and the header in memory, for tests that look inside.
  const JamBaseState& State() const { return *state_; }
  const JamMessageHeader& Header() const { return *header_; }

 private:
  JamMessageBase() = default;
  JamMessageBase(const JamMessageBase&) = delete;
  JamMessageBase& operator=(const JamMessageBase&) = delete;

  void SetAttribute(std::uint32_t bit, bool on) {
    header_->Attribute = on ? header_->Attribute | bit : header_->Attribute & ~bit;
  }
  bool HasAttribute(std::uint32_t bit) const { return (header_->Attribute & bit) != 0; }
  std::uint8_t* Subfields() { return reinterpret_cast<std::uint8_t*>(header_) + sizeof(JamMessageHeader); }
  void AddSubfield(std::uint16_t id, const std::string& data);
  // The index record of message Number; false when it lies outside the index.
  bool IndexRecordOf(std::int32_t number, std::int32_t back, JamIndexRecord*& record);
  bool IsMessage(std::int32_t number, std::int32_t back);
  std::int32_t IndexCount();
  void CloseFiles();
  void DropTempFile();
  bool ReadBaseHeader();
  void AddKludgeLine(const std::string& prefix, const char* data, std::size_t length);

  std::uint8_t lineFlag_ = 0;
  JamBaseState* state_ = nullptr;
  JamMessageHeader* header_ = nullptr;  // followed by the subfield area
  JamIndexRecord* index_ = nullptr;     // the index window
  char* text_ = nullptr;                // the text buffer
};

// The JAM CRC-32 of a name: 'A' to 'Z' as 'a' to 'z', from FFFFFFFFh, no
// final inversion.
std::uint32_t JamNameCrc(std::string_view name);

}  // namespace quiver
