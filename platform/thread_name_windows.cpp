#include "platform/thread_name.h"

#include <windows.h>

#include "platform/win32_windows.h"

namespace orvane::platform {

namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Windows 10 1607 added SetThreadDescription; it is looked up at run time so that a
// kernel32 (or an import library) without it leaves threads unnamed instead of failing.
SetThreadDescriptionFn set_thread_description() {
  static const SetThreadDescriptionFn function = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return SetThreadDescriptionFn{};
    return reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
  }();
  return function;
}

}  // namespace

// Windows keeps a thread description whole.
std::string system_thread_name(std::string_view name) { return std::string(name); }

void set_current_thread_name(std::string_view name) {
  if (name.empty()) return;
  auto wide = win32_text::to_wide(name);
  if (!wide) return;
  if (auto function = set_thread_description()) (void)function(::GetCurrentThread(), wide->c_str());
}

}  // namespace orvane::platform
