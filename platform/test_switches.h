#pragma once
// The environment variables by which the tests steer a program of ours: the machine root a
// test machine hands down to the programs it starts, the launcher's single-instance port, and
// the number of frames its window shows (so a picture taken from outside is of a known frame).
//
// On Linux, whose simulated machine is the test bed, every program takes them. On Windows
// only the executables built for the tests do (the build links them with the switches,
// docs/windows.md): the program a user runs is linked without them and holds neither name,
// so nothing it inherits from whatever started it can move its drive C:, its registry, the
// programs it starts (msiexec, explorer) or its port.

#include <optional>
#include <string_view>

namespace orvane::platform {

enum class TestSwitch {
  MachineRoot,   // the root of the test machine a program runs on
  InstancePort,  // the single-instance port in place of the fixed one
  ShownFrames,   // how many frames the window shows before it keeps its picture
};

// The switch's variable; none in a program built without the switches.
std::optional<std::string_view> test_switch_variable(TestSwitch which);

}  // namespace orvane::platform
