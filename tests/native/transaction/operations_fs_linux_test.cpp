// What only the Linux model can plant beneath a held folder: a FIFO in a file's place, a name
// removed by another program while the file is held (Windows refuses that to others while
// the holder does not share deletion), and the identity as the host's device and inode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "native/transaction/operations_fs.h"
#include "tests/native/transaction/transaction_linux_test_support.h"
#include "tests/native/transaction/transaction_test_support.h"
#include "tests/native/transaction/transaction_test_texts.h"

namespace orvane::transaction {
namespace {

using test::outcome;

using OperationsFsOnLinux = test::WorkFolder;

TEST_F(OperationsFsOnLinux, AFifoIsNeverOpenedByAnyForm) {
  test::plant_fifo(host / "fifo");
  // Each would block for ever on a FIFO without a writer, were it opened for reading.
  EXPECT_EQ(outcome(open_file_read_at(dir, "fifo", 1)), kNotRegularFileText);
  EXPECT_EQ(outcome(open_file_for_delete_at(dir, "fifo", 1)), kNotRegularFileText);
  EXPECT_EQ(outcome(open_checked_file_at(dir, "fifo", false, false, 1)), kNotRegularFileText);
  EXPECT_EQ(outcome(open_checked_file_at(dir, "fifo", false, true, 1)), kNotRegularFileText);
  EXPECT_EQ(outcome(open_existing_file_at(dir, "fifo", false)), kNotRegularFileText);
}

TEST_F(OperationsFsOnLinux, AFileWhoseLastNameWentWhileHeldIsNoRegularFile) {
  write("file.txt", "hello");
  auto file = open_file_for_delete_at(dir, "file.txt", 1);
  ASSERT_TRUE(file);
  EXPECT_TRUE(check_regular_file(*file, 1));
  std::filesystem::remove(host / "file.txt");  // no link left
  EXPECT_EQ(outcome(check_regular_file(*file, 1)), kNotRegularFileText);
}

TEST_F(OperationsFsOnLinux, TheIdentityIsTheDeviceAndTheInodeInTheLowHalf) {
  write("file.txt", "hello");
  auto file = open_file_read_at(dir, "file.txt", 1).value();
  const Evidence evidence = observe_file(file, byte_limit::program_file, 1).value();
  struct stat st {};
  ASSERT_EQ(::stat((host / "file.txt").c_str(), &st), 0);
  char inode[17];
  std::snprintf(inode, sizeof inode, "%016llx", static_cast<unsigned long long>(st.st_ino));
  EXPECT_EQ(evidence.identity.volume, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(evidence.identity.file.substr(16), inode);
}

}  // namespace
}  // namespace orvane::transaction
