// Windows' own ways: a child ended from outside reports the code it was ended with, all 32 bits.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "platform/authenticode.h"
#include "platform/version_resource.h"
#include "process_test_support.h"
#include "tests/support/pe/pe_builder.h"

namespace orvane::platform {
namespace {

using test::ProcessTest;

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
  const auto host = *machine.to_host_path(folder);
  std::filesystem::create_directories(std::filesystem::path(L"\\\\?\\" + host.native()));
  const std::string program = folder + "\\standin.exe";
  ASSERT_GT(program.size(), 260u);
  std::filesystem::copy_file(standin_host, std::filesystem::path(L"\\\\?\\" + host.native() + L"\\standin.exe"));

  const auto out = temp.path() / "args.txt";
  ProcessCommand command;
  command.program = program;
  command.command_line = "standin args " + machine.to_windows_path(out).value();
  command.working_folder = "C:\\";
  auto child = start_process(machine, command);
  ASSERT_TRUE(child) << child.error().message;
  EXPECT_EQ(*child->wait(), 0u);
  EXPECT_TRUE(std::filesystem::exists(out));

  // Windows keeps a child's working folder within MAX_PATH: a longer one is refused, saying so.
  command.working_folder = folder;
  const auto refused = start_process(machine, command);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, win32::filename_exced_range);
  EXPECT_EQ(refused.error().message, "the working folder " + folder +
                                         " is longer than the 258 characters Windows allows a started program's "
                                         "working folder");

  // The stand-in carries no signature: the verifier reached the file.
  EXPECT_EQ(verify_authenticode_signer(machine, program).error(), "the file is not signed");
  const auto image = orvane::test::pe::build_pe(orvane::test::pe::product_version_spec("4.5.6")).bytes;
  {
    std::ofstream file(std::filesystem::path(L"\\\\?\\" + host.native() + L"\\versioned.exe"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  auto version = read_file_version_info(machine, folder + "\\versioned.exe");
  ASSERT_TRUE(version) << version.error().message;
  EXPECT_EQ(version->query_string({0x0409, 0x04B0}, "ProductVersion"), "4.5.6");
}

}  // namespace
}  // namespace orvane::platform
