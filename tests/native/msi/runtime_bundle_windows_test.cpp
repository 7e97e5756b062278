// What Windows itself guarantees for a held bundle: its files are opened sharing reading
// alone, so while the proof holds them nobody can rewrite, replace or remove the installer,
// and the re-check before the start still passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "native/msi/runtime_bundle.h"
#include "platform/files.h"
#include "tests/native/msi/runtime_bundle_world.h"

namespace orvane::msi {
namespace {

namespace fs = std::filesystem;

TEST_F(BundleFixture, TheProvedInstallerCannotBeChangedWhileItIsHeld) {
  sign(test::webview2::kMicrosoftSigner);
  auto prepared = prepare();
  ASSERT_TRUE(prepared) << prepared.error();
  const auto installer = x64 / kInstallerName;

  platform::OpenOptions writer;
  writer.write = true;
  writer.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  auto opened = platform::open_path(machine, prepared->installer_path, writer);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, platform::win32::sharing_violation);
  std::error_code refused;
  fs::rename(installer, temp.path() / "proved", refused);
  EXPECT_TRUE(refused);
  fs::remove(installer, refused);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(fs::exists(installer));
  EXPECT_TRUE(recheck_runtime_installer(machine, *prepared));

  // Released with the proof: then the installer is an ordinary file again.
  prepared = orvane::fail(std::string());
  EXPECT_TRUE(platform::open_path(machine, *machine.to_windows_path(installer), writer));
}

}  // namespace
}  // namespace orvane::msi
