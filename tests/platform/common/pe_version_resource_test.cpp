/*
 * Builds PE images with the test builder and reads their version resource through
 * parse_pe_version_info. One test checks the translations and strings that come back. The other
 * copies a good image, damages the copy at places mostly found through the builder's layout
 * offsets, and checks that parsing fails with the code for that damage.
 */
#include "platform/version_resource.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/pe/pe_builder.h"

namespace orvane::platform {
namespace {

namespace pe = orvane::test::pe;

// Writes v low byte first, as PE fields are stored. The index is unchecked, so at + 4 must not
// exceed b.size().
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(VersionResource, ReadsTranslationsAndStringTablesInOrder) {
  // The two table keys write their hex digits in different case, 04e4 and 04B0, and the lookups by
  // number below must find both. The spaces around the first 3.0.7 must come back untrimmed.
  pe::VersionSpec spec{{{0x0407, 0x04E4}, {0x0409, 0x04B0}},
                       {{"040704e4", {{"ProductVersion", " 3.0.7 "}}},
                        {"040904B0", {{"FileVersion", "3.0.7.0"}, {"ProductVersion", "3.0.7"}}}}};
  const auto image = pe::build_pe(spec, 48'213);
  ASSERT_EQ(image.bytes.size(), 48'213u);
  auto info = parse_pe_version_info(image.bytes);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->translations, (std::vector<VersionTranslation>{{0x0407, 0x04E4}, {0x0409, 0x04B0}}));
  EXPECT_EQ(info->query_string({0x0407, 0x04E4}, "productversion"), " 3.0.7 ");  // keys without case
  EXPECT_EQ(info->query_string({0x0409, 0x04B0}, "FileVersion"), "3.0.7.0");
  // Code page 0 matches no table, and the lookup does not fall back to the other code page of the
  // same language.
  EXPECT_EQ(info->query_string({0x0409, 0x0000}, "ProductVersion"), std::nullopt);
  EXPECT_EQ(info->query_string({0x0409, 0x04B0}, "CompanyName"), std::nullopt);

  // No translation table: the string tables still read.
  auto bare = parse_pe_version_info(pe::build_pe(pe::VersionSpec{{}, spec.tables}).bytes);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->translations.empty());
  EXPECT_EQ(bare->query_string({0x0409, 0x04B0}, "ProductVersion"), "3.0.7");
}

TEST(VersionResource, BrokenImagesFailWithTheirCodes) {
  const auto good = pe::build_pe(pe::product_version_spec("3.0.7"));
  const auto& l = good.layout;
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> breakage;
    std::uint32_t code;
  };
  // In the PE32+ optional header, 108 holds the number of data directories and 128 the resource
  // directory's RVA: entry 2 of the 8-byte entries that start at 112. In the resource section the
  // type, name and language directories lie at 0, 24 and 48, a 16-byte header plus one 8-byte
  // entry apiece, so 68 is the language entry's offset field and 72 the data entry. The top bit of
  // an offset field marks a subdirectory.
  const std::vector<Case> cases{
      {"no MZ", [](auto& b) { b[0] = 'X'; }, win32::bad_exe_format},
      {"PE header past the end", [](auto& b) { put32(b, 0x3C, 0xFFFFFFF0u); }, win32::bad_exe_format},
      {"no PE signature", [&](auto& b) { b[l.pe_header] = 'Q'; }, win32::bad_exe_format},
      {"unknown optional magic", [&](auto& b) { b[l.optional_header] = 0x07; }, win32::bad_exe_format},
      {"too many sections", [&](auto& b) { b[l.pe_header + 6] = 200; }, win32::bad_exe_format},
      {"no resource directory", [&](auto& b) { put32(b, l.optional_header + 128, 0); }, win32::resource_data_not_found},
      {"two data directories", [&](auto& b) { put32(b, l.optional_header + 108, 2); }, win32::resource_data_not_found},
      {"resource rva outside every section", [&](auto& b) { put32(b, l.optional_header + 128, 0x90000); },
       win32::bad_exe_format},
      {"no version type", [&](auto& b) { put32(b, l.resource_section + 16, 3); }, win32::resource_type_not_found},
      {"entry count past the section",
       [&](auto& b) {
         // The count of ID entries becomes 0x0FFF: 4,095 entries of 8 bytes, or 32,760 bytes.
         b[l.resource_section + 14] = 0xFF;
         b[l.resource_section + 15] = 0x0F;
       },
       win32::bad_exe_format},
      {"name level is data", [&](auto& b) { put32(b, l.resource_section + 20, 24); }, win32::bad_exe_format},
      {"data entry is a directory", [&](auto& b) { put32(b, l.resource_section + 68, 0x80000000u | 72); },
       win32::bad_exe_format},
      {"block past the section", [&](auto& b) { put32(b, l.version_data_entry, l.resource_rva + 0x5000); },
       win32::bad_exe_format},
      {"block over 65,535 bytes", [&](auto& b) { put32(b, l.version_data_entry + 4, 65'536); }, win32::bad_exe_format},
      {"node longer than the block",
       [&](auto& b) {
         b[l.version_block] = 0xFF;
         b[l.version_block + 1] = 0xFF;
       },
       win32::bad_exe_format},
      {"node shorter than its header",
       [&](auto& b) {
         // The first word is the node's length; 4 does not cover the three words of length, value
         // length and type that start it.
         b[l.version_block] = 4;
         b[l.version_block + 1] = 0;
       },
       win32::bad_exe_format},
      {"wrong root key", [&](auto& b) { b[l.version_block + 6] = 'W'; }, win32::bad_exe_format},
      {"value past its node",
       [&](auto& b) {
         b[l.version_block + 2] = 0xFF;
         b[l.version_block + 3] = 0xFF;
       },
       win32::bad_exe_format},
  };
  for (const auto& c : cases) {
    auto bytes = good.bytes;
    c.breakage(bytes);
    auto info = parse_pe_version_info(bytes);
    ASSERT_FALSE(info) << c.what;
    EXPECT_EQ(info.error().code, c.code) << c.what;
  }
  // 63 bytes is one short of the DOS header; the later cuts end inside the section table and
  // inside the version block.
  for (std::size_t cut : {std::size_t{0}, std::size_t{63}, l.section_table + 10, l.version_block + 20}) {
    std::vector<std::uint8_t> part(good.bytes.begin(), good.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(parse_pe_version_info(part).error().code, win32::bad_exe_format) << cut;
  }
  EXPECT_EQ(parse_pe_version_info(pe::build_pe(std::nullopt).bytes).error().code, win32::resource_data_not_found);
}

}  // namespace
}  // namespace orvane::platform
