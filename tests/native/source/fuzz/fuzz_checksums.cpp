// Checksum documents are outside input: whatever arrives, the strict reader must not crash,
// and a digest it hands out must be 64 lowercase hex taken from a line naming the package.
// The first input byte picks the package name, so both the found and the not-listed roads run.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/core/hex.h"
#include "native/source/checksums.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::release;
  static constexpr std::string_view kNames[] = {"lumivar-1.2.0-windows-x64-portable.zip", "a", "SHA256SUMS.txt",
                                                "caf\xC3\xA9 1.zip"};
  if (size == 0) return 0;
  const std::string_view name = kNames[data[0] % 4];
  const std::string_view document(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto digest = parse_checksum_document(document, name);
  if (digest) {
    if (!orvane::is_sha256_hex(*digest)) std::abort();
    if (document.find(name) == std::string_view::npos) std::abort();
  } else if (digest.error().kind != SelectedVersionError::Kind::Validation &&
             digest.error().kind != SelectedVersionError::Kind::NeedsChecksum) {
    std::abort();
  }
  // The URL segment rules on the same bytes: a segment always matches its own encoding.
  if (!url_segment_matches(percent_encode_segment(document.substr(0, 256)), document.substr(0, 256))) std::abort();
  return 0;
}
