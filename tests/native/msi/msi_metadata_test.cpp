// Hostile packages from our own writers: each bound and one over, the budgets, the cancel
// points, and the faults of the pool, the summary information and the Property table.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "native/msi/msi_database.h"
#include "native/msi/msi_guid.h"
#include "native/msi/msi_recipe.h"
#include "tests/native/msi/msi_test_support.h"
#include "tests/support/msi/msi_writer.h"

namespace orvane::test::msi {
namespace {

using orvane::msi::kMsiMalformed;
namespace bounds = orvane::msi::msi_bounds;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Adds up the bytes of the string cells in the metadata; numbers and nulls count nothing. The text
// budget cases subtract this from the bound to learn how much room the golden package leaves.
std::size_t text_total(const orvane::msi::MsiMetadata& m) {
  std::size_t total = 0;
  for (const auto& [name, rows] : m.tables) {
    for (const auto& row : rows) {
      for (const auto& [column, cell] : row) {
        if (const auto* t = std::get_if<std::string>(&cell)) total += t->size();
      }
    }
  }
  return total;
}

// The stream of `name` among the writer's streams.
std::vector<std::uint8_t>& stream(std::vector<CfbStream>& streams, const std::string& name) {
  // The result refers into the vector, so it is valid only until streams are added or removed. A
  // missing name aborts, because a case that edited nothing would test an intact package.
  for (auto& s : streams) {
    if (s.name == name) return s.bytes;
  }
  std::abort();
}

std::vector<std::uint8_t> package(const PackageSpec& spec, const MsiWriteOptions& options = {}, CfbOptions cfb = {}) {
  return write_msi_package(spec, options, cfb).bytes;
}

// Edits the streams after the tables have been serialised and before the compound file is built,
// so an edit can make a stream disagree with the others. This path bypasses write_msi_package, so
// the installer class id is set here.
std::vector<std::uint8_t> with_streams(const std::function<void(std::vector<CfbStream>&)>& edit) {
  auto streams = msi_streams(golden_package());
  edit(streams);
  CfbOptions cfb;
  cfb.root_clsid = orvane::msi::kClsidInstallerDatabase;
  return write_compound_file(streams, cfb).bytes;
}

// Replaces the rows of a table with two columns by numbered ones whose second cell is null. The
// text is padded with x to text_bytes, so 8,192 gives one cell of exactly that size starting with
// "0".
PackageSpec with_rows(const std::string& table, std::size_t count, std::size_t text_bytes = 1) {
  auto spec = golden_package();
  auto& t = spec.table(table);
  t.rows.clear();
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = std::to_string(i);
    // The larger of the two sizes keeps the number whole: row 10 with text_bytes 1 stays "10",
    // where a plain resize would cut it to "1" and repeat row 1.
    text.resize(std::max(text_bytes, text.size()), 'x');
    t.rows.push_back({text, std::monostate{}});
  }
  return spec;
}

TEST(MsiMetadata, OurWriterRoundTripsEverySectorSizeAndReferenceWidth) {
  const auto golden = golden_package();
  // Version 3 files use sectors of 512 bytes and version 4 files sectors of 4,096. Wide references
  // take three bytes for a string id instead of two.
  for (int version : {3, 4}) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " wide " << wide);
      MsiWriteOptions options;
      options.wide_references = wide;
      CfbOptions cfb;
      cfb.version = version;
      auto metadata = MsiWorld::get().read(package(golden, options, cfb));
      ASSERT_TRUE(metadata.has_value()) << metadata.error();
      for (const auto& t : golden.tables) {
        ASSERT_EQ(metadata->tables.at(t.name).size(), t.rows.size()) << t.name;
      }
      // Row counts alone would not notice a wrongly decoded cell, so one number is compared by
      // value.
      EXPECT_EQ(metadata->tables.at("File")[0].at("Attributes"), orvane::msi::MsiCell(512));
      auto recipe = orvane::msi::derive_msi_recipe(*metadata, golden_asset());
      ASSERT_TRUE(recipe.has_value()) << recipe.error();
      // The recipe has to be the same in all four combinations, as the storage layout must not
      // show in the result.
      EXPECT_EQ(*recipe, golden_recipe());
    }
  }
}

