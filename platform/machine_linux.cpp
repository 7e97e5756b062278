/*
 * Simulates a Windows machine on a Linux host, with a folder as drive C: and the host's "/" as Z:.
 * open settles root, user, executable and overrides into one State, which stays constant
 * afterwards and is shared by the copies. to_host_path and to_windows_path translate names by
 * their text, so the target need not exist. environment_variable asks the overrides, then the
 * machine's own values, then the host. The host folder helpers serve make_dirs, through which open
 * creates the standard folders.
 */
#include "platform/machine.h"

#include "native/core/ascii_case.h"
#include "native/core/try.h"
#include "native/core/utf8.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/machine_shared.h"
#include "platform/windows_path.h"

extern char** environ;

namespace orvane::platform {

struct Machine::State {
  // A pointer, so that the seams can change though the State itself is const.
  std::shared_ptr<Seams> seams = std::make_shared<Seams>();
  std::filesystem::path root;
  std::filesystem::path canonical_drive_c;  // drive_c with the root's links resolved
  std::string user_name;
  std::uint32_t uid = 0;
  std::optional<std::filesystem::path> executable;
  std::map<std::string, std::optional<std::string>> environment;  // keys upper-cased
};

namespace {

std::string login_name(std::uint32_t uid) {
  // The strings in entry point into buffer, so the name is returned as a copy of its own.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_name && *result->pw_name) {
    return result->pw_name;
  }
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return {};
}

}  // namespace

Result<void> create_host_folders(const HostPath& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return tl::make_unexpected(error_from_errno(ec.value()));
  return {};
}

std::optional<bool> host_path_is_folder(const HostPath& path) {
  struct stat st{};
  // stat follows links, so a link to a folder counts as a folder. nullopt covers a missing path
  // and any other failure to look it up.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return S_ISDIR(st.st_mode);
}

std::string host_path_text(const HostPath& path) { return path.string(); }

Machine::Seams& Machine::seams() const { return *state_->seams; }

// The first absolute path wins: ORVANE_MACHINE_ROOT, XDG_DATA_HOME, HOME, then the home in the
// password database. Relative values are passed over, since their meaning would change with the
// current folder.
Result<std::filesystem::path> Machine::default_root() {
  // Set for the programs a Machine starts, so they run on the same machine.
  if (const char* inherited = std::getenv("ORVANE_MACHINE_ROOT"); inherited && *inherited == '/') {
    return std::filesystem::path(inherited).lexically_normal();
  }
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return (std::filesystem::path(xdg) / "orvane" / "windows").lexically_normal();
  }
  const char* home = std::getenv("HOME");
  std::string home_text;
  if (home && *home == '/') {
    home_text = home;
  } else {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        *result->pw_dir == '/') {
      home_text = result->pw_dir;
    }
  }
  if (home_text.empty()) return fail(win32::path_not_found);
  return (std::filesystem::path(home_text) / ".local" / "share" / "orvane" / "windows").lexically_normal();
}

Result<Machine> Machine::open(MachineOptions options) {
  auto state = std::make_shared<State>();
  if (options.root.empty()) {
    auto root = ORVANE_TRY(default_root());
    state->root = root;
  } else {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(options.root, ec);
    if (ec) return tl::make_unexpected(error_from_errno(ec.value()));
    state->root = absolute.lexically_normal();
  }
  // A trailing separator would make prefix tests fail.
  if (state->root.has_filename() == false && state->root != state->root.root_path()) {
    // "/srv/m/" has an empty last part after normalising, and its parent is "/srv/m". The root "/"
    // is left as it is.
    state->root = state->root.parent_path();
  }
  state->uid = options.uid.value_or(static_cast<std::uint32_t>(getuid()));
  std::string name = options.user_name.value_or(login_name(state->uid));
  if (!is_valid_windows_name(name) || !is_valid_utf8(name)) {
    // A name the caller gave is refused when invalid; one taken from the host is replaced by
    // "user", so open can still go on.
    if (options.user_name) return fail(win32::invalid_name);
    name = "user";
  }
  state->user_name = name;
  state->executable = options.executable;
  if (!state->executable) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) state->executable = exe;
  }
  // Names that differ only in case fall together. The map yields PATH before Path, so the value
  // given for Path stays.
  for (auto& [key, value] : options.environment) state->environment[ascii_uppercase(key)] = value;

  const auto c = state->root / "drive_c";
  for (const auto& folder : standard_folders(state->user_name)) ORVANE_TRY_VOID(make_dirs(c, folder));
  std::error_code ec;
  // canonical needs an existing folder, so it comes after the standard folders are made.
  state->canonical_drive_c = std::filesystem::canonical(c, ec);
  if (ec) state->canonical_drive_c = c;
  return Machine(std::move(state));
}

