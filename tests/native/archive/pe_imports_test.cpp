/*
 * Feeds program images made by build_pe to inspect_pe_imports and compares the report or the exact
 * error text. Healthy images come straight from a PeSpec; broken ones either change the spec
 * before building or patch the bytes of a finished image through with(). The texts are compared in
 * full, so each broken image has to fail at the check it is aimed at and not at an earlier one.
 * The remaining tests pin the limits on name length and descriptor count, the cancel polling, and
 * the sorting of DLL names into runtime families.
 */
#include "native/archive/pe_imports.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "tests/support/pe_builder.h"

namespace orvane::portable {
namespace {

using orvane::test::build_pe;
using orvane::test::PeSpec;

// The path labels the image: it comes back as layout_path and inside the machine mismatch text.
// Tests read the report after the temporary image string is gone, so the names in it have to be
// owned copies.
Result<archive::DependencyReport> inspect(const std::string& bytes, const CancelCheck& cancel = {}) {
  return archive::inspect_pe_imports(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                            "bin/app.exe", cancel);
}

// Writes value little-endian over width bytes, so 0x107 with width 2 becomes 07 01. The string is
// taken by value, which leaves the caller's image intact for the next case; at + width must stay
// inside it.
std::string with(std::string bytes, std::size_t at, std::uint32_t value, int width = 4) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(PeImports, ReadsImportsDelayImportsAndTheClrFlag) {
  PeSpec spec;
  spec.imports = {"KERNEL32.dll", "vcruntime140.dll"};
  spec.delay_imports = {"d3d12.dll"};
  auto report = inspect(build_pe(spec));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->layout_path, "bin/app.exe");
  EXPECT_EQ(report->imports, (std::vector<std::string>{"KERNEL32.dll", "vcruntime140.dll"}));
  EXPECT_EQ(report->delay_imports, std::vector<std::string>{"d3d12.dll"});
  EXPECT_FALSE(report->clr);

  spec.clr = true;
  EXPECT_TRUE(inspect(build_pe(spec))->clr);
  // With 14 directories there is no CLR slot, whatever follows.
  spec.rva_count = 14;
  // The CLR directory has index 14 and a count of 14 covers indexes 0 to 13, so the flag must be
  // false although spec.clr is still set.
  auto short_table = inspect(build_pe(spec));
  ASSERT_TRUE(short_table) << short_table.error();
  EXPECT_FALSE(short_table->clr);
}

TEST(PeImports, RefusesBadHeadersAndTables) {
  PeSpec base;
  base.imports = {"user32.dll"};
  const std::string good = build_pe(base);
  // The NT headers follow the 64-byte DOS header. From here the section count is at +6, the
  // optional header size at +20 and the optional header itself at +24; in PE32+ its directory
  // count is at +108 and the directories start at +112.
  const std::size_t nt = 64;
  auto spec_with = [&](const std::function<void(PeSpec&)>& change) {
    PeSpec s = base;
    change(s);
    return build_pe(s);
  };
  // 63 bytes fail on the header size, so 64 is the shortest image that reaches the magic check.
  std::string no_magic = good.substr(0, 64);
  no_magic[0] = 'X';
  std::string not_pe = good;
  not_pe[nt + 1] = 'X';
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {good.substr(0, 63), "Invalid DOS header size or alignment"},
      {no_magic, "Invalid DOS magic"},
      {with(good, 60, static_cast<std::uint32_t>(good.size()) - 119), "Invalid NT headers offset, size, or alignment"},
      {not_pe, "Invalid PE magic"},
      {with(good, nt + 24, 0x107, 2), "Unsupported PE optional header."},
      {with(good, nt + 20, 111, 2), "PE optional header size is too small"},
      {with(good, nt + 20, 0xFFFF, 2), "Invalid PE optional header size"},
      {with(good, nt + 24 + 108, 17), "Invalid PE number of RVA and sizes"},
      {with(good, nt + 6, 0xFFFF, 2), "Invalid COFF/PE section headers"},
      {spec_with([](PeSpec& s) { s.magic = 0x10b; }), "PE machine/bitness differs from selected host: bin/app.exe"},
      {spec_with([](PeSpec& s) { s.machine = 0xAA64; }), "PE machine/bitness differs from selected host: bin/app.exe"},
      {spec_with([](PeSpec& s) { s.extra_sections = {{0xFFFFF000, 0x2000, ""}}; }), "PE section virtual range overflow."},
      {spec_with([](PeSpec& s) { s.extra_sections = {{0x1000, 0x10, "x"}}; }),
       "Overlapping PE virtual sections are unsupported."},
      {spec_with([](PeSpec& s) { s.null_import = false; }), "Missing PE null import descriptor"},
      {spec_with([](PeSpec& s) {
         // The attributes sit in a delay descriptor, so the image needs one delay import before
         // the value 0 can be looked at.
         s.delay_imports = {"a.dll"};
         s.delay_attributes = 0;
       }),
       "Unsupported legacy VA-based or unknown delay import attributes."},
      {spec_with([](PeSpec& s) { s.imports = {std::string(261, 'a')}; }),
       "DLL name exceeds 260 bytes or lacks a terminator."},
      {spec_with([](PeSpec& s) { s.imports = {"sub\\x.dll"}; }),
       "Unsupported empty, non-ASCII or path-qualified DLL name."},
      {spec_with([](PeSpec& s) { s.imports = {"a b.dll"}; }), "Unsupported empty, non-ASCII or path-qualified DLL name."},
      {spec_with([](PeSpec& s) { s.imports = {"c:x.dll"}; }), "Unsupported empty, non-ASCII or path-qualified DLL name."},
      {spec_with([](PeSpec& s) { s.imports = {"\x7f.dll"}; }), "Unsupported empty, non-ASCII or path-qualified DLL name."},
  };
  for (const auto& c : cases) {
    auto report = inspect(c.bytes);
    ASSERT_FALSE(report) << c.text;
    EXPECT_EQ(report.error().message(), c.text);
  }
  // A section whose raw bytes run past the buffer.
  std::string truncated = good;
  // Sixteen directories of 8 bytes come before the section headers: 64 + 24 + 112 + 128 = 328. The
  // raw data size is at +16 in a section header.
  const std::size_t first_section = nt + 24 + 112 + 8 * 16;
  truncated = with(truncated, first_section + 16, 0x7FFFFFFF);
  EXPECT_EQ(inspect(truncated).error().message(), "Truncated PE section data.");
  // The import directory address outside every section, and its size beyond it.
  const std::size_t import_dir = nt + 24 + 112 + 8;
  EXPECT_EQ(inspect(with(good, import_dir, 0x50000)).error().message(), "Invalid data dir virtual address");
  EXPECT_EQ(inspect(with(good, import_dir + 4, 0x10000)).error().message(), "Invalid data dir size");
  EXPECT_EQ(inspect(with(good, import_dir + 4, 0)).error().message(), "Incomplete PE dependency directory address/size.");
  // Both fields are patched, because the address alone would not overflow: 0xFFFFFFF0 + 0x20 is
  // 0x100000010, which no longer fits in 32 bits.
  EXPECT_EQ(inspect(with(with(good, import_dir, 0xFFFFFFF0), import_dir + 4, 0x20)).error().message(),
            "PE directory range overflow.");
}

