// qvoptim: puts every file list of every conference that the sysop may
// enter into date order. The parameters are the numbers of conferences to
// pass over ("7" passes over conference 7, "07" over none).
#include "call/door_startup.h"
#include "common/case_map.h"
#include "file_lists/file_list_reader.h"
#include "list_optimizer.h"
#include "runtime/runtime.h"
#include "screen/text_output.h"

int main(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  kit::KitUnitsInit();
  kit::FileListReaderInit();
  kit::CaseMapInit();
  kit::ErrorReportOn = false;
  kit::ParseSwitches = false;
  kit::NodeNumber = 0;
  kit::KitStartUp();
  kit::XCodesOn = true;
  kit::DoorWriteLn();
  kit::DoorWriteLn("@X07-[Quiver DIRX Optimizer v1.20]" + std::string(22, '\xC4'));
  quiver::OptimizeAllConferences();
  platform::Halt(0);
}
