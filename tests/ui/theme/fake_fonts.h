/*
 * Turns descriptions of faces into the bytes of a font file, in memory. face_tables() makes the
 * tables of one FakeFace, and font_file() lays out the headers and directories first, then appends
 * the table data and fills in its offsets. Numbers are stored big-endian through put16 and put32.
 * Checksums stay zero and there are no outlines, so the result suits code that reads names and
 * metrics, not code that draws.
 */
#pragma once
// Builds small font files (single faces and collections) with just the tables the font
// search reads: head, hhea, OS/2 and name.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvane::ui::theme::testing {

// The defaults make the three sets of metrics tell apart: at 1000 units per em, hhea gives ascent
// 0.8 and height 1.0, typographic 0.88 and 1.0, win 1.0 and 1.3. Descents are negative in the
// first two and positive in the win set.
struct FakeFace {
  std::vector<std::pair<std::uint16_t, std::string>> names;  // (name id, ASCII text)
  std::uint16_t units_per_em = 1000;
  std::int16_t hhea_ascent = 800, hhea_descent = -200, hhea_gap = 0;
  bool use_typo_metrics = false;
  std::int16_t typo_ascent = 880, typo_descent = -120, typo_gap = 0;
  std::uint16_t win_ascent = 1000, win_descent = 300;
  bool with_os2 = true;
};

inline FakeFace named(std::string family, std::string subfamily) {
  FakeFace f;
  f.names = {{1, std::move(family)}, {2, std::move(subfamily)}};
  return f;
}

// Writes in place, high byte first; the buffer must already reach `at + 1`.
inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v >> 16));
  put16(b, at + 2, static_cast<std::uint16_t>(v));
}

// The map sorts by tag in byte order, OS/2, head, hhea, name, which is the ascending order a
// font's table directory needs.
inline std::map<std::string, std::vector<std::uint8_t>> face_tables(const FakeFace& f) {
  std::map<std::string, std::vector<std::uint8_t>> t;
  std::vector<std::uint8_t> head(54, 0);
  put16(head, 18, f.units_per_em);
  t["head"] = head;
  std::vector<std::uint8_t> hhea(36, 0);
  // The cast keeps the two's complement bits: -200 is stored as 0xFF38.
  put16(hhea, 4, static_cast<std::uint16_t>(f.hhea_ascent));
  put16(hhea, 6, static_cast<std::uint16_t>(f.hhea_descent));
  put16(hhea, 8, static_cast<std::uint16_t>(f.hhea_gap));
  t["hhea"] = hhea;
  if (f.with_os2) {
    std::vector<std::uint8_t> os2(78, 0);
    // Bit 7 of the selection flags tells readers to prefer the typographic metrics.
    put16(os2, 62, f.use_typo_metrics ? 0x80 : 0);
    put16(os2, 68, static_cast<std::uint16_t>(f.typo_ascent));
    put16(os2, 70, static_cast<std::uint16_t>(f.typo_descent));
    put16(os2, 72, static_cast<std::uint16_t>(f.typo_gap));
    put16(os2, 74, f.win_ascent);
    put16(os2, 76, f.win_descent);
    t["OS/2"] = os2;
  }
  // Names on the Windows platform, UTF-16BE.
  std::vector<std::uint8_t> strings;
  std::vector<std::uint8_t> name(6 + 12 * f.names.size(), 0);
  put16(name, 2, static_cast<std::uint16_t>(f.names.size()));
  // The strings start right after the records, so this must be taken before they are appended:
  // with two names it is 6 + 24 = 30.
  put16(name, 4, static_cast<std::uint16_t>(name.size()));
  for (std::size_t i = 0; i < f.names.size(); ++i) {
    const auto& [id, text] = f.names[i];
    const std::size_t rec = 6 + 12 * i;
    put16(name, rec, 3);
    put16(name, rec + 2, 1);
    put16(name, rec + 4, 0x409);
    put16(name, rec + 6, id);
    put16(name, rec + 8, static_cast<std::uint16_t>(text.size() * 2));
    // Counted from the start of the strings, and read before this text is added. After "Yu
    // Gothic", 9 characters in 18 bytes, the next name starts at 18.
    put16(name, rec + 10, static_cast<std::uint16_t>(strings.size()));
    for (char c : text) strings.push_back(0), strings.push_back(static_cast<std::uint8_t>(c));
  }
  name.insert(name.end(), strings.begin(), strings.end());
  t["name"] = name;
  return t;
}

// A collection ("ttcf") when `collection`, else the single face.
inline std::vector<std::uint8_t> font_file(const std::vector<FakeFace>& faces, bool collection = true) {
  std::vector<std::map<std::string, std::vector<std::uint8_t>>> all;
  for (const auto& f : faces) all.push_back(face_tables(f));
  // Places the directories before any data is written. A collection of one face with four tables
  // has a 16-byte header and a 76-byte directory, so its data starts at 92.
  std::size_t pos = collection ? 12 + 4 * faces.size() : 0;
  std::vector<std::size_t> dirs;
  for (const auto& t : all) {
    dirs.push_back(pos);
    pos += 12 + 16 * t.size();
  }
  std::vector<std::uint8_t> out(pos, 0);
  if (collection) {
    out[0] = 't', out[1] = 't', out[2] = 'c', out[3] = 'f';
    put32(out, 4, 0x00010000);
    put32(out, 8, static_cast<std::uint32_t>(faces.size()));
    for (std::size_t i = 0; i < faces.size(); ++i) put32(out, 12 + 4 * i, static_cast<std::uint32_t>(dirs[i]));
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::size_t d = dirs[i];
    put32(out, d, 0x00010000);
    put16(out, d + 4, static_cast<std::uint16_t>(all[i].size()));
    std::size_t k = 0;
    for (const auto& [tag, data] : all[i]) {
      const std::size_t rec = d + 12 + 16 * k++;
      for (int c = 0; c < 4; ++c) out[rec + c] = static_cast<std::uint8_t>(tag[c]);
      // The offset counts from the start of the file, also inside a collection, and must be read
      // before the data is appended. The length leaves out the padding: 78 for OS/2, which takes
      // up 80 bytes.
      put32(out, rec + 8, static_cast<std::uint32_t>(out.size()));
      put32(out, rec + 12, static_cast<std::uint32_t>(data.size()));
      out.insert(out.end(), data.begin(), data.end());
      while (out.size() % 4) out.push_back(0);
    }
  }
  return out;
}

}  // namespace orvane::ui::theme::testing
