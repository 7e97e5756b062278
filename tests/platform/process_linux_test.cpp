// The Linux model's own ways: children that never use the exit-code channel, and Windows
// images started through the machine's program runner.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "process_test_support.h"
#include "tests/support/pe/pe_builder.h"

namespace orvane::platform {
namespace {

using test::ProcessTest;

// When a child sends no code of its own, wait() falls back on how the process ended: a normal exit
// gives its status, here 7, and death by a signal gives 0xC0000000 plus the signal number, so
// SIGKILL (9) reads as 0xC0000009.
TEST_F(ProcessTest, ChildrenWithoutTheChannelReportTheirStatusOrTheirSignal) {
  ProcessCommand shell;
  shell.program = "Z:\\bin\\sh";
  shell.command_line = "sh -c \"exit 7\"";
  auto plain = start_process(machine, shell);
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(*plain->wait(), 7u);

  // No one creates the file it waits for, so the child is still running when the signal comes. Its
  // own code would be 0, which cannot be mistaken for the signal's.
  ProcessCommand waiting;
  waiting.program = standin;
  waiting.command_line = "standin wait-file " + (temp.path() / "never").string() + " 0";
  auto killed = start_process(machine, waiting);
  ASSERT_TRUE(killed);
  ASSERT_EQ(::kill(killed->pid(), SIGKILL), 0);
  EXPECT_EQ(*killed->wait(), 0xC0000000u + SIGKILL);
}

// The paths are built from the base's machine, which is open by the time these members are
// initialised. The launches file exists only once a runner has recorded a start, so its absence
// shows that none ran.
struct WindowsProgramTest : ProcessTest {
  std::filesystem::path image = machine.drive_c() / "Program Files" / "Tool App" / "tool.exe";
  std::filesystem::path launches = machine.root() / "runner-launches.txt";

  WindowsProgramTest() {
    std::filesystem::create_directories(image.parent_path());
    auto pe = orvane::test::pe::build_pe(std::nullopt).bytes;
    orvane::test::write_file(image, std::string(pe.begin(), pe.end()));
    ::chmod(image.c_str(), 0755);
  }
  // Replaces the whole configuration. Tests call it between launches on one machine, so the runner
  // must be looked up anew at each start.
  void name_runner(const std::string& text) { orvane::test::write_file(machine.root() / "program-runner.txt", text); }
  // A failed start and a failed wait both come back as the error, so a caller can check the code
  // and message in one place.
  Result<std::uint32_t> launch(const std::string& line) {
    ProcessCommand command;
    command.program = "C:\\Program Files\\Tool App\\tool.exe";
    command.command_line = line;
    command.working_folder = "C:\\Program Files\\Tool App";
    auto p = start_process(machine, command);
    if (!p) return tl::make_unexpected(p.error());
    return p->wait();
  }
};

TEST_F(WindowsProgramTest, AWindowsImageStartsThroughTheNamedRunnerWithItsArgumentsApart) {
  // The line end is not part of the runner's path: the first recorded argument below has none.
  name_runner(std::string(ORVANE_PROGRAM_RUNNER_STANDIN) + "\n");
  // Shell syntax in an argument stays text: nothing runs it.
  const std::string line = "\"C:\\Program Files\\Tool App\\tool.exe\" --open \"a b.txt\" $(touch x);rm";
  ASSERT_EQ(*launch(line), 0u);
  // The runner gets the image's host path in place of the Windows name, then the split arguments.
  // The blank inside $(touch x);rm makes two of them, while the line entry still holds the unsplit
  // original.
  EXPECT_EQ(orvane::test::read_file(launches),
            "launch\narg=" + std::string(ORVANE_PROGRAM_RUNNER_STANDIN) + "\narg=" + image.string() +
                "\narg=--open\narg=a b.txt\narg=$(touch\narg=x);rm\ncwd=" + image.parent_path().string() +
                "\nprefix=" + machine.root().string() + "\nline=" + line + "\nend\n");
}

TEST_F(WindowsProgramTest, WithoutAUsableRunnerTheStartFailsAndSaysWhy) {
  const std::string config = (machine.root() / "program-runner.txt").string();
  auto none = launch("");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, win32::bad_exe_format);
  EXPECT_EQ(none.error().message, image.string() + " is a Windows program and no program runner is named in " + config);

  struct Case {
    const char* name;
    std::string text;
    std::uint32_t code;
    std::string message;
  };
  const std::string missing = (temp.path() / "no-wine").string();
  // The first two rows fail on the text alone, and a bare name is not searched for. The third is
  // absolute, so it gets as far as the start and brings back that error's code and text.
  const Case cases[] = {
      {"empty", "", win32::bad_exe_format, config + " names no absolute path of a program runner"},
      {"bare name", "wine\n", win32::bad_exe_format, config + " names no absolute path of a program runner"},
      {"missing", missing, win32::file_not_found,
       "the program runner " + missing + " named in " + config +
           " cannot be started: The system cannot find the file specified."},
  };
  for (const auto& c : cases) {
    name_runner(c.text);
    auto r = launch("");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(launches));
  // Our own programs are no Windows images: they start as before, with no runner named.
  std::filesystem::remove(machine.root() / "program-runner.txt");
  EXPECT_EQ(*run("exit 0"), 0u);
}

}  // namespace
}  // namespace orvane::platform
