#include "platform/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "native/core/try.h"
#include "platform/win32_windows.h"
#include "platform/windows_path.h"

namespace orvane::platform {

namespace {

bool is_folder(const std::filesystem::path& host) {
  const DWORD attributes = ::GetFileAttributesW(host.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder of a test machine the caller may rely on: it exists and is a directory.
Result<std::string> existing_folder(const Machine& machine, std::string windows) {
  auto host = ORVANE_TRY(machine.to_host_path(windows));
  if (!is_folder(host)) return fail(win32::file_not_found);
  return windows;
}

Result<std::string> system_known_folder(REFKNOWNFOLDERID id) {
  PWSTR text = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
  if (FAILED(hr)) {
    ::CoTaskMemFree(text);
    const auto code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? static_cast<std::uint32_t>(HRESULT_CODE(hr))
                                                             : static_cast<std::uint32_t>(hr);
    return tl::make_unexpected(windows_error(code));
  }
  std::wstring path = text;
  ::CoTaskMemFree(text);
  if (!is_folder(std::filesystem::path(path))) return fail(win32::file_not_found);
  // A folder whose name is not Unicode fails with no_unicode_translation: the callers tell
  // it apart from a folder the system does not have.
  return win32_text::to_utf8(path);
}

}  // namespace

Result<std::string> known_folder(const Machine& machine, KnownFolder folder) {
  if (machine.root().empty()) {
    switch (folder) {
      case KnownFolder::Profile: return system_known_folder(FOLDERID_Profile);
      case KnownFolder::LocalAppData: return system_known_folder(FOLDERID_LocalAppData);
      case KnownFolder::RoamingAppData: return system_known_folder(FOLDERID_RoamingAppData);
      case KnownFolder::ProgramFiles: return system_known_folder(FOLDERID_ProgramFiles);
      case KnownFolder::ProgramFilesX86: return system_known_folder(FOLDERID_ProgramFilesX86);
      case KnownFolder::System32: return system_known_folder(FOLDERID_System);
      case KnownFolder::Windows: return system_known_folder(FOLDERID_Windows);
      case KnownFolder::Fonts: return system_known_folder(FOLDERID_Fonts);
    }
    return fail(win32::invalid_parameter);
  }
  const std::string profile = "C:\\Users\\" + machine.user_name();
  switch (folder) {
    case KnownFolder::Profile: return existing_folder(machine, profile);
    case KnownFolder::LocalAppData: return existing_folder(machine, profile + "\\AppData\\Local");
    case KnownFolder::RoamingAppData: return existing_folder(machine, profile + "\\AppData\\Roaming");
    case KnownFolder::ProgramFiles: return existing_folder(machine, "C:\\Program Files");
    case KnownFolder::ProgramFilesX86: return existing_folder(machine, "C:\\Program Files (x86)");
    case KnownFolder::System32: return existing_folder(machine, "C:\\Windows\\System32");
    case KnownFolder::Windows: return existing_folder(machine, "C:\\Windows");
    case KnownFolder::Fonts: return existing_folder(machine, "C:\\Windows\\Fonts");
  }
  return fail(win32::invalid_parameter);
}

// GetTempPath's order over the machine's environment, so that its overrides count on the
// running Windows too.
Result<std::string> temp_folder(const Machine& machine) {
  for (const char* name : {"TMP", "TEMP", "USERPROFILE"}) {
    auto value = machine.environment_variable(name);
    if (!value || value->empty()) continue;
    auto parsed = parse_windows_path(*value);
    if (!parsed || !parsed->is_absolute()) continue;
    auto normal = normalize_windows_path(*value);
    if (!normal) continue;
    return *normal;
  }
  if (!machine.root().empty()) return std::string("C:\\Windows");
  wchar_t buffer[MAX_PATH + 1];
  const UINT n = ::GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return fail_last_error();
  return win32_text::to_utf8(std::wstring_view(buffer, n));
}

Result<std::string> executable_path(const Machine& machine) {
  auto host = machine.executable_host_path();
  if (!host) return fail(win32::file_not_found);
  return machine.to_windows_path(*host);
}

}  // namespace orvane::platform
