#include "platform/process.h"
#include "platform/process_shared.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <utility>

#include "native/core/try.h"
#include "platform/command_line.h"
#include "platform/known_folders.h"
#include "platform/process_windows.h"
#include "platform/test_switches.h"
#include "platform/win32_windows.h"
#include "platform/windows_path.h"

namespace orvane::platform {

namespace {

// CreateProcessW takes at most this many characters of command line, the NUL included.
constexpr std::size_t kCommandLineMax = 32767;

bool has_folder(std::string_view program) { return program.find_first_of("\\/:") != std::string_view::npos; }

// A started program's working folder is the system's current folder of the child, which
// Windows keeps within MAX_PATH with its final backslash and NUL, long-path setting or not.
constexpr std::size_t kWorkingFolderMax = MAX_PATH - 2;

}  // namespace

namespace process_windows {

Result<std::wstring> application_name(const Machine& machine, const std::string& program) {
  std::vector<std::string> candidates;
  if (!has_folder(program)) {
    for (KnownFolder folder : {KnownFolder::System32, KnownFolder::Windows}) {
      auto path = known_folder(machine, folder);
      if (!path) continue;
      candidates.push_back(join_windows_path(*path, program));
      auto name = windows_upper(program);
      if (name.size() < 4 || name.substr(name.size() - 4) != ".EXE") {
        candidates.push_back(join_windows_path(*path, program + ".exe"));
      }
    }
  } else {
    candidates.push_back(program);
  }
  Error last = make_error(win32::file_not_found);
  for (const auto& candidate : candidates) {
    auto host = detail::verbatim_host_path(machine, candidate);
    if (!host) {
      last = host.error();
      continue;
    }
    const DWORD attributes = ::GetFileAttributesW(host->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      last = last_error();
      continue;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(win32::access_denied);
    return detail::wide(strip_verbatim_prefix(ORVANE_TRY(win32_text::to_utf8(*host))));
  }
  return tl::make_unexpected(last);
}

}  // namespace process_windows

namespace {

bool same_name(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::wstring_view name_of(std::wstring_view entry) {
  // "=C:=C:\x" (a drive's current folder) has its name after the leading "=".
  const auto eq = entry.find(L'=', 1);
  return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

// The child's environment block: the parent's, without the variables set here, then those
// (the machine root of a test machine, the command's own), sorted by name without case as
// CreateProcess expects. A program without the test switches hands down no root.
Result<std::wstring> child_environment(const Machine& machine, const ProcessCommand& command) {
  std::vector<std::pair<std::wstring, std::wstring>> added;
  std::wstring root_variable;
  if (const auto variable = test_switch_variable(TestSwitch::MachineRoot)) {
    root_variable = ORVANE_TRY(win32_text::to_wide(*variable));
  }
  if (!root_variable.empty() && !machine.root().empty()) added.emplace_back(root_variable, machine.root().wstring());
  for (const auto& [name, value] : command.environment) {
    auto wide_name = ORVANE_TRY(win32_text::to_wide(name));
    if (wide_name.empty() || wide_name.find(L'=', 1) != std::wstring::npos) return fail(win32::invalid_parameter);
    added.emplace_back(std::move(wide_name), ORVANE_TRY(win32_text::to_wide(value)));
  }
  const auto replaced = [&](std::wstring_view name) {
    if (!root_variable.empty() && same_name(name, root_variable)) return true;
    return std::any_of(added.begin(), added.end(), [&](const auto& entry) { return same_name(name, entry.first); });
  };

  std::vector<std::wstring> entries;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* at = block; *at; at += std::wcslen(at) + 1) {
      std::wstring_view entry(at);
      if (!replaced(name_of(entry))) entries.emplace_back(entry);
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : added) entries.push_back(name + L"=" + value);
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const auto x = name_of(a);
    const auto y = name_of(b);
    return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_LESS_THAN;
  });
  std::wstring joined;
  for (const auto& entry : entries) {
    joined += entry;
    joined += L'\0';
  }
  if (joined.empty()) joined += L'\0';
  joined += L'\0';
  return joined;
}

// The null device for the child's standard streams, inheritable so that the child gets it.
struct NullDevice {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  ~NullDevice() {
    if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
  }
  Result<void> open() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                          nullptr);
    if (input == INVALID_HANDLE_VALUE) return fail_last_error();
    output = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                           nullptr);
    if (output == INVALID_HANDLE_VALUE) return fail_last_error();
    return {};
  }
};

// Only the null device is inherited, whatever else this process holds as inheritable.
struct InheritList {
  std::vector<unsigned char> storage;
  HANDLE handles[2];
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  ~InheritList() {
    if (list) ::DeleteProcThreadAttributeList(list);
  }
  Result<void> make(HANDLE input, HANDLE output) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage.resize(size);
    auto* candidate = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(candidate, 1, 0, &size)) return fail_last_error();
    list = candidate;
    handles[0] = input;
    handles[1] = output;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                                     nullptr)) {
      return fail_last_error();
    }
    return {};
  }
};

}  // namespace

