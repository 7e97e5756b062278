/*
 * Turns a compound file into a catalog of installer tables whose columns can be queried by name.
 * Opening goes from the class id to the summary template, the string pool and then the table and
 * column catalogs, because the catalogs name things by string id and need the pool to resolve
 * them. A query takes widths and offsets from that cached catalog, reads the table's stream and
 * resolves text cells through the same pool. Malformed data ends the call with an error at the
 * first problem found, so a caller gets no partial catalog and no partial rows.
 */
#include "native/msi/msi_database.h"

#include <algorithm>

#include "native/core/utf8.h"
#include "native/msi/msi_stream_name.h"

namespace orvane::msi {

namespace {

constexpr std::uint32_t kTemplateProperty = 7;
constexpr std::uint32_t kCodepageProperty = 1;
constexpr std::uint32_t kTypeI2 = 2;
constexpr std::uint32_t kTypeText = 30;
constexpr std::uint32_t kUtf8Codepage = 65001;

// Puts the lowest byte first: bytes 34 12 with width 2 give 0x1234. Nothing here checks bounds, so
// the caller must know that `at + width` lies inside `b`, and `width` must not exceed 4.
std::uint32_t le(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// A checked little-endian word of the property set: none past the end.
std::optional<std::uint32_t> word(std::span<const std::uint8_t> b, std::uint64_t at) {
  // Subtracting after the first test, rather than adding 4 to `at`, keeps an offset near the
  // 64-bit limit from wrapping round and passing.
  if (at > b.size() || b.size() - at < 4) return std::nullopt;
  return le(b, static_cast<std::size_t>(at), 4);
}

std::string decode(std::string_view bytes, bool utf8) { return utf8 ? std::string(bytes) : windows1252_to_utf8(bytes); }

struct Template {
  std::optional<std::string> text;
};

// The template (property 7) of the summary information's first section, when it is a text.
Result<Template> read_template(std::span<const std::uint8_t> s) {
  const std::string malformed = "The summary information is malformed.";
  // A property set stream starts with a 28-byte header and a 16-byte format id, so the first
  // section's offset sits at byte 44.
  auto section = word(s, 44);
  if (!section) return fail(malformed);
  auto count = word(s, std::uint64_t{*section} + 4);
  if (!count) return fail(malformed);
  std::optional<std::uint64_t> template_at;
  std::uint32_t codepage = 0;
  // The count comes from the file and may be huge; the loop still ends, because `word` yields
  // nothing past the last byte and that is reported as malformed.
  for (std::uint64_t i = 0; i < *count; ++i) {
    // A section holds its size, its property count and then 8-byte pairs of id and offset. The
    // pair for i = 2 is therefore at section + 24 and section + 28. Each offset counts from the
    // start of the section, not of the stream.
    auto id = word(s, std::uint64_t{*section} + 8 + 8 * i);
    auto offset = word(s, std::uint64_t{*section} + 12 + 8 * i);
    if (!id || !offset) return fail(malformed);
    const std::uint64_t at = std::uint64_t{*section} + *offset;
    auto type = word(s, at);
    if (!type) return fail(malformed);
    if (*id == kCodepageProperty && *type == kTypeI2) {
      auto v = word(s, at + 4);
      // The code page is a signed 16-bit value in the file, so 65001 looks negative there. Keeping
      // the low 16 bits as unsigned gives 0xFDE9, which compares equal to 65001.
      if (v) codepage = *v & 0xFFFF;
    }
    if (*id == kTemplateProperty) {
      if (*type != kTypeText) return Template{};
      // Only the position is kept for now: the code page property may come later in the list, and
      // the text can't be decoded before it is known.
      template_at = at;
    }
  }
  if (!template_at) return Template{};
  auto length = word(s, *template_at + 4);
  // The length word was read successfully, so `*template_at + 8` is within the data and the
  // subtraction can't wrap below zero.
  if (!length || s.size() - (*template_at + 8) < *length) return fail(malformed);
  std::string_view text(reinterpret_cast<const char*>(s.data() + *template_at + 8), *length);
  // The stored length may count a terminating NUL, so the text is cut there first and then at the
  // first semicolon: "x64;1033" becomes "x64". A text without either mark is kept whole.
  text = text.substr(0, text.find('\0'));
  text = text.substr(0, text.find(';'));
  return Template{decode(text, codepage == kUtf8Codepage)};
}

}  // namespace

// Converts byte by byte and can't fail. Byte 0x41 is copied, 0x80 becomes U+20AC through the
// table, 0x81 becomes U+FFFD, and 0xE9 becomes U+00E9 because from 0xA0 upwards the byte equals
// the code point. The reserved size is only a lower bound, since non-ASCII characters take two or
// three bytes.
std::string windows1252_to_utf8(std::string_view bytes) {
  // 0x80..0x9F differ from Latin-1; 0 marks the five unassigned bytes (kept as U+FFFD).
  static constexpr char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else if (b < 0xA0) {
      append_utf8(out, high[b - 0x80] ? high[b - 0x80] : 0xFFFD);
    } else {
      append_utf8(out, b);
    }
  }
  return out;
}

// The class id decides how far to read. Patches and transforms return before any table is loaded,
// so `has_table` is false for every name and `query` fails on them.
Result<MsiDatabase> MsiDatabase::open(MsiByteSource& source) {
  auto file = CompoundFile::open(source);
  if (!file) return tl::make_unexpected(file.error());
  MsiDatabase db(std::move(*file));
  const auto& clsid = db.file_.root().clsid;
  if (clsid == kClsidPatch) {
    db.kind_ = MsiPackageKind::Patch;
    return db;
  }
  if (clsid == kClsidTransform) {
    db.kind_ = MsiPackageKind::Transform;
    return db;
  }
  if (clsid != kClsidInstallerDatabase) return fail("The package is not a Windows Installer database.");

  // A package without summary information still opens and just has no architecture, but a summary
  // that is present and malformed fails the whole open.
  if (auto summary_entry = db.file_.find(kSummaryInformationName)) {
    auto summary = db.file_.read_stream(*summary_entry);
    if (!summary) return tl::make_unexpected(summary.error());
    auto t = read_template(*summary);
    if (!t) return tl::make_unexpected(t.error());
    db.architecture_ = t->text;
  }

  // Table names are not stored as plain stream names, so each lookup has to go through the encoder
  // first.
  auto entry_of = [&](std::string_view table) -> Result<CfbEntry> {
    auto name = encode_msi_stream_name(table);
    if (!name) return tl::make_unexpected(name.error());
    return db.file_.find(*name);
  };
  auto pool_entry = entry_of("_StringPool");
  if (!pool_entry) return tl::make_unexpected(pool_entry.error());
  auto data_entry = entry_of("_StringData");
  if (!data_entry) return tl::make_unexpected(data_entry.error());
  auto pool = db.file_.read_stream(*pool_entry);
  if (!pool) return tl::make_unexpected(pool.error());
  auto data = db.file_.read_stream(*data_entry);
  if (!data) return tl::make_unexpected(data.error());
  db.string_data_ = std::move(*data);

  const std::string bad_pool = "The string pool is malformed.";
  if (pool->size() < 4) return fail(bad_pool);
  // The top bit of the header says whether string references take three bytes or two, and the
  // other bits are the code page. A header of 0x8000FDE9 means 3-byte references and UTF-8 text.
  // Each later offset into a catalog or table depends on this width.
  const std::uint32_t header = le(*pool, 0, 4);
  db.reference_width_ = (header & 0x80000000u) ? 3 : 2;
  db.utf8_pool_ = (header & 0x7FFFFFFFu) == kUtf8Codepage;
  // The pool stores lengths only; the strings lie end to end in the data stream, so each offset is
  // the sum of the lengths before it.
  std::uint64_t offset = 0;
  for (std::size_t at = 4; at < pool->size();) {
    if (pool->size() - at < 4) return fail(bad_pool);
    std::uint32_t length = le(*pool, at, 2);
    const std::uint32_t refs = le(*pool, at + 2, 2);
    std::size_t taken = 4;
    // A 16-bit length can't describe a long string. Zero length with a nonzero reference count
    // marks that case, and the next four bytes hold the real length: 00 00 01 00 followed by 00 00
    // 01 00 is a string of 65536 bytes. Zero length with zero references is an empty slot.
    if (length == 0 && refs != 0) {
      if (pool->size() - at < 8) return fail(bad_pool);
      length = le(*pool, at + 4, 4);
      taken = 8;
    }
    // Each earlier length passed this same test, so `offset` can't exceed the data size and the
    // subtraction can't wrap.
    if (length > db.string_data_.size() - offset) return fail(bad_pool);
    // Empty slots are added too. Ids are positions in this list, so skipping one would shift each
    // string after it.
    db.strings_.emplace_back(offset, length);
    offset += length;
    at += taken;
  }
  // `decode` copies UTF-8 strings without looking at them, so they are checked once here and later
  // lookups can rely on valid text. Other code pages need no check, because their conversion
  // accepts any byte.
  if (db.utf8_pool_) {
    for (const auto& [at, length] : db.strings_) {
      std::string_view text(reinterpret_cast<const char*>(db.string_data_.data() + at), length);
      if (!is_valid_utf8(text)) return fail(bad_pool);
    }
  }

  const std::size_t w = db.reference_width_;
  // The table catalog is a single column of string references. If its stream can't be found the
  // open still succeeds, with no tables known.
  if (auto tables_entry = entry_of("_Tables")) {
    auto tables = db.file_.read_stream(*tables_entry);
    if (!tables) return tl::make_unexpected(tables.error());
    if (tables->size() % w != 0) return fail("The table catalog is malformed.");
    for (std::size_t at = 0; at < tables->size(); at += w) {
      auto name = db.pool_string(le(*tables, at, w));
      if (!name) return tl::make_unexpected(name.error());
      db.tables_.insert(*name);
    }
  }
  if (auto columns_entry = entry_of("_Columns")) {
    auto columns = db.file_.read_stream(*columns_entry);
    if (!columns) return tl::make_unexpected(columns.error());
    // One row is two string references (table and column name) and two 16-bit numbers (position
    // and type).
    const std::size_t row = 2 * w + 4;
    if (columns->size() % row != 0) return fail("The column catalog is malformed.");
    const std::size_t n = columns->size() / row;
    std::map<std::string, std::vector<std::pair<std::uint32_t, Column>>> numbered;
    // Values are stored column by column, not row by row: all table references, then all numbers,
    // all names and all types. With w = 2 and n = 10 these blocks start at bytes 0, 20, 40 and 60
    // of an 80-byte stream.
    for (std::size_t r = 0; r < n; ++r) {
      auto table = db.pool_string(le(*columns, r * w, w));
      // Stored 16-bit integers have their top bit flipped, so column 1 appears as 0x8001 and the
      // XOR restores it. The type below is stored the same way.
      const std::uint32_t number = le(*columns, n * w + 2 * r, 2) ^ 0x8000u;
      auto name = db.pool_string(le(*columns, n * (w + 2) + r * w, w));
      const std::uint16_t type = static_cast<std::uint16_t>(le(*columns, n * (2 * w + 2) + 2 * r, 2) ^ 0x8000u);
      if (!table) return tl::make_unexpected(table.error());
      if (!name) return tl::make_unexpected(name.error());
      // Only integers are limited to sizes 1, 2 and 4. For strings and binaries the size byte
      // plays no part in the stored width, so it is left unchecked.
      const auto category = type & column_type::category_mask;
      const auto size = type & column_type::size_mask;
      if ((category == column_type::long_integer || category == column_type::short_integer) && size != 1 &&
          size != 2 && size != 4) {
        return fail("The column catalog names an unknown column type.");
      }
      numbered[*table].push_back({number, Column{*name, type}});
    }
    for (auto& [table, list] : numbered) {
      // Catalog rows may come in any order, so they are sorted by column number. The numbers must
      // then run 1, 2, 3 without a gap or repeat: 1, 2, 2 fails at the third. A wrong order would
      // shift the offsets that `query` adds up from the preceding columns.
      std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      auto& out = db.columns_[table];
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].first != i + 1) return fail("The column catalog numbers the columns of " + table + " out of order.");
        out.push_back(std::move(list[i].second));
      }
    }
  }
  return db;
}

