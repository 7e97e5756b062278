// The bounded PE version-resource reader (see version_resource.h). Pure: it reads only
// through the caller's ReadAt.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "native/core/ascii_case.h"
#include "platform/utf16le.h"
#include "platform/version_resource.h"

namespace orvane::platform {

namespace {

// Finds the version resource of a PE image and turns it into string tables and translation pairs.
// The walk runs from the DOS header over the COFF and optional headers to the section table, then
// down the resource directory by type, first name and first language to one data entry. That
// entry's bytes are read in one piece and parsed as a tree of nested nodes, each confined to its
// parent. Parsing stops at the first error and gives no partial result. Looking up a string
// afterwards works on the parsed tables alone.
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kVersionType = 16;  // RT_VERSION
constexpr std::uint32_t kMaxSections = 96;  // the loader's own limit
// Two 16-bit counts can add up to 131070 entries; the cap keeps one directory's read to 32 KiB.
constexpr std::uint32_t kMaxDirectoryEntries = 4'096;
// A node's length field has 16 bits, so a root node cannot span more than this.
constexpr std::size_t kMaxVersionBlock = 65'535;

tl::unexpected<Error> broken() { return fail(win32::bad_exe_format); }

// Little-endian, without a bounds check: the caller must already know that at + 1 lies inside the
// span.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Holds the caller's reader by reference, so it must not outlive that callable.
struct Image {
  const ReadAt& read_at;
  std::uint64_t size;

  Result<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length) const {
    // Compared by subtraction because offset + length could wrap. Testing the offset first keeps
    // size - offset from going below zero, and testing before the allocation keeps a wrong length
    // from asking for more memory than the file has bytes.
    if (offset > size || length > size - offset) return broken();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
    if (length > 0) {
      auto done = read_at(offset, out);
      if (!done) return tl::make_unexpected(done.error());
    }
    return out;
  }
};

struct Section {
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
};

// The file offset of `length` bytes at `rva`, all inside one section's raw data.
Result<std::uint64_t> file_offset(const std::vector<Section>& sections, std::uint32_t rva, std::uint64_t length) {
  for (const auto& s : sections) {
    // With virtual_address 0x1000, raw_size 0x200 and raw_offset 0x400, rva 0x1010 gives file
    // offset 0x410 and allows at most 0x1F0 bytes. Whether the file really reaches that far is
    // left to Image::read.
    if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size &&
        length <= s.raw_size - (rva - s.virtual_address)) {
      return static_cast<std::uint64_t>(s.raw_offset) + (rva - s.virtual_address);
    }
  }
  return broken();
}

// The resource directory, read a piece at a time (a section may hold megabytes of icons),
// addressed by offsets from its start as the directory's own offsets are.
struct Resources {
  const Image& image;
  std::uint64_t base = 0;  // file offset
  std::uint64_t size = 0;  // bytes of the section's raw data from the directory on

  Result<std::vector<std::uint8_t>> read(std::uint64_t at, std::uint64_t length) const {
    if (at > size || length > size - at) return broken();
    return image.read(base + at, length);
  }
};

// The entry of a directory at `at`: by id when `id` is given, else the first entry.
Result<std::uint32_t> directory_entry(const Resources& r, std::uint32_t at, std::optional<std::uint32_t> id,
                                      bool want_directory) {
  auto header = r.read(at, 16);
  if (!header) return tl::make_unexpected(header.error());
  // The header counts named and numbered entries separately; both kinds follow it in one array of
  // 8-byte entries.
  const std::uint32_t count = std::uint32_t{u16(*header, 12)} + u16(*header, 14);
  if (count > kMaxDirectoryEntries) return broken();
  auto entries = r.read(std::uint64_t{at} + 16, std::uint64_t{count} * 8);
  if (!entries) return tl::make_unexpected(entries.error());
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t name = u32(*entries, i * 8);
    const std::uint32_t target = u32(*entries, i * 8 + 4);
    // The high bit marks an entry named by a string, which can never match a numeric id. Without
    // an id nothing is skipped, so the first entry decides.
    if (id && ((name & 0x80000000u) != 0 || name != *id)) continue;
    const bool is_directory = (target & 0x80000000u) != 0;
    // The target's high bit tells a subdirectory from a data entry. The caller states which one
    // its level needs, so the descent has a fixed depth and a directory pointing back at itself
    // cannot loop.
    if (is_directory != want_directory) return broken();
    return target & 0x7FFFFFFFu;
  }
  return fail(win32::resource_type_not_found);
}

// One node of the version block: wLength, wValueLength, wType, key, value, children.
struct Node {
  std::string key;
  // A view into the block, valid only as long as the block's bytes are.
  std::span<const std::uint8_t> value;
  std::size_t children = 0;  // offset in the block
  // Just past the node's stated length, without the padding before its next sibling.
  std::size_t end = 0;
};

