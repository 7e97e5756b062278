/*
 * Copies a fixed set of MSI tables and properties out of a package under resource limits.
 * read_msi_metadata wraps the file in a BoundedMsiReader, which charges seeks and bytes and polls
 * for cancellation; read_package then checks the raw container, rewinds, opens the database over
 * the same reader and converts the listed tables. The container check comes first because it
 * bounds stream sizes, string pool and summary properties before the database code works on them.
 * Reader and caller share one limit flag, and once it is set the result is discarded.
 */
#include "native/msi/msi_metadata.h"

#include <algorithm>

#include "native/core/try.h"
#include "native/msi/compound_file.h"
#include "native/msi/msi_database.h"

namespace orvane::msi {

namespace {

// UTF-8 of U+4840, the first character of every table stream's name.
constexpr std::string_view kTableStreamPrefix = "\xE4\xA1\x80";

// Walks the first section of the summary stream. Its start is the 32-bit value at byte 44, after a
// 28-byte header and a 16-byte format id; the section opens with its size and property count, then
// one 8-byte id and offset pair per property. Sums use 64 bits so that large 32-bit fields cannot
// wrap past the bounds.
Result<void> check_summary_information(std::span<const std::uint8_t> s) {
  const auto section = ORVANE_TRY(read_le_u32_at(s, 44));
  const auto section_size = ORVANE_TRY(read_le_u32_at(s, section));
  const auto count = ORVANE_TRY(read_le_u32_at(s, std::uint64_t{section} + 4));
  if (std::uint64_t{section} + section_size > s.size() || count > msi_bounds::summary_properties ||
      8 + 8 * std::uint64_t{count} > section_size) {
    return msi_metadata_malformed();
  }
  const std::uint64_t table_end = 8 + 8 * std::uint64_t{count};
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto offset = ORVANE_TRY(read_le_u32_at(s, std::uint64_t{section} + 12 + 8 * i));
    // Offsets count from the section start and may not point back into the pair table. With two
    // properties the table ends at 8 + 16 = 24, so an offset of 20 is refused.
    if (offset < table_end || offset >= section_size) return msi_metadata_malformed();
    const std::uint64_t at = std::uint64_t{section} + offset;
    const auto type = ORVANE_TRY(read_le_u32_at(s, at));
    std::uint64_t size = 0;
    // Each size includes the 4-byte type field, so type 3 needs 4 + 4 = 8 bytes. Type 30 adds a
    // 4-byte length and at least one byte of text, so length 0 needs 9. A type with no case here
    // makes the package malformed.
    switch (type) {
      case 0:
      case 1: size = 4; break;
      case 2: size = 6; break;
      case 3: size = 8; break;
      case 16: size = 5; break;
      case 64: size = 12; break;
      case 30: {
        const auto length = ORVANE_TRY(read_le_u32_at(s, at + 4));
        if (length > msi_bounds::summary_text) return msi_metadata_malformed();
        size = 8 + std::max<std::uint64_t>(length, 1);
        break;
      }
      default: return msi_metadata_malformed();
    }
    if (at + size > std::uint64_t{section} + section_size) return msi_metadata_malformed();
  }
  return {};
}

// Bounds the entries and their summed length against the size of the data stream. The first read
// demands a 4-byte header, which open_msi_compound_file relies on when it looks at pool[3];
// leftover bytes too few for an entry fail in the reads.
Result<void> check_string_pool(std::span<const std::uint8_t> pool, std::uint64_t data_size) {
  ORVANE_TRY(read_le_u32_at(pool, 0));
  std::uint64_t total = 0;
  std::uint64_t entries = 0;
  for (std::uint64_t at = 4; at < pool.size();) {
    std::uint64_t length = ORVANE_TRY(read_le_u16_at(pool, at));
    const auto refs = ORVANE_TRY(read_le_u16_at(pool, at + 2));
    std::uint64_t taken = 4;
    // A zero length with a nonzero reference count marks a long string whose 32-bit length fills
    // the next four bytes: 00 00 01 00 00 00 01 00 gives one reference and length 65536, the
    // largest accepted. Zero for both is an empty slot, which still counts as an entry.
    if (length == 0 && refs != 0) {
      length = ORVANE_TRY(read_le_u32_at(pool, at + 4));
      taken = 8;
    }
    total += length;
    if (length > msi_bounds::pool_string || total > data_size || ++entries > msi_bounds::pool_strings) {
      return msi_metadata_malformed();
    }
    at += taken;
  }
  return {};
}

// text_total runs on across tables, so the caller passes the same counter each time. A finished
// row holds one cell for each listed column, which lets read_package use at() on it.
Result<std::vector<MsiRow>> read_rows(MsiDatabase& db, const MsiTableColumns& table, std::size_t& text_total) {
  auto rows = ORVANE_TRY(db.query(table.table, table.columns));
  if (rows.size() > msi_bounds::table_rows) return msi_metadata_malformed();
  std::vector<MsiRow> out;
  out.reserve(rows.size());
  for (auto& values : rows) {
    if (values.size() != table.columns.size()) return msi_metadata_malformed();
    MsiRow row;
    for (std::size_t i = 0; i < values.size(); ++i) {
      MsiValue& v = values[i];
      MsiCell cell;
      switch (v.kind) {
        case MsiValue::Kind::Null: cell = MsiNull{}; break;
        case MsiValue::Kind::Integer: cell = v.integer; break;
        case MsiValue::Kind::Binary: return fail(kMsiBinaryColumn);
        case MsiValue::Kind::Text:
          if (v.text.size() > msi_bounds::text_cell) return msi_metadata_malformed();
          text_total += v.text.size();
          if (text_total > msi_bounds::text_total) return msi_metadata_malformed();
          cell = std::move(v.text);
          break;
      }
      if (!row.emplace(std::string(table.columns[i]), std::move(cell)).second) return msi_metadata_malformed();
    }
    out.push_back(std::move(row));
  }
  return out;
}

// Steps after the byte source exists; their result is replaced when a limit was hit.
Result<MsiMetadata> read_package(BoundedMsiReader& source, const CancelCheck& cancel) {
  ORVANE_TRY_VOID(open_msi_compound_file(source));
  // The check has moved the shared reader, so the position goes back to 0 before the database
  // opens on it.
  ORVANE_TRY_VOID(source.rewind());
  auto db = ORVANE_TRY(MsiDatabase::open(source));
  if (db.kind() != MsiPackageKind::Database) return fail(kMsiNotAnInstaller);
  MsiMetadata metadata;
  metadata.architecture = db.architecture().value_or("");
  std::size_t text_total = 0;
  for (const auto& table : msi_table_list()) {
    // This poll does not set the limit flag, so its own message can reach the caller; a
    // cancellation seen inside the reader sets the flag and ends as malformed.
    if (cancel && cancel()) return fail(kMsiInspectionCancelled);
    if (!db.has_table(table.table)) continue;
    metadata.tables[std::string(table.table)] = ORVANE_TRY(read_rows(db, table, text_total));
  }
  if (auto it = metadata.tables.find("Property"); it != metadata.tables.end()) {
    for (const auto& row : it->second) {
      const auto* name = std::get_if<std::string>(&row.at("Property"));
      const auto* value = std::get_if<std::string>(&row.at("Value"));
      // A null or integer name or value is refused, and so is a repeated name, so the result never
      // depends on row order.
      if (!name || !value) return msi_metadata_malformed();
      if (!metadata.properties.emplace(*name, *value).second) return msi_metadata_malformed();
    }
  }
  return metadata;
}

}  // namespace