// Ids start at 1, so id 1 is the first entry of `strings_`. Id 0 means null in table data and is
// an error here; `query` handles null cells before it calls this.
Result<std::string> MsiDatabase::pool_string(std::uint32_t id) const {
  if (id == 0 || id > strings_.size()) return fail("A table refers to a string that the string pool lacks.");
  const auto& [at, length] = strings_[id - 1];
  return decode(std::string_view(reinterpret_cast<const char*>(string_data_.data() + at), length), utf8_pool_);
}

// Table and column names match exactly, including case. Naming a column twice returns its value
// twice, and an empty column list gives one empty vector per stored row.
Result<std::vector<std::vector<MsiValue>>> MsiDatabase::query(std::string_view table,
                                                                  std::span<const std::string_view> columns) {
  if (!has_table(table)) return fail("The package has no table " + std::string(table) + ".");
  const auto found = columns_.find(std::string(table));
  if (found == columns_.end()) return fail("The table " + std::string(table) + " has no columns.");
  const auto& stored = found->second;
  // Bytes that one cell takes: a string has the pool's reference width, a long integer of size 4
  // has four, and the rest, binaries included, have two. This must agree with the stored layout,
  // or each later column is read from the wrong place.
  auto width_of = [&](std::uint16_t type) -> std::size_t {
    const auto category = type & column_type::category_mask;
    if (category == column_type::string) return reference_width_;
    if (category == column_type::long_integer && (type & column_type::size_mask) == 4) return 4;
    return 2;
  };
  // Column names are resolved before the stream is looked up, so an unknown column is an error
  // even for an empty table.
  std::vector<std::size_t> index;
  for (std::string_view c : columns) {
    auto it = std::find_if(stored.begin(), stored.end(), [&](const Column& s) { return s.name == c; });
    if (it == stored.end()) {
      return fail("The table " + std::string(table) + " has no column " + std::string(c) + ".");
    }
    index.push_back(static_cast<std::size_t>(it - stored.begin()));
  }
  std::size_t row_size = 0;
  std::vector<std::size_t> before;  // bytes per row of the columns before each one
  for (const auto& c : stored) {
    before.push_back(row_size);
    row_size += width_of(c.type);
  }
  std::vector<std::vector<MsiValue>> rows;
  auto name = encode_msi_stream_name(table);
  if (!name) return tl::make_unexpected(name.error());
  auto entry = file_.find(*name);
  if (!entry) return rows;  // an empty table has no stream
  auto data = file_.read_stream(*entry);
  if (!data) return tl::make_unexpected(data.error());
  // The divisor can't be zero: a table gets into `columns_` only with at least one column, and
  // each column is at least two bytes wide.
  if (data->size() % row_size != 0) return fail("The stream of table " + std::string(table) + " is not a whole number of rows.");
  const std::size_t n = data->size() / row_size;
  rows.reserve(n);
  for (std::size_t r = 0; r < n; ++r) {
    std::vector<MsiValue> values;
    for (std::size_t i : index) {
      const std::uint16_t type = stored[i].type;
      const std::size_t width = width_of(type);
      // Each column's cells lie together, so a cell is found by skipping the whole blocks of the
      // earlier columns and then `r` cells of its own. With widths 2 and 4 and three rows, the
      // second column of row 1 is at 3 * 2 + 1 * 4 = 10.
      const std::uint32_t raw = le(*data, n * before[i] + r * width, width);
      MsiValue v;
      const auto category = type & column_type::category_mask;
      // Tested before null, so a binary cell reports Binary even when its raw value is 0. Its
      // content is not loaded.
      if (category == column_type::binary) {
        v.kind = MsiValue::Kind::Binary;
      } else if (raw == 0) {
        // Zero can mean null for integers too, because a real 0 is stored with its top bit set, as
        // 0x8000 or 0x80000000.
        v.kind = MsiValue::Kind::Null;
      } else if (category == column_type::string) {
        auto text = pool_string(raw);
        if (!text) return tl::make_unexpected(text.error());
        v.kind = MsiValue::Kind::Text;
        v.text = std::move(*text);
      } else {
        v.kind = MsiValue::Kind::Integer;
        // Flipping the top bit back restores the sign: 0x8005 becomes 5 and 0x7FFF becomes 0xFFFF,
        // which is -1 as a 16-bit value.
        v.integer = width == 4 ? static_cast<std::int32_t>(raw ^ 0x80000000u)
                               : static_cast<std::int16_t>(static_cast<std::uint16_t>(raw ^ 0x8000u));
      }
      values.push_back(std::move(v));
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

}  // namespace orvane::msi