const std::filesystem::path& Machine::root() const { return state_->root; }
std::filesystem::path Machine::drive_c() const { return state_->root / "drive_c"; }
const std::string& Machine::user_name() const { return state_->user_name; }
std::uint32_t Machine::uid() const { return state_->uid; }
std::optional<std::filesystem::path> Machine::executable_host_path() const { return state_->executable; }

Result<std::filesystem::path> Machine::to_host_path(std::string_view windows_path) const {
  const auto parsed = ORVANE_TRY(parse_windows_path(windows_path));
  const auto components = ORVANE_TRY(drive_components(parsed));
  for (const auto& c : components) {
    if (!is_valid_windows_name(c)) return fail(win32::invalid_name);
    if (!is_valid_utf8(c)) return fail(win32::no_unicode_translation);
  }
  std::filesystem::path host;
  if (parsed.drive == 'C') {
    host = drive_c();
  } else if (parsed.drive == 'Z') {
    host = "/";
  } else {
    return fail(win32::path_not_found);
  }
  for (const auto& c : components) host /= c;
  return host;
}

Result<std::string> Machine::to_windows_path(const std::filesystem::path& host_path) const {
  if (!host_path.is_absolute()) return fail(win32::invalid_name);
  auto normal = host_path.lexically_normal();
  std::vector<std::string> parts;
  for (const auto& part : normal) {
    auto text = part.native();
    if (text == "/" || text.empty()) continue;
    parts.push_back(text);
  }
  // Under drive_c, as given or with the root's links resolved?
  auto split = [](const std::filesystem::path& path) {
    std::vector<std::string> out;
    for (const auto& part : path) {
      auto text = part.native();
      if (text == "/" || text.empty()) continue;
      out.push_back(text);
    }
    return out;
  };
  std::string out = "Z:";
  std::size_t first = 0;
  for (const auto& drive : {drive_c(), state_->canonical_drive_c}) {
    auto root_parts = split(drive);
    // Compares whole parts, so /r/drive_cx is not taken for /r/drive_c. For /r/drive_c/Windows two
    // parts match, first becomes 2 and the result is C:\Windows.
    if (parts.size() >= root_parts.size() && std::equal(root_parts.begin(), root_parts.end(), parts.begin())) {
      out = "C:";
      first = root_parts.size();
      break;
    }
  }
  // The drive folder itself, or "/" for Z:, has no parts left and keeps the final backslash.
  if (first == parts.size()) return out + "\\";
  // Only the parts after the drive folder become Windows names, so only they are checked; the root
  // itself may lie under names that Windows would refuse.
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (!is_valid_utf8(parts[i])) return fail(win32::no_unicode_translation);
    if (!is_valid_windows_name(parts[i])) return fail(win32::invalid_name);
    out += '\\';
    out += parts[i];
  }
  return out;
}

std::optional<std::string> Machine::environment_variable(std::string_view name) const {
  const auto key = ascii_uppercase(name);
  // A hidden variable is found here with the value nullopt and returned so, without asking the
  // machine or the host.
  if (auto it = state_->environment.find(key); it != state_->environment.end()) return it->second;
  if (auto value = own_environment_value(key, state_->user_name)) return value;
  // Passes name as given, not key, so that the exact spelling can be tried first.
  return host_environment_variable(name);
}

std::optional<std::string> host_environment_variable(std::string_view name) {
  if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
  const auto key = ascii_uppercase(name);
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text = *entry;
    // Splits at the first '=', so "Path=/a=b" gives the name Path and the value "/a=b".
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    if (ascii_uppercase(text.substr(0, eq)) == key) return std::string(text.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace orvane::platform
