// What the executor relies on Windows for: the package it verified is held sharing reading
// alone until msiexec returns, so neither this process nor msiexec itself can rewrite,
// replace or remove it meanwhile, and msiexec reads the very bytes that were proved.
#include <gtest/gtest.h>

#include "tests/native/msi/msi_transaction_bed.h"

namespace orvane::test::msi {
namespace {

namespace fs = std::filesystem;

TEST(MsiTransaction, TheVerifiedPackageIsHeldReadOnlyUntilMsiexecReturns) {
  Bed bed;
  bed.scenario("try-write-package\n");
  std::vector<std::string> refusals;
  bed.on_progress = [&](std::string_view phase) {
    if (phase != "runtime") return;
    platform::OpenOptions writer;
    writer.write = true;
    writer.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
    const auto opened = platform::open_path(bed.machine, bed.package, writer);
    refusals.push_back(opened ? "opened" : std::to_string(opened.error().code));
    std::error_code refused;
    fs::rename(bed.host(bed.package), bed.host(bed.package + ".moved"), refused);
    refusals.push_back(refused ? "refused" : "renamed");
    fs::remove(bed.host(bed.package), refused);
    refusals.push_back(refused ? "refused" : "removed");
  };
  MsiTransactionRecord record;
  const auto result = bed.run(bed.install(), record);
  ASSERT_EQ(result.word, MsiResultWord::Completed) << result.message;
  EXPECT_EQ(refusals, (std::vector<std::string>{"32", "refused", "refused"}));
  const std::string log = read_file(bed.host("C:\\Windows\\Temp\\msiexec-standin.log"));
  EXPECT_NE(log.find("sha256: " + bed.artifact().expected_sha256), std::string::npos) << log;
  EXPECT_NE(log.find("package write: 32\n"), std::string::npos) << log;
  // Released when the transaction ended.
  EXPECT_TRUE(fs::remove(bed.host(bed.package)));
}

}  // namespace
}  // namespace orvane::test::msi