// The names serve both as the query and as the keys of the resulting rows, so removing a column
// breaks lookups by that name, such as at("Property") in read_package.
const std::vector<MsiTableColumns>& msi_table_list() {
  static const std::vector<MsiTableColumns> list{
      {"Property", {"Property", "Value"}},
      {"Directory", {"Directory", "Directory_Parent", "DefaultDir"}},
      {"Component", {"Component", "ComponentId", "Directory_", "Attributes", "Condition", "KeyPath"}},
      {"File", {"File", "Component_", "FileName", "FileSize", "Version", "Language", "Attributes", "Sequence"}},
      {"Upgrade", {"UpgradeCode", "VersionMin", "VersionMax", "Language", "Attributes", "Remove", "ActionProperty"}},
      {"AppSearch", {"Property", "Signature_"}},
      {"RegLocator", {"Signature_", "Root", "Key", "Name", "Type"}},
      {"CustomAction", {"Action", "Type", "Source", "Target"}},
      {"InstallExecuteSequence", {"Action", "Condition", "Sequence"}},
      {"InstallUISequence", {"Action", "Condition", "Sequence"}},
      {"RemoveFile", {"FileKey", "Component_", "FileName", "DirProperty", "InstallMode"}},
      {"Registry", {"Registry", "Root", "Key", "Name", "Value", "Component_"}},
      {"Shortcut", {"Shortcut", "Directory_", "Name", "Component_", "Target", "Arguments", "WkDir", "Icon_"}},
      {"LaunchCondition", {"Condition", "Description"}},
  };
  return list;
}

tl::unexpected<Error> msi_metadata_limit_error(bool& limit_hit) {
  limit_hit = true;
  return fail(kMsiLimitText);
}

tl::unexpected<Error> msi_metadata_malformed() { return fail(kMsiMalformed); }

// The offset is compared first so that the subtraction cannot wrap. In a 10-byte span, offset 8 is
// the last that works.
Result<std::uint16_t> read_le_u16_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 2) return msi_metadata_malformed();
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

Result<std::uint32_t> read_le_u32_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return msi_metadata_malformed();
  return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// Seeks are charged even when refused, and cancellation is polled each time. An origin other than
