#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform_test_support.h"
#include "tests/support/pe/pe_builder.h"

namespace orvane::platform {
namespace {

struct ProcessTest : test::MachineFixture {
  std::string standin = *machine.to_windows_path(ORVANE_PLATFORM_STANDIN);

  Result<std::uint32_t> run(const std::string& arguments, std::optional<std::string> folder = std::nullopt) {
    ProcessCommand command;
    command.program = standin;
    command.command_line = "\"" + standin + "\" " + arguments;
    command.working_folder = folder;
    auto p = start_process(machine, command);
    if (!p) return tl::make_unexpected(p.error());
    return p->wait();
  }
};

TEST_F(ProcessTest, ExitCodesKeepAll32Bits) {
  for (std::uint32_t code : {0u, 1u, 1602u, 1603u, 3010u, 0xFFFFFFFFu, 0x80070005u}) {
    auto exit = run("exit " + std::to_string(code));
    ASSERT_TRUE(exit) << exit.error().message;
    EXPECT_EQ(*exit, code);
  }
}

TEST_F(ProcessTest, ArgumentsComeFromTheWindowsSplitInTheWorkingFolder) {
  auto out = temp.path() / "args.txt";
  std::filesystem::create_directories(machine.drive_c() / "Work Dir");
  // The stand-in writes what it got: c\\"d e" is c, one backslash and the quoted "d e".
  ASSERT_EQ(*run("args " + out.string() + " \"a b\" c\\\\\"d e\" \"\" \\\\server", "C:\\Work Dir"), 0u);
  auto text = orvane::test::read_file(out);
  auto expected = ORVANE_PLATFORM_STANDIN + std::string("\nargs\n") + out.string() +
                  "\na b\nc\\d e\n\n\\\\server\ncwd=" + (machine.drive_c() / "Work Dir").string() + "\n";
  // argv[0] is the command line's first argument, the Windows name of the program.
  expected.replace(0, std::string(ORVANE_PLATFORM_STANDIN).size(), standin);
  EXPECT_EQ(text, expected);
}

TEST_F(ProcessTest, TheChildSeesItsCommandLineByteForByte) {
  auto out = temp.path() / "line.txt";
  // Spacing and quoting that a split and re-quote would not give back.
  const std::string line = "\"" + standin + "\"  line " + out.string() + "  INSTALLDIR=\"C:\\A B\"\t\"x\"\"y\"";
  ProcessCommand command;
  command.program = standin;
  command.command_line = line;
  auto p = start_process(machine, command);
  ASSERT_TRUE(p) << p.error().message;
  ASSERT_EQ(*p->wait(), 0u);
  EXPECT_EQ(orvane::test::read_file(out), line);
}

TEST_F(ProcessTest, WaitWithZeroTimeoutSeesARunningChild) {
  auto flag = temp.path() / "go";
  ProcessCommand command;
  command.program = standin;
  command.command_line = "standin wait-file " + flag.string() + " 3010";
  auto p = start_process(machine, command);
  ASSERT_TRUE(p);
  auto early = p->wait(std::chrono::milliseconds(0));
  ASSERT_TRUE(early);
  EXPECT_FALSE(*early);
  orvane::test::write_file(flag, "");
  EXPECT_EQ(*p->wait(), 3010u);
  EXPECT_EQ(**p->wait(std::chrono::milliseconds(0)), 3010u);  // asked again: the same answer
}

TEST_F(ProcessTest, ChildrenWithoutTheChannelReportTheirStatusOrTheirSignal) {
  ProcessCommand shell;
  shell.program = "Z:\\bin\\sh";
  shell.command_line = "sh -c \"exit 7\"";
  auto plain = start_process(machine, shell);
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(*plain->wait(), 7u);

  ProcessCommand waiting;
  waiting.program = standin;
  waiting.command_line = "standin wait-file " + (temp.path() / "never").string() + " 0";
  auto killed = start_process(machine, waiting);
  ASSERT_TRUE(killed);
  ASSERT_EQ(::kill(killed->pid(), SIGKILL), 0);
  EXPECT_EQ(*killed->wait(), 0xC0000000u + SIGKILL);
}

TEST_F(ProcessTest, StartFailuresAreWin32Codes) {
  ProcessCommand missing;
  missing.program = "C:\\Windows\\System32\\nothing.exe";
  EXPECT_EQ(start_process(machine, missing).error().code, win32::file_not_found);
  ProcessCommand bare;
  bare.program = "explorer";  // looked up in System32 and Windows: not there
  EXPECT_EQ(start_process(machine, bare).error().code, win32::file_not_found);
  orvane::test::write_file(machine.drive_c() / "Windows" / "System32" / "notes.exe", "not a program");
  ::chmod((machine.drive_c() / "Windows" / "System32" / "notes.exe").c_str(), 0755);
  ProcessCommand not_program;
  not_program.program = "notes";
  EXPECT_EQ(start_process(machine, not_program).error().code, win32::bad_exe_format);
  ProcessCommand folder;
  folder.program = "C:\\Windows";
  EXPECT_EQ(start_process(machine, folder).error().code, win32::access_denied);
  ProcessCommand bad_cwd;
  bad_cwd.program = standin;
  bad_cwd.working_folder = "C:\\no such folder";
  EXPECT_EQ(start_process(machine, bad_cwd).error().code, win32::directory);
}

struct WindowsProgramTest : ProcessTest {
  std::filesystem::path image = machine.drive_c() / "Program Files" / "Tool App" / "tool.exe";
  std::filesystem::path launches = machine.root() / "runner-launches.txt";

  WindowsProgramTest() {
    std::filesystem::create_directories(image.parent_path());
    auto pe = orvane::test::pe::build_pe(std::nullopt).bytes;
    orvane::test::write_file(image, std::string(pe.begin(), pe.end()));
    ::chmod(image.c_str(), 0755);
  }
  void name_runner(const std::string& text) { orvane::test::write_file(machine.root() / "program-runner.txt", text); }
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
  name_runner(std::string(ORVANE_PROGRAM_RUNNER_STANDIN) + "\n");
  // Shell syntax in an argument stays text: nothing runs it.
  const std::string line = "\"C:\\Program Files\\Tool App\\tool.exe\" --open \"a b.txt\" $(touch x);rm";
  ASSERT_EQ(*launch(line), 0u);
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
