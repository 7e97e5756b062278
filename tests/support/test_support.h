#pragma once
// Helpers every test may use: a private temporary folder, fixture files, running a program.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

// A fresh folder under the system temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::filesystem::path fixture_path(const std::string& relative);
std::string read_file(const std::filesystem::path& path);
// The file's bytes, or none when it cannot be read now (not there yet, gone, replaced under the
// read): what a poll of a program's files takes as "not yet".
std::optional<std::string> read_file_if_there(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

struct ProgramResult {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
  bool timed_out = false;  // killed after the time limit
};

// Runs `program` with `args` (no shell) and captures its output. A program still running
// after `time_limit` (when not zero) is killed: a hang fails the test instead of stopping it.
// (run_program_posix.cpp in the Linux build, run_program_windows.cpp in the Windows build.)
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_env = {},
                          std::chrono::milliseconds time_limit = std::chrono::milliseconds::zero());

}  // namespace orvane::test
