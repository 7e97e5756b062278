/*
 * Starts Linux children from a Windows command line, waits for them, and gets 32-bit exit codes
 * across an 8-bit exit status. start_process resolves the program, puts a runner in front of a
 * Windows image, and spawns it with the write end of a pipe as descriptor 3. A child that ends
 * through exit_process writes its code there in decimal; the parent's wait reaps the child, then
 * reads the pipe. Process::Child owns the pid and descriptors until wait closes them or detach
 * gives them to a reaping thread. A child may be reaped once only, so exit_code_ also records that
 * this has happened.
 */
#include "platform/process.h"
#include "platform/process_shared.h"

#include "native/core/try.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/command_line.h"
#include "platform/windows_path.h"

extern char** environ;

namespace orvane::platform {

namespace {

constexpr const char* kExitCodeVariable = "ORVANE_EXIT_CODE_FD";
constexpr const char* kMachineRootVariable = "ORVANE_MACHINE_ROOT";
constexpr const char* kCommandLineVariable = "ORVANE_COMMAND_LINE";
// The first number after the standard streams, so the opens of 0, 1 and 2 in the child do not
// touch it.
constexpr int kExitCodeFd = 3;
// Wine's name for the folder that holds drive_c: the machine root.
constexpr const char* kRunnerPrefixVariable = "WINEPREFIX";
constexpr const char* kRunnerFile = "program-runner.txt";
constexpr std::size_t kRunnerFileMax = 4096;

// A Windows program image starts with the DOS signature; the kernel cannot run it.
bool is_windows_image(const std::filesystem::path& host) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. A file that cannot be
  // opened or has fewer than two bytes counts as no Windows image, and posix_spawn then reports
  // what is wrong with it.
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[2] = {};
  auto n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n == 2 && head[0] == 'M' && head[1] == 'Z';
}

// The host program that runs Windows images on this machine (Wine, or a stand-in), named by
// its absolute host path on the first line of <root>/program-runner.txt.
Result<std::filesystem::path> program_runner(const Machine& machine, const std::filesystem::path& image) {
  const auto file = machine.root() / kRunnerFile;
  // A symbolic link at this name is refused by O_NOFOLLOW and comes back as an errno error; only a
  // missing file gets the message that no runner is named.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) return tl::make_unexpected(error_from_errno(errno));
    return tl::make_unexpected(make_error(
        win32::bad_exe_format, image.string() + " is a Windows program and no program runner is named in " +
                                   file.string()));
  }
  std::string text;
  struct stat st{};
  // The check is made on the open descriptor, so the file judged is the very one read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return tl::make_unexpected(make_error(win32::bad_file_type, file.string() + " is not a plain file"));
  }
  // Reading stops once the text has passed the limit, so a huge file is not loaded whole. With
  // full reads of 512 bytes, a long file without a newline stops at 4608 bytes and is refused by
  // the size check below; a long file with a short first line is still accepted.
  char buffer[512];
  ssize_t n = 0;
  while (text.size() <= kRunnerFileMax && (n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  ::close(fd);
  if (auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  const std::filesystem::path runner(text);
  // Only an absolute path: a bare name would be looked up through a search path.
  if (text.empty() || text.size() > kRunnerFileMax || !runner.is_absolute()) {
    return tl::make_unexpected(
        make_error(win32::bad_exe_format, file.string() + " names no absolute path of a program runner"));
  }
  // Checked before the spawn so that the error can name both the runner and the file that chose
  // it.
  if (::access(runner.c_str(), X_OK) != 0) {
    auto error = error_from_errno(errno);
    return tl::make_unexpected(make_error(error.code, "the program runner " + text + " named in " + file.string() +
                                                          " cannot be started: " + error.message));
  }
  return runner;
}

// A colon counts too, so "C:tool.exe" is taken as a path and not looked up in the system folders.
bool has_folder(std::string_view program) { return program.find_first_of("\\/:") != std::string_view::npos; }

// Tries the candidates in order and returns the first that exists. "explorer" gives
// System32\explorer, System32\explorer.exe, then the same two under C:\Windows; a name already
// ending in .exe, in either case, gives one per folder. When none is found, the error of the last
// candidate is returned.
Result<std::filesystem::path> resolve_program(const Machine& machine, const std::string& program) {
  std::vector<std::string> candidates;
  if (!has_folder(program)) {
    for (const char* folder : {"C:\\Windows\\System32\\", "C:\\Windows\\"}) {
      candidates.push_back(folder + program);
      auto name = windows_upper(program);
      if (name.size() < 4 || name.substr(name.size() - 4) != ".EXE") candidates.push_back(folder + program + ".exe");
    }
  } else {
    candidates.push_back(program);
  }
  Error last = make_error(win32::file_not_found);
  for (const auto& candidate : candidates) {
    auto host = machine.to_host_path(candidate);
    if (!host) {
      last = host.error();
      continue;
    }
    struct stat st{};
    if (::stat(host->c_str(), &st) != 0) {
      last = error_from_errno(errno);
      if (errno == ENOTDIR) last = make_error(win32::path_not_found);
      continue;
    }
    // A folder ends the search at once, even when later candidates remain.
    if (S_ISDIR(st.st_mode)) return fail(win32::access_denied);
    return *host;
  }
  return tl::make_unexpected(last);
}

// Exit status 194 gives 194; death by signal 9 gives 0xC0000009.
std::uint32_t code_from_status(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 0xC0000000u + static_cast<std::uint32_t>(WTERMSIG(status));
  return win32::gen_failure;
}

// The full code a child of ours sent through the side channel, when it agrees with the
// 8-bit status the kernel kept.
std::uint32_t read_side_channel(int fd, int status, std::uint32_t fallback) {
  // The fallback stands for a child killed by a signal, since anything it sent was not followed by
  // a normal exit.
  if (fd < 0 || !WIFEXITED(status)) return fallback;
  char buffer[32];
  // start_process made this end non-blocking, so a child that sent nothing cannot hang the read
  // even if another process still has the write end open.
  auto n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return fallback;
  std::uint32_t code = 0;
  auto [end, ec] = std::from_chars(buffer, buffer + n, code);
  if (ec != std::errc() || end != buffer + n) return fallback;
  // Example: exit_process(3010) writes "3010" and exits with 3010 & 0xFF = 194. The two agree, so
  // 3010 is returned; with a status of 1 the text would be ignored and 1 returned.
  if ((code & 0xFF) != static_cast<std::uint32_t>(WEXITSTATUS(status))) return fallback;
  return code;
}

// Setting -1 makes a second call harmless. wait closes the descriptors and ChildRelease comes to
// them again later, when the number might already belong to another open file.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct Process::Child {
  // Kept after the child is reaped, so pid() still answers after wait; it must not be passed to
  // waitpid again, because the kernel may reuse it.
  int pid = -1;
  int pidfd = -1;      // -1 where the kernel has no pidfd_open
  int exit_pipe = -1;  // read end of the exit-code side channel
};

// Closes descriptors only and does not reap; that is left to wait and detach.
void Process::ChildRelease::operator()(Child* child) const noexcept {
  close_fd(child->pidfd);
  close_fd(child->exit_pipe);
  delete child;
}

int Process::pid() const { return child_ ? child_->pid : -1; }

void Process::detach() {
  // With an exit code present the child is already reaped, and a thread waiting on its pid could
  // hit an unrelated later child.
  if (child_ && !exit_code_) {
    int pid = child_->pid;
    int pidfd = child_->pidfd;
    int pipe = child_->exit_pipe;
    try {
      // The thread takes plain copies because the Child is deleted below while it runs. It holds
      // the pipe's read end until the child has ended: closed earlier, a child writing its code in
      // exit_process would get SIGPIPE.
      std::thread([pid, pidfd, pipe] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (pidfd >= 0) ::close(pidfd);
        if (pipe >= 0) ::close(pipe);
      }).detach();
      // The thread now owns both descriptors, so they are taken from the Child before reset()
      // would close them. If the thread could not be started, these lines are skipped and reset()
      // closes them.
      child_->pidfd = -1;
      child_->exit_pipe = -1;
    } catch (...) {
      // No thread: the child is left unreaped rather than waited for here.
    }
  }
  child_.reset();
}