TEST(PeImports, NameAndDescriptorBudgetsHoldAtTheirEdges) {
  PeSpec spec;
  spec.imports = {std::string(260, 'n')};
  EXPECT_TRUE(inspect(build_pe(spec)));
  // One name repeated 512 times passes and 513 times fails, so the budget counts descriptors and
  // not distinct names.
  spec.imports.assign(512, "a.dll");
  ASSERT_TRUE(inspect(build_pe(spec)));
  spec.imports.push_back("a.dll");
  EXPECT_EQ(inspect(build_pe(spec)).error().message(), "Normal import descriptor budget exceeded.");
  spec.imports.clear();
  spec.delay_imports.assign(512, "b.dll");
  ASSERT_TRUE(inspect(build_pe(spec)));
  spec.delay_imports.push_back("b.dll");
  EXPECT_EQ(inspect(build_pe(spec)).error().message(), "Delay import descriptor budget exceeded.");
  // Adjacent ranges are fine.
  spec.delay_imports.clear();
  spec.imports = {"a.dll"};
  spec.extra_sections = {{0x2000, 0x1000, "x"}};
  EXPECT_TRUE(inspect(build_pe(spec)));
}

TEST(PeImports, CancellationStopsTheWalk) {
  PeSpec spec;
  spec.imports = {"a.dll", "b.dll"};
  const std::string bytes = build_pe(spec);
  for (int allowed : {0, 1, 3, 5}) {
    int polls = 0;
    // The check answers true from poll number allowed + 1 on. With 5 it takes a sixth poll to
    // cancel, so the walk over two imports must poll at least six times; otherwise it would return
    // a report and fail the assertion below.
    auto report = inspect(bytes, [&] { return polls++ >= allowed; });
    ASSERT_FALSE(report) << allowed;
    EXPECT_EQ(report.error().message(), archive::kDependencyCancelledText);
  }
}

// The rows without a kind include near misses: vcruntim.dll is one letter short of a known name,
// and clrjit.dll begins with clr but must not count as a CLR import.
TEST(PeImports, ClassifiesRuntimeFamilies) {
  const struct {
    std::string_view name;
    std::optional<std::string_view> kind;
  } cases[] = {
      {"msvcp140.dll", "visual_cpp_or_universal_crt_import"},
      {"vcruntime140_1.dll", "visual_cpp_or_universal_crt_import"},
      {"msvcr120.dll", "visual_cpp_or_universal_crt_import"},
      {"api-ms-win-crt-runtime-l1-1-0.dll", "visual_cpp_or_universal_crt_import"},
      {"ucrtbase.dll", "visual_cpp_or_universal_crt_import"},
      {"hostfxr.dll", "clr_import"},
      {"mscoree.dll", "clr_import"},
      {"clrjit.dll", std::nullopt},
      {"vcruntim.dll", std::nullopt},
      {"kernel32.dll", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(archive::classify_import(c.name), c.kind) << c.name;
}

}  // namespace
}  // namespace orvane::portable
