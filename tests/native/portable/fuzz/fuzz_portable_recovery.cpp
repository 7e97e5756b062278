// Reads arbitrary bytes as one portable journal record per line (lines that are no record
// are skipped) and validates the sequence. An accepted sequence must have every prefix
// accepted too, except one that ends on an open namespace intent.

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "native/portable/recovery.h"
#include "native/transaction/events.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<transaction::Event> records;
  while (!text.empty() && records.size() < 512) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (auto event = transaction::read_event(line)) records.push_back(std::move(*event));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (!portable::validate_portable_recovery(records)) return 0;
  for (std::size_t n = 0; n < records.size(); ++n) {
    const std::span<const transaction::Event> prefix(records.data(), n);
    const bool open_intent = n > 0 && records[n - 1].phase() == transaction::EventPhase::NamespaceIntent;
    if (!portable::validate_portable_recovery(prefix) && !open_intent) std::abort();
  }
  return 0;
}
