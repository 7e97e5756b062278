#include "platform/machine.h"

#include "native/core/try.h"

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

struct MachineSeams {
  mutable std::mutex mutex;
  std::optional<std::uint64_t> free_space;
  std::optional<Error> hard_link_fault;
};

struct Machine::State {
  std::shared_ptr<MachineSeams> seams = std::make_shared<MachineSeams>();
  std::filesystem::path root;
  std::filesystem::path canonical_drive_c;  // drive_c with the root's links resolved
  std::string user_name;
  std::uint32_t uid = 0;
  std::optional<std::filesystem::path> executable;
  std::map<std::string, std::optional<std::string>> environment;  // keys upper-cased
};

namespace {

std::string login_name(std::uint32_t uid) {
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

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return false;
    std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// The first thing that exists on the way up from `path` when it is no folder: creating
// folders below it fails with a code that does not say so.
std::optional<std::filesystem::path> non_folder_on_the_way(std::filesystem::path path) {
  for (; !path.empty(); path = path.parent_path()) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return std::nullopt;
      return path;
    }
    if (path == path.parent_path()) break;
  }
  return std::nullopt;
}

Result<void> make_dirs(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) {
    if (auto blocker = non_folder_on_the_way(path)) {
      return tl::make_unexpected(make_error(win32::directory, blocker->string() + " is not a folder"));
    }
    return tl::make_unexpected(error_from_errno(ec.value()));
  }
  return {};
}

}  // namespace

Machine::Machine(std::shared_ptr<const State> state) : state_(std::move(state)) {}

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
    state->root = state->root.parent_path();
  }
  state->uid = options.uid.value_or(static_cast<std::uint32_t>(getuid()));
  std::string name = options.user_name.value_or(login_name(state->uid));
  if (!is_valid_windows_name(name) || !valid_utf8(name)) {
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
  for (auto& [key, value] : options.environment) state->environment[upper_ascii(key)] = value;

  const auto c = state->root / "drive_c";
  const auto profile = c / "Users" / state->user_name;
  for (const auto& dir : {profile / "AppData" / "Local" / "Temp", profile / "AppData" / "Roaming",
                          c / "Program Files", c / "Program Files (x86)", c / "Windows" / "System32", c / "Windows" / "Fonts",
                          c / "ProgramData"}) {
    ORVANE_TRY_VOID(make_dirs(dir));
  }
  std::error_code ec;
  state->canonical_drive_c = std::filesystem::canonical(c, ec);
  if (ec) state->canonical_drive_c = c;
  return Machine(std::move(state));
}

const std::filesystem::path& Machine::root() const { return state_->root; }
std::filesystem::path Machine::drive_c() const { return state_->root / "drive_c"; }
const std::string& Machine::user_name() const { return state_->user_name; }
std::uint32_t Machine::uid() const { return state_->uid; }
std::optional<std::filesystem::path> Machine::executable_host_path() const { return state_->executable; }

void Machine::set_free_space_override(std::optional<std::uint64_t> bytes) const {
  std::lock_guard lock(state_->seams->mutex);
  state_->seams->free_space = bytes;
}
std::optional<std::uint64_t> Machine::free_space_override() const {
  std::lock_guard lock(state_->seams->mutex);
  return state_->seams->free_space;
}
void Machine::set_hard_link_fault(std::optional<Error> error) const {
  std::lock_guard lock(state_->seams->mutex);
  state_->seams->hard_link_fault = std::move(error);
}
std::optional<Error> Machine::hard_link_fault() const {
  std::lock_guard lock(state_->seams->mutex);
  return state_->seams->hard_link_fault;
}

Result<std::filesystem::path> Machine::to_host_path(std::string_view windows_path) const {
  auto parsed = ORVANE_TRY(parse_windows_path(windows_path));
  switch (parsed.prefix) {
    case PathPrefix::Drive:
      if (!parsed.rooted) return fail(win32::invalid_name);
      break;
    case PathPrefix::VerbatimDrive: break;
    case PathPrefix::Unc:
    case PathPrefix::VerbatimUnc: return fail(win32::bad_netpath);
    default: return fail(win32::invalid_name);
  }
  std::vector<std::string> components;
  if (parsed.prefix == PathPrefix::Drive) {
    for (const auto& c : parsed.components) {
      if (c == ".") continue;
      if (c == "..") {
        if (!components.empty()) components.pop_back();
        continue;
      }
      components.push_back(c);
    }
  } else {
    components = parsed.components;
  }
  for (const auto& c : components) {
    if (!is_valid_windows_name(c)) return fail(win32::invalid_name);
    if (!valid_utf8(c)) return fail(win32::no_unicode_translation);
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
    if (parts.size() >= root_parts.size() && std::equal(root_parts.begin(), root_parts.end(), parts.begin())) {
      out = "C:";
      first = root_parts.size();
      break;
    }
  }
  if (first == parts.size()) return out + "\\";
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (!valid_utf8(parts[i])) return fail(win32::no_unicode_translation);
    if (!is_valid_windows_name(parts[i])) return fail(win32::invalid_name);
    out += '\\';
    out += parts[i];
  }
  return out;
}

std::optional<std::string> Machine::environment_variable(std::string_view name) const {
  const auto key = upper_ascii(name);
  if (auto it = state_->environment.find(key); it != state_->environment.end()) return it->second;
  if (auto value = own_environment_value(key, state_->user_name)) return value;
  return host_environment_variable(name);
}

std::optional<std::string> host_environment_variable(std::string_view name) {
  if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
  const auto key = upper_ascii(name);
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text = *entry;
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    if (upper_ascii(text.substr(0, eq)) == key) return std::string(text.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace orvane::platform
