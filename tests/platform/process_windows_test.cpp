// Windows' own ways: a child ended from outside reports the code it was ended with, all 32 bits;
// a started program sees itself by the name it was started by.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "platform/authenticode.h"
#include "platform/process_windows.h"
#include "platform/version_resource.h"
#include "platform/windows_path.h"
#include "process_test_support.h"
#include "tests/support/pe/pe_builder.h"

namespace orvane::platform {
namespace {

using test::ProcessTest;

constexpr const char* kNoStartBeyondMaxPath =
    "this system's CreateProcessW cannot start a program beyond MAX_PATH (Wine 8: error 2 for the verbatim form, 123 "
    "for the plain one)";

bool cannot_start_beyond_max_path(const Result<Process>& child) {
  return !child && child.error().code == win32::file_not_found;
}

// The child ran to its end, with code 0.
void expect_clean_end(Result<Process>& child) {
  ASSERT_TRUE(child) << child.error().message;
  const auto code = child->wait();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0u);
}

TEST_F(ProcessTest, AChildEndedFromOutsideReportsTheCodeItWasEndedWith) {
  ProcessCommand waiting;
  waiting.program = standin;
  waiting.command_line = "standin wait-file " + (temp.path() / "never").string() + " 0";
  auto child = start_process(machine, waiting);
  ASSERT_TRUE(child) << child.error().message;
  HANDLE other = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child->pid()));
  ASSERT_NE(other, nullptr);
  constexpr std::uint32_t kControlC = 0xC000013A;  // STATUS_CONTROL_C_EXIT
  ASSERT_TRUE(::TerminateProcess(other, kControlC));
  ::CloseHandle(other);
  EXPECT_EQ(*child->wait(), kControlC);
  // Read as the signed value an installer's outcome takes.
  EXPECT_EQ(static_cast<std::int32_t>(*child->wait()), -1073741510);
}

// Programs, signatures and version resources beyond MAX_PATH: the held-handle file code installs
// such paths, and the machine need not enable long paths for them.
TEST_F(ProcessTest, PathsBeyondMaxPathStartVerifyAndReadTheirVersion) {
  std::string folder = "C:\\long";
  while (folder.size() <= 300) folder += "\\" + std::string(60, 'f');
  const auto named = machine.to_host_path(folder);
  ASSERT_TRUE(named) << named.error().message;
  const auto host = *named;
  std::filesystem::create_directories(std::filesystem::path(L"\\\\?\\" + host.native()));
  const std::string program = folder + "\\standin.exe";
  ASSERT_GT(program.size(), 260u);
  std::filesystem::copy_file(standin_host, std::filesystem::path(L"\\\\?\\" + host.native() + L"\\standin.exe"));

  // Windows keeps a child's working folder within MAX_PATH: a longer one is refused, saying so.
  ProcessCommand command;
  command.program = program;
  command.command_line = "standin args";
  command.working_folder = folder;
  const auto refused = start_process(machine, command);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, win32::filename_exced_range);
  EXPECT_EQ(refused.error().message, "the working folder " + folder +
                                         " is longer than the 258 characters Windows allows a started program's "
                                         "working folder");

  // The stand-in carries no signature: the verifier reached the file.
  const auto signer = verify_authenticode_signer(machine, program);
  ASSERT_FALSE(signer);
  EXPECT_EQ(signer.error(), "the file is not signed");
  const auto image = orvane::test::pe::build_pe(orvane::test::pe::product_version_spec("4.5.6")).bytes;
  {
    std::ofstream file(std::filesystem::path(L"\\\\?\\" + host.native() + L"\\versioned.exe"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  auto version = read_file_version_info(machine, folder + "\\versioned.exe");
  ASSERT_TRUE(version) << version.error().message;
  EXPECT_EQ(version->query_string({0x0409, 0x04B0}, "ProductVersion"), "4.5.6");

  // Last, as the system may be unable to: the program starts from its long path.
  const auto out = temp.path() / "args.txt";
  command = ProcessCommand{};
  command.program = program;
  command.command_line = "standin args " + out.string();
  command.working_folder = "C:\\";
  auto child = start_process(machine, command);
  if (cannot_start_beyond_max_path(child)) GTEST_SKIP() << kNoStartBeyondMaxPath;
  expect_clean_end(child);
  EXPECT_TRUE(std::filesystem::exists(out));
}

// A started program finds its own files from the name it was started by (GetModuleFileNameW):
// the ordinary form within MAX_PATH, which programs take apart with ".." and "/" as they like;
// the verbatim one, which Windows does not normalise, only for a longer path. Wine 8 hands a
// child the ordinary name whatever it was given, so the name given is looked at too.
TEST_F(ProcessTest, AStartedProgramSeesItsOwnPathInTheOrdinaryFormWithinMaxPath) {
  std::string long_folder = "C:\\beyond";
  while (long_folder.size() <= 300) long_folder += "\\" + std::string(60, 'f');
  const struct {
    std::string folder;
    bool verbatim;
  } cases[] = {{"C:\\Programs\\Short", false}, {long_folder, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto host = machine.to_host_path(c.folder + "\\standin.exe");
    ASSERT_TRUE(host) << host.error().message;
    const std::wstring plain = host->native();
    ASSERT_EQ(plain.size() > 259, c.verbatim);
    std::filesystem::create_directories(std::filesystem::path(L"\\\\?\\" + host->parent_path().native()));
    std::filesystem::copy_file(standin_host, std::filesystem::path(L"\\\\?\\" + plain));

    const auto out = temp.path() / (c.verbatim ? "long.txt" : "short.txt");
    ProcessCommand command;
    command.program = c.folder + "\\standin.exe";
    command.command_line = "standin module " + out.string();
    const auto given = process_windows::application_name(machine, command.program);
    ASSERT_TRUE(given) << given.error().message;
    EXPECT_EQ(*given, c.verbatim ? L"\\\\?\\" + plain : plain);
    auto child = start_process(machine, command);
    if (c.verbatim && cannot_start_beyond_max_path(child)) {
      GTEST_SKIP() << kNoStartBeyondMaxPath << "; the row within MAX_PATH and the name given were checked";
    }
    expect_clean_end(child);
    if (HasFatalFailure()) return;
    const std::string seen = orvane::test::read_file(out);
    const std::string expected = host->string();
    EXPECT_EQ(seen.starts_with("\\\\?\\"), c.verbatim) << seen;
    EXPECT_TRUE(windows_paths_equal(seen, expected)) << seen << " is not " << expected;
  }
}

}  // namespace
}  // namespace orvane::platform
