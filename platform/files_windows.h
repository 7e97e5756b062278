#pragma once
// What the Windows file service (files_windows.cpp) decides from the system's answers alone,
// so that its tests can ask it too. Only platform/*_windows.cpp and the Windows tests include
// this.

#include <cstdint>

namespace orvane::platform::files_windows {

// Whether the answer (a Win32 code) to a rename or delete that asked for POSIX semantics means
// that the system or the volume does not have that form, so that the classic form is asked
// for instead: invalid parameter (87), not supported (50) or invalid function (1). Any other
// answer is the request's own failure and is returned as it is.
bool refuses_posix_semantics(std::uint32_t code);

}  // namespace orvane::platform::files_windows
