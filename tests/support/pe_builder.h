/*
 * Assembles a whole image in memory as one byte string. The names are laid out first, because the
 * import and delay-import descriptors that follow must hold their RVAs. The headers are then
 * written into a zeroed block by fixed offsets, and each section's header is filled in just before
 * its bytes are appended. A PeSpec steers all of it, and its defaults give a small x64 image with
 * two sections and empty directories.
 */
#pragma once
// Builds small Windows program images: DOS and NT headers, a section table, import and
// delay-import descriptors with their names, an optional CLR directory, and extra sections
// for layout cases (a resource section can join the list the same way).

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::test {

struct PeExtraSection {
  std::uint32_t virtual_address = 0;
  // Goes into the section header as given and is not checked against raw.size(), so a test can
  // make the two disagree.
  std::uint32_t virtual_size = 0;
  std::string raw;
};

struct PeSpec {
  std::uint16_t machine = 0x8664;
  std::uint16_t magic = 0x20b;  // PE32+; 0x10b PE32
  // Sets the count field, the length of the optional header and which directory entries are
  // written.
  std::uint32_t rva_count = 16;
  std::vector<std::string> imports;
  std::vector<std::string> delay_imports;
  std::uint32_t delay_attributes = 1;
  bool null_import = true;  // false: the import table fills its section without a zero descriptor
  bool clr = false;
  std::vector<PeExtraSection> extra_sections;
};

namespace pe_detail {
// Little-endian, written over bytes that are already there: the string must reach at + 2. Bits
// above the low 16 are dropped. 0x8664 is stored as 64 86.
inline void put16(std::string& o, std::size_t at, std::uint32_t v) {
  o[at] = static_cast<char>(v & 0xFF);
  o[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& o, std::size_t at, std::uint32_t v) {
  put16(o, at, v & 0xFFFF);
  put16(o, at + 2, v >> 16);
}
}  // namespace pe_detail

// Names live in section 1 (VA 0x1000); descriptors in section 2 (VA 0x100000): delay
// descriptors, the CLR header, then the import descriptors last.
inline std::string build_pe(const PeSpec& spec) {
  using namespace pe_detail;
  constexpr std::uint32_t kNamesVa = 0x1000;
  constexpr std::uint32_t kTablesVa = 0x100000;
  const bool wide = spec.magic == 0x20b;
  // Bytes of the optional header before the data directories, which take 8 bytes each. The default
  // PE32+ spec gives 112 + 8 * 16 = 240.
  const std::uint32_t fixed = wide ? 112 : 96;
  const std::uint32_t optional_size = fixed + 8 * spec.rva_count;

  std::string names;
  std::vector<std::uint32_t> import_rvas, delay_rvas;
  for (const auto& n : spec.imports) {
    // The size is taken before the name is appended, so it is the name's offset. For "a.dll" and
    // "b.dll" the RVAs are 0x1000 and 0x1006, five letters and a NUL apart.
    import_rvas.push_back(kNamesVa + static_cast<std::uint32_t>(names.size()));
    names += n;
    names.push_back('\0');
  }
  for (const auto& n : spec.delay_imports) {
    delay_rvas.push_back(kNamesVa + static_cast<std::uint32_t>(names.size()));
    names += n;
    names.push_back('\0');
  }
  // Keeps the section from being empty when the spec has no names.
  if (names.empty()) names.assign(8, '\0');

  std::string tables;
  std::uint32_t delay_at = 0, clr_at = 0, import_at = 0;
  if (!spec.delay_imports.empty()) {
    delay_at = static_cast<std::uint32_t>(tables.size());
    for (auto rva : delay_rvas) {
      // A delay-import descriptor is 32 bytes, with the attributes at 0 and the name's RVA at 4.
      // The other fields stay zero, and an all-zero descriptor after the loop ends the table.
      std::string d(32, '\0');
      put32(d, 0, spec.delay_attributes);
      put32(d, 4, rva);
      tables += d;
    }
    tables += std::string(32, '\0');
  }
  if (spec.clr) {
    clr_at = static_cast<std::uint32_t>(tables.size());
    // Filler of the CLR header's 72 bytes: no field in it is given a meaningful value.
    tables += std::string(72, '\x01');
  }
  if (!spec.imports.empty()) {
    import_at = static_cast<std::uint32_t>(tables.size());
    for (auto rva : import_rvas) {
      // An import descriptor is 20 bytes with the name's RVA at 12. There are no lookup or address
      // tables, so those fields stay zero.
      std::string d(20, '\0');
      put32(d, 12, rva);
      tables += d;
    }
    // Nothing is added to this section after the imports, so leaving out the zero descriptor makes
    // the last real one end exactly where the section does.
    if (spec.null_import) tables += std::string(20, '\0');
  }
  if (tables.empty()) tables.assign(8, '\0');

  struct Section {
    std::uint32_t va, vsize;
    std::string raw;
  };
  std::vector<Section> sections{{kNamesVa, static_cast<std::uint32_t>(names.size()), names},
                                {kTablesVa, static_cast<std::uint32_t>(tables.size()), tables}};
  for (const auto& s : spec.extra_sections) sections.push_back({s.virtual_address, s.virtual_size, s.raw});

  const std::uint32_t nt = 64;
  const std::uint32_t table = nt + 24 + optional_size;
  // Headers rounded up to a multiple of 512. By default the section table starts at 64 + 24 + 240
  // = 328, two entries end at 408, and the result is 512.
  std::uint32_t raw = (table + 40 * static_cast<std::uint32_t>(sections.size()) + 0x1FF) & ~0x1FFU;
  std::string out(raw, '\0');
  out[0] = 'M';
  out[1] = 'Z';
  // Offset 60 of the DOS header holds the file offset of the "PE" signature.
  put32(out, 60, nt);
  out[nt] = 'P';
  out[nt + 1] = 'E';
  put16(out, nt + 4, spec.machine);
  put16(out, nt + 6, static_cast<std::uint32_t>(sections.size()));
  put16(out, nt + 20, optional_size);
  put16(out, nt + 24, spec.magic);
  put32(out, nt + 24 + (wide ? 108 : 92), spec.rva_count);
  auto directory = [&](std::uint32_t index, std::uint32_t rva, std::uint32_t size) {
    // An index past rva_count has no slot: writing it would land in the section table, which
    // starts right after the last directory. With rva_count 13, for example, the delay-import
    // entry (13) and the CLR entry (14) are left out.
    if (index < spec.rva_count) {
      put32(out, nt + 24 + fixed + 8 * index, rva);
      put32(out, nt + 24 + fixed + 8 * index + 4, size);
    }
  };
  if (!spec.imports.empty()) {
    directory(1, kTablesVa + import_at, static_cast<std::uint32_t>(tables.size()) - import_at);
  }
  if (!spec.delay_imports.empty()) {
    // The extra one counts the zero descriptor that ends the table.
    directory(13, kTablesVa + delay_at, 32 * static_cast<std::uint32_t>(spec.delay_imports.size() + 1));
  }
  if (spec.clr) directory(14, kTablesVa + clr_at, 72);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::size_t at = table + 40 * i;
    out.replace(at, 5, ".sect");
    put32(out, at + 8, sections[i].vsize);
    put32(out, at + 12, sections[i].va);
    put32(out, at + 16, static_cast<std::uint32_t>(sections[i].raw.size()));
    // The current end of the file is where this section's bytes go, so this must run before the
    // append below. Sections follow each other unpadded: with the default spec they start at 512
    // and 520.
    put32(out, at + 20, static_cast<std::uint32_t>(out.size()));
    out += sections[i].raw;
  }
  return out;
}

}  // namespace orvane::test