// Rounds up to a multiple of 4, counted from the start of the block: 5 gives 8, and 8 stays 8.
std::size_t align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// The limit is the parent's end, or the block's size for the root, so a child cannot claim bytes
// beyond its parent.
Result<Node> read_node(std::span<const std::uint8_t> block, std::size_t at, std::size_t limit) {
  if (limit > block.size() || at > limit || limit - at < 6) return broken();
  const std::size_t length = u16(block, at);
  const std::size_t value_length = u16(block, at + 2);
  const bool text = u16(block, at + 4) == 1;
  if (length < 6 || length > limit - at) return broken();
  Node node;
  node.end = at + length;
  std::size_t pos = at + 6;
  std::vector<std::uint8_t> key;
  while (true) {
    // The key's terminator must lie inside the node; this test comes before the two bytes are
    // read.
    if (pos + 2 > node.end) return broken();
    if (block[pos] == 0 && block[pos + 1] == 0) break;
    key.push_back(block[pos]);
    key.push_back(block[pos + 1]);
    pos += 2;
  }
  node.key = utf16le_to_utf8(key);
  // A node may end without its padding, so the aligned offset can pass the end. Clamping it keeps
  // the subtraction below from wrapping.
  pos = std::min(align4(pos + 2), node.end);
  // Text values are counted in UTF-16 units, binary ones in bytes: a length of 5 means 10 bytes of
  // text but 5 bytes of binary data.
  const std::size_t value_bytes = text ? value_length * 2 : value_length;
  if (value_bytes > node.end - pos) return broken();
  node.value = block.subspan(pos, value_bytes);
  node.children = std::min(align4(pos + value_bytes), node.end);
  return node;
}

// Calls `visit` for each child of `node`; a zero-length child ends the list.
template <class Visit>
Result<void> each_child(std::span<const std::uint8_t> block, const Node& node, Visit&& visit) {
  std::size_t pos = node.children;
  while (pos + 6 <= node.end) {
    // Must come before read_node, which refuses a length below 6 and would fail the whole parse.
    if (u16(block, pos) == 0) break;
    auto child = read_node(block, pos, node.end);
    if (!child) return tl::make_unexpected(child.error());
    auto done = visit(*child);
    if (!done) return done;
    // read_node accepts no length below 6, so the position always moves forward. Passing the
    // node's end through alignment just ends the loop.
    pos = align4(child->end);
  }
  return {};
}

std::string text_value(std::span<const std::uint8_t> value) {
  // The stated length may take in the terminator and what follows it, so the text is cut at the
  // first NUL.
  std::string out = utf16le_to_utf8(value);
  const auto nul = out.find('\0');
  if (nul != std::string::npos) out.resize(nul);
  return out;
}

}  // namespace

Result<FileVersionInfo> parse_version_block(std::span<const std::uint8_t> block) {
  auto root = read_node(block, 0, block.size());
  if (!root) return tl::make_unexpected(root.error());
  if (root->key != "VS_VERSION_INFO") return broken();
  FileVersionInfo info;
  auto top = each_child(block, *root, [&](const Node& child) -> Result<void> {
    if (child.key == "StringFileInfo") {
      // Two levels lie below this node: tables keyed by language and code page, then the strings,
      // whose key is the name and whose value is the text.
      return each_child(block, child, [&](const Node& table) -> Result<void> {
        VersionStringTable out{table.key, {}};
        auto strings = each_child(block, table, [&](const Node& s) -> Result<void> {
          out.strings.emplace_back(s.key, text_value(s.value));
          return {};
        });
        if (!strings) return strings;
        info.string_tables.push_back(std::move(out));
        return {};
      });
    }
    if (child.key == "VarFileInfo") {
      return each_child(block, child, [&](const Node& var) -> Result<void> {
        if (var.key != "Translation") return {};
        // Each pair takes 4 bytes, language first; a remainder shorter than that is dropped.
        for (std::size_t i = 0; i + 4 <= var.value.size(); i += 4) {
          info.translations.push_back({u16(var.value, i), u16(var.value, i + 2)});
        }
        return {};
      });
    }
    return {};
  });
  if (!top) return tl::make_unexpected(top.error());
  return info;
}

std::optional<std::string> FileVersionInfo::query_string(VersionTranslation translation, std::string_view name) const {
  char key[9];
  // Language 0x0409 with code page 1200 gives "040904B0", eight digits and the terminator.
  std::snprintf(key, sizeof key, "%04X%04X", translation.language, translation.code_page);
  for (const auto& table : string_tables) {
    if (!equals_ignoring_ascii_case(table.key, key)) continue;
    for (const auto& [n, value] : table.strings) {
      if (equals_ignoring_ascii_case(n, name)) return value;
    }
    // The first table with this key settles the answer; a later one with the same key is not
    // searched.
    return std::nullopt;
  }
  return std::nullopt;
}

