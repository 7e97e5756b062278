// Any bytes as an archive: the reader answers a value or a text and never reads out of bounds
// or without end.
#include <cstddef>
#include <cstdint>
#include <span>

#include "native/archive/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::archive;
  auto archive = ZipArchive::open(zip_source_from_memory(std::span(data, size)));
  if (!archive || archive->entry_count() > 128) return 0;
  std::uint8_t block[4096];
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->entry(i);
    if (!entry) return 0;
    auto reader = archive->open_entry(i);
    if (!reader) continue;
    // Capped as staging caps it, and never beyond 1 MiB per entry here.
    std::uint64_t read = 0;
    const std::uint64_t cap = entry->size < (1U << 20) ? entry->size + 1 : (1U << 20);
    while (read < cap) {
      auto got = (*reader)->read(std::span(block, sizeof block));
      if (!got || *got == 0) break;
      read += *got;
    }
  }
  return 0;
}
