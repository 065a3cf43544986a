// The kit's Zmodem file sender: a Zmodem record over a new transfer record,
// and a sender that sends every file of the record's file mask as a state
// machine stepped one short step at a time, so that the status window, the
// abort test and the step hook run between steps. Data streams without
// acknowledgement unless the receiver announced a buffer size, in which
// case a ZCRCW closes each window of that many bytes; a ZRPOS halves the
// block (not below 256) and five blocks later it grows back.
//
// The record also carries the receive-side file hooks that a receiving
// protocol would use.
#pragma once

#include <cstdint>

#include "serial/zmodem_frames.h"

namespace kit {

// Status codes of the sender.
constexpr std::uint16_t kZSkipped = 9930;
constexpr std::uint16_t kZMustExist = 9932;
constexpr std::uint16_t kZSkippedByOption = 9933;
constexpr std::uint16_t kZNoAnswer = 9934;
constexpr std::uint16_t kZRingTooSmall = 19936;

// Log events passed to LogFileHook.
enum ZmodemLogEvent : std::uint8_t {
  kLogFileBegins = 4,
  kLogFileConfirmed = 5,
  kLogTransferAborted = 6,
  kLogFileSkipped = 7,
};

// Sender states.
enum ZmodemSendState : std::uint8_t {
  kZsStart = 0,
  kZsAwaitInit = 1,
  kZsNextFile = 2,
  kZsSendFile = 3,
  kZsAwaitFileAnswer = 4,
  kZsDataHeader = 5,
  kZsNextBlock = 6,
  kZsSendBlock = 7,
  kZsAwaitAck = 8,
  kZsSendEof = 9,
  kZsDrain = 10,
  kZsAwaitEofAnswer = 11,
  kZsFinish = 12,
  kZsAwaitFin = 13,
  kZsAbort = 14,
  kZsClose = 15,
  kZsDone = 16,
};

void ZmodemInit(ZmodemRecord*& z, PortRecord* port, std::uint16_t options);
void ZmodemInitDefault(ZmodemRecord*& z, PortRecord* port);
void ZmodemDone(ZmodemRecord*& z);
// Sends every file of the mask; the outcome is in CommStatus.
void ZmodemTransmit(ZmodemRecord& z);
void ZmodemTransmitSetup(ZmodemRecord& z);
// One step: 0 call again at once, 1 waiting, 2 finished.
std::uint8_t ZmodemSendStep(ZmodemRecord& z);
void ApplyZrinit(ZmodemRecord& z);
void BuildZfileInfo(ZmodemRecord& z);
void ZmodemPrepareReceive(ProtocolRecord& r);
int ZmodemFinishReceive(ProtocolRecord& r);

}  // namespace kit
