// What only the Linux model lets another program do to a file the stage code holds for
// deletion: rename it away and put another file under its name (Windows refuses both while the
// holder does not share deletion: staging_windows_test.cpp).
#include <gtest/gtest.h>

#include "native/transaction/staging.h"
#include "tests/native/transaction/transaction_test_support.h"

namespace orvane::transaction {
namespace {

using StagingOnLinux = test::WorkFolder;

TEST_F(StagingOnLinux, ANameThatMeanwhileReachesAnotherFileIsNotRemoved) {
  write("keep.txt", "k");
  auto deleting = open_file_for_delete_at(dir, "keep.txt", 1).value();
  std::filesystem::rename(host / "keep.txt", host / "aside.txt");
  write("keep.txt", "replacement");
  auto deleted = delete_by_handle(deleting);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), io_error_message(platform::make_error(platform::win32::file_invalid)));
  EXPECT_EQ(orvane::test::read_file(host / "keep.txt"), "replacement");
  EXPECT_EQ(orvane::test::read_file(host / "aside.txt"), "k");
}

}  // namespace
}  // namespace orvane::transaction
