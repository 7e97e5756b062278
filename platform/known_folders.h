#pragma once
// Known folders of the simulated machine, as Windows names. A query fails with
// file_not_found when the folder does not exist (as SHGetKnownFolderPath does without
// KF_FLAG_CREATE), so tests can take a folder away.

#include <string>

#include "platform/error.h"
#include "platform/machine.h"

namespace orvane::platform {

enum class KnownFolder {
  Profile,             // C:\Users\<name>
  LocalAppData,        // C:\Users\<name>\AppData\Local
  RoamingAppData,      // C:\Users\<name>\AppData\Roaming
  ProgramFiles,        // C:\Program Files
  ProgramFilesX86,     // C:\Program Files (x86)
  System32,            // C:\Windows\System32 (GetSystemDirectory)
  Windows,             // C:\Windows
  Fonts,               // C:\Windows\Fonts (FOLDERID_Fonts)
};

Result<std::string> known_folder(const Machine& machine, KnownFolder folder);

// The temporary folder (GetTempPath without its trailing "\"): TMP, else TEMP, else
// USERPROFILE, else C:\Windows, taken from the Windows environment.
Result<std::string> temp_folder(const Machine& machine);

// The running executable's path as a Windows name (through Z:), e.g. "Z:\opt\orvane\orvane".
Result<std::string> executable_path(const Machine& machine);

}  // namespace orvane::platform
