// The machine on Windows. Without a root it is the running Windows itself: Windows paths
// are host paths. With a root it is a test machine as on Linux: drive C: is the folder
// <root>\drive_c, every other drive is the real one, and the environment has the values of
// that drive C:.
#include "platform/machine.h"

#include <windows.h>

#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "native/core/ascii_case.h"
#include "native/core/try.h"
#include "platform/machine_shared.h"
#include "platform/test_switches.h"
#include "platform/win32_windows.h"
#include "platform/windows_path.h"

namespace orvane::platform {

struct Machine::State {
  std::shared_ptr<Seams> seams = std::make_shared<Seams>();
  std::filesystem::path root;     // empty for the running Windows
  std::filesystem::path drive_c;  // "C:\" or <root>\drive_c
  std::vector<std::string> drive_c_keys;  // comparison keys of drive_c as given and as the system names it
  std::string user_name;
  std::uint32_t uid = 0;
  std::optional<std::filesystem::path> executable;
  std::map<std::string, std::optional<std::string>> environment;  // keys upper-cased
};

namespace {

// A host path in a message: lossy, as the message only tells a person where.
std::string message_text_of(const std::filesystem::path& path) { return win32_text::to_utf8_lossy(path.native()); }

// A value as Linux gives one that is not UTF-8: the text where it is valid UTF-16, else its
// units in the generalised form (an unpaired surrogate as the three bytes UTF-8 would give a
// scalar value, which no UTF-8 text holds). The readers' own Unicode test then refuses it
// exactly, and a variable that counts as set by its presence alone still does.
std::string environment_text(std::wstring_view value) {
  if (auto text = win32_text::to_utf8(value)) return std::move(*text);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char32_t unit = static_cast<char16_t>(value[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < value.size()) {
      const char32_t next = static_cast<char16_t>(value[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit < 0x800) {
      out += static_cast<char>(0xC0 | (unit >> 6));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else if (unit < 0x10000) {
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (unit >> 18));
      out += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return out;
}

Result<std::filesystem::path> path_of(std::string_view utf8) {
  auto wide = ORVANE_TRY(win32_text::to_wide(utf8));
  return std::filesystem::path(std::move(wide));
}

std::optional<std::string> real_environment_variable(std::string_view name) {
  auto wide = win32_text::to_wide(name);
  if (!wide || wide->empty()) return std::nullopt;
  std::wstring value(256, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wide->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return environment_text(value);
    }
    value.resize(n);
  }
}

std::string real_user_name() {
  wchar_t buffer[257];  // UNLEN + 1
  DWORD size = 257;
  if (!::GetUserNameW(buffer, &size) || size == 0) return {};
  // A name that is not Unicode is no valid Windows name here: the machine takes "user".
  return win32_text::to_utf8(std::wstring_view(buffer, size - 1)).value_or(std::string{});
}

std::optional<std::filesystem::path> module_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (buffer.size() <= 32768) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

// The folder as the system names it (links and short names resolved), without "\\?\".
std::optional<std::string> system_name_of(const std::filesystem::path& folder) {
  HANDLE h = ::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buffer(512, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  }
  ::CloseHandle(h);
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  auto text = win32_text::to_utf8(buffer);
  if (!text) return std::nullopt;
  return strip_verbatim_prefix(*text);
}

}  // namespace

Result<void> create_host_folders(const HostPath& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (!ec) return {};
  // libstdc++ reports Win32 codes in the system category and CRT codes in the generic one.
  if (ec.category() == std::system_category()) return tl::make_unexpected(windows_error(static_cast<std::uint32_t>(ec.value())));
  return tl::make_unexpected(error_from_errno(ec.value()));
}

std::optional<bool> host_path_is_folder(const HostPath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string host_path_text(const HostPath& path) { return message_text_of(path); }

Machine::Seams& Machine::seams() const { return *state_->seams; }

Result<std::filesystem::path> Machine::default_root() {
  // Set for the programs a test machine starts, so they run on the same machine; only a test
  // executable has the switch. Without it the default machine is the running Windows, which
  // has no root.
  const auto variable = test_switch_variable(TestSwitch::MachineRoot);
  if (!variable) return fail(win32::file_not_found);
  auto inherited = real_environment_variable(*variable);
  if (!inherited || inherited->empty()) return fail(win32::file_not_found);
  auto parsed = parse_windows_path(*inherited);
  if (!parsed || !parsed->is_absolute()) return fail(win32::invalid_name);
  auto path = ORVANE_TRY(path_of(*inherited));
  return path.lexically_normal();
}

Result<Machine> Machine::open(MachineOptions options) {
  auto state = std::make_shared<State>();
  if (!options.root.empty()) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(options.root, ec);
    if (ec) return fail(win32::invalid_name);
    state->root = absolute.lexically_normal();
  } else if (auto inherited = default_root()) {
    state->root = *inherited;
  }
  // A trailing separator would make prefix tests fail.
  if (!state->root.empty() && !state->root.has_filename() && state->root != state->root.root_path()) {
    state->root = state->root.parent_path();
  }
  state->uid = options.uid.value_or(0);
  std::string name = options.user_name.value_or(real_user_name());
  if (!is_valid_windows_name(name)) {
    if (options.user_name) return fail(win32::invalid_name);
    name = "user";
  }
  state->user_name = name;
  state->executable = options.executable ? options.executable : module_path();
  for (auto& [key, value] : options.environment) state->environment[ascii_uppercase(key)] = value;

  if (state->root.empty()) {
    state->drive_c = std::filesystem::path(L"C:\\");
  } else {
    const auto c = state->root / "drive_c";
    for (const auto& folder : standard_folders(state->user_name)) ORVANE_TRY_VOID(make_dirs(c, folder));
    state->drive_c = c;
    if (auto given = win32_text::to_utf8(c.native())) {
      if (auto key = windows_path_key(*given)) state->drive_c_keys.push_back(*key);
    }
    if (auto named = system_name_of(c)) {
      if (auto key = windows_path_key(*named)) state->drive_c_keys.push_back(*key);
    }
  }
  return Machine(std::move(state));
}

const std::filesystem::path& Machine::root() const { return state_->root; }
std::filesystem::path Machine::drive_c() const { return state_->drive_c; }
const std::string& Machine::user_name() const { return state_->user_name; }
std::uint32_t Machine::uid() const { return state_->uid; }
std::optional<std::filesystem::path> Machine::executable_host_path() const { return state_->executable; }

Result<std::filesystem::path> Machine::to_host_path(std::string_view windows_path) const {
  auto parsed = ORVANE_TRY(parse_windows_path(windows_path));
  const bool test_machine = !state_->root.empty();
  // The network paths of the running Windows are its own; a test machine has none.
  if (!test_machine && (parsed.prefix == PathPrefix::Unc || parsed.prefix == PathPrefix::VerbatimUnc)) {
    auto normal = ORVANE_TRY(normalize_windows_path(windows_path));
    return path_of(normal);
  }
  auto components = ORVANE_TRY(drive_components(parsed));
  for (const auto& c : components) {
    if (!is_valid_windows_name(c)) return fail(win32::invalid_name);
  }
  std::filesystem::path host;
  if (parsed.drive == 'C' && test_machine) {
    host = state_->drive_c;
  } else {
    host = std::filesystem::path(std::wstring{static_cast<wchar_t>(parsed.drive), L':', L'\\'});
  }
  for (const auto& c : components) host /= ORVANE_TRY(path_of(c));
  return host;
}

Result<std::string> Machine::to_windows_path(const std::filesystem::path& host_path) const {
  // The host's own form of the path, "\\?\" taken off when the plain form names the same.
  // A host path that is not Unicode has no Windows name here (no_unicode_translation).
  const std::string text = strip_verbatim_prefix(ORVANE_TRY(win32_text::to_utf8(host_path.native())));
  auto parsed = parse_windows_path(text);
  if (!parsed || !parsed->is_absolute()) return fail(win32::invalid_name);
  if (parsed->prefix == PathPrefix::Unc || parsed->prefix == PathPrefix::VerbatimUnc) {
    if (!state_->root.empty()) return fail(win32::bad_netpath);
  } else if (parsed->prefix != PathPrefix::Drive && parsed->prefix != PathPrefix::VerbatimDrive) {
    return fail(win32::invalid_name);
  }
  auto normal = ORVANE_TRY(normalize_windows_path(text));
  auto again = ORVANE_TRY(parse_windows_path(normal));
  for (const auto& c : again.components) {
    if (!is_valid_windows_name(c)) return fail(win32::invalid_name);
  }
  if (state_->root.empty() || again.prefix != PathPrefix::Drive) return normal;
  // Under the test machine's drive C:, as given or as the system names it?
  const auto key = ORVANE_TRY(windows_path_key(normal));
  for (const auto& drive : state_->drive_c_keys) {
    if (key != drive && !(key.size() > drive.size() && key.compare(0, drive.size(), drive) == 0 && key[drive.size()] == '\\')) {
      continue;
    }
    const auto inside = ORVANE_TRY(parse_windows_path(drive)).components.size();
    std::string out = "C:";
    for (std::size_t i = inside; i < again.components.size(); ++i) out += "\\" + again.components[i];
    return out.size() == 2 ? out + "\\" : out;
  }
  // The real drive C: has no name on a test machine: its C: is elsewhere.
  if (again.drive == 'C') return fail(win32::path_not_found);
  return normal;
}

std::optional<std::string> Machine::environment_variable(std::string_view name) const {
  const auto key = ascii_uppercase(name);
  if (auto it = state_->environment.find(key); it != state_->environment.end()) return it->second;
  if (state_->root.empty()) return real_environment_variable(name);
  if (auto value = own_environment_value(key, state_->user_name)) return value;
  return real_environment_variable(name);
}

std::optional<std::string> host_environment_variable(std::string_view name) { return real_environment_variable(name); }

}  // namespace orvane::platform
