#pragma once
// The Windows machine every service works on. On Linux it is simulated: a root folder on the
// host holds drive C: and the registry, with the facts about the account and environment that
// Windows would supply; drive C: is <root>/drive_c, drive Z: is the host's "/", no other drive
// exists. On Windows a Machine opened without a root is the running Windows itself; one opened
// with a root is a test machine whose drive C: is <root>\drive_c (every other drive is the
// real one) and whose registry is a sandbox key (docs/platform.md). Every service takes a
// Machine, so tests build their own in a temporary folder.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace orvane::platform {

struct MachineOptions {
  // Empty: the default root: $ORVANE_MACHINE_ROOT (set for the programs a Machine starts;
  // on Windows read by test executables alone, test_switches.h), else on Linux
  // $XDG_DATA_HOME/orvane/windows, else ~/.local/share/orvane/windows; on Windows no root
  // (the running Windows).
  std::filesystem::path root;
  // The Windows account name (profile folder C:\Users\<name>); default: the login name of
  // the process's user, or "user" when it is not a valid Windows name.
  std::optional<std::string> user_name;
  // The POSIX user id the SID is derived from; default: the real user id (0 on Windows,
  // where the SID comes from the process token).
  std::optional<std::uint32_t> uid;
  // Host path of the running executable; default: /proc/self/exe (GetModuleFileNameW).
  std::optional<std::filesystem::path> executable;
  // Overrides of environment variables (names compared without case, as on Windows).
  // A value of nullopt hides a variable.
  std::map<std::string, std::optional<std::string>> environment;
};

class Machine {
 public:
  // Opens (and creates when missing) the root with drive_c and the standard folders:
  // Users\<name>\AppData\{Local,Roaming,Local\Temp}, Program Files, Program Files (x86),
  // Windows\System32, Windows\Fonts. Existing content is kept.
  static Result<Machine> open(MachineOptions options = {});

  // The default root from the environment, without creating anything.
  static Result<std::filesystem::path> default_root();

  const std::filesystem::path& root() const;      // absolute, lexically normal; empty for the running Windows
  std::filesystem::path drive_c() const;          // root / "drive_c"; C:\ for the running Windows
  const std::string& user_name() const;
  std::uint32_t uid() const;

  // "C:\x\y" -> <root>/drive_c/x/y, "Z:\x" -> /x. The path must be absolute (drive with root,
  // or the verbatim drive form); "." and ".." are resolved lexically. Refused: UNC and device
  // paths (bad_netpath / invalid_name), other drives (path_not_found), names that Windows
  // would alter or cannot store (invalid_name). On Windows every other drive is the real one,
  // and the running Windows takes UNC paths too.
  Result<std::filesystem::path> to_host_path(std::string_view windows_path) const;

  // The Windows name of an absolute host path: under drive_c -> "C:\...", otherwise
  // "Z:\..." on Linux and the path itself on Windows (the real drive C: outside a test
  // machine's drive_c has no name there: path_not_found). Host names that are no valid Windows names (a "\" or ":" in a name, a trailing
  // dot, invalid UTF-8, ...) are refused (invalid_name / no_unicode_translation).
  Result<std::string> to_windows_path(const std::filesystem::path& host_path) const;

  // A variable of the Windows environment: the overrides, then the machine's own values
  // (ProgramFiles, ProgramW6432, ProgramFiles(x86), SystemRoot, windir, USERPROFILE,
  // LOCALAPPDATA, APPDATA, TEMP, TMP, USERNAME, PROCESSOR_ARCHITECTURE, ...), then the host's
  // environment (exact name first, then without case).
  std::optional<std::string> environment_variable(std::string_view name) const;

  // Host path of the running executable (none when it cannot be determined).
  std::optional<std::filesystem::path> executable_host_path() const;

  // Test seams, shared by every copy of this machine. The free-space override replaces the
  // bytes available to the user that `volume_space` reports for any path of this machine;
  // the hard-link fault makes the machine-aware `hard_link_at` fail with that error.
  void set_free_space_override(std::optional<std::uint64_t> bytes) const;
  std::optional<std::uint64_t> free_space_override() const;
  void set_hard_link_fault(std::optional<Error> error) const;
  std::optional<Error> hard_link_fault() const;

 private:
  struct State;
  struct Seams;
  explicit Machine(std::shared_ptr<const State> state);
  Seams& seams() const;  // in each system's State
  std::shared_ptr<const State> state_;
};

// A variable of the host's own environment (exact name first, then without case), for the
// little that runs before a Machine exists (the log filter).
std::optional<std::string> host_environment_variable(std::string_view name);

}  // namespace orvane::platform
