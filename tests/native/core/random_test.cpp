#include "native/core/random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "native/core/sha256.h"

namespace orvane {
namespace {

// Runs after every exit handler registered later, the crypto library's own cleanup among
// them: the place where a detached worker finds the library while the process ends.
void use_crypto_at_exit() {
  std::vector<std::uint8_t> bytes(16);
  system_random_source()(bytes);
  Sha256 digest;
  digest.update(bytes);
  (void)digest.finish();
  _exit(7);
}

TEST(Crypto, StaysUsableWhileTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(use_crypto_at_exit);
        keep_crypto_until_exit();
        std::vector<std::uint8_t> bytes(16);
        system_random_source()(bytes);
        std::exit(0);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace orvane
