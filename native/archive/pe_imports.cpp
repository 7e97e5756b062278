/*
 * Checks the headers of a PE image held in memory and lists the DLL names that its normal and
 * delay-load import tables refer to. Control starts in inspect_pe_imports, which validates the
 * DOS, NT and section headers, collects the sections into a PeImage and checks the dependency
 * directories before walking two of them. The walk takes a name RVA from each non-null descriptor
 * through a callback and hands it to read_dll_name, with map_rva turning RVAs into buffer offsets.
 * An error or a cancel ends the inspection without a partial report.
 */
#include "native/archive/pe_imports.h"

#include <algorithm>
#include <utility>

#include "native/core/try.h"

namespace orvane::archive {
namespace {

// No bounds check here or in u32: the caller must have proved that the bytes lie inside the span.
// Bytes 64 86 give 0x8664.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

struct Mapped {
  // Counts from the start of the image bytes; available is what is left of the same section from
  // there, the target byte included.
  std::uint64_t offset = 0;
  std::uint64_t available = 0;
};

// The first section, in table order, that holds the RVA in its raw bytes.
std::optional<Mapped> map_rva(const PeImage& image, std::uint32_t rva) {
  for (const auto& s : image.sections) {
    // Only bytes within both sizes count. With virtual_address 0x1000, virtual_size 0x500,
    // raw_size 0x600 and raw_pointer 0x400, RVA 0x1010 gives offset 0x410 and 0x4F0 bytes
    // available.
    const std::uint64_t extent = std::min(s.virtual_size, s.raw_size);
    // The first test keeps the unsigned subtraction from wrapping for an RVA below the section.
    if (s.virtual_address > rva || rva - s.virtual_address >= extent) continue;
    if (static_cast<std::uint64_t>(s.raw_pointer) + extent > image.bytes.size()) continue;
    const std::uint64_t into = rva - s.virtual_address;
    return Mapped{s.raw_pointer + into, extent - into};
  }
  return std::nullopt;
}

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

struct Directory {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
};

// Walks a descriptor table up to its all-zero descriptor; `use` reads one descriptor.
template <class Use>
Result<void> walk_descriptors(const PeImage& image, const Directory& dir, std::size_t width,
                              std::string_view missing_null, std::string_view over_budget,
                              std::vector<std::string>& names, const CancelCheck& cancel, Use use) {
  const auto mapped = map_rva(image, dir.address);
  if (!mapped) return fail("Invalid data dir virtual address");
  for (std::uint64_t at = 0;; at += width) {
    ORVANE_TRY_VOID(dependency_observation_cancelled(cancel));
    // The limit is the rest of the section's raw bytes, not the directory's declared size. Testing
    // available < at first keeps the subtraction from wrapping.
    if (mapped->available < at || mapped->available - at < width) return fail(missing_null);
    const auto descriptor = image.bytes.subspan(static_cast<std::size_t>(mapped->offset + at), width);
    if (all_zero(descriptor)) return {};
    // Tested after the null check, so 512 names followed by a null descriptor pass, while a 513th
    // descriptor fails.
    if (names.size() >= kMaxImportNames) return fail(over_budget);
    auto rva = use(descriptor);
    if (!rva) return tl::make_unexpected(rva.error());
    names.push_back(ORVANE_TRY(read_dll_name(image, *rva)));
  }
}

}  // namespace

Result<void> dependency_observation_cancelled(const CancelCheck& cancel) {
  // An empty callback counts as not cancelled.
  if (cancel && cancel()) return fail(kDependencyCancelledText);
  return {};
}

// Matching is case-sensitive, while read_dll_name keeps the case found in the image, so names must
// be lowercased in between. A prefix covers versioned runtimes such as vcruntime140.dll; the CLR
// names must match whole.
std::optional<std::string_view> classify_import(std::string_view name) {
  constexpr std::string_view crt = "visual_cpp_or_universal_crt_import";
  if (name.starts_with("vcruntime") || name.starts_with("msvcp") || name.starts_with("msvcr") ||
      name.starts_with("api-ms-win-crt-") || name == "ucrtbase.dll") {
    return crt;
  }
  for (std::string_view clr : {"clr.dll", "mscoree.dll", "coreclr.dll", "hostfxr.dll", "hostpolicy.dll"}) {
    if (name == clr) return std::string_view("clr_import");
  }
  return std::nullopt;
}

Result<std::string> read_dll_name(const PeImage& image, std::uint32_t rva) {
  const auto mapped = map_rva(image, rva);
  if (!mapped) return fail("DLL name RVA is outside raw PE sections.");
  // The extra byte leaves room for the terminator: a 260-byte name has its NUL at index 260, the
  // last of 261.
  const std::uint64_t reach = std::min<std::uint64_t>(mapped->available, kMaxDllNameBytes + 1);
  const auto window = image.bytes.subspan(static_cast<std::size_t>(mapped->offset), static_cast<std::size_t>(reach));
  const auto nul = std::find(window.begin(), window.end(), std::uint8_t{0});
  if (nul == window.end()) return fail("DLL name exceeds 260 bytes or lacks a terminator.");
  std::string name(window.begin(), nul);
  // The range 33 to 126 refuses spaces, control characters and non-ASCII bytes; refusing
  // separators and colons leaves a bare file name.
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 33 && b <= 126 && c != '/' && c != ':' && c != '\\';
  });
  if (!plain) return fail("Unsupported empty, non-ASCII or path-qualified DLL name.");
  return name;
}

