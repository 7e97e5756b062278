// run_program over posix_spawn (the Linux build).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "tests/support/test_support.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace orvane::test {

// The child's output goes to files in a private folder, so a program that writes a lot cannot
// block on a full pipe while this function waits. Both files are read before `dir` goes out of
// scope and removes them.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_env, std::chrono::milliseconds time_limit) {
  TempDir dir;
  const auto out_path = dir.path() / "out";
  const auto err_path = dir.path() / "err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opens take place in the child, before the program starts. Reading standard input gives end
  // of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, which must not change from here until the spawn. The same
  // holds for envp and env_text.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // A variable given in extra_env replaces the inherited one of that name.
  const auto given = [&](std::string_view entry) {
    // The name keeps its "=", so a given "PATH=/x" replaces "PATH=..." but leaves "PATHS=..."
    // alone.
    const auto name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
  };
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!given(*e)) env_text.emplace_back(*e);
  }
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  ProgramResult result;
  pid_t pid = 0;
  // No search along PATH: `program` must be a path. The error comes back as the return value, not
  // in errno.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  while (true) {
    // Without a limit this blocks until the child ends. With one it returns 0 while the child
    // runs, and the loop looks again every 10 ms.
    const pid_t done = waitpid(pid, &status, time_limit.count() > 0 ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0) continue;  // interrupted
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // The killed child must still be waited for, or it stays as a zombie. The loop repeats a
      // wait that a signal interrupted.
      while (waitpid(pid, &status, 0) < 0) {
      }
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal, our SIGKILL included, leaves exit_code at -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace orvane::test
