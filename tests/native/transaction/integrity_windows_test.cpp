// What Windows does to the integrity walk: a file another program holds without sharing
// cannot be read, so it is Unreadable and the walk goes on; the root held that way stops it.
#include <gtest/gtest.h>

#include "tests/native/transaction/integrity_test_support.h"

namespace orvane::transaction {
namespace {

using test::dir_entry;
using test::file_entry;
using test::IntegrityTest;
using Verdict = IntegrityVerdict;

using IntegrityOnWindows = IntegrityTest;

TEST_F(IntegrityOnWindows, AFileHeldWithoutSharingIsUnreadableAndTheWalkGoesOn) {
  {
    const auto holder = orvane::test::hold_without_sharing(app / "readme.txt");
    const auto report = expect_verdicts({{dir_entry("bin"), Verdict::Intact},
                                         {file_entry("readme.txt", "read me"), Verdict::Unreadable},
                                         {file_entry("bin\\tool.exe", "tool bytes"), Verdict::Intact}});
    EXPECT_EQ(report.bytes_hashed, 10u);
  }
  expect_verdicts({{file_entry("readme.txt", "read me"), Verdict::Intact}});
}

TEST_F(IntegrityOnWindows, ARootHeldWithoutSharingStopsTheWalk) {
  const auto r = record(intact_entries());
  const auto holder = orvane::test::hold_without_sharing(app);
  auto stopped = walk(r);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(),
            IntegrityStop::io(io_error_message(platform::make_error(platform::win32::sharing_violation))));
}

}  // namespace
}  // namespace orvane::transaction
