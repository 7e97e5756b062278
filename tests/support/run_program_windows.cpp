// run_program over CreateProcessW (the Windows build). The program's output goes to files of
// a private folder, as in the Linux build.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <stdexcept>

#include "tests/support/test_support.h"
#include "tests/support/wide_text_windows.h"

namespace orvane::test {

// The first conversion call only measures, the second fills the buffer. The length is passed
// explicitly, so no terminating NUL is counted. Empty text returns early because the API treats a
// length of 0 as an error.
std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

namespace {

// One argument quoted by the rules the C runtime splits a command line with.
std::wstring quoted(const std::wstring& arg) {
  // Backslashes alone need no quotes. An empty argument does: it becomes "" and would otherwise
  // vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are special only in front of a quote. There each is doubled and one more escapes
    // the quote, so a\"b becomes "a\\\"b" inside its quotes. In front of another character they
    // are written as they were.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// The security attributes mark the handle as inheritable, without which the child could not use it
// as a standard stream. The caller closes it.
HANDLE inheritable_file(const std::filesystem::path& path, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  return h;
}

// The environment block: this process's, a variable given in extra_env replacing the inherited
// one of that name (names without case, as Windows has them).
std::wstring environment_block(const std::vector<std::string>& extra_env) {
  std::vector<std::wstring> added;
  for (const auto& e : extra_env) added.push_back(wide(e));
  const auto name_of = [](std::wstring_view entry) {
    // The search starts at 1 because Windows keeps entries such as "=C:=C:\work", whose name
    // itself begins with "=". The name here is "=C:"; a search from 0 would give an empty name.
    std::wstring name(entry.substr(0, entry.find(L'=', 1)));
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towupper(c); });
    return name;
  };
  std::wstring block;
  if (wchar_t* inherited = ::GetEnvironmentStringsW()) {
    // The block is a run of NUL-terminated strings ended by an empty one, so each step goes past
    // the entry and its NUL.
    for (const wchar_t* at = inherited; *at; at += std::wcslen(at) + 1) {
      const std::wstring_view entry(at);
      const bool replaced =
          std::any_of(added.begin(), added.end(), [&](const std::wstring& a) { return name_of(a) == name_of(entry); });
      if (!replaced) block.append(entry).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(inherited);
  }
  for (const auto& a : added) block.append(a).push_back(L'\0');
  // The second NUL in a row marks the end of the block.
  block.push_back(L'\0');
  return block;
}

}  // namespace

// Starts the child with its streams on files, waits for it, then reads the files back. The inner
// scope closes the handles before the reading, and `dir` removes the files on return.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_env, std::chrono::milliseconds time_limit) {
  TempDir dir;
  const auto out_path = dir.path() / "out";
  const auto err_path = dir.path() / "err";
  ProgramResult result;
  {
    HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable_file(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    // The program is also the first word of the command line, which the child sees as argv[0].
    std::wstring line = quoted(wide(program));
    for (const auto& a : args) line += L" " + quoted(wide(a));
    std::wstring environment = environment_block(extra_env);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below would be ignored. CreateProcessW must also be told
    // to inherit handles, which is its TRUE argument.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant. The Unicode flag is needed because the environment block holds wide characters.
    const BOOL started =
        ::CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                         CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &info);
    // Read before the CloseHandle calls, which may overwrite the thread's last error. This
    // process's copies are closed whether or not the start worked; the child has its own.
    const DWORD start_error = started ? 0 : ::GetLastError();
    ::CloseHandle(in);
    ::CloseHandle(out);
    ::CloseHandle(err);
    if (!started) throw std::runtime_error("cannot start " + program + " (error " + std::to_string(start_error) + ")");
    ::CloseHandle(info.hThread);
    // Zero means no limit and becomes INFINITE, since a wait of 0 ms would time out at once.
    const DWORD wait = time_limit.count() > 0 ? static_cast<DWORD>(time_limit.count()) : INFINITE;
    if (::WaitForSingleObject(info.hProcess, wait) == WAIT_TIMEOUT) {
      ::TerminateProcess(info.hProcess, 1);
      ::WaitForSingleObject(info.hProcess, INFINITE);
      // Set after a second wait: TerminateProcess only begins the ending, and the output files
      // should be released before they are read and removed.
      result.timed_out = true;
    }
    DWORD code = 0;
    // After a timeout the code would be the 1 given to TerminateProcess, so it is skipped and
    // exit_code stays -1.
    if (!result.timed_out && ::GetExitCodeProcess(info.hProcess, &code)) result.exit_code = static_cast<int>(code);
    ::CloseHandle(info.hProcess);
  }
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace orvane::test
