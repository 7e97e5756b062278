#pragma once
// The bounded reading of an MSI package: a byte source with an operation budget, a byte
// budget and cancellation; a pre-check of the compound file before the database is opened;
// fourteen fixed tables with fixed columns, per-table row limits and text limits.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/core/vocabulary.h"
#include "native/msi/byte_source.h"
#include "native/msi/msi_stream_name.h"
#include "platform/files.h"

namespace orvane::msi {

inline constexpr std::string_view kMsiLimitText = "MSI metadata resource limit or cancellation";
inline constexpr std::string_view kMsiInspectionCancelled = "MSI inspection cancelled.";
inline constexpr std::string_view kMsiNotAnInstaller = "Expected an MSI installer, not a patch or transform.";
inline constexpr std::string_view kMsiBinaryColumn = "Unexpected binary metadata column.";

namespace msi_bounds {
inline constexpr std::uint64_t file_length = 268'435'456;
inline constexpr std::uint64_t operations = 100'000;
inline constexpr std::uint64_t bytes_read = 33'554'432;
inline constexpr std::size_t directory_entries = 4'096;
inline constexpr std::uint64_t table_stream = 4'194'304;
inline constexpr std::uint64_t string_pool = 262'144;
inline constexpr std::uint64_t string_data = 8'388'608;
inline constexpr std::uint64_t pool_string = 65'536;
inline constexpr std::uint64_t pool_strings = 32'768;
inline constexpr std::uint64_t summary_stream = 262'144;
inline constexpr std::uint64_t summary_properties = 128;
inline constexpr std::uint64_t summary_text = 65'536;
inline constexpr std::size_t table_rows = 2'048;
inline constexpr std::size_t text_cell = 8'192;
inline constexpr std::size_t text_total = 2'097'152;
// Caps of the system tables per reference width: rows * row size.
inline constexpr std::uint64_t tables_stream(std::uint64_t width) { return 128 * width; }
inline constexpr std::uint64_t columns_stream(std::uint64_t width) { return 4'096 * (2 * width + 4); }
inline constexpr std::uint64_t validation_stream(std::uint64_t width) { return 2'048 * (7 * width + 10); }
}  // namespace msi_bounds

struct MsiNull {
  friend bool operator==(const MsiNull&, const MsiNull&) = default;
};
using MsiCell = std::variant<MsiNull, std::int32_t, std::string>;
using MsiRow = std::map<std::string, MsiCell>;

struct MsiMetadata {
  std::string architecture;
  std::map<std::string, std::string> properties;
  std::map<std::string, std::vector<MsiRow>> tables;
};

struct MsiTableColumns {
  std::string_view table;
  std::vector<std::string_view> columns;
};

// The tables that are read, in order, with their columns; nothing else is ever read.
const std::vector<MsiTableColumns>& msi_table_list();

// The byte source over the caller's held package file. The counters and the limit flag live
// only for one read_msi_metadata call.
class BoundedMsiReader final : public MsiByteSource {
 public:
  BoundedMsiReader(const platform::FileHandle& file, CancelCheck cancel, std::uint64_t length,
                   std::shared_ptr<bool> limit_hit)
      : file_(&file), cancel_(std::move(cancel)), limit_hit_(std::move(limit_hit)), length_(length) {}

  Result<std::uint64_t> seek(std::int64_t offset, SeekOrigin origin) override;
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override;

  // A repositioning to 0 (counted and polled like every seek).
  Result<void> rewind();

  std::uint64_t length() const { return length_; }
  std::uint64_t bytes_read() const { return bytes_read_; }
  std::uint64_t operations() const { return operations_; }

 private:
  bool cancelled() const { return cancel_ && cancel_(); }
  const platform::FileHandle* file_;
  CancelCheck cancel_;
  std::shared_ptr<bool> limit_hit_;
  std::uint64_t length_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t operations_ = 0;
};

// Reads the held, verified package. `file` is borrowed and never closed here.
Result<MsiMetadata> read_msi_metadata(const platform::FileHandle& file, const CancelCheck& cancel);

// The pre-check of the container over the byte source; the container is dropped on return.
Result<void> open_msi_compound_file(MsiByteSource& source);

// Sets the flag and gives the internal limit text.
tl::unexpected<Error> msi_metadata_limit_error(bool& limit_hit);
tl::unexpected<Error> msi_metadata_malformed();

Result<std::uint16_t> read_le_u16_at(std::span<const std::uint8_t> bytes, std::uint64_t offset);
Result<std::uint32_t> read_le_u32_at(std::span<const std::uint8_t> bytes, std::uint64_t offset);

}  // namespace orvane::msi