// Each round asks waitpid first and looks at the time left afterwards, so a zero timeout still
// checks once and a child that ends during the last sleep is still seen. A negative timeout counts
// as zero.
Result<std::optional<std::uint32_t>> Process::wait(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  if (!child_) return fail(win32::invalid_handle);
  auto remaining = timeout.count() < 0 ? std::chrono::milliseconds(0) : timeout;
  while (true) {
    int status = 0;
    pid_t done = ::waitpid(child_->pid, &status, WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return tl::make_unexpected(error_from_errno(errno));
    if (done == child_->pid) {
      // Read before the pipe is closed below. Storing the code makes later calls return it without
      // another waitpid on a reaped pid.
      exit_code_ = read_side_channel(child_->exit_pipe, status, code_from_status(status));
      close_fd(child_->pidfd);
      close_fd(child_->exit_pipe);
      return exit_code_;
    }
    if (remaining.count() == 0) return std::optional<std::uint32_t>{};
    // poll takes an int, so a longer timeout is waited out in several slices.
    auto slice = std::min<std::chrono::milliseconds::rep>(remaining.count(), INT_MAX);
    if (child_->pidfd >= 0) {
      pollfd p{child_->pidfd, POLLIN, 0};
      auto start = std::chrono::steady_clock::now();
      int r = ::poll(&p, 1, static_cast<int>(slice));
      if (r < 0 && errno != EINTR) return tl::make_unexpected(error_from_errno(errno));
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      // A poll that timed out used up its whole slice; one cut short by a signal or by the child's
      // end is charged the measured time.
      remaining = r == 0 ? remaining - std::chrono::milliseconds(slice)
                         : std::max(std::chrono::milliseconds(0), remaining - spent);
      if (remaining.count() < 0) remaining = std::chrono::milliseconds(0);
    } else {
      // Without a pidfd there is nothing to poll, so the child is checked every 5 ms or less: a
      // timeout of 12 sleeps 5, 5 and 2.
      auto step = std::min<std::chrono::milliseconds::rep>(slice, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(step));
      remaining -= std::chrono::milliseconds(step);
    }
  }
}

Result<std::uint32_t> Process::wait() {
  while (true) {
    // INT_MAX milliseconds are about 24.8 days; an empty result only means that this much has
    // passed, and the wait starts again.
    auto r = ORVANE_TRY(wait(std::chrono::milliseconds(INT_MAX)));
    if (r) return *r;
  }
}

Result<Process> start_process(const Machine& machine, const ProcessCommand& command) {
  std::string line = command.command_line.empty() ? "\"" + command.program + "\"" : command.command_line;
  auto args = split_command_line(line);
  std::string program = command.program.empty() ? args.front() : command.program;
  if (program.empty()) return fail(win32::invalid_parameter);
  // The lookups of program, runner and folder come before the pipe is made, so their error returns
  // have no descriptor to close.
  auto host = ORVANE_TRY(resolve_program(machine, program));
  std::optional<std::filesystem::path> runner;
  if (is_windows_image(host)) runner = ORVANE_TRY(program_runner(machine, host));

  std::optional<std::filesystem::path> folder;
  if (command.working_folder) {
    auto f = ORVANE_TRY(machine.to_host_path(*command.working_folder));
    struct stat st{};
    if (::stat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(win32::directory);
    folder = f;
  }

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return tl::make_unexpected(error_from_errno(errno));
  int read_end = pipe_fds[0];
  int write_end = pipe_fds[1];
  // With 0, 1 and 2 open the pipe usually gets 3 and 4, and nothing moves. With 0 closed it could
  // get 0 and 3, and the write end goes to 10 or above: at 0 to 2 an open would replace it, and at
  // 3 the dup2 would have the same source and target.
  if (write_end <= kExitCodeFd) {
    // Keep the write end clear of the descriptors the child's actions overwrite.
    int moved = ::fcntl(write_end, F_DUPFD_CLOEXEC, 10);
    ::close(write_end);
    if (moved < 0) {
      ::close(read_end);
      return tl::make_unexpected(error_from_errno(errno));
    }
    write_end = moved;
  }
  ::fcntl(read_end, F_SETFL, O_NONBLOCK);

  // Environment: the parent's, with the side channel and the machine root set.
  std::vector<std::string> env;
  // Drops the parent's entries that are set anew below; left in, the old value would stand ahead
  // of the new one. WINEPREFIX is replaced only when a runner is used.
  auto overridden = [&](std::string_view entry) {
    auto eq = entry.find('=');
    auto name = entry.substr(0, eq);
    if (name == kExitCodeVariable || name == kMachineRootVariable || name == kCommandLineVariable) return true;
    if (runner && name == kRunnerPrefixVariable) return true;
    for (const auto& [k, v] : command.environment) {
      if (name == k) return true;
    }
    return false;
  };
  for (char** e = environ; e && *e; ++e) {
    if (!overridden(*e)) env.emplace_back(*e);
  }
  env.push_back(std::string(kExitCodeVariable) + "=" + std::to_string(kExitCodeFd));
  env.push_back(std::string(kMachineRootVariable) + "=" + machine.root().string());
  env.push_back(std::string(kCommandLineVariable) + "=" + line);
  for (const auto& [k, v] : command.environment) env.push_back(k + "=" + v);
  // A Windows image runs through the machine's program runner: runner, image, then the
  // arguments after the program's own name, each as one argument (no shell).
  if (runner) {
    // The line "C:\a.exe" /S becomes the runner, the host path of a.exe, and /S.
    // ORVANE_COMMAND_LINE was set above and keeps the line as the caller gave it.
    if (args.empty()) args.emplace_back();
    args.front() = host.string();
    args.insert(args.begin(), runner->string());
    host = *runner;
    env.push_back(std::string(kRunnerPrefixVariable) + "=" + machine.root().string());
  }
  // These arrays point into the strings of env and args, so neither vector may change from here
  // until the spawn.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Both pipe ends are close-on-exec; the copy dup2 makes is not, so descriptor 3 is what the
  // child keeps.
  posix_spawn_file_actions_adddup2(&actions, write_end, kExitCodeFd);
  if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
  // A blocked signal mask and an ignored SIGPIPE would otherwise pass through exec to the child.
  // The two settings take effect only through the flags set below.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, host.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(write_end);
  // posix_spawn returns its error number rather than setting errno.
  if (rc != 0) {
    ::close(read_end);
    if (rc == ENOEXEC) return fail(win32::bad_exe_format);
    // ENOENT does not say which path was missing, so when the program is still there the working
    // folder is taken to be the cause.
    if (rc == ENOENT && folder) {
      struct stat st{};
      if (::stat(host.c_str(), &st) == 0) return fail(win32::directory);
    }
    return tl::make_unexpected(error_from_errno(rc));
  }
  Process process;
  process.child_.reset(new Process::Child{pid, -1, read_end});
  // On failure pidfd stays -1 and wait falls back to short sleeps.
  long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  if (pidfd >= 0) {
    process.child_->pidfd = static_cast<int>(pidfd);
    ::fcntl(process.child_->pidfd, F_SETFD, FD_CLOEXEC);
  }
  return process;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::string current_command_line() {
  if (const char* line = std::getenv(kCommandLineVariable)) return line;
  std::string raw;
  if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) raw.append(buffer, n);
    std::fclose(f);
  }
  std::vector<std::string> args;
  // Arguments end in NUL, so "p\0\0x\0" gives "p", an empty argument and "x"; the last NUL adds
  // none.
  for (std::size_t at = 0; at < raw.size();) {
    auto end = raw.find('\0', at);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(at, end - at));
    at = end + 1;
  }
  if (args.empty()) return {};
  const std::string program = args.front();
  args.erase(args.begin());
  return build_command_line(program, args);
}

void exit_process(std::uint32_t code) {
  if (const char* text = std::getenv(kExitCodeVariable)) {
    int fd = -1;
    auto [end, ec] = std::from_chars(text, text + std::strlen(text), fd);
    // The whole text must be a non-negative number, or the channel is ignored and only the 8-bit
    // status is reported.
    if (ec == std::errc() && *end == '\0' && fd >= 0) {
      auto digits = std::to_string(code);
      // Only a pipe is ours to write; anything else at that number is left alone.
      struct stat st{};
      if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        [[maybe_unused]] auto n = ::write(fd, digits.data(), digits.size());
      }
      ::close(fd);
    }
  }
  std::fflush(nullptr);
  std::exit(static_cast<int>(code & 0xFF));
}

// _exit writes out no stdio buffers, which is why end_process_now flushes them before it calls
// this.
void end_without_teardown(std::uint32_t code) { ::_exit(static_cast<int>(code & 0xFF)); }

}  // namespace orvane::platform
