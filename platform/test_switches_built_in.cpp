// The switches where a program takes them: every Linux program (the test bed), and on Windows
// the test executables and the launcher's test build, never the program that ships
// (platform/CMakeLists.txt).
#include "platform/test_switches.h"

namespace orvane::platform {

std::optional<std::string_view> test_switch_variable(TestSwitch which) {
  switch (which) {
    case TestSwitch::MachineRoot: return "ORVANE_MACHINE_ROOT";
    case TestSwitch::InstancePort: return "ORVANE_INSTANCE_PORT";
    case TestSwitch::ShownFrames: return "ORVANE_SHOWN_FRAMES";
  }
  return std::nullopt;
}

}  // namespace orvane::platform
