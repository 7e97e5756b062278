// A file's signer on the simulated machine (the Linux build): a line of its signer catalogue.
#include <stdexcept>
#include <string>

#include "native/core/sha256.h"
#include "tests/support/code_signing.h"

namespace orvane::test {

void sign_image(const platform::Machine& machine, std::vector<std::uint8_t>& image,
                const platform::SignerSubject& subject) {
  const std::string bytes(image.begin(), image.end());
  if (auto added = platform::add_catalogue_signer(machine, sha256_hex(bytes), subject); !added) {
    throw std::runtime_error(added.error());
  }
}

}  // namespace orvane::test
