// Authenticode by WinVerifyTrust, and the signer certificate's subject from the very
// signature it verified.

#include "platform/authenticode.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "platform/win32_windows.h"

namespace orvane::platform {

namespace {

tl::unexpected<std::string> fail_text(std::string_view text) { return tl::make_unexpected(std::string(text)); }
tl::unexpected<std::string> fail_code(std::uint32_t code) {
  return tl::make_unexpected(authenticode_os_error_text(code));
}

// One attribute of the certificate's subject; none when the subject has no such attribute.
std::optional<std::string> subject_attribute(PCCERT_CONTEXT certificate, const char* oid) {
  void* type = const_cast<char*>(oid);
  const DWORD length = ::CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, type, nullptr, 0);
  if (length <= 1) return std::nullopt;  // only the terminating NUL
  std::wstring name(length, L'\0');
  ::CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, type, name.data(), length);
  name.resize(length - 1);
  // A name that is not Unicode is no name the caller could expect.
  auto text = win32_text::to_utf8(name);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Ends the verifier's state however the verification went.
struct TrustState {
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_FILE_INFO file{};
  WINTRUST_DATA data{};
  bool open = false;
  ~TrustState() {
    if (!open) return;
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  }
};

}  // namespace

tl::expected<SignerSubject, std::string> verify_authenticode_signer(const Machine& machine,
                                                                    std::string_view windows_path) {
  // The verbatim form, so that a path beyond MAX_PATH is verified too.
  auto host = detail::verbatim_host_path(machine, windows_path);
  if (!host) return fail_text(authenticode_texts::invalid_path);
  // The verifier reads the file through our handle, and nobody may write to the file while
  // it is held (a rename or delete leaves what the handle reads as it is, and callers that
  // hold the file with delete access still may). Opening it gives the plain system error of
  // a missing file or a folder.
  HANDLE file = ::CreateFileW(host->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail_code(static_cast<std::uint32_t>(::GetLastError()));
  struct Closer {
    HANDLE handle;
    ~Closer() { ::CloseHandle(handle); }
  } closer{file};

  TrustState trust;
  trust.file.cbStruct = sizeof trust.file;
  trust.file.pcwszFilePath = host->c_str();
  trust.file.hFile = file;
  trust.data.cbStruct = sizeof trust.data;
  trust.data.dwUIChoice = WTD_UI_NONE;
  // No revocation check, and nothing fetched from the network while verifying.
  trust.data.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  trust.data.dwUnionChoice = WTD_CHOICE_FILE;
  trust.data.pFile = &trust.file;
  trust.data.dwStateAction = WTD_STATEACTION_VERIFY;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &trust.action, &trust.data);
  trust.open = true;
  if (status == TRUST_E_NOSIGNATURE) return fail_text(authenticode_texts::not_signed);
  if (status != ERROR_SUCCESS) return fail_code(static_cast<std::uint32_t>(status));

  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(trust.data.hWVTStateData);
  CRYPT_PROVIDER_SGNR* signer = provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert) {
    return fail_text(authenticode_texts::no_signer);
  }
  PCCERT_CONTEXT leaf = signer->pasCertChain[0].pCert;
  return SignerSubject{subject_attribute(leaf, szOID_COMMON_NAME), subject_attribute(leaf, szOID_ORGANIZATION_NAME)};
}

// Windows has signatures of its own: a catalogue of signers is the Linux build's.
tl::expected<void, std::string> add_catalogue_signer(const Machine&, std::string_view,
                                                     const std::optional<SignerSubject>&) {
  return fail_code(win32::not_supported);
}

}  // namespace orvane::platform
