// What only the Linux model can plant in a destination's chain: a FIFO on the way, and a
// folder removed while held and made again at once (Windows keeps a held folder's name until
// its handles close unless it has POSIX delete semantics; the inode number may come back on
// Linux, the generation tells the two apart).
#include <gtest/gtest.h>

#include "native/transaction/destination_witness.h"
#include "native/transaction/operations_fs.h"
#include "tests/native/transaction/transaction_linux_test_support.h"
#include "tests/native/transaction/transaction_test_support.h"
#include "tests/native/transaction/transaction_test_texts.h"

namespace orvane::transaction {
namespace {

using test::io_outcome;

using WitnessOnLinux = test::WorkFolder;

TEST_F(WitnessOnLinux, AFifoInTheChainIsNoDirectoryAndIsNeverOpened) {
  test::plant_fifo(host / "pipe");
  EXPECT_EQ(io_outcome(capture_and_recheck_destination(machine, "C:\\work\\pipe\\app")), kNonDirectoryEntryText);
  EXPECT_EQ(io_outcome(capture_and_recheck_destination(machine, "C:\\work\\pipe")), kNonDirectoryEntryText);
}

TEST_F(WitnessOnLinux, AHeldFolderRemovedAndMadeAgainIsAnotherDirectory) {
  std::filesystem::create_directories(host / "dest");
  auto witness = capture_and_recheck_destination(machine, "C:\\work\\dest\\app");
  ASSERT_TRUE(witness) << io_outcome(witness);
  std::filesystem::remove(host / "dest");
  std::filesystem::create_directories(host / "dest");
  EXPECT_EQ(io_outcome(recheck_destination_witness(machine, *witness)), kTopologyChangedText);
  EXPECT_EQ(io_outcome(recheck_held_ancestors(machine, *witness)), kTopologyChangedText);
  auto reopened = reopen_directory_capability(machine, *witness);
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().message(), kTopologyChangedText);
}

}  // namespace
}  // namespace orvane::transaction
