#pragma once
// What the compound-file and database readers read a package through: absolute or
// end-relative seeks and plain reads, each of which may fail with a message.

#include <cstdint>
#include <span>
#include <string>

#include "native/core/error.h"

namespace orvane::msi {

enum class SeekOrigin { Begin, End };

class MsiByteSource {
 public:
  virtual ~MsiByteSource() = default;
  // Moves to `offset` from the start (Begin) or from the end (End); returns the position.
  virtual Result<std::uint64_t> seek(std::int64_t offset, SeekOrigin origin) = 0;
  // Reads up to buffer.size() bytes at the position; 0 at the end.
  virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

}  // namespace orvane::msi
