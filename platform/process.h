#pragma once
// Child processes started from an exact Windows command line (CreateProcess with
// CREATE_NO_WINDOW): no shell, standard streams on the null device, a working folder.
//
// On Windows that is CreateProcessW itself; a child inherits no handle but its standard
// streams and, in a test executable (test_switches.h), gets ORVANE_MACHINE_ROOT when the
// machine is a test machine (opened with a root). On Linux the command line is split by the
// Windows rules (command_line.h) and the program is started with posix_spawn. Linux exit
// codes have 8 bits, so a program of ours that must report a 32-bit code (the stand-ins for
// installers) calls exit_process(), which hands the full code to the parent through a side
// channel: a pipe whose descriptor number is in the environment variable ORVANE_EXIT_CODE_FD. A child that never uses the channel reports its
// 8-bit status; one killed by signal n reports 0xC0000000 + n. Children also get
// ORVANE_MACHINE_ROOT, so a program of ours that opens the default Machine sees the
// parent's machine (its registry and drive C:), and ORVANE_COMMAND_LINE, the exact line.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/machine.h"

namespace orvane::platform {

struct ProcessCommand {
  // The program as a Windows path (lpApplicationName). A bare name without a folder, such as
  // "explorer", is looked up in C:\Windows\System32 and C:\Windows, also with ".exe" added.
  std::string program;
  // The exact command line (lpCommandLine); its first argument is the child's argv[0].
  // Empty: the program in quotes.
  std::string command_line;
  // The child's working folder as a Windows path; none: the parent's.
  std::optional<std::string> working_folder;
  // Extra environment variables for the child (added to, or replacing, the parent's).
  std::vector<std::pair<std::string, std::string>> environment;
};

class Process {
 public:
  Process() = default;
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // A child that was not waited for keeps running; a background thread collects it.
  ~Process();

  // WaitForSingleObject + GetExitCodeProcess: the exit code once the child has ended, none
  // when it is still running after `timeout` (zero: just look).
  Result<std::optional<std::uint32_t>> wait(std::chrono::milliseconds timeout);
  // Waits without a time limit.
  Result<std::uint32_t> wait();

  // Leaves the child to a background thread that collects it (a detached start).
  void detach();

  // The child's process id; -1 once detached, and for a Process that holds no child.
  int pid() const;

 private:
  friend Result<Process> start_process(const Machine&, const ProcessCommand&);
  // The system's hold on the child, which each system's file defines (on Windows the process
  // handle, on Linux a pidfd and the exit-code channel); none once detached. The release
  // closes what it holds.
  struct Child;
  struct ChildRelease {
    void operator()(Child* child) const noexcept;
  };
  std::unique_ptr<Child, ChildRelease> child_;
  std::optional<std::uint32_t> exit_code_;
};

// CreateProcess. Fails with file_not_found when the program does not exist, access_denied
// when it cannot be run, bad_exe_format when it is no program, and invalid_parameter for a
// command line that names no program.
Result<Process> start_process(const Machine& machine, const ProcessCommand& command);

// GetCommandLineW: this process's command line exactly as its parent gave it. On Linux a
// parent of ours passes the line in ORVANE_COMMAND_LINE; a process started otherwise gets its
// arguments quoted back by the Windows rules (the program in quotes).
std::string current_command_line();

// The program's own arguments in UTF-8, its name left out. On Windows they are split from
// GetCommandLineW, since main's argv holds them in the ANSI code page, which loses what it
// cannot spell; on Linux they are argv.
std::vector<std::string> program_arguments(int argc, char** argv);

// Ends this process with a 32-bit exit code (ExitProcess), reporting it through the side
// channel when the parent opened one. Flushes standard output and runs exit handlers.
[[noreturn]] void exit_process(std::uint32_t code);

// Ends this process at once with `code`, from any thread: every other thread stops where it
// is, and no destructor of a static object, no exit handler and (on Windows) no DLL's detach
// runs, so no thread that is never joined can find what it uses torn down, and nothing holds
// the end up. What must be on disk is written before it is called. A file being replaced
// through a temporary file (`ReplacementHold`) is waited for, at most a second, so that no
// temporary file is left beside it; standard output and error are flushed. A sanitizer build
// makes its leak check first, as it would at exit.
[[noreturn]] void end_process_now(std::uint32_t code);

// Held while a file is replaced through a temporary file beside it, from the temporary
// file's creation to its rename (or removal): end_process_now waits for it. Asked for once the
// end has begun, it waits for the end.
class ReplacementHold {
 public:
  ReplacementHold();
  ~ReplacementHold();
  ReplacementHold(const ReplacementHold&) = delete;
  ReplacementHold& operator=(const ReplacementHold&) = delete;
};

}  // namespace orvane::platform