// Begin counts from length_.
Result<std::uint64_t> BoundedMsiReader::seek(std::int64_t offset, SeekOrigin origin) {
  ++operations_;
  const bool stop = cancelled();
  if (operations_ > msi_bounds::operations || stop) return msi_metadata_limit_error(*limit_hit_);
  const std::int64_t base = origin == SeekOrigin::Begin ? 0 : static_cast<std::int64_t>(length_);
  // The target must lie in 0 to length_, both ends included. Writing -(offset + 1) avoids negating
  // the smallest 64-bit value. With length 100 and an offset from the end, -100 tests 99 >= 100,
  // passes and lands on 0, while -101 is refused. Leaving the range sets the limit flag too.
  if ((offset < 0 && -(offset + 1) >= base) || (offset > 0 && static_cast<std::uint64_t>(offset) > length_ - base)) {
    return msi_metadata_limit_error(*limit_hit_);
  }
  const auto target = static_cast<std::uint64_t>(base + offset);
  auto moved = file_->seek(static_cast<std::int64_t>(target), platform::SeekFrom::Begin);
  if (!moved) return tl::make_unexpected(moved.error().message);
  return target;
}

Result<std::size_t> BoundedMsiReader::read(std::span<std::uint8_t> buffer) {
  if (cancelled() || bytes_read_ >= msi_bounds::bytes_read) return msi_metadata_limit_error(*limit_hit_);
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), msi_bounds::bytes_read - bytes_read_));
  auto got = file_->read(buffer.first(n));
  if (!got) return tl::make_unexpected(got.error().message);
  bytes_read_ += *got;
  return *got;
}

Result<void> BoundedMsiReader::rewind() {
  auto moved = seek(0, SeekOrigin::Begin);
  if (!moved) return tl::make_unexpected(moved.error());
  return {};
}

Result<void> open_msi_compound_file(MsiByteSource& source) {
  auto file = ORVANE_TRY(CompoundFile::open(source));
  std::size_t visits = 0;
  const auto count_entry = [&](const CfbEntry& e) -> Result<void> {
    if (++visits > msi_bounds::directory_entries) return msi_metadata_malformed();
    if (e.kind == CfbEntryKind::Stream && e.name.size() > 2 && e.name.starts_with(kTableStreamPrefix) &&
        e.size > msi_bounds::table_stream) {
      return msi_metadata_malformed();
    }
    return {};
  };
  ORVANE_TRY_VOID(file.walk(count_entry));
  const auto pool_entry = ORVANE_TRY(file.find(ORVANE_TRY(encode_msi_stream_name("_StringPool"))));
  const auto data_entry = ORVANE_TRY(file.find(ORVANE_TRY(encode_msi_stream_name("_StringData"))));
  // Sizes are tested before the pool is read into memory; of the string data only the size is
  // used.
  if (pool_entry.size > msi_bounds::string_pool || data_entry.size > msi_bounds::string_data) {
    return msi_metadata_malformed();
  }
  const auto pool = ORVANE_TRY(file.read_stream(pool_entry));
  ORVANE_TRY_VOID(check_string_pool(pool, data_entry.size));
  // The top bit of the pool header selects 3-byte string references instead of 2-byte ones, which
  // changes the row sizes. _Columns is capped at 4096 * 8 = 32768 bytes for width 2 and 4096 * 10
  // = 40960 for width 3.
  const std::uint64_t width = (pool[3] & 0x80) ? 3 : 2;
  const std::pair<std::string_view, std::uint64_t> system_tables[] = {
      {"_Tables", msi_bounds::tables_stream(width)},
      {"_Columns", msi_bounds::columns_stream(width)},
      {"_Validation", msi_bounds::validation_stream(width)},
  };
  for (const auto& [name, cap] : system_tables) {
    auto entry = file.find(ORVANE_TRY(encode_msi_stream_name(name)));
    if (entry && entry->size > cap) return msi_metadata_malformed();
  }
  const auto summary_entry = ORVANE_TRY(file.find(kSummaryInformationName));
  if (summary_entry.size > msi_bounds::summary_stream) return msi_metadata_malformed();
  const auto summary = ORVANE_TRY(file.read_stream(summary_entry));
  ORVANE_TRY_VOID(check_summary_information(summary));
  return {};
}

Result<MsiMetadata> read_msi_metadata(const platform::FileHandle& file, const CancelCheck& cancel) {
  auto info = file.info();
  if (!info) return tl::make_unexpected(info.error().message);
  if (info->size == 0 || info->size > msi_bounds::file_length || (cancel && cancel())) return msi_metadata_malformed();
  if (auto moved = file.seek(0, platform::SeekFrom::Begin); !moved) return tl::make_unexpected(moved.error().message);
  auto limit_hit = std::make_shared<bool>(false);
  BoundedMsiReader source(file, cancel, info->size, limit_hit);
  auto result = read_package(source, cancel);
  // The flag outranks the result, since code in between may drop a limit error:
  // open_msi_compound_file, for one, takes a failed lookup of a system table as absence.
  if (*limit_hit) return msi_metadata_malformed();
  return result;
}

}  // namespace orvane::msi
