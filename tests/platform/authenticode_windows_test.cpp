// WinVerifyTrust's answers that need no certificate of our own: an unsigned image, a missing
// file, a folder, a path the machine cannot name.
#include "platform/authenticode.h"

#include <gtest/gtest.h>

#include "platform_test_support.h"
#include "tests/support/pe/pe_builder.h"

namespace orvane::platform {
namespace {

struct AuthenticodeTest : test::MachineFixture {};

TEST_F(AuthenticodeTest, UnsignedMissingAndUnnamableFilesGetTheVerifiersTexts) {
  const auto image = orvane::test::pe::build_pe(std::nullopt).bytes;
  orvane::test::write_file(machine.drive_c() / "unsigned.exe", std::string(image.begin(), image.end()));
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"C:\\unsigned.exe", "the file is not signed"},
      {"C:\\missing.exe", "OS error 0x00000002"},
      {"C:\\Windows", "OS error 0x00000005"},
      {"C:\\bad<name>.exe", "the provided path is invalid"},
  };
  for (const auto& c : cases) {
    auto verified = verify_authenticode_signer(machine, c.path);
    ASSERT_FALSE(verified) << c.path;
    EXPECT_EQ(verified.error(), c.text) << c.path;
  }
  // Signers come from signatures here, never from a catalogue.
  EXPECT_FALSE(add_catalogue_signer(machine, std::string(64, '0'), std::nullopt));
}

}  // namespace
}  // namespace orvane::platform