TEST(MsiMetadata, DifatChainsAndLongPoolEntriesAreRead) {
  // 120 allocation sectors of 512 bytes need a DIFAT sector. A string of 65,536 bytes needs
  // the 8-byte pool entry; it comes first in the pool, so every later string id depends on it.
  for (std::size_t length : {bounds::pool_string, bounds::pool_string + 1}) {
    SCOPED_TRACE(length);
    auto spec = golden_package();
    // This cell is far longer than the 8,192 bytes allowed for a LaunchCondition text, yet the
    // package is accepted at the pool bound. The text cell bound is therefore not applied to this
    // extra table.
    spec.tables.insert(spec.tables.begin(),
                       TableSpec{"Extra", {{"Text", ColumnKind::String, 0, false, true}}, {{std::string(length, 'b')}}});
    MsiWriteOptions options;
    // A 512-byte allocation sector holds 128 entries of four bytes, so 120 * 128 sectors of filler
    // fill 120 of them, and the header has room for only 109. The filler is larger than the table
    // stream bound but has a plain name, so that bound does not apply to it.
    options.extra_streams.push_back({"filler", std::vector<std::uint8_t>(120 * 128 * 512, 0)});
    auto metadata = MsiWorld::get().read(package(spec, options));
    if (length > bounds::pool_string) {
      ASSERT_FALSE(metadata.has_value());
      EXPECT_EQ(metadata.error().message(), kMsiMalformed);
      continue;
    }
    ASSERT_TRUE(metadata.has_value()) << metadata.error();
    auto recipe = orvane::msi::derive_msi_recipe(*metadata, golden_asset());
    ASSERT_TRUE(recipe.has_value()) << recipe.error();
    EXPECT_EQ(*recipe, golden_recipe());
  }
}

struct BadCase {
  std::string name;
  // A function and not the bytes themselves, so that a package is built only when its case runs
  // and the large ones are not all in memory together.
  std::function<std::vector<std::uint8_t>()> bytes;
  std::string message;  // empty: the read succeeds
};

