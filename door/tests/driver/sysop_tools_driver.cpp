// The sysop's file tools started through the door's own start-up, as the
// SysOp menu will start them: the first parameter names the tool and the
// listed conference and area ("COPY:1:3", "OPTIMIZE:2:1"), the kit's
// switches follow.
#include <string>

#include "call/door_startup.h"
#include "common/case_map.h"
#include "common/utility.h"
#include "copy_move_tools.h"
#include "door_entry.h"
#include "file_lists/file_list_reader.h"
#include "list_edit_tools.h"
#include "list_optimizer.h"
#include "memory_info.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  quiver::InitDoorStartup();
  kit::KitUnitsInit();
  kit::FileListReaderInit();
  kit::CaseMapInit();
  quiver::XmsDetect();
  quiver::InitDoorCore();
  const std::string request = platform::ParamStr(1);
  const std::size_t a = request.find(':'), b = request.rfind(':');
  if (a == std::string::npos || a == b) platform::Halt(3);
  const std::string tool = request.substr(0, a);
  const auto conference = static_cast<std::uint16_t>(kit::TextToLong(request.substr(a + 1, b - a - 1)));
  const auto area = static_cast<std::uint8_t>(kit::TextToLong(request.substr(b + 1)));
  if (tool == "COPY") quiver::RunCopyTool(conference, area);
  else if (tool == "MOVE") quiver::RunMoveTool(conference, area);
  else if (tool == "DELETE") quiver::RunDeleteTool(conference, area);
  else if (tool == "COMMENT") quiver::RunCommentTool(conference, area);
  else if (tool == "REMOVE") quiver::RunRemoveCommentTool(conference, area);
  else if (tool == "FREEMEM") quiver::ShowMemoryInfo();
  else if (tool == "OPTIMIZE") quiver::OptimizeArea(static_cast<std::uint8_t>(conference), area);
  else platform::Halt(3);
  platform::Halt(0);
}
