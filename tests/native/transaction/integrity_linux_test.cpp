// What only the Linux model can plant in an installed tree: a FIFO in a file's place, which
// the walk reports without ever opening it.
#include <gtest/gtest.h>

#include "tests/native/transaction/integrity_test_support.h"
#include "tests/native/transaction/transaction_linux_test_support.h"

namespace orvane::transaction {
namespace {

using test::dir_entry;
using test::file_entry;
using test::IntegrityTest;
using Verdict = IntegrityVerdict;

using IntegrityOnLinux = IntegrityTest;

TEST_F(IntegrityOnLinux, AFifoIsUnexpectedAndNeverOpened) {
  test::plant_fifo(app / "pipe");
  const auto report = expect_verdicts({{file_entry("pipe", ""), Verdict::Unexpected},
                                       {dir_entry("pipe"), Verdict::Unexpected},
                                       {file_entry("pipe\\x", ""), Verdict::Unexpected}});
  EXPECT_EQ(report.bytes_hashed, 0u);
  EXPECT_TRUE(std::filesystem::exists(app / "pipe"));
}

}  // namespace
}  // namespace orvane::transaction