TEST(MsiMetadata, EachBoundHoldsAndOneOverIsRefused) {
  const std::string malformed(kMsiMalformed);
  // The budget counts the golden package's own text too, so the filled packages start from this
  // figure.
  const auto golden_total = text_total(MsiWorld::get().golden_metadata());
  // The root entry takes one place beside the streams.
  const std::size_t usual_entries = 1 + msi_streams(golden_package()).size();
  // Fills the budget exactly, plus extra bytes, with cells no larger than the cell bound, so that
  // only the total can be exceeded. The rows are added to those the table already has.
  auto text_filled = [&](std::size_t extra) {
    auto spec = golden_package();
    std::size_t need = bounds::text_total - golden_total + extra;
    for (std::size_t i = 0; need > 0; ++i) {
      std::string text = "t" + std::to_string(i);
      const std::size_t size = std::min<std::size_t>(need, bounds::text_cell);
      // The last cell takes what is left. With one byte to go the label "t5" would not fit, so the
      // cell becomes "x" and the total still comes out exact.
      if (size < text.size()) text.clear();
      text.resize(size, 'x');
      need -= size;
      spec.table("LaunchCondition").rows.push_back({text, std::monostate{}});
    }
    return package(spec);
  };
  auto summary_with = [](std::vector<SummaryProperty> extra) {
    MsiWriteOptions options;
    options.extra_summary = std::move(extra);
    return package(golden_package(), options);
  };
  auto many_properties = [&](std::size_t total) {
    std::vector<SummaryProperty> extra;
    // Counting starts at the number of usual properties, so total includes them. The ids run from
    // 100 + i and do not repeat among the added ones.
    for (std::size_t i = usual_summary("x64;1033").size(); i < total; ++i) extra.push_back({static_cast<std::uint32_t>(100 + i), 3, {0, 0, 0, 0}});
    return summary_with(extra);
  };
  // The _Tables stream is a list of string references, one for each table name. Both bounds come
  // to 128 references: 256 / 2 narrow and 384 / 3 wide.
  auto padded_tables = [](std::size_t size, bool wide) {
    MsiWriteOptions options;
    options.wide_references = wide;
    auto streams = msi_streams(golden_package(), options);
    auto& tables = stream(streams, stream_name("_Tables"));
    // A copy, because inserting a vector's own elements into itself through iterators is not
    // allowed, and growth would leave them dangling.
    const std::vector<std::uint8_t> first(tables.begin(), tables.begin() + (wide ? 3 : 2));
    while (tables.size() < size) tables.insert(tables.end(), first.begin(), first.end());
    // The loop adds whole references and may overshoot: for 385 wide bytes it stops at 387, and
    // this cuts the stream to the exact size.
    tables.resize(size);
    return write_compound_file(streams, {3, orvane::msi::kClsidInstallerDatabase}).bytes;
  };
  auto table_stream = [](std::size_t size) {
    MsiWriteOptions options;
    // The name is encoded as a table's stream name, which is what brings the table stream bound
    // into play.
    options.extra_streams.push_back({stream_name("Binary"), std::vector<std::uint8_t>(size, 1)});
    return package(golden_package(), options, {4});
  };
  auto entries = [&](std::size_t total) {
    CfbOptions cfb;
    // Storages make up the difference, so the count of entries grows while the tables stay as they
    // are.
    cfb.extra_storages = total - usual_entries;
    return package(golden_package(), {}, cfb);
  };
  auto pool_entries = [](std::size_t total) {
    return with_streams([&](auto& s) {
      auto& pool = stream(s, stream_name("_StringPool"));
      // The pool starts with four bytes of header, followed by four bytes per entry. Empty entries
      // claim no text, so the string data still adds up.
      pool.resize(4 + 4 * total, 0);  // empty entries
    });
  };
  auto padded = [](const std::string& name, std::size_t size) {
    // The name is the stored one, encoded for a table stream and plain for the summary
    // information. Zeros after the string data are accepted at the bound, whereas data one byte
    // too short for the pool is refused below.
    return with_streams([&](auto& s) { stream(s, name).resize(size, 0); });
  };
  auto validation = [](std::size_t size) {
    MsiWriteOptions options;
    options.extra_streams.push_back({stream_name("_Validation"), std::vector<std::uint8_t>(size, 0)});
    return package(golden_package(), options);
  };
  // The _Columns table has one row for each column of each table, so the columns already present
  // are counted first and an empty table "Wide" supplies the rest.
  auto column_rows = [](std::size_t total) {
    auto spec = golden_package();
    std::size_t have = 0;
    for (const auto& t : spec.tables) have += t.columns.size();
    TableSpec wide{"Wide", {}, {}};
    for (std::size_t i = have; i < total; ++i) wide.columns.push_back({"c" + std::to_string(i), ColumnKind::Short, 2});
    spec.tables.push_back(wide);
    return package(spec);
  };
  std::vector<BadCase> cases = {
      {"garbage", [] { return bytes_of("not a compound file"); }, "The package is not a compound file."},
      {"patch", [] { return package(golden_package(), {}, {3, orvane::msi::kClsidPatch}); },
       std::string(orvane::msi::kMsiNotAnInstaller)},
      {"transform", [] { return package(golden_package(), {}, {3, orvane::msi::kClsidTransform}); },
       std::string(orvane::msi::kMsiNotAnInstaller)},
      {"rows at the bound", [] { return package(with_rows("LaunchCondition", 2'048)); }, ""},
      {"rows over", [] { return package(with_rows("LaunchCondition", 2'049)); }, malformed},
      {"text cell at the bound", [] { return package(with_rows("LaunchCondition", 1, 8'192)); }, ""},
      {"text cell over", [] { return package(with_rows("LaunchCondition", 1, 8'193)); }, malformed},
      {"text total at the bound", [&] { return text_filled(0); }, ""},
      {"text total over", [&] { return text_filled(1); }, malformed},
      {"entries at the bound", [&] { return entries(4'096); }, ""},
      {"entries over", [&] { return entries(4'097); }, malformed},
      {"table stream at the bound", [&] { return table_stream(bounds::table_stream); }, ""},
      {"table stream over", [&] { return table_stream(bounds::table_stream + 1); }, malformed},
      {"_Tables at the bound", [&] { return padded_tables(256, false); }, ""},
      {"_Tables over", [&] { return padded_tables(257, false); }, malformed},
      {"wide _Tables at the bound", [&] { return padded_tables(384, true); }, ""},
      {"wide _Tables over", [&] { return padded_tables(385, true); }, malformed},
      {"summary properties at the bound", [&] { return many_properties(128); }, ""},
      {"summary properties over", [&] { return many_properties(129); }, malformed},
      {"pool entries at the bound", [&] { return pool_entries(bounds::pool_strings); }, ""},
      {"pool entries over", [&] { return pool_entries(bounds::pool_strings + 1); }, malformed},
      // The string data's name is a table stream's, so the 4 MiB cap comes before its own 8 MiB.
      {"string data at the table stream cap", [&] { return padded(stream_name("_StringData"), bounds::table_stream); }, ""},
      {"string data over the table stream cap",
       [&] { return padded(stream_name("_StringData"), bounds::table_stream + 1); }, malformed},
      {"_Columns at the bound", [&] { return column_rows(4'096); }, ""},
      {"_Columns over", [&] { return column_rows(4'097); }, malformed},
      {"_Validation at the bound", [&] { return validation(49'152); }, ""},
      {"_Validation over", [&] { return validation(49'153); }, malformed},
      {"summary stream at the bound",
       [&] { return padded(std::string(orvane::msi::kSummaryInformationName), bounds::summary_stream); }, ""},
      {"summary stream over",
       [&] { return padded(std::string(orvane::msi::kSummaryInformationName), bounds::summary_stream + 1); }, malformed},
      {"summary text at the bound", [&] { return summary_with({text_property(300, std::string(65'535, 'a'))}); }, ""},
      {"summary text over", [&] { return summary_with({text_property(300, std::string(65'536, 'a'))}); }, malformed},
      {"summary property of type 31", [&] { return summary_with({{200, 31, {0, 0, 0, 0}}}); }, malformed},
      {"empty text property takes nine bytes", [&] { return summary_with({{200, 30, {0, 0, 0, 0}}}); }, malformed},
      {"empty text property followed by another",
       [&] { return summary_with({{200, 30, {0, 0, 0, 0}}, {201, 3, {0, 0, 0, 0}}}); }, ""},
      {"pool with a torn entry",
       [] { return with_streams([](auto& s) { stream(s, stream_name("_StringPool")).push_back(7); }); }, malformed},
      {"pool longer than its data",
       [] { return with_streams([](auto& s) { stream(s, stream_name("_StringData")).pop_back(); }); }, malformed},
      {"no system tables", [] {
         MsiWriteOptions options;
         // Names are given here before encoding. Without both system tables the read still
         // succeeds, while leaving out the string pool or the summary information is an error.
         options.omit_streams = {"_Tables", "_Columns"};
         return package(golden_package(), options);
       }, ""},
      {"no string pool", [] {
         MsiWriteOptions options;
         options.omit_streams = {"_StringPool"};
         return package(golden_package(), options);
       }, "The compound file has no entry of the requested name."},
      {"no summary information", [] {
         MsiWriteOptions options;
         options.omit_streams = {"SummaryInformation"};
         return package(golden_package(), options);
       }, "The compound file has no entry of the requested name."},
      {"binary cell", [] {
         auto spec = golden_package();
         // A binary column gets its own sentence, not the general malformed one.
         spec.table("LaunchCondition").columns[1].kind = ColumnKind::Binary;
         return package(spec);
       }, std::string(orvane::msi::kMsiBinaryColumn)},
      {"missing column", [] {
         auto spec = golden_package();
         auto& shortcut = spec.table("Shortcut");
         // The last column and the last cell of each row go together, so the table stays
         // consistent and the only fault is the column that the reader asks for by name.
         shortcut.columns.pop_back();  // WkDir
         for (auto& row : shortcut.rows) row.pop_back();
         return package(spec);
       }, "The table Shortcut has no column WkDir."},
      {"duplicate property", [] {
         auto spec = golden_package();
         // A second row with the same key is refused; neither value wins over the other.
         spec.table("Property").rows.push_back({std::string("ALLUSERS"), std::string("2")});
         return package(spec);
       }, malformed},
      {"null property value", [] {
         auto spec = golden_package();
         spec.set("Property", "ALLUSERS", "Value", std::monostate{});
         return package(spec);
       }, malformed},
      {"directory chain loops", [] {
         auto image = write_msi_package(golden_package());
         // The directory's first sector names itself as its successor, so a reader that followed
         // the chain without a limit would never reach its end.
         image.set_fat_entry(image.directory_start, image.directory_start);
         return image.bytes;
       }, malformed},
      {"directory tree loops", [] {
         auto image = write_msi_package(golden_package());
         // Offset 72 of a directory entry holds the number of its right sibling, so entry 3 now
         // points at entry 1 and a walk of the tree meets an entry again.
         image.put_u32(image.entry_offset(3) + 72, 1);
         return image.bytes;
       }, malformed},
      {"sector beyond the end", [] {
         auto image = write_msi_package(golden_package());
         image.put_u32(0x30, 120);  // the directory's first sector: inside the table, past the file
         return image.bytes;
       }, malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = MsiWorld::get().read(c.bytes());
    if (c.message.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), c.message);
    }
  }
}

TEST(MsiMetadata, LengthIsCheckedBeforeAnyRead) {
  auto& world = MsiWorld::get();
  // The sentence shows how far the read came. At the bound the length passes and the zero-filled
  // header is what fails; an empty file and one byte over the bound are turned away for their
  // length.
  for (auto [length, message] : {std::pair<std::uint64_t, std::string>{0, std::string(kMsiMalformed)},
                                 {bounds::file_length, "The package is not a compound file."},
                                 {bounds::file_length + 1, std::string(kMsiMalformed)}}) {
    const auto path = world.write("sparse.msi", {});
    // Growing the file this way fills it with zeros without the test having to write them.
    std::filesystem::resize_file(path, length);
    auto file = world.open(path);
    auto result = orvane::msi::read_msi_metadata(file, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), message) << length;
  }
}

TEST(MsiMetadata, CancellationBetweenTablesHasItsOwnSentenceAndElsewhereTheMalformedOne) {
  const auto bytes = package(golden_package());
  int polls = 0;
  // A run that is never cancelled counts how often the reader asks, which gives the loop below its
  // number of cancel points.
  ASSERT_TRUE(MsiWorld::get().read(bytes, [&] { ++polls; return false; }).has_value());
  int between_tables = 0;
  for (int k = 0; k < polls; ++k) {
    int seen = 0;
    // Lets k polls pass and answers true from then on: with k = 0 the first poll cancels, with k =
    // 2 the third does. The answer stays true, as a real cancel would.
    auto result = MsiWorld::get().read(bytes, [&] { return seen++ >= k; });
    ASSERT_FALSE(result.has_value()) << k;
    if (result.error().message() == orvane::msi::kMsiInspectionCancelled) {
      ++between_tables;
    } else {
      EXPECT_EQ(result.error().message(), kMsiMalformed) << k;
    }
  }
  // The exact count ties this test to the places where the reader polls between tables, so adding
  // or removing one of them changes the number.
  EXPECT_EQ(between_tables, 14);
}

TEST(BoundedMsiReader, SeeksUpToTheLengthAndRaisesTheFlagOnEveryBreach) {
  auto& world = MsiWorld::get();
  auto file = world.open(world.write("ten.bin", std::vector<std::uint8_t>(10, 7)));
  // The reader shares this flag with the test, so a breach can be seen apart from the error that
  // seek returns. The test lowers it after each breach, so that the next one has to raise it
  // again.
  auto flag = std::make_shared<bool>(false);
  orvane::msi::BoundedMsiReader reader(file, {}, 10, flag);
  // The position right after the last byte is allowed, so 10 is valid in a file of ten bytes and
  // 11 is not.
  EXPECT_EQ(reader.seek(0, orvane::msi::SeekOrigin::End), 10u);
  EXPECT_EQ(reader.seek(-10, orvane::msi::SeekOrigin::End), 0u);
  EXPECT_FALSE(*flag);
  EXPECT_EQ(reader.seek(11, orvane::msi::SeekOrigin::Begin).error().message(), orvane::msi::kMsiLimitText);
  EXPECT_TRUE(*flag);
  *flag = false;
  // One byte before the start: 10 - 11 is negative and is refused like a position past the end.
  EXPECT_FALSE(reader.seek(-11, orvane::msi::SeekOrigin::End).has_value());
  EXPECT_TRUE(*flag);
  while (reader.operations() < bounds::operations) ASSERT_TRUE(reader.seek(0, orvane::msi::SeekOrigin::Begin));
  *flag = false;
  // Seeks count as operations even when they do not move. The loop has used up the budget, so a
  // seek that was fine a moment ago now fails.
  EXPECT_FALSE(reader.seek(0, orvane::msi::SeekOrigin::Begin).has_value());
  EXPECT_TRUE(*flag);
}

TEST(MsiStreamName, EncodesTwoCharactersPerCodePoint) {
  // Seven characters split into the pairs "_T", "ab" and "le" and a single "s", which gives the
  // four code points after the prefix.
  auto tables = orvane::msi::encode_msi_stream_name("_Tables");
  ASSERT_TRUE(tables.has_value());
  EXPECT_EQ(tables->size(), 15u);  // U+4840 and four code points of three bytes
  EXPECT_EQ(tables->substr(0, 3), "\xE4\xA1\x80");
  // "_T" -> U+3800 + 63 + 64 * 29 = U+3F7F; a last single "s" -> U+4800 + 54 = U+4836.
  EXPECT_EQ(tables->substr(3, 3), "\xE3\xBD\xBF");
  EXPECT_EQ(tables->substr(12, 3), "\xE4\xA0\xB6");
  // The hyphen is not among the characters that can be packed, and the name is refused instead of
  // being stored as it is.
  EXPECT_EQ(orvane::msi::encode_msi_stream_name("Bad-Name").error().message(), kMsiMalformed);
}

TEST(MsiGuid, GrammarAndPackedForm) {
  // Lower case digits are accepted and come back in upper case.
  EXPECT_EQ(*orvane::msi::parse_msi_product_code("{abcdefab-cdef-abcd-efab-cdefabcdefab}"),
            "{ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB}");
  // In order: no braces, a hyphen one place late, a digit missing, a digit too many, and a G. The
  // second has the right overall length, so checking the length alone would let it through.
  for (std::string bad : {"ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB", "{ABCDEFABC-DEF-ABCD-EFAB-CDEFABCDEFAB}",
                          "{ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFA}", "{ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFABC}",
                          "{ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAG}"}) {
    EXPECT_EQ(orvane::msi::parse_msi_product_code(bad).error().message(), orvane::msi::kInvalidProductIdentity) << bad;
  }
  // The first three groups are reversed as a whole, so ABCDEFAB becomes BAFEDCBA and CDEF becomes
  // FEDC. In the last two the digits are swapped in pairs, so EFAB becomes FEBA. Braces and
  // hyphens are dropped, which leaves 32 digits.
  EXPECT_EQ(*orvane::msi::pack_msi_guid("{ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB}"), "BAFEDCBAFEDCDCBAFEBADCFEBADCFEBA");
  EXPECT_EQ(orvane::msi::pack_msi_guid("{ABCDEFAB}").error().message(), orvane::msi::kInvalidProductIdentity);
}

}  // namespace
}  // namespace orvane::test::msi
