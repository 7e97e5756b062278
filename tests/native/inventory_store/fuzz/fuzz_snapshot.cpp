// Decodes arbitrary bytes as an owned-inventory snapshot. Every failure must be a value with
// a sentence; every success must carry the digest and length of the input, and its records
// must encode canonically and decode again to the same records.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "native/core/sha256.h"
#include "native/inventory_store/snapshot.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::inventory;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = decode_inventory(bytes);
  if (!decoded) {
    require(!inventory_error_text(decoded.error()).empty());
    return 0;
  }
  require(decoded->byte_length == size);
  require(decoded->revision == orvane::sha256_hex(bytes));
  auto encoded = encode_inventory(decoded->records);
  require(encoded.has_value());
  auto again = decode_inventory(*encoded);
  require(again.has_value());
  require(again->records == decoded->records);
  require(*encode_inventory(again->records) == *encoded);
  return 0;
}
