// What Windows does to the pending marker: a marker another program holds without sharing is
// an error of its own, never the absence of a pending transaction.
#include <gtest/gtest.h>

#include "native/transaction/header.h"
#include "tests/native/transaction/transaction_samples.h"
#include "tests/native/transaction/transaction_test_support.h"

namespace orvane::transaction {
namespace {

using MarkerOnWindows = test::WorkFolder;

TEST_F(MarkerOnWindows, AMarkerHeldWithoutSharingIsNoAbsentMarker) {
  const Header header = samples::full_header();
  write(std::string(kPendingMarkerName), serialize_header(header));
  {
    const auto holder = orvane::test::hold_without_sharing(host / kPendingMarkerName);
    auto probed = probe_pending_marker(dir);
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error().message(), io_error_message(platform::make_error(platform::win32::sharing_violation)));
  }
  EXPECT_EQ(probe_pending_marker(dir).value(), header);
}

}  // namespace
}  // namespace orvane::transaction
