// The package replaced under the executor's handle after its proof: Linux enforces no
// sharing, so it happens, and the proof right before MsiLaunch must refuse it (Windows
// refuses the replacement itself: msi_transaction_windows_test.cpp).
#include <gtest/gtest.h>

#include "tests/native/msi/msi_transaction_bed.h"

namespace orvane::test::msi {
namespace {

namespace fs = std::filesystem;

TEST(MsiTransaction, APackageSwappedAfterVerificationIsNeverLaunched) {
  Bed bed;
  bed.scenario("");
  bed.on_progress = [&bed](std::string_view phase) {
    if (phase != "runtime") return;
    const auto bytes = read_file(bed.host(bed.package));
    fs::remove(bed.host(bed.package));
    write_file(bed.host(bed.package), bytes);
  };
  MsiTransactionRecord record;
  const auto result = bed.run(bed.install(), record);
  EXPECT_EQ(result.word, MsiResultWord::Error);
  EXPECT_EQ(result.message, kBytesChangedText);
  EXPECT_FALSE(fs::exists(bed.host("C:\\Windows\\Temp\\msiexec-standin.log")));
}

}  // namespace
}  // namespace orvane::test::msi
