/*
 * Turns a PackageSpec into the streams of an MSI database and wraps them in a compound file.
 * msi_streams walks the tables twice, first for the catalog and then for the rows, and interns
 * names and cell texts in one shared Pool whose ids stand in for the text. The pool is serialised
 * after the last id has been handed out, since a later one would be missing from it. The summary
 * stream holds its texts itself and does not use the pool. The options let a test leave out,
 * replace or add streams.
 */
#include "tests/support/msi/msi_writer.h"

#include <algorithm>
#include <map>

#include "native/msi/msi_database.h"
#include "native/msi/msi_stream_name.h"

namespace orvane::test::msi {

namespace {

// Little-endian, keeping the low `width` bytes and dropping the rest: push(b, 0x8001, 2) appends
// 01 80.
void push(std::vector<std::uint8_t>& b, std::uint64_t v, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

class Pool {
 public:
  std::uint32_t id(const std::string& s) {
    // Ids start at 1 and follow the order of strings_, because a reader finds a string by its
    // position in the pool. Id 0 stays free for a null cell.
    auto [it, added] = ids_.emplace(s, static_cast<std::uint32_t>(strings_.size() + 1));
    if (added) strings_.push_back(s);
    return it->second;
  }
  std::vector<std::uint8_t> pool(std::uint32_t codepage, bool wide) const {
    std::vector<std::uint8_t> b;
    // The top bit of the code page word tells a reader that string references take three bytes, so
    // it must agree with the width msi_streams uses.
    push(b, codepage | (wide ? 0x80000000u : 0), 4);
    for (const auto& s : strings_) {
      if (s.size() > 0xFFFF) {
        // A length beyond 16 bits is written as 0 with reference count 1, then the real length in
        // four bytes: 70000 gives 00 00 01 00 70 11 01 00.
        push(b, 0, 2), push(b, 1, 2), push(b, s.size(), 4);
      } else {
        push(b, s.size(), 2), push(b, 1, 2);
      }
    }
    return b;
  }
  std::vector<std::uint8_t> data() const {
    std::vector<std::uint8_t> b;
    // No separators: a reader splits the text by the lengths in pool(), so both must walk strings_
    // in the same order.
    for (const auto& s : strings_) b.insert(b.end(), s.begin(), s.end());
    return b;
  }

 private:
  std::map<std::string, std::uint32_t> ids_;
  std::vector<std::string> strings_;
};

bool omitted(const MsiWriteOptions& o, const std::string& name) {
  return std::find(o.omit_streams.begin(), o.omit_streams.end(), name) != o.omit_streams.end();
}

}  // namespace

// The result is dereferenced unchecked, so the name must be one the encoder accepts.
std::string stream_name(const std::string& table) { return *orvane::msi::encode_msi_stream_name(table); }

SummaryProperty text_property(std::uint32_t id, const std::string& text) {
  // The length, the text, its NUL and padding to four bytes, in one sized buffer: g++ 12 at -O3
  // misreads growing pushes and inserts here as overflows.
  const std::size_t length = text.size() + 1;
  // "abc" has length 4 and takes 8 bytes; "abcd" has length 5 and takes 4 + 8 = 12.
  SummaryProperty p{id, 30, std::vector<std::uint8_t>(4 + (length + 3) / 4 * 4, 0)};
  for (std::size_t i = 0; i < 4; ++i) p.value[i] = static_cast<std::uint8_t>(length >> (8 * i));
  for (std::size_t i = 0; i < text.size(); ++i) p.value[4 + i] = static_cast<std::uint8_t>(text[i]);
  return p;
}

std::vector<SummaryProperty> usual_summary(const std::string& template_text) {
  std::vector<SummaryProperty> list;
  SummaryProperty codepage{1, 2, {}};
  // Type 2 is a 16-bit integer; writing four bytes supplies its padding as well.
  push(codepage.value, 1252, 4);
  list.push_back(codepage);
  list.push_back(text_property(7, template_text));
  list.push_back(text_property(9, "{7C5B2E1A-0D4F-4B3C-8A29-6E1F0D2C3B4A}"));
  SummaryProperty pages{14, 3, {}};
  push(pages.value, 200, 4);
  list.push_back(pages);
  SummaryProperty words{15, 3, {}};
  push(words.value, 2, 4);
  list.push_back(words);
  return list;
}

std::vector<std::uint8_t> summary_stream(const std::vector<SummaryProperty>& properties) {
  std::vector<std::uint8_t> b;
  push(b, 0xFFFE, 2), push(b, 0, 2), push(b, 0x00020006, 4);
  b.resize(b.size() + 16);  // class id
  push(b, 1, 4);
  const std::uint8_t fmtid[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                  0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
  b.insert(b.end(), fmtid, fmtid + 16);
  // The section starts at 48: 28 bytes of header, then 20 for the format id and this offset.
  push(b, 48, 4);
  std::vector<std::uint8_t> values;
  std::vector<std::uint32_t> offsets;
  // Offsets count from the section start, past its size, its count and 8 bytes per property; with
  // two properties the first value lies at 24.
  const std::size_t table = 8 + 8 * properties.size();
  for (const auto& p : properties) {
    offsets.push_back(static_cast<std::uint32_t>(table + values.size()));
    push(values, p.type, 4);
    values.insert(values.end(), p.value.begin(), p.value.end());
    while (values.size() % 4) values.push_back(0);
  }
  push(b, table + values.size(), 4);
  push(b, properties.size(), 4);
  for (std::size_t i = 0; i < properties.size(); ++i) push(b, properties[i].id, 4), push(b, offsets[i], 4);
  b.insert(b.end(), values.begin(), values.end());
  return b;
}

std::vector<CfbStream> msi_streams(const PackageSpec& spec, const MsiWriteOptions& options) {
  Pool pool;
  const std::size_t w = options.wide_references ? 3 : 2;
  std::vector<CfbStream> streams;
  std::vector<std::uint8_t> tables;
  std::vector<std::uint32_t> col_table, col_number, col_name, col_type;
  for (const auto& t : spec.tables) {
    push(tables, pool.id(t.name), w);
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      col_table.push_back(pool.id(t.name));
      // Integers are stored with the sign bit flipped so that 0 can mean null: column 1 becomes
      // 0x8001.
      col_number.push_back(static_cast<std::uint32_t>(i + 1) ^ 0x8000u);
      col_name.push_back(pool.id(t.columns[i].name));
      col_type.push_back(t.columns[i].type() ^ 0x8000u);
    }
  }
  for (const auto& name : options.extra_tables) push(tables, pool.id(name), w);
  for (const auto& t : spec.tables) {
    // A table without rows gets no stream, yet its name and columns stay in the catalog; the same
    // holds for an omitted one.
    if (t.rows.empty() || omitted(options, t.name)) continue;
    std::vector<std::uint8_t> data;
    // Cells are stored column by column, so a row's values are spread over the stream. Each row
    // needs at least as many cells as the table has columns.
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      const auto& col = t.columns[c];
      for (const auto& row : t.rows) {
        const auto& cell = row[c];
        if (col.kind == ColumnKind::String) {
          const auto* text = std::get_if<std::string>(&cell);
          // A cell holding no string is written as 0, while an empty string gets an id of its own.
          push(data, text ? pool.id(*text) : 0, w);
        } else if (col.kind == ColumnKind::Binary) {
          // The cell just marks that data is present; the bytes themselves have to come in through
          // extra_streams.
          push(data, std::holds_alternative<std::monostate>(cell) ? 0 : 1, 2);
        } else {
          const auto* n = std::get_if<std::int32_t>(&cell);
          const std::size_t width = col.kind == ColumnKind::Long ? 4 : 2;
          // The bias keeps 0 for null: in a two-byte column 5 becomes 0x8005 and -1 becomes
          // 0x7FFF. The lowest value, -32768, would also become 0 and read as null.
          const std::uint32_t bias = width == 4 ? 0x80000000u : 0x8000u;
          push(data, n ? (static_cast<std::uint32_t>(*n) + bias) & (width == 4 ? 0xFFFFFFFFu : 0xFFFFu) : 0, width);
        }
      }
    }
    streams.push_back({stream_name(t.name), std::move(data)});
  }
  std::vector<std::uint8_t> columns;
  for (auto* list : {&col_table, &col_number, &col_name, &col_type}) {
    // Table and column names are string references and follow the chosen width; numbers and types
    // stay at two bytes.
    const std::size_t width = (list == &col_table || list == &col_name) ? w : 2;
    for (auto v : *list) push(columns, v, width);
  }
  auto add = [&](const std::string& name, std::vector<std::uint8_t> bytes) {
    if (!omitted(options, name)) streams.push_back({stream_name(name), std::move(bytes)});
  };
  add("_Tables", tables);
  add("_Columns", columns);
  add("_StringPool", pool.pool(options.codepage, options.wide_references));
  add("_StringData", pool.data());
  if (!omitted(options, "SummaryInformation")) {
    auto props = usual_summary(spec.template_text);
    props.insert(props.end(), options.extra_summary.begin(), options.extra_summary.end());
    // The name goes in as it stands, without stream_name. A given summary replaces the whole
    // stream, so extra_summary then has no effect.
    streams.push_back({std::string(orvane::msi::kSummaryInformationName),
                       options.summary ? *options.summary : summary_stream(props)});
  }
  // Added as given: names are not encoded here, and omit_streams does not apply to them.
  streams.insert(streams.end(), options.extra_streams.begin(), options.extra_streams.end());
  return streams;
}

CfbImage write_msi_package(const PackageSpec& spec, const MsiWriteOptions& options, CfbOptions cfb) {
  if (cfb.root_clsid == std::array<std::uint8_t, 16>{}) cfb.root_clsid = orvane::msi::kClsidInstallerDatabase;
  return write_compound_file(msi_streams(spec, options), cfb);
}

}  // namespace orvane::test::msi
