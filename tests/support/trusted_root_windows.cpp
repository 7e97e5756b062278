// The machine's trusted roots for tests (the Windows build).
#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/trusted_root.h"

namespace orvane::test {

// A failed Win32 step is told through why_ and an early return, not an exception. Whatever was
// opened by then stays in the members for the destructor to release.
TrustedRoot::TrustedRoot(const std::filesystem::path& pem_file) {
  const std::string pem = read_file(pem_file);
  DWORD size = 0;
  // With no output buffer this call only reports the decoded size, which sizes der for the second
  // call.
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr)) {
    why_ = "CryptStringToBinaryA failed with error " + std::to_string(::GetLastError());
    return;
  }
  std::vector<BYTE> der(size);
  ::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                         nullptr, nullptr);
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) {
    why_ = "the machine's ROOT store cannot be opened for writing (error " + std::to_string(::GetLastError()) +
           "; not an administrator)";
    return;
  }
  // Kept before the certificate is added, so the destructor closes the store even when the add
  // fails.
  store_ = store;
  PCCERT_CONTEXT added = nullptr;
  // added receives the context of the stored certificate; seen_by_user searches by it and the
  // destructor deletes by it.
  if (!::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING,
                                          &added)) {
    why_ = "the machine's ROOT store takes no certificate (error " + std::to_string(::GetLastError()) +
           "; not an administrator)";
    return;
  }
  added_ = added;
}

bool TrustedRoot::seen_by_user() const {
  if (added_ == nullptr) return false;
  // The current user's ROOT store is a logical view that takes in the machine's roots too, which
  // is why a root added to the machine can be found here.
  HCERTSTORE user = ::CertOpenSystemStoreW(0, L"ROOT");
  if (user == nullptr) return false;
  PCCERT_CONTEXT found = ::CertFindCertificateInStore(user, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, added_, nullptr);
  if (found != nullptr) ::CertFreeCertificateContext(found);
  ::CertCloseStore(user, 0);
  return found != nullptr;
}

TrustedRoot::~TrustedRoot() {
  // The certificate goes first, while its store is still open.
  if (added_ != nullptr) ::CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(added_));  // frees it too
  if (store_ != nullptr) ::CertCloseStore(store_, 0);
}

}  // namespace orvane::test
