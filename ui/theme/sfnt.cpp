/*
 * Reads TrueType and OpenType data in place, without copying the file. open picks a face and
 * checks its whole table directory once; table relies on that check to walk the records, and names
 * decodes strings from the table it finds. A face holds only a view, so the file's bytes must
 * outlive it and the spans that table returns.
 */
#include "ui/theme/sfnt.h"

namespace orvane::ui::theme {
namespace {

std::optional<std::uint32_t> u32(std::span<const std::uint8_t> d, std::size_t at) {
  // Compares what is left rather than adding to `at`, so a huge offset can't wrap round. With 10
  // bytes, offset 6 reads and 7 fails.
  if (at > d.size() || d.size() - at < 4) return std::nullopt;
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}
std::optional<std::uint16_t> u16(std::span<const std::uint8_t> d, std::size_t at) {
  if (at > d.size() || d.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}

// Writes one code point as one to four bytes; U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::optional<SfntFace> SfntFace::open(std::span<const std::uint8_t> file, int index) {
  if (index < 0) return std::nullopt;
  auto tag = u32(file, 0);
  if (!tag) return std::nullopt;
  std::size_t directory = 0;
  if (*tag == 0x74746366) {  // "ttcf"
    auto count = u32(file, 8);
    if (!count || static_cast<std::uint32_t>(index) >= *count) return std::nullopt;
    // A collection has a 12-byte header and then one 4-byte offset per face, so face 2 has its
    // offset at byte 20. The offset counts from the start of the file.
    auto offset = u32(file, 12 + 4 * static_cast<std::size_t>(index));
    if (!offset) return std::nullopt;
    directory = *offset;
    tag = u32(file, directory);
    if (!tag) return std::nullopt;
  } else if (index != 0) {
    return std::nullopt;
  }
  if (*tag != 0x00010000 && *tag != 0x4F54544F && *tag != 0x74727565) return std::nullopt;  // 1.0, "OTTO", "true"
  auto tables = u16(file, directory + 4);
  // The directory is a 12-byte header and 16 bytes per table: 10 tables need 172 bytes. Checking
  // it all here lets table() read each tag without a check.
  if (!tables || directory + 12 + std::size_t{*tables} * 16 > file.size()) return std::nullopt;
  SfntFace face;
  face.file_ = file;
  face.directory_ = directory;
  face.tables_ = *tables;
  return face;
}

std::optional<std::span<const std::uint8_t>> SfntFace::table(std::string_view tag) const {
  if (tag.size() != 4) return std::nullopt;
  for (std::size_t i = 0; i < tables_; ++i) {
    const std::size_t rec = directory_ + 12 + i * 16;
    if (std::string_view(reinterpret_cast<const char*>(file_.data() + rec), 4) != tag) continue;
    auto offset = u32(file_, rec + 8), length = u32(file_, rec + 12);
    // Table offsets count from the start of the file, even inside a collection. The first record
    // with the tag decides: if its range doesn't fit, the table counts as absent.
    if (!offset || !length || *offset > file_.size() || file_.size() - *offset < *length) return std::nullopt;
    return file_.subspan(*offset, *length);
  }
  return std::nullopt;
}

std::vector<std::string> SfntFace::names(std::uint16_t name_id) const {
  std::vector<std::string> out;
  auto t = table("name");
  if (!t) return out;
  auto count = u16(*t, 2), storage = u16(*t, 4);
  if (!count || !storage) return out;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t rec = 6 + i * 12;
    auto platform = u16(*t, rec), id = u16(*t, rec + 6), length = u16(*t, rec + 8), offset = u16(*t, rec + 10);
    // A record cut off by the table's end means the later ones are cut off too, so the loop stops;
    // a bad string range below skips just that record.
    if (!platform || !id || !length || !offset) break;
    if (*id != name_id) continue;
    const std::size_t start = std::size_t{*storage} + *offset;
    if (start > t->size() || t->size() - start < *length) continue;
    const auto bytes = t->subspan(start, *length);
    std::string text;
    if (*platform == 0 || *platform == 3) {  // UTF-16BE
      // An odd last byte is ignored.
      for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        char32_t c = static_cast<char32_t>((bytes[k] << 8) | bytes[k + 1]);
        if (c >= 0xD800 && c < 0xDC00 && k + 3 < bytes.size()) {
          const char32_t lo = static_cast<char32_t>((bytes[k + 2] << 8) | bytes[k + 3]);
          // Joins a surrogate pair and steps over its second half: D842 DFB7 becomes U+20BB7.
          if (lo >= 0xDC00 && lo < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00), k += 2;
        }
        append_utf8(text, c);
      }
    } else {  // Macintosh and others: single bytes
      for (auto b : bytes) append_utf8(text, b);
    }
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace orvane::ui::theme
