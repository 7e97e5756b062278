// WinVerifyTrust's answers: an unsigned image, a missing file, a folder, a path the machine
// cannot name, a file open for writing; a file signed with the build's test certificate, trusted as a root for the
// test, and the same file with one byte changed.
#include "platform/authenticode.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <filesystem>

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
  // A file that someone may write to meanwhile is not verified: a sharing violation.
  HANDLE writer = ::CreateFileW((machine.drive_c() / "unsigned.exe").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(verify_authenticode_signer(machine, "C:\\unsigned.exe").error(), "OS error 0x00000020");
  ::CloseHandle(writer);
  // Signers come from signatures here, never from a catalogue.
  EXPECT_FALSE(add_catalogue_signer(machine, std::string(64, '0'), std::nullopt));
}

// The test certificate in the machine's trusted roots, for as long as the test runs.
class TrustedRoot {
 public:
  explicit TrustedRoot(const std::string& der) {
    store_ = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store_) return;
    ::CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                       static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added_);
  }
  ~TrustedRoot() {
    if (added_) ::CertDeleteCertificateFromStore(added_);  // frees the context too
    if (store_) ::CertCloseStore(store_, 0);
  }
  bool trusted() const { return added_ != nullptr; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

TEST_F(AuthenticodeTest, ASignedFileGivesItsSignersNamesAndAChangedOneTheVerifiersCode) {
#ifndef ORVANE_SIGNED_STANDIN
  GTEST_SKIP() << "built without openssl and osslsigncode: no signed file";
#else
  TrustedRoot root(orvane::test::read_file(ORVANE_TEST_SIGNER_CERT));
  if (!root.trusted()) GTEST_SKIP() << "the machine's trusted roots take no certificate (not an administrator)";
  const auto folder = machine.drive_c() / "Signed App";
  std::filesystem::create_directories(folder);
  const std::string signed_bytes = orvane::test::read_file(std::filesystem::absolute(ORVANE_SIGNED_STANDIN));
  orvane::test::write_file(folder / "app.exe", signed_bytes);
  auto signer = verify_authenticode_signer(machine, "C:\\Signed App\\app.exe");
  ASSERT_TRUE(signer) << signer.error();
  EXPECT_EQ(*signer, (SignerSubject{"Orvane Test Signer", "Orvane Tests"}));

  // One byte of the code changed: the signature no longer covers the file (TRUST_E_BAD_DIGEST).
  std::string changed = signed_bytes;
  changed[0x1000] = static_cast<char>(changed[0x1000] ^ 0xFF);
  orvane::test::write_file(folder / "changed.exe", changed);
  auto refused = verify_authenticode_signer(machine, "C:\\Signed App\\changed.exe");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "OS error 0x80096010");
#endif
}

}  // namespace
}  // namespace orvane::platform
