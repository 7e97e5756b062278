// What Windows does to a destination's chain: the witness opens its folders for attribute
// reading alone, which no share mode refuses, so a folder another program holds without
// sharing (or one the account may pass through but not list) is held all the same.
#include <gtest/gtest.h>

#include "native/transaction/destination_witness.h"
#include "tests/native/transaction/transaction_test_support.h"
#include "tests/native/transaction/transaction_test_texts.h"

namespace orvane::transaction {
namespace {

using test::io_outcome;

using WitnessOnWindows = test::WorkFolder;

TEST_F(WitnessOnWindows, AFolderHeldWithoutSharingIsHeldForItsAttributes) {
  std::filesystem::create_directories(host / "dest");
  {
    const auto holder = orvane::test::hold_without_sharing(host / "dest");
    EXPECT_EQ(io_outcome(capture_and_recheck_destination(machine, "C:\\work\\dest\\app")), "ok");
    EXPECT_EQ(io_outcome(capture_destination_witness(machine, "C:\\work\\dest", 10, kUnlimitedWitnessMetadata)),
              "ok");
  }
  EXPECT_EQ(io_outcome(capture_and_recheck_destination(machine, "C:\\work\\dest\\app")), "ok");
}

}  // namespace
}  // namespace orvane::transaction
