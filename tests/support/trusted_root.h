#pragma once
// Windows: a certificate among the machine's trusted roots for as long as a test needs it.

#ifdef _WIN32
#include <filesystem>
#include <string>

namespace orvane::test {

// The certificate of a PEM file in the local machine's ROOT store while the object lives (the
// current user's roots include the machine's; adding to the user's own store would ask the
// user in a dialog). Adding needs an administrator; `why()` says why it was not added.
class TrustedRoot {
 public:
  explicit TrustedRoot(const std::filesystem::path& pem_file);
  ~TrustedRoot();
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;

  bool trusted() const { return added_ != nullptr; }
  const std::string& why() const { return why_; }
  // The current user's ROOT store, which TLS clients read (CertOpenSystemStore), shows it.
  bool seen_by_user() const;

 private:
  void* store_ = nullptr;
  const void* added_ = nullptr;
  std::string why_;
};

}  // namespace orvane::test
#endif
