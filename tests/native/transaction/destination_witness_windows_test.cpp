// What Windows does to a destination's chain: a folder another program holds without sharing
// cannot be held, so the capture stops with the system's sharing violation.
#include <gtest/gtest.h>

#include "native/transaction/destination_witness.h"
#include "tests/native/transaction/transaction_test_support.h"
#include "tests/native/transaction/transaction_test_texts.h"

namespace orvane::transaction {
namespace {

namespace win32 = platform::win32;

using test::io_outcome;

using WitnessOnWindows = test::WorkFolder;

TEST_F(WitnessOnWindows, AFolderHeldWithoutSharingStopsTheCapture) {
  std::filesystem::create_directories(host / "dest");
  {
    const auto holder = orvane::test::hold_without_sharing(host / "dest");
    const std::string violation = io_error_message(platform::make_error(win32::sharing_violation));
    EXPECT_EQ(io_outcome(capture_and_recheck_destination(machine, "C:\\work\\dest\\app")), violation);
    EXPECT_EQ(io_outcome(capture_destination_witness(machine, "C:\\work\\dest", 10, kUnlimitedWitnessMetadata)),
              violation);
  }
  EXPECT_EQ(io_outcome(capture_and_recheck_destination(machine, "C:\\work\\dest\\app")), "ok");
}

}  // namespace
}  // namespace orvane::transaction
