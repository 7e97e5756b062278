/*
 * Answers folder queries on Windows, where an empty machine root means the running system and any
 * other root a simulated machine. On the running system, known folders come from the shell and
 * must pass the same is_host_folder check that the shared code applies to simulated ones. The
 * temporary folder is sought in the machine's environment first in both cases; only the fallback
 * depends on the root.
 */
#include "platform/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/known_folders_shared.h"
#include "platform/win32_windows.h"

namespace orvane::platform {

bool is_host_folder(const std::filesystem::path& host) {
  const DWORD attributes = ::GetFileAttributesW(host.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

Result<std::string> system_known_folder(REFKNOWNFOLDERID id) {
  PWSTR text = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
  if (FAILED(hr)) {
    ::CoTaskMemFree(text);
    // An HRESULT that wraps a Win32 code is unwrapped, so 0x80070002 becomes 2; one of another
    // facility keeps its whole value.
    const auto code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? static_cast<std::uint32_t>(HRESULT_CODE(hr))
                                                             : static_cast<std::uint32_t>(hr);
    return tl::make_unexpected(windows_error(code));
  }
  std::wstring path = text;
  ::CoTaskMemFree(text);
  if (!is_host_folder(std::filesystem::path(path))) return fail(win32::file_not_found);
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
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return fail(win32::invalid_parameter);
  }
  return simulated_known_folder(machine, folder);
}

// GetTempPath's order over the machine's environment, so that its overrides count on the
// running Windows too.
Result<std::string> temp_folder(const Machine& machine) {
  if (auto folder = temp_folder_from_environment(machine)) return *folder;
  // A machine with a root must not be given the running system's Windows folder.
  if (!machine.root().empty()) return std::string("C:\\Windows");
  wchar_t buffer[MAX_PATH + 1];
  const UINT n = ::GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return fail_last_error();
  return win32_text::to_utf8(std::wstring_view(buffer, n));
}

}  // namespace orvane::platform