Result<DependencyReport> inspect_pe_imports(std::span<const std::uint8_t> bytes, std::string_view layout_path,
                                            const CancelCheck& cancel) {
  ORVANE_TRY_VOID(dependency_observation_cancelled(cancel));
  const std::uint64_t length = bytes.size();
  if (length < 64) return fail("Invalid DOS header size or alignment");
  if (bytes[0] != 'M' || bytes[1] != 'Z') return fail("Invalid DOS magic");
  const std::uint64_t nt = u32(bytes, 60);
  // The 120 bytes are the signature (4), the COFF header (20) and the fixed part of a PE32
  // optional header (96), so the reads up to the magic and the PE32 directory count stay in
  // bounds.
  if (nt > length || length - nt < 120) return fail("Invalid NT headers offset, size, or alignment");
  if (bytes[nt] != 'P' || bytes[nt + 1] != 'E' || bytes[nt + 2] != 0 || bytes[nt + 3] != 0) {
    return fail("Invalid PE magic");
  }
  const std::uint16_t machine = u16(bytes, nt + 4);
  const std::uint16_t section_count = u16(bytes, nt + 6);
  const std::uint64_t optional_size = u16(bytes, nt + 20);
  const std::uint16_t magic = u16(bytes, nt + 24);
  const std::uint64_t optional_start = nt + 24;
  const std::string mismatch = "PE machine/bitness differs from selected host: " + std::string(layout_path);

  std::uint64_t fixed = 0;
  std::uint64_t directory_count_at = 0;
  if (magic == 0x10b) {
    fixed = 96;
    directory_count_at = 92;
  } else if (magic == 0x20b) {
    // PE32+ has 112 fixed bytes, so 24 + 112 = 136 must be present before its directory count is
    // read.
    if (length - nt < 136) return fail("Invalid PE headers offset or size");
    fixed = 112;
    directory_count_at = 108;
  } else {
    return fail("Unsupported PE optional header.");
  }
  if (optional_size < fixed) return fail("PE optional header size is too small");
  if (optional_start + optional_size > length) return fail("Invalid PE optional header size");
  const std::uint64_t directory_count = u32(bytes, optional_start + directory_count_at);
  // Each entry takes 8 bytes, computed in 64 bits so that a huge count cannot wrap. With
  // optional_size 240 and fixed 112, 128 bytes remain and 16 entries fit.
  if (directory_count != 0 && 8 * directory_count > optional_size - fixed) {
    return fail("Invalid PE number of RVA and sizes");
  }
  const std::uint64_t table = optional_start + optional_size;
  if (40 * static_cast<std::uint64_t>(section_count) > length - table) return fail("Invalid COFF/PE section headers");
  // Comes after the header size checks, so broken headers are reported as such rather than as a
  // mismatch.
  if (magic == 0x10b || machine != 0x8664) return tl::make_unexpected(mismatch);

  PeImage image{bytes, {}};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (std::uint16_t i = 0; i < section_count; ++i) {
    ORVANE_TRY_VOID(dependency_observation_cancelled(cancel));
    const std::uint64_t at = table + 40 * static_cast<std::uint64_t>(i);
    PeSection s{u32(bytes, at + 8), u32(bytes, at + 12), u32(bytes, at + 16), u32(bytes, at + 20)};
    // The larger size is taken here, unlike in map_rva, so the overlap test covers addresses that
    // just one of the two sizes reaches.
    const std::uint64_t span = std::max(s.virtual_size, s.raw_size);
    if (s.virtual_address + span > UINT32_MAX) return fail("PE section virtual range overflow.");
    if (static_cast<std::uint64_t>(s.raw_pointer) + s.raw_size > length) return fail("Truncated PE section data.");
    // An empty section claims no addresses; if kept, one lying inside another section would count
    // as an overlap.
    if (span > 0) ranges.emplace_back(s.virtual_address, s.virtual_address + span);
    image.sections.push_back(s);
  }
  std::sort(ranges.begin(), ranges.end());
  // Once sorted by start, comparing neighbours is enough. Ends are exclusive, so a section may
  // start exactly where the previous one ends.
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i - 1].second > ranges[i].first) return fail("Overlapping PE virtual sections are unsupported.");
  }

  std::optional<Directory> directories[15];
  for (std::uint32_t index : {1U, 13U, 14U}) {
    if (index >= directory_count) continue;
    ORVANE_TRY_VOID(dependency_observation_cancelled(cancel));
    const std::uint64_t at = optional_start + fixed + 8 * static_cast<std::uint64_t>(index);
    const Directory dir{u32(bytes, at), u32(bytes, at + 4)};
    if ((dir.address == 0) != (dir.size == 0)) return fail("Incomplete PE dependency directory address/size.");
    if (dir.address == 0) continue;
    if (static_cast<std::uint64_t>(dir.address) + dir.size > UINT32_MAX) return fail("PE directory range overflow.");
    const auto mapped = map_rva(image, dir.address);
    if (!mapped) return fail("Invalid data dir virtual address");
    // The declared directory must fit in the raw bytes of a single section.
    if (dir.size > mapped->available) return fail("Invalid data dir size");
    directories[index] = dir;
  }

  DependencyReport report;
  report.layout_path = std::string(layout_path);
  if (directories[1]) {
    ORVANE_TRY_VOID(walk_descriptors(image, *directories[1], 20, "Missing PE null import descriptor",
                                "Normal import descriptor budget exceeded.", report.imports, cancel,
                                [&](std::span<const std::uint8_t> d) -> Result<std::uint32_t> { return u32(d, 12); }));
  }
  if (directories[13]) {
    ORVANE_TRY_VOID(walk_descriptors(
        image, *directories[13], 32, "Missing PE null delay-load import descriptor",
        "Delay import descriptor budget exceeded.", report.delay_imports, cancel,
        [&](std::span<const std::uint8_t> d) -> Result<std::uint32_t> {
          // The value 1 marks the descriptor's addresses as RVAs, which the name field at offset 4
          // must be for map_rva to work.
          if (u32(d, 0) != 1) return fail("Unsupported legacy VA-based or unknown delay import attributes.");
          return u32(d, 4);
        }));
  }
  // Tells that a mapped, non-empty directory 14 exists; the CLR header itself is not read.
  report.clr = directory_count >= 15 && directories[14].has_value();
  return report;
}

}  // namespace orvane::archive
