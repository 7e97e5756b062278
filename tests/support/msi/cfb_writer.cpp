/*
 * Builds a compound file in memory from named streams. Streams of 4096 bytes or more get sectors
 * of their own and smaller ones share the mini stream; the mini allocation table, the directory,
 * the FAT and the DIFAT follow in that order, since each needs numbers or sizes settled before it.
 * The sector list and the FAT grow together, so entry n of one describes entry n of the other. The
 * returned image records where things landed, and its methods patch the finished bytes.
 */
#include "tests/support/msi/cfb_writer.h"

#include <cstdlib>

namespace orvane::test::msi {

namespace {

constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
// Same value as kFree, but used for a missing sibling or child in a directory entry, not for a
// free sector.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Low byte first. The buffer must already reach at + 1, because nothing here grows it.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Takes well-formed UTF-8 for granted: the lead byte alone decides how many bytes are read.
std::vector<char16_t> utf16(const std::string& s) {
  std::vector<char16_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    if (c < 0x80) {
      cp = c, i += 1;
    } else if (c < 0xE0) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F), i += 2;
    } else if (c < 0xF0) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), i += 3;
    } else {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F), i += 4;
    }
    // Above the 16-bit range a surrogate pair is needed: U+1F600 leaves 0xF600, which gives D83D
    // and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

struct Entry {
  std::string name;
  std::uint8_t type = 2;
  std::uint32_t start = kEnd;
  std::uint64_t size = 0;
  std::uint32_t right = kNone;
  std::uint32_t child = kNone;
  std::array<std::uint8_t, 16> clsid{};
};

}  // namespace

// With 512-byte sectors a FAT sector holds 128 entries, so sector 130 is entry 2 of the second FAT
// sector, 8 bytes in. A sector beyond the table throws from at().
void CfbImage::set_fat_entry(std::uint32_t sector, std::uint32_t value) {
  const std::uint32_t per = sector_size / 4;
  put_u32(sector_offset(fat_sectors.at(sector / per)) + 4 * (sector % per), value);
}

std::uint64_t CfbImage::entry_offset(std::uint32_t id) const {
  // The directory is written in consecutive sectors.
  return directory_offset + std::uint64_t{id} * 128;
}

void CfbImage::put_u32(std::uint64_t offset, std::uint32_t value) { put32(bytes, offset, value); }

