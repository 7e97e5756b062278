// Server chains judged by Windows' chain engine: CertGetCertificateChain for server
// authentication, with what the server sent as an additional store, then the SSL policy for
// the host name.

#include "platform/trusted_roots.h"

#include <windows.h>
#include <wincrypt.h>

#include <filesystem>
#include <cstddef>
#include <fstream>
#include <iterator>

#include "platform/win32_windows.h"

namespace orvane::platform {

namespace {

// Flag 0 closes only this handle: certificate contexts still held keep what they need until they
// too are freed.
struct StoreCloser {
  void operator()(void* store) const { ::CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

Result<Store> memory_store() {
  Store store(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) return fail_last_error();
  return store;
}

// Holds one engine for its whole life, while each verify() builds its own store, leaf and chain
// context, so calls share only members that are not changed after construction.
class WindowsChainVerifier final : public ChainVerifier {
 public:
  // `engine` null: the current user's engine, with every root and rule of the machine.
  WindowsChainVerifier(HCERTCHAINENGINE engine, Store roots, DWORD chain_flags)
      : engine_(engine), roots_(std::move(roots)), chain_flags_(chain_flags) {}
  // The engine is freed here, before member destruction closes roots_, so the exclusive root store
  // outlives the engine that uses it. The default engine is the null handle and is not ours to
  // free.
  ~WindowsChainVerifier() override {
    if (engine_ != nullptr) ::CertFreeCertificateChainEngine(engine_);
  }
  WindowsChainVerifier(const WindowsChainVerifier&) = delete;
  WindowsChainVerifier& operator=(const WindowsChainVerifier&) = delete;

  // Works in two stages: the engine builds the chain from the leaf, then the SSL policy judges
  // that chain. An error result means the check could not be carried out, while a refused chain is
  // a successful result holding a ChainRefusal.
  Result<std::optional<ChainRefusal>> verify(const std::vector<std::string>& chain,
                                             std::string_view host) const override {
    if (chain.empty()) return fail(win32::invalid_parameter);
    auto sent = memory_store();
    if (!sent) return tl::make_unexpected(std::move(sent.error()));
    PCCERT_CONTEXT leaf = nullptr;
    // Only the first certificate's context is kept, since the engine starts from it; the others
    // are merely candidates in the store. One that cannot be added fails the whole call.
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const auto& der = chain[i];
      if (!::CertAddEncodedCertificateToStore(sent->get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                              reinterpret_cast<const BYTE*>(der.data()),
                                              static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS,
                                              i == 0 ? &leaf : nullptr)) {
        // Read the error before freeing the leaf, as another API call may overwrite it.
        const auto error = last_error();
        if (leaf != nullptr) ::CertFreeCertificateContext(leaf);
        return tl::make_unexpected(error);
      }
    }
    // From here on every return path frees the chain, if one was built, and then the leaf. It is
    // declared after `sent`, so both go before the store is closed.
    struct Held {
      PCCERT_CONTEXT leaf;
      PCCERT_CHAIN_CONTEXT chain = nullptr;
      ~Held() {
        if (chain != nullptr) ::CertFreeCertificateChain(chain);
        ::CertFreeCertificateContext(leaf);
      }
    } held{leaf};

    LPSTR server_auth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = server_auth;
    // Success here means only that a chain context was produced; an untrusted or partial chain
    // also succeeds, with its faults recorded in TrustStatus.
    if (!::CertGetCertificateChain(engine_, leaf, nullptr, sent->get(), &para, chain_flags_, nullptr, &held.chain)) {
      return fail_last_error();
    }

    // `name` must live until the policy call, because ssl keeps a bare pointer into it. With an
    // empty host that pointer stays null and no name is compared.
    std::wstring name;
    if (!host.empty()) {
      auto wide = detail::wide(host);
      if (!wide) return tl::make_unexpected(std::move(wide.error()));
      name = std::move(*wide);
    }
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = name.empty() ? nullptr : name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // The return value says whether the policy could be evaluated; the verdict is in
    // status.dwError, so both must be looked at.
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, held.chain, &policy, &status)) {
      return fail_last_error();
    }
    return chain_refusal_of(ChainAnswers{
        .policy_error = static_cast<std::uint32_t>(status.dwError),
        .partial_chain = (held.chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN) != 0,
        .not_yet_valid = not_yet_valid(held.chain)});
  }

