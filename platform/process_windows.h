#pragma once
// What process_windows.cpp shares with its tests: the name CreateProcessW is given for a
// program. Only platform/*_windows.cpp and the Windows tests include this.

#include <string>

#include "platform/error.h"
#include "platform/machine.h"

namespace orvane::platform::process_windows {

// The program's file on this machine as the application name: a bare name is looked up in
// the system folder and the Windows folder, also with ".exe"; a folder is access_denied, as
// CreateProcess reports it. The child's GetModuleFileNameW is this name, and programs build
// their own paths from it: the ordinary form within MAX_PATH, the verbatim one (which Windows
// does not normalise) only for a path that has no other.
Result<std::wstring> application_name(const Machine& machine, const std::string& program);

}  // namespace orvane::platform::process_windows
