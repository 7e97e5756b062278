/*
 * Limits the process's DLL search to System32 and returns an error when Windows refuses.
 */
#include "platform/dll_search.h"

#include <windows.h>

#include "platform/win32_windows.h"

namespace orvane::platform {

Result<void> restrict_dll_search() {
  if (!::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return fail_last_error();
  return {};
}

}  // namespace orvane::platform
