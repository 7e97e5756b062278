#pragma once
// What machine_linux.cpp and machine_windows.cpp take from machine.cpp, the part of the
// machine that both systems share. Platform-internal.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/machine.h"
#include "platform/windows_path.h"

namespace orvane::platform {

// The test seams, shared by every copy of a machine.
struct Machine::Seams {
  mutable std::mutex mutex;
  std::optional<std::uint64_t> free_space;
  std::optional<Error> hard_link_fault;
};

// The folders a machine with a root makes below its drive C:, each as its components, parents
// before children.
std::vector<std::vector<std::string>> standard_folders(const std::string& user_name);

// The components of an absolute drive path below its drive, "." and ".." resolved in the plain
// form (never above the root), not yet checked as names. Refused: a drive-relative path and
// the device forms (invalid_name), UNC paths (bad_netpath).
Result<std::vector<std::string>> drive_components(const WindowsPath& parsed);

// The machine's own value of a variable of its Windows environment (`key` upper-cased), as a
// test machine and the Linux model have them from their drive C: and account; none for a
// variable they leave to the host.
std::optional<std::string> own_environment_value(std::string_view key, const std::string& user_name);

// A path of the host's, as its system names files.
using HostPath = std::filesystem::path;

// Makes the folder `below` the host path, with its missing parents. A file on the way is named
// in the error ("… is not a folder"): the system's own code for it does not say so.
Result<void> make_dirs(HostPath path, const std::vector<std::string>& below);

// Each system's, for make_dirs: makes a folder and its missing parents; whether a path is a
// folder (none where nothing is there); how an error's text names a path.
Result<void> create_host_folders(const HostPath& path);
std::optional<bool> host_path_is_folder(const HostPath& path);
std::string host_path_text(const HostPath& path);

}  // namespace orvane::platform
