/*
 * Builds a minimal 64-bit PE image in memory, with a version resource if one is asked for.
 * version_block nests the resource from the leaves up through node, because a node's length covers
 * its finished children. build_pe lays out the headers and a one-instruction code section, then
 * appends the resource section and goes back to fill in the header fields that depend on its size.
 * The offsets recorded in the layout let a caller find and alter single fields.
 */
#include "tests/support/pe/pe_builder.h"

#include <cstring>

namespace orvane::test::pe {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Overwrites in place and never grows the buffer, so both bytes must already exist.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
// Alignment counts from the start of this buffer. It still holds after nesting, because node puts
// its children at multiples of four.
void pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// ASCII and Latin text only: enough for version strings.
Bytes utf16z(const std::string& text) {
  Bytes out;
  for (unsigned char c : text) {
    out.push_back(c);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// wLength, wValueLength, wType, key, padding, value, padding, children.
Bytes node(const std::string& key, const Bytes& value, bool text, const std::vector<Bytes>& children) {
  // The six header bytes are reserved now and filled at the end, when the total length is known.
  Bytes out(6, 0);
  auto k = utf16z(key);
  out.insert(out.end(), k.begin(), k.end());
  pad4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const auto& child : children) {
    // Padding goes before a child and not after the last one, so the length written below excludes
    // trailing padding.
    pad4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  put16(out, 0, static_cast<std::uint32_t>(out.size()));
  // Text values are counted in UTF-16 units with their NUL, binary ones in bytes. ProductVersion
  // "1.0" has an 8-byte value, so it stores 4 here and a total length of 44.
  put16(out, 2, static_cast<std::uint32_t>(text ? value.size() / 2 : value.size()));
  put16(out, 4, text ? 1 : 0);
  return out;
}

Bytes fixed_file_info() {
  // The numeric version fields stay zero; the version can be read from the strings alone.
  Bytes out(52, 0);
  put32(out, 0, 0xFEEF04BD);
  put32(out, 4, 0x00010000);
  return out;
}

}  // namespace

VersionSpec product_version_spec(const std::string& product_version) {
  return {{{0x0409, 0x04B0}},
          {{"040904B0", {{"FileVersion", product_version + ".0"}, {"ProductVersion", product_version}}}}};
}

std::vector<std::uint8_t> version_block(const VersionSpec& spec) {
  std::vector<Bytes> top;
  if (!spec.tables.empty()) {
    std::vector<Bytes> tables;
    for (const auto& table : spec.tables) {
      std::vector<Bytes> strings;
      for (const auto& [name, value] : table.strings) strings.push_back(node(name, utf16z(value), true, {}));
      tables.push_back(node(table.key, {}, true, strings));
    }
    top.push_back(node("StringFileInfo", {}, true, tables));
  }
  if (!spec.translations.empty()) {
    Bytes pairs;
    for (const auto& [language, code_page] : spec.translations) {
      Bytes four(4, 0);
      put16(four, 0, language);
      put16(four, 2, code_page);
      pairs.insert(pairs.end(), four.begin(), four.end());
    }
    top.push_back(node("VarFileInfo", {}, true, {node("Translation", pairs, false, {})}));
  }
  return node("VS_VERSION_INFO", fixed_file_info(), false, top);
}

PeImage build_pe(const std::optional<VersionSpec>& version, std::uint64_t size) {
  constexpr std::size_t kPe = 0x40, kFileAlign = 0x200, kHeaders = 0x400;
  constexpr std::uint32_t kTextRva = 0x1000, kResourceRva = 0x2000;
  // 112 bytes of PE32+ fields and 16 data directories of 8 bytes each.
  const std::size_t optional_size = 240;
  const std::uint32_t sections = version ? 2 : 1;
  PeImage image;
  Bytes& b = image.bytes;
  b.assign(kHeaders + kFileAlign, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, kPe);
  std::memcpy(&b[kPe], "PE\0\0", 4);
  put16(b, kPe + 4, 0x8664);
  put16(b, kPe + 6, sections);
  put16(b, kPe + 20, optional_size);
  put16(b, kPe + 22, 0x0022);
  const std::size_t opt = kPe + 24;
  put16(b, opt, 0x20B);
  put32(b, opt + 16, kTextRva);  // entry point
  put32(b, opt + 32, 0x1000);    // section alignment
  put32(b, opt + 36, kFileAlign);
  put32(b, opt + 60, kHeaders);
  put16(b, opt + 68, 2);  // GUI
  put32(b, opt + 108, 16);
  const std::size_t table = opt + optional_size;
  auto section = [&](std::size_t index, const char* name, std::uint32_t rva, std::uint32_t raw_size,
                     std::uint32_t raw_offset, std::uint32_t characteristics) {
    const std::size_t at = table + index * 40;
    // The name field has eight bytes, so a longer name would run into the sizes after it.
    std::memcpy(&b[at], name, std::strlen(name));
    put32(b, at + 8, raw_size);
    put32(b, at + 12, rva);
    put32(b, at + 16, raw_size);
    put32(b, at + 20, raw_offset);
    put32(b, at + 36, characteristics);
  };
  section(0, ".text", kTextRva, kFileAlign, kHeaders, 0x60000020);
  b[kHeaders] = 0xC3;  // ret
  image.layout = {kPe, opt, table, 0, 0, 0, 0};
  if (version) {
    const auto block = version_block(*version);
    // Three directories of 24 bytes (a 16-byte header and one entry) and a 16-byte data entry put
    // the version block at 88.
    Bytes rsrc(88, 0);
    auto directory = [&](std::size_t at, std::uint32_t id, std::uint32_t target) {
      put16(rsrc, at + 14, 1);
      put32(rsrc, at + 16, id);
      put32(rsrc, at + 20, target);
    };
    // Type, name and language levels in turn. The high bit marks an offset to another directory;
    // the last level lacks it and points to the data entry at 72.
    directory(0, 16, 0x80000000u | 24);
    directory(24, 1, 0x80000000u | 48);
    directory(48, 0x0409, 72);
    // The data entry takes an address in the loaded image, not an offset in the section: 0x2000 +
    // 88 = 0x2058.
    put32(rsrc, 72, kResourceRva + 88);
    put32(rsrc, 76, static_cast<std::uint32_t>(block.size()));
    rsrc.insert(rsrc.end(), block.begin(), block.end());
    // Rounded up to whole file alignment units: 700 bytes become 1024.
    const std::size_t raw = (rsrc.size() + kFileAlign - 1) / kFileAlign * kFileAlign;
    rsrc.resize(raw, 0);
    // Taken before the section is appended, so it is the section's file offset, 0x600.
    const std::size_t offset = b.size();
    section(1, ".rsrc", kResourceRva, static_cast<std::uint32_t>(raw), static_cast<std::uint32_t>(offset), 0x40000040);
    // Data directory 2 is the resource table; the directories start 112 bytes into the optional
    // header.
    put32(b, opt + 112 + 2 * 8, kResourceRva);
    put32(b, opt + 112 + 2 * 8 + 4, static_cast<std::uint32_t>(rsrc.size()));
    b.insert(b.end(), rsrc.begin(), rsrc.end());
    image.layout.resource_section = offset;
    image.layout.resource_rva = kResourceRva;
    image.layout.version_data_entry = offset + 72;
    image.layout.version_block = offset + 88;
    put32(b, opt + 56, kResourceRva + static_cast<std::uint32_t>(raw));  // size of image
  } else {
    put32(b, opt + 56, 0x2000);
  }
  // `size` is a minimum: a smaller one leaves the image whole, a larger one adds zeros at the end
  // that belong to no section.
  if (b.size() < size) b.resize(static_cast<std::size_t>(size), 0);
  return image;
}

}  // namespace orvane::test::pe