struct Process::Child {
  HANDLE process = nullptr;  // none once the child has been waited for
  int pid = -1;
};

void Process::ChildRelease::operator()(Child* child) const noexcept {
  if (child->process) ::CloseHandle(child->process);
  delete child;
}

int Process::pid() const { return child_ ? child_->pid : -1; }

// Windows keeps nothing of an ended child but what its handles hold: closing them is all.
void Process::detach() { child_.reset(); }

Result<std::optional<std::uint32_t>> Process::wait(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  if (!child_ || !child_->process) return fail(win32::invalid_handle);
  // A finite wait: INFINITE (0xFFFFFFFF) is for wait() alone.
  const auto ms = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1));
  switch (::WaitForSingleObject(child_->process, ms)) {
    case WAIT_OBJECT_0: {
      DWORD code = 0;
      if (!::GetExitCodeProcess(child_->process, &code)) return fail_last_error();
      exit_code_ = static_cast<std::uint32_t>(code);
      ::CloseHandle(std::exchange(child_->process, nullptr));
      return exit_code_;
    }
    case WAIT_TIMEOUT:
      return std::optional<std::uint32_t>{};
    default:
      return fail_last_error();
  }
}

Result<std::uint32_t> Process::wait() {
  if (exit_code_) return *exit_code_;
  if (!child_ || !child_->process) return fail(win32::invalid_handle);
  if (::WaitForSingleObject(child_->process, INFINITE) != WAIT_OBJECT_0) return fail_last_error();
  auto ended = ORVANE_TRY(wait(std::chrono::milliseconds(0)));
  if (!ended) return fail(win32::gen_failure);
  return *ended;
}

Result<Process> start_process(const Machine& machine, const ProcessCommand& command) {
  const std::string line = command.command_line.empty() ? "\"" + command.program + "\"" : command.command_line;
  std::string program = command.program;
  if (program.empty()) {
    auto args = split_command_line(line);
    if (!args.empty()) program = args.front();
  }
  if (program.empty()) return fail(win32::invalid_parameter);
  const auto host = ORVANE_TRY(process_windows::application_name(machine, program));

  std::optional<std::wstring> folder;
  if (command.working_folder) {
    const auto host_folder = ORVANE_TRY(machine.to_host_path(*command.working_folder));
    const DWORD attributes = ::GetFileAttributesW(ORVANE_TRY(detail::verbatim_host_path(host_folder)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return fail(win32::directory);
    }
    // A longer one would make CreateProcessW fail with a code that names no folder, or start
    // the program elsewhere: it is refused here, saying why.
    std::wstring plain = host_folder.native();
    while (plain.size() > 3 && (plain.back() == L'\\' || plain.back() == L'/')) plain.pop_back();
    if (plain.size() > kWorkingFolderMax) {
      return tl::make_unexpected(make_error(
          win32::filename_exced_range,
          "the working folder " + *command.working_folder + " is longer than the " +
              std::to_string(kWorkingFolderMax) + " characters Windows allows a started program's working folder"));
    }
    folder = std::move(plain);
  }

  std::wstring wide_line = ORVANE_TRY(win32_text::to_wide(line));
  if (wide_line.size() >= kCommandLineMax) return fail(win32::filename_exced_range);
  std::wstring environment = ORVANE_TRY(child_environment(machine, command));

  NullDevice null;
  ORVANE_TRY_VOID(null.open());
  InheritList inherit;
  ORVANE_TRY_VOID(inherit.make(null.input, null.output));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null.input;
  startup.StartupInfo.hStdOutput = null.output;
  startup.StartupInfo.hStdError = null.output;
  startup.lpAttributeList = inherit.list;

  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line; it gets a copy of its own.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (!::CreateProcessW(host.c_str(), wide_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                        folder ? folder->c_str() : nullptr, &startup.StartupInfo, &info)) {
    return fail_last_error();
  }
  ::CloseHandle(info.hThread);
  Process process;
  process.child_.reset(new Process::Child{info.hProcess, static_cast<int>(info.dwProcessId)});
  return process;
}

// Lossy: an argument that is not Unicode must not stop start-up, and no option is recognised in it.
std::string current_command_line() { return win32_text::to_utf8_lossy(::GetCommandLineW()); }

std::vector<std::string> program_arguments(int, char**) {
  auto args = split_command_line(current_command_line());
  if (!args.empty()) args.erase(args.begin());
  return args;
}

void exit_process(std::uint32_t code) {
  std::fflush(nullptr);
  // ExitProcess after the exit handlers, with all 32 bits.
  std::exit(static_cast<int>(code));
}

// TerminateProcess of the process itself: unlike ExitProcess it calls no DLL's detach (which
// may wait on a lock a stopped thread held) and, under Wine, ends the Unix process at once
// instead of running the Unix side's exit handlers, which Wine's server cuts short with
// SIGKILL when they take too long.
void end_without_teardown(std::uint32_t code) {
  ::TerminateProcess(::GetCurrentProcess(), code);
  // TerminateProcess does not return for the calling process; should it, nothing else runs.
  ::ExitProcess(code);
}

}  // namespace orvane::platform
