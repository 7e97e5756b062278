// Windows' own ways: a child ended from outside reports the code it was ended with, all 32 bits.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "process_test_support.h"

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

}  // namespace
}  // namespace orvane::platform
