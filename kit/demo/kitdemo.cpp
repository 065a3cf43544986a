// A small door on the kit: it starts a call the way every door does and
// shows what the kit read for it, so a sysop can check a node's set-up.
//
// KITDEMO, when set, says what the door does next, to try a node's line
// with a caller; comma-separated steps, in order:
//   show:NAME         sends the display file NAME (no More prompt)
//   keys              shows the code of every key the caller presses, until Q
//   receive:N:FILE    takes N bytes from the caller into FILE, pausing now
//                     and then as a busy door would (flow control holds them)
//   send:NAME         sends the file or files NAME (a DOS path or mask) to
//                     the caller by Zmodem, with the transfer window on the
//                     local screen, and says how it ended
//   wait              takes keys through the key wait (the sysop's hot keys
//                     work meanwhile) until Enter at the local keyboard
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "screen/macros.h"
#include "screen/key_wait.h"
#include "console/keyboard.h"
#include "serial/port_operations.h"
#include "screen/text_output.h"
#include "screen/transfer_window.h"

namespace {

void EchoKeys() {
  kit::DoorWriteLn("Press keys, Q ends.");
  for (;;) {
    const std::uint8_t key = kit::DoorReadKey();
    kit::DoorWriteLn("Key " + std::to_string(key));
    if (key == 'Q' || key == 'q') break;
  }
}

void Receive(long long count, const std::string& file) {
  std::string data;
  std::size_t errors = 0;
  auto last = std::chrono::steady_clock::now();
  while (static_cast<long long>(data.size()) < count && !kit::LocalMode) {
    kit::EndCallOnSignal();
    if (kit::CarrierCheck && !kit::CarrierPresent(kit::DoorPort)) break;
    if (!kit::PortDriver.PortCharReady(kit::DoorPort)) {
      if (std::chrono::steady_clock::now() - last > std::chrono::seconds(20)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    std::uint8_t b = 0;
    kit::PortDriver.PortReadChar(kit::DoorPort, b);
    if (kit::CommStatus != 0) ++errors;
    data.push_back(static_cast<char>(b));
    last = std::chrono::steady_clock::now();
    if (data.size() % 65536 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  kit::DoorWriteLn("Received " + std::to_string(data.size()) + " bytes, " + std::to_string(errors) +
                   " errors.");
}

void RunSteps(const std::string& steps) {
  std::stringstream list(steps);
  std::string step;
  while (std::getline(list, step, ',')) {
    if (step.rfind("show:", 0) == 0) {
      kit::DisplayFile(step.substr(5), false);
    } else if (step == "keys") {
      EchoKeys();
    } else if (step.rfind("send:", 0) == 0) {
      const bool sent = kit::SendFile(step.substr(5));
      kit::DoorWriteLn(sent ? "Send complete." : "Send failed, status " + std::to_string(kit::CommStatus) + ".");
    } else if (step == "wait") {
      while (kit::DoorReadKey() != kit::kKeyEnter || kit::RemoteKey) {
      }
    } else if (step.rfind("receive:", 0) == 0) {
      const std::string rest = step.substr(8);
      const std::size_t colon = rest.find(':');
      if (colon != std::string::npos) Receive(std::atoll(rest.substr(0, colon).c_str()), rest.substr(colon + 1));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  kit::KitUnitsInit();
  kit::KitStartUp();

  kit::DoorWriteLn("");
  if (!kit::DropFileLoaded) {
    kit::DoorWriteLn("No dropfile.");
    platform::Halt(0);
  }
  // The node's welcome screen, then a greeting filled in by the kit's macros.
  if (kit::NodeConfigLoaded) kit::DisplayFile(kit::NodeConfig.TextDirectory() + "WELCOME", true);
  kit::DoorWriteLn("|11Last call: @LASTDATE@ at @LASTTIME@, calls: @CALLS@, level: @SECLEVELS@|07");
  kit::DoorWriteLn("Hello, " + kit::DropFile.UserName.str() + "!");
  if (kit::NodeConfigLoaded)
    kit::DoorWriteLn("Welcome to " + kit::NodeConfig.BoardName.str() + ", node " +
                     std::to_string(kit::NodeNumber) + ".");
  kit::DoorWriteLn("You have " + std::to_string(kit::MinutesLeft()) + " minutes left.");
  kit::DoorWriteLn(kit::LocalMode ? "This is a local call." : "This is a remote call.");
  if (platform::EnvIsSet("KITDEMO")) {
    RunSteps(platform::GetEnv("KITDEMO"));
    platform::Halt(0);
  }
  // With a keyboard at hand (a remote caller always has one) the door reads
  // keys through the kit's key wait, under its limits, and shows each key's
  // code until Enter.
  if (!kit::LocalMode || platform::keyboard::HasKeySource()) {
    kit::SendColour(14, 1);
    kit::DoorWrite("Keys, Enter ends:");
    kit::SendColour(7, 0);
    for (std::uint8_t key; (key = kit::DoorReadKey()) != kit::kKeyEnter;) kit::DoorWrite(" " + std::to_string(key));
    kit::DoorWriteLn("");
    kit::DoorWriteLn("Goodbye!");
  }
  platform::Halt(0);
}
