// The signer catalogue of a temporary machine: each verifier answer by what the catalogue
// and the file say.
#include "platform/authenticode.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "native/core/sha256.h"
#include "tests/support/test_support.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// Signers are looked up by the digest of a file's content, not by its path, so each string hashed
// below must equal the bytes written to its file.
TEST(Authenticode, EachCatalogueAnswer) {
  test::TempDir temp;
  MachineOptions options;
  options.root = temp.path() / "windows";
  auto machine = *Machine::open(options);
  const auto c = machine.drive_c();
  test::write_file(c / "signed.exe", "signed");
  test::write_file(c / "leafless.exe", "leafless");
  test::write_file(c / "unsigned.exe", "unsigned");
  test::write_file(c / "blank name.exe", "blanks");
  ASSERT_TRUE(add_catalogue_signer(machine, sha256_hex(std::string_view("signed")),
                                   SignerSubject{"Microsoft Corporation", "Microsoft Corporation"}));
  // An entry without a subject is a signed file whose leaf certificate is missing, a different
  // answer from having no entry.
  ASSERT_TRUE(add_catalogue_signer(machine, sha256_hex(std::string_view("leafless")), std::nullopt));
  // Blanks and a percent sign in the name, and no second name, must come back from the text
  // catalogue unchanged.
  ASSERT_TRUE(add_catalogue_signer(machine, sha256_hex(std::string_view("blanks")),
                                   SignerSubject{"A 100% Name", std::nullopt}));

  struct Case {
    std::string path;
    tl::expected<SignerSubject, std::string> expected;
  };
  // A missing file and a folder give system codes 2 and 5, while another drive or a network share
  // is refused as a path.
  const Case cases[] = {
      {"C:\\signed.exe", SignerSubject{"Microsoft Corporation", "Microsoft Corporation"}},
      {"C:\\blank name.exe", SignerSubject{"A 100% Name", std::nullopt}},
      {"C:\\leafless.exe", tl::make_unexpected(std::string("unable to find the signing leaf certificate"))},
      {"C:\\unsigned.exe", tl::make_unexpected(std::string("the file is not signed"))},
      {"C:\\missing.exe", tl::make_unexpected(std::string("OS error 0x00000002"))},
      {"D:\\elsewhere.exe", tl::make_unexpected(std::string("the provided path is invalid"))},
      {"\\\\server\\share\\x.exe", tl::make_unexpected(std::string("the provided path is invalid"))},
      {"C:\\Windows", tl::make_unexpected(std::string("OS error 0x00000005"))},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_authenticode_signer(machine, c.path), c.expected) << c.path;

  // The same machine object answers differently once the file is gone, so the catalogue is read at
  // each call, and a missing one means unsigned rather than an error of its own.
  fs::remove(temp.path() / "windows" / "authenticode-catalogue.txt");
  EXPECT_EQ(verify_authenticode_signer(machine, "C:\\signed.exe").error(), "the file is not signed");
}

}  // namespace
}  // namespace orvane::platform
