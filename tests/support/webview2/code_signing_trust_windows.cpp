// The tests' code-signing root among the machine's trusted roots (the Windows build). Only
// test executables call it: a stand-in that did would take the root away again when it ends.
#include "tests/support/trusted_root.h"
#include "tests/support/webview2/code_signing.h"
#include "tests/support/webview2/webview2_fixtures.h"

namespace orvane::test::webview2 {

const std::string& trust_code_signing_root() {
  static const auto* held = [] {
    const auto keys = build_code_signing_keys();
    return keys ? new TrustedRoot(keys->root_certificate) : nullptr;
  }();
  static const std::string why = held == nullptr ? "this build made no code-signing keys (openssl missing)"
                                                  : held->why();
  return why;
}

}  // namespace orvane::test::webview2
