// The machine's part that both systems share: the folders and the Windows environment of a
// simulated drive C:, drive paths taken apart, the test seams.
#include "platform/machine_shared.h"

#include <iterator>

namespace orvane::platform {

// Copying a Machine copies this pointer, so the copies share one State and with it the test seams.
Machine::Machine(std::shared_ptr<const State> state) : state_(std::move(state)) {}

// Can be const because the seams are reached through seams() and are not part of this object. The
// lock is needed as copies in other threads may read at the same time; nullopt takes the override
// away.
void Machine::set_free_space_override(std::optional<std::uint64_t> bytes) const {
  std::lock_guard lock(seams().mutex);
  seams().free_space = bytes;
}
std::optional<std::uint64_t> Machine::free_space_override() const {
  std::lock_guard lock(seams().mutex);
  return seams().free_space;
}
void Machine::set_hard_link_fault(std::optional<Error> error) const {
  std::lock_guard lock(seams().mutex);
  seams().hard_link_fault = std::move(error);
}
std::optional<Error> Machine::hard_link_fault() const {
  std::lock_guard lock(seams().mutex);
  return seams().hard_link_fault;
}

// One path per entry, as parts below drive C:. Parents need no entry of their own: make_dirs
// creates Users, AppData and Local on the way to Temp.
std::vector<std::vector<std::string>> standard_folders(const std::string& user_name) {
  return {{"Users", user_name, "AppData", "Local", "Temp"},
          {"Users", user_name, "AppData", "Roaming"},
          {"Program Files"},
          {"Program Files (x86)"},
          {"Windows", "System32"},
          {"Windows", "Fonts"},
          {"ProgramData"}};
}

Result<std::vector<std::string>> drive_components(const WindowsPath& parsed) {
  switch (parsed.prefix) {
    case PathPrefix::Drive:
      // A path like "C:x" depends on the drive's current folder, so it is refused.
      if (!parsed.rooted) return fail(win32::invalid_name);
      break;
    case PathPrefix::VerbatimDrive: break;
    case PathPrefix::Unc:
    case PathPrefix::VerbatimUnc: return fail(win32::bad_netpath);
    default: return fail(win32::invalid_name);
  }
  // A verbatim path keeps "." and ".." as plain names, as Windows does; only the ordinary drive
  // form gets them resolved.
  if (parsed.prefix != PathPrefix::Drive) return parsed.components;
  return resolve_dots(parsed.components);
}

// key must be upper-case already, since it is compared exactly; environment_variable sees to that.
std::optional<std::string> own_environment_value(std::string_view key, const std::string& user_name) {
  const std::string c = "C:";
  const std::string profile = c + "\\Users\\" + user_name;
  static const char* const kNames[] = {
      "PROGRAMFILES", "PROGRAMW6432", "PROGRAMFILES(X86)", "COMMONPROGRAMFILES", "SYSTEMROOT", "WINDIR",
      "SYSTEMDRIVE", "USERPROFILE", "HOMEDRIVE", "HOMEPATH", "LOCALAPPDATA", "APPDATA", "TEMP", "TMP",
      "USERNAME", "PROGRAMDATA", "ALLUSERSPROFILE", "PUBLIC", "PROCESSOR_ARCHITECTURE", "OS", "COMSPEC"};
  const std::string values[] = {c + "\\Program Files",
                                c + "\\Program Files",
                                c + "\\Program Files (x86)",
                                c + "\\Program Files\\Common Files",
                                c + "\\Windows",
                                c + "\\Windows",
                                c,
                                profile,
                                c,
                                "\\Users\\" + user_name,
                                profile + "\\AppData\\Local",
                                profile + "\\AppData\\Roaming",
                                profile + "\\AppData\\Local\\Temp",
                                profile + "\\AppData\\Local\\Temp",
                                user_name,
                                c + "\\ProgramData",
                                c + "\\ProgramData",
                                c + "\\Users\\Public",
                                "AMD64",
                                "Windows_NT",
                                c + "\\Windows\\System32\\cmd.exe"};
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (key == kNames[i]) return values[i];
  }
  return std::nullopt;
}

namespace {

// The first thing that exists on the way up from `path` when it is no folder.
std::optional<HostPath> non_folder_on_the_way(HostPath path) {
  // A path that cannot be looked up is passed over; the first one that can decides. If that is a
  // folder, nothing blocks the way and the failure had another cause.
  for (; !path.empty(); path = path.parent_path()) {
    if (const std::optional<bool> folder = host_path_is_folder(path)) {
      if (*folder) return std::nullopt;
      return path;
    }
    // The root is its own parent, so without this the loop would not end.
    if (path == path.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

Result<void> make_dirs(HostPath path, const std::vector<std::string>& below) {
  for (const auto& part : below) path /= part;
  Result<void> made = create_host_folders(path);
  if (made) return made;
  // Looked into only after a failure. If drive_c/Windows is a file, creating
  // drive_c/Windows/System32 fails, the walk up stops at Windows and the error names it. Without
  // such a blocker the first error stands.
  if (auto blocker = non_folder_on_the_way(path)) {
    return tl::make_unexpected(make_error(win32::directory, host_path_text(*blocker) + " is not a folder"));
  }
  return made;
}

}  // namespace orvane::platform
