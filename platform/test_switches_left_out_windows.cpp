// The program as it ships: no switch for tests, whatever its environment holds.
#include "platform/test_switches.h"

namespace orvane::platform {

std::optional<std::string_view> test_switch_variable(TestSwitch) { return std::nullopt; }

}  // namespace orvane::platform