Result<FileVersionInfo> parse_pe_version_info(const ReadAt& read_at, std::uint64_t size) {
  const Image image{read_at, size};
  auto dos = image.read(0, 64);
  if (!dos) return broken();
  if ((*dos)[0] != 'M' || (*dos)[1] != 'Z') return broken();
  const std::uint64_t pe = u32(*dos, 0x3C);
  // The 4-byte signature and the 20-byte COFF header, read together.
  auto coff = image.read(pe, 24);
  if (!coff) return tl::make_unexpected(coff.error());
  if (std::memcmp(coff->data(), "PE\0\0", 4) != 0) return broken();
  const std::uint32_t section_count = u16(*coff, 6);
  const std::uint32_t optional_size = u16(*coff, 20);
  if (section_count > kMaxSections) return broken();
  auto optional = image.read(pe + 24, optional_size);
  if (!optional) return tl::make_unexpected(optional.error());
  if (optional_size < 2) return broken();
  const std::uint16_t magic = u16(*optional, 0);
  // PE32+ has its data directories at 112, PE32 at 96, and the directory count in the 4 bytes
  // before them. For PE32+ the resource entry is thus at 128 and needs an optional header of at
  // least 136 bytes.
  const std::size_t directories_at = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
  if (directories_at == 0 || optional_size < directories_at) return broken();
  const std::uint32_t directory_count = u32(*optional, directories_at - 4);
  const std::size_t resource_entry = directories_at + kResourceDirectoryIndex * 8;
  if (directory_count <= kResourceDirectoryIndex || optional_size < resource_entry + 8) {
    // An image without resources gets its own error, distinct from that of a malformed one.
    return fail(win32::resource_data_not_found);
  }
  const std::uint32_t resource_rva = u32(*optional, resource_entry);
  const std::uint32_t resource_size = u32(*optional, resource_entry + 4);
  if (resource_rva == 0 || resource_size == 0) return fail(win32::resource_data_not_found);

  // The section table starts where the optional header's stated size ends, with 40 bytes to a
  // section.
  auto table = image.read(pe + 24 + optional_size, std::uint64_t{section_count} * 40);
  if (!table) return tl::make_unexpected(table.error());
  std::vector<Section> sections;
  for (std::uint32_t i = 0; i < section_count; ++i) {
    const std::size_t at = i * 40;
    sections.push_back({u32(*table, at + 12), u32(*table, at + 16), u32(*table, at + 20)});
  }
  // The directory's claimed size is trimmed to its section's raw data.
  std::uint64_t available = 0;
  for (const auto& s : sections) {
    if (resource_rva >= s.virtual_address && resource_rva - s.virtual_address < s.raw_size) {
      available = s.raw_size - (resource_rva - s.virtual_address);
    }
  }
  if (available == 0) return broken();
  const auto base = file_offset(sections, resource_rva, 1);
  if (!base) return tl::make_unexpected(base.error());
  const Resources resources{image, *base, std::min<std::uint64_t>(resource_size, available)};

  auto names = directory_entry(resources, 0, kVersionType, true);
  if (!names) return tl::make_unexpected(names.error());
  auto languages = directory_entry(resources, *names, std::nullopt, true);
  if (!languages) return tl::make_unexpected(languages.error());
  auto data_entry = directory_entry(resources, *languages, std::nullopt, false);
  if (!data_entry) return tl::make_unexpected(data_entry.error());
  auto data = resources.read(*data_entry, 16);
  if (!data) return tl::make_unexpected(data.error());
  // Unlike the offsets inside the directory, this is an address in the image, so it is mapped
  // through the sections and not read through Resources.
  const std::uint32_t data_rva = u32(*data, 0);
  const std::uint32_t data_size = u32(*data, 4);
  if (data_size < 6 || data_size > kMaxVersionBlock) return broken();
  auto data_at = file_offset(sections, data_rva, data_size);
  if (!data_at) return broken();
  auto block = image.read(*data_at, data_size);
  if (!block) return tl::make_unexpected(block.error());
  return parse_version_block(*block);
}

Result<FileVersionInfo> parse_pe_version_info(std::span<const std::uint8_t> image) {
  // Captures only the view; the bytes stay the caller's and are needed just for the length of this
  // call.
  ReadAt read_at = [image](std::uint64_t offset, std::span<std::uint8_t> out) -> Result<void> {
    if (offset > image.size() || out.size() > image.size() - offset) return fail(win32::handle_eof);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return {};
  };
  return parse_pe_version_info(read_at, image.size());
}

}  // namespace orvane::platform