CfbImage write_compound_file(const std::vector<CfbStream>& streams, const CfbOptions& options) {
  CfbImage image;
  image.sector_size = options.version == 4 ? 4096 : 512;
  const std::size_t ss = image.sector_size;
  std::vector<std::vector<std::uint8_t>> sectors;
  std::vector<std::uint32_t> fat;
  // Appends data as consecutive sectors, the last one padded with zeros, and returns the first
  // sector's number. Each FAT entry names the next sector: 1100 bytes starting at sector 0 of 512
  // bytes give 1, 2, kEnd. Empty data takes no sector and returns kEnd.
  auto chain = [&](const std::vector<std::uint8_t>& data) -> std::uint32_t {
    if (data.empty()) return kEnd;
    const auto first = static_cast<std::uint32_t>(sectors.size());
    for (std::size_t at = 0; at < data.size(); at += ss) {
      std::vector<std::uint8_t> s(ss);
      std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
                data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + ss)), s.begin());
      sectors.push_back(std::move(s));
      fat.push_back(static_cast<std::uint32_t>(sectors.size()));
    }
    fat.back() = kEnd;
    return first;
  };

  std::vector<Entry> entries(1);
  entries[0].name = "Root Entry";
  entries[0].type = 5;
  entries[0].clsid = options.root_clsid;
  std::vector<std::uint8_t> mini_stream;
  std::vector<std::uint32_t> mini_fat;
  for (const auto& s : streams) {
    Entry e;
    e.name = s.name;
    e.size = s.bytes.size();
    if (s.bytes.size() < 4096) {
      if (!s.bytes.empty()) {
        e.start = static_cast<std::uint32_t>(mini_stream.size() / 64);
        // One entry per 64-byte piece, numbered within the mini stream. A first stream of 100
        // bytes gives 1, kEnd and pads the mini stream to 128 bytes, so the next one starts at 2.
        // Without that padding the table and the stream would drift apart.
        for (std::size_t at = 0; at < s.bytes.size(); at += 64) mini_fat.push_back(static_cast<std::uint32_t>(mini_fat.size() + 1));
        mini_fat.back() = kEnd;
        mini_stream.insert(mini_stream.end(), s.bytes.begin(), s.bytes.end());
        mini_stream.resize((mini_stream.size() + 63) / 64 * 64);
      }
    } else {
      e.start = chain(s.bytes);
      image.start_sectors[s.name] = e.start;
    }
    image.entry_ids[s.name] = static_cast<std::uint32_t>(entries.size());
    entries.push_back(std::move(e));
  }
  for (std::size_t i = 0; i < options.extra_storages; ++i) {
    Entry e;
    e.name = "S" + std::to_string(i);
    e.type = 1;
    e.start = 0;
    entries.push_back(std::move(e));
  }
  // A right-leaning chain under the root: readers that walk the tree need no balance.
  if (entries.size() > 1) entries[0].child = 1;
  for (std::size_t i = 1; i + 1 < entries.size(); ++i) entries[i].right = static_cast<std::uint32_t>(i + 1);

  // The root entry carries the mini stream's size and start, so both must be set before the
  // directory is serialized.
  entries[0].size = mini_stream.size();
  entries[0].start = chain(mini_stream);
  std::vector<std::uint8_t> mini_fat_bytes(mini_fat.size() * 4);
  for (std::size_t i = 0; i < mini_fat.size(); ++i) put32(mini_fat_bytes, 4 * i, mini_fat[i]);
  // Filling with 0xFF turns the unused rest of the last sector into kFree entries.
  mini_fat_bytes.resize((mini_fat_bytes.size() + ss - 1) / ss * ss, 0xFF);
  const std::uint32_t mini_fat_start = chain(mini_fat_bytes);

  std::vector<std::uint8_t> dir(entries.size() * 128);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const std::size_t at = 128 * i;
    auto name = utf16(e.name);
    for (std::size_t k = 0; k < name.size() && k < 31; ++k) put16(dir, at + 2 * k, name[k]);
    // The length is in bytes and counts the terminating zero: "Root Entry" gives 22. Names stop at
    // 31 units to leave room for that zero.
    put16(dir, at + 64, static_cast<std::uint16_t>(2 * (std::min<std::size_t>(name.size(), 31) + 1)));
    dir[at + 66] = e.type;
    dir[at + 67] = 1;  // black
    put32(dir, at + 68, kNone);
    put32(dir, at + 72, e.right);
    put32(dir, at + 76, e.child);
    std::copy(e.clsid.begin(), e.clsid.end(), dir.begin() + static_cast<std::ptrdiff_t>(at + 80));
    put32(dir, at + 116, e.start);
    put32(dir, at + 120, static_cast<std::uint32_t>(e.size));
    put32(dir, at + 124, static_cast<std::uint32_t>(e.size >> 32));
  }
  dir.resize((dir.size() + ss - 1) / ss * ss);
  for (std::size_t at = entries.size() * 128; at < dir.size(); at += 128) {
    put32(dir, at + 68, kNone), put32(dir, at + 72, kNone), put32(dir, at + 76, kNone);
  }
  image.directory_start = chain(dir);
  image.directory_offset = image.sector_offset(image.directory_start);

  // Allocation sectors: enough FAT sectors for every sector including themselves and the DIFAT.
  const std::size_t per = ss / 4;
  std::size_t fat_count = 1, difat_count = 0;
  while (true) {
    // The header lists the first 109 FAT sectors; each DIFAT sector lists per - 1 more and keeps
    // its last slot for the link. With 512-byte sectors, 110 to 236 FAT sectors need one DIFAT
    // sector and 237 need two.
    difat_count = fat_count > 109 ? (fat_count - 109 + per - 2) / (per - 1) : 0;
    // The FAT must also cover its own sectors: 127 data sectors of 512 bytes fit one FAT sector,
    // 128 need two.
    if (fat_count * per >= sectors.size() + fat_count + difat_count) break;
    ++fat_count;
  }
  const auto data_sectors = static_cast<std::uint32_t>(sectors.size());
  for (std::size_t i = 0; i < fat_count; ++i) {
    image.fat_sectors.push_back(static_cast<std::uint32_t>(sectors.size()));
    sectors.emplace_back(ss);
    fat.push_back(kFatSect);
  }
  std::vector<std::uint32_t> difat_sectors;
  for (std::size_t i = 0; i < difat_count; ++i) {
    difat_sectors.push_back(static_cast<std::uint32_t>(sectors.size()));
    sectors.emplace_back(ss, 0xFF);
    fat.push_back(kDifSect);
  }
  (void)data_sectors;
  fat.resize(fat_count * per, kFree);
  // The FAT is written out only now, when the entries of the FAT and DIFAT sectors themselves are
  // in it.
  for (std::size_t i = 0; i < fat_count; ++i) {
    auto& s = sectors[image.fat_sectors[i]];
    for (std::size_t k = 0; k < per; ++k) put32(s, 4 * k, fat[i * per + k]);
  }
  for (std::size_t d = 0; d < difat_count; ++d) {
    auto& s = sectors[difat_sectors[d]];
    for (std::size_t k = 0; k + 1 < per; ++k) {
      const std::size_t fi = 109 + d * (per - 1) + k;
      put32(s, 4 * k, fi < fat_count ? image.fat_sectors[fi] : kFree);
    }
    put32(s, ss - 4, d + 1 < difat_count ? difat_sectors[d + 1] : kEnd);
  }

  // The header fills a whole sector, 4096 bytes in version 4 too, which is why sector_offset adds
  // one.
  std::vector<std::uint8_t> header(ss);
  const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(sig, sig + 8, header.begin());
  put16(header, 0x18, 0x3E);
  put16(header, 0x1A, static_cast<std::uint16_t>(options.version));
  put16(header, 0x1C, 0xFFFE);
  // Sector sizes are stored as powers of two: 9 for 512, 12 for 4096, and 6 below for the 64-byte
  // mini sectors.
  put16(header, 0x1E, options.version == 4 ? 12 : 9);
  put16(header, 0x20, 6);
  put32(header, 0x28, options.version == 4 ? static_cast<std::uint32_t>(dir.size() / ss) : 0);
  put32(header, 0x2C, static_cast<std::uint32_t>(fat_count));
  put32(header, 0x30, image.directory_start);
  // Must equal the limit that sends streams to the mini stream above, or readers would look in the
  // wrong table.
  put32(header, 0x38, 4096);
  put32(header, 0x3C, mini_fat_start);
  put32(header, 0x40, static_cast<std::uint32_t>(mini_fat_bytes.size() / ss));
  put32(header, 0x44, difat_count ? difat_sectors[0] : kEnd);
  put32(header, 0x48, static_cast<std::uint32_t>(difat_count));
  for (std::size_t i = 0; i < 109; ++i) put32(header, 0x4C + 4 * i, i < fat_count ? image.fat_sectors[i] : kFree);

  image.bytes = std::move(header);
  for (const auto& s : sectors) image.bytes.insert(image.bytes.end(), s.begin(), s.end());
  return image;
}

}  // namespace orvane::test::msi
