#include "platform/process.h"

#include <gtest/gtest.h>

#include "process_test_support.h"

namespace orvane::platform {
namespace {

using test::ProcessTest;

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
  // argv[0] is the command line's first argument, the Windows name of the program.
  const auto expected = standin + "\nargs\n" + out.string() + "\na b\nc\\d e\n\n\\\\server\ncwd=" +
                        (machine.drive_c() / "Work Dir").string() + "\n";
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

// The child goes with the Process that holds it; the one moved from holds none.
TEST_F(ProcessTest, AMovedProcessTakesItsChildAlong) {
  Process none;
  EXPECT_EQ(none.pid(), -1);
  ASSERT_FALSE(none.wait(std::chrono::milliseconds(0)));
  EXPECT_EQ(none.wait(std::chrono::milliseconds(0)).error().code, win32::invalid_handle);

  auto flag = temp.path() / "go";
  ProcessCommand command;
  command.program = standin;
  command.command_line = "standin wait-file " + flag.string() + " 1603";
  auto started = start_process(machine, command);
  ASSERT_TRUE(started) << started.error().message;
  const int pid = started->pid();
  EXPECT_GT(pid, 0);

  Process moved(std::move(*started));
  EXPECT_EQ(moved.pid(), pid);
  EXPECT_EQ(started->pid(), -1);
  ASSERT_FALSE(started->wait(std::chrono::milliseconds(0)));
  EXPECT_EQ(started->wait(std::chrono::milliseconds(0)).error().code, win32::invalid_handle);

  Process assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.pid(), pid);
  EXPECT_EQ(moved.pid(), -1);
  orvane::test::write_file(flag, "");
  auto code = assigned.wait();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 1603u);
  // The code stays with the Process once it has been read, and the pid with it.
  EXPECT_EQ(**assigned.wait(std::chrono::milliseconds(0)), 1603u);
  EXPECT_EQ(assigned.pid(), pid);

  assigned.detach();
  EXPECT_EQ(assigned.pid(), -1);
}

TEST_F(ProcessTest, TheChildGetsTheCommandsVariablesAndTheMachineRoot) {
  auto out = temp.path() / "env.txt";
  ProcessCommand command;
  command.program = standin;
  command.command_line = "standin env " + out.string() + " ORVANE_MACHINE_ROOT ORVANE_TEST_ADDED ORVANE_TEST_UNSET";
  command.environment = {{"ORVANE_TEST_ADDED", "a b=c"}};
  auto p = start_process(machine, command);
  ASSERT_TRUE(p) << p.error().message;
  ASSERT_EQ(*p->wait(), 0u);
  // The stand-in's own default Machine opens this one's root.
  EXPECT_EQ(orvane::test::read_file(out),
            "ORVANE_MACHINE_ROOT=" + machine.root().string() + "\nORVANE_TEST_ADDED=a b=c\nORVANE_TEST_UNSET\n");
}

TEST_F(ProcessTest, StartFailuresAreWin32Codes) {
  ProcessCommand missing;
  missing.program = "C:\\Windows\\System32\\nothing.exe";
  EXPECT_EQ(start_process(machine, missing).error().code, win32::file_not_found);
  ProcessCommand bare;
  bare.program = "explorer";  // looked up in System32 and Windows: not there
  EXPECT_EQ(start_process(machine, bare).error().code, win32::file_not_found);
  orvane::test::write_file(machine.drive_c() / "Windows" / "System32" / "notes.exe", "not a program");
#ifndef _WIN32
  ::chmod((machine.drive_c() / "Windows" / "System32" / "notes.exe").c_str(), 0755);
#endif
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

}  // namespace
}  // namespace orvane::platform