 private:
  // The first certificate out of its validity period is before it, not after.
  static bool not_yet_valid(PCCERT_CHAIN_CONTEXT chain) {
    if (chain->cChain == 0) return false;
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    for (DWORD i = 0; i < simple->cElement; ++i) {
      // Elements run from the server's certificate towards the root, so the one nearest the server
      // decides when several are out of date.
      const CERT_CHAIN_ELEMENT* element = simple->rgpElement[i];
      if ((element->TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
        // A null time means now; the result is -1 before the validity period and 1 after it, so
        // only the former gives true.
        return ::CertVerifyTimeValidity(nullptr, element->pCertContext->pCertInfo) < 0;
      }
    }
    return false;
  }

  HCERTCHAINENGINE engine_;
  Store roots_;  // the exclusive roots the engine was made with, kept for its life
  DWORD chain_flags_;
};

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

}  // namespace

TrustedRoots trusted_roots() { return TrustedRoots::SystemVerifier; }

std::shared_ptr<const ChainVerifier> system_chain_verifier() {
  // The default engine fetches what the machine keeps off disk (roots, intermediates), as
  // every Windows TLS client's does.
  return std::make_shared<WindowsChainVerifier>(HCCE_CURRENT_USER, Store(), 0);
}

// Gathers the file's certificates in a memory store, then makes an engine that has this store as
// its exclusive root. Any block that fails to decode or to be added fails the whole call.
Result<std::shared_ptr<const ChainVerifier>> chain_verifier_trusting(const std::string& pem_file) {
  std::ifstream in(std::filesystem::path(pem_file), std::ios::binary);
  if (!in) return fail(win32::file_not_found);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto roots = memory_store();
  if (!roots) return tl::make_unexpected(std::move(roots.error()));
  std::size_t added = 0;
  // Text outside the markers, such as a key block, is skipped. A begin marker with no end marker
  // after it stops the search but keeps the certificates already added.
  for (auto at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at + kBegin.size())) {
    const auto end = pem.find(kEnd, at);
    if (end == std::string::npos) break;
    const std::string block = pem.substr(at, end + kEnd.size() - at);
    DWORD size = 0;
    // The first call, with no buffer, only asks for the decoded size; the second fills `der` and
    // sets `size` to the bytes written.
    if (!::CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                &size, nullptr, nullptr)) {
      return fail_last_error();
    }
    std::string der(size, '\0');
    if (!::CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr) ||
        !::CertAddEncodedCertificateToStore(roots->get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                            reinterpret_cast<const BYTE*>(der.data()), size,
                                            CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      return fail_last_error();
    }
    // Counts blocks rather than distinct certificates: a repeated one replaces its earlier copy
    // yet counts again, which is enough for the test against zero.
    ++added;
  }
  if (added == 0) return fail(win32::invalid_data);

  // These roots alone, and nothing fetched: no automatic root update, no download of a
  // missing issuer.
  CERT_CHAIN_ENGINE_CONFIG config{};
  // The size of Windows 7's form, which every later Windows takes too (dwExclusiveFlags, of
  // Windows 8, is not needed); Wine 8 takes no other size with an exclusive root.
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
  config.dwFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
  config.hExclusiveRoot = roots->get();
  HCERTCHAINENGINE engine = nullptr;
  if (!::CertCreateCertificateChainEngine(&config, &engine)) return fail_last_error();
  // Moving the store hands over ownership but leaves the handle unchanged, so the engine's
  // hExclusiveRoot stays valid. The flags are passed again for each chain the verifier builds.
  return std::make_shared<WindowsChainVerifier>(engine, std::move(*roots),
                                                CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL |
                                                    CERT_CHAIN_DISABLE_AUTH_ROOT_AUTO_UPDATE);
}

}  // namespace orvane::platform
