#pragma once
// A bounded ZIP reader of our own over zlib's raw inflate. It reads what archive staging
// needs and nothing more: the end record (ZIP64 locator and record included), the entry
// count before any central record, each central record on demand with its raw name bytes,
// and an entry's stored or deflated bytes, whose CRC-32 is checked at the end of the stream.
// The reader never stops a stream at its declared size: callers cap their reads, so a
// longer stream can be seen.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/error.h"
#include "platform/files.h"

namespace orvane::archive {


// Random access to the archive's bytes: fills as much of the buffer as the source holds at
// that offset (fewer bytes only at the end).
struct ZipSource {
  std::uint64_t size = 0;
  std::function<Result<std::size_t>(std::uint64_t offset, std::span<std::uint8_t> buffer)> read_at;
};

ZipSource zip_source_from_memory(std::span<const std::uint8_t> bytes);
// Reads through the handle's position; the handle must outlive the source.
Result<ZipSource> zip_source_from_file(const platform::FileHandle& file);

struct ZipEntry {
  std::string stored_name;  // the raw name bytes
  std::string name;         // UTF-8 flag: the raw bytes; else CP437 decoded to UTF-8
  // The name read as a Windows path inside the archive: drive, share and root dropped, "."
  // dropped, ".." removing the component before it. None when the raw name holds a NUL or a
  // ".." has nothing left to remove.
  std::optional<std::vector<std::string>> enclosed;
  std::optional<std::uint32_t> unix_mode;
  std::uint64_t size = 0;             // declared uncompressed size
  std::uint64_t compressed_size = 0;
  std::uint32_t crc32 = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint64_t local_header_offset = 0;
  bool utf8 = false;  // flag bit 11
};

// The decompressed bytes of one entry.
class ZipEntryReader {
 public:
  virtual ~ZipEntryReader() = default;
  // 0 at the end of the stream, after the CRC-32 matched.
  virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

class ZipArchive {
 public:
  static Result<ZipArchive> open(ZipSource source);

  std::uint64_t entry_count() const { return count_; }
  // Central records are read in order up to `index` and kept.
  Result<ZipEntry> entry(std::uint64_t index);
  Result<std::unique_ptr<ZipEntryReader>> open_entry(std::uint64_t index);

 private:
  ZipArchive() = default;
  ZipSource source_;
  std::uint64_t count_ = 0;
  std::uint64_t directory_offset_ = 0;
  std::uint64_t directory_end_ = 0;
  std::uint64_t next_record_ = 0;
  std::vector<ZipEntry> entries_;
};

// The CP437 bytes as UTF-8.
std::string cp437_to_utf8(std::string_view bytes);
// The enclosed-name rule on a decoded name (see ZipEntry::enclosed).
std::optional<std::vector<std::string>> zip_enclosed_name(std::string_view stored, std::string_view decoded);

}  // namespace orvane::archive
