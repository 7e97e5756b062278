#pragma once
// What known_folders_linux.cpp and known_folders_windows.cpp share through known_folders.cpp.
// Platform-internal.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/known_folders.h"
#include "platform/machine.h"

namespace orvane::platform {

// A known folder of a machine with a root (the Linux model, a test machine on Windows): its
// place on the machine's drive C:, when it is there.
Result<std::string> simulated_known_folder(const Machine& machine, KnownFolder folder);

// GetTempPath's order over the machine's environment (TMP, TEMP, USERPROFILE): the first
// absolute one, normalised; none when no variable names a folder.
std::optional<std::string> temp_folder_from_environment(const Machine& machine);

// Whether a host path names a folder, links followed (each system's own).
bool is_host_folder(const std::filesystem::path& host);

}  // namespace orvane::platform
