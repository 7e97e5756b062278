// What only the Linux model lets a test plant under a held bundle: Linux does not enforce the
// sharing the bundle's opens ask for, so a proved installer can be replaced while it is held,
// and the re-check right before the start must see it.
#include <gtest/gtest.h>

#include <filesystem>

#include "native/msi/runtime_bundle.h"
#include "tests/native/msi/runtime_bundle_world.h"

namespace orvane::msi {
namespace {

namespace fs = std::filesystem;

TEST_F(BundleFixture, AnInstallerReplacedAfterTheProofIsRefusedBeforeItStarts) {
  sign(test::webview2::kMicrosoftSigner);
  auto prepared = prepare();
  ASSERT_TRUE(prepared) << prepared.error();
  const auto installer = x64 / kInstallerName;
  fs::rename(installer, temp.path() / "proved");
  fs::copy_file(temp.path() / "proved", installer);
  EXPECT_EQ(recheck_runtime_installer(machine, *prepared).error().message(), kInstallerReplacedText);
}

}  // namespace
}  // namespace orvane::msi
