// The installed app of the journeys with the Windows program: Windows starts it itself, and it
// records how beside itself, in "<its own file>.record", one block per start:
//   cwd=<working folder>
//   line=<its command line exactly as its parent gave it>
//   end
// then ends. It imports KERNEL32.dll alone, as a portable app's system components must be
// ones the portable recipe knows, so it is built without the C runtime (its own entry point,
// static buffers, no library calls but Win32's).
#include <windows.h>

namespace {

wchar_t g_path[32768];
wchar_t g_folder[32768];
char g_text[3 * 32768];

void write_text(HANDLE file, const char* text, int size) {
  DWORD written = 0;
  if (size > 0) ::WriteFile(file, text, static_cast<DWORD>(size), &written, nullptr);
}

void write_wide(HANDLE file, const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, g_text, sizeof g_text, nullptr, nullptr);
  write_text(file, g_text, size - 1);
}

}  // namespace

extern "C" void start() {
  const DWORD length = ::GetModuleFileNameW(nullptr, g_path, 32768 - 8);
  if (length == 0 || length >= 32768 - 8) ::ExitProcess(1);
  ::lstrcatW(g_path, L".record");
  ::GetCurrentDirectoryW(32768, g_folder);
  const HANDLE file = ::CreateFileW(g_path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ::ExitProcess(2);
  write_text(file, "cwd=", 4);
  write_wide(file, g_folder);
  write_text(file, "\nline=", 6);
  write_wide(file, ::GetCommandLineW());
  write_text(file, "\nend\n", 5);
  ::CloseHandle(file);
  ::ExitProcess(0);
}
