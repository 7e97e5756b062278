/*
 * Checks the settings text format from both sides: what write_settings produces, what
 * read_settings accepts, and the exact error for what it refuses. Everything happens on strings in
 * memory; only the fixtures come from disk. Two records, the defaults and full_record, go through
 * the writer against stored text and then back through the reader, so a change to the format on
 * one side alone shows up here. The last test covers settings_as_loaded, the separate step that
 * adjusts a record after it has been read.
 */
#include <gtest/gtest.h>

#include "apps/belmuth-launcher/settings_file.h"
#include "tests/support/test_support.h"

namespace orvane::launcher {
namespace {

std::string settings_fixture(const std::string& name) { return test::read_file(test::fixture_path("settings/" + name)); }

// Sets values that strain the writer: backslashes, an apostrophe and a non-ASCII letter in map
// entries, a quote inside a hidden id, a repeated package kind and notices out of sorted order.
// full.txt holds the text of exactly this record, so a change here needs the same change there.
Settings full_record() {
  Settings s;
  s.install_locations.root = "D:\\Apps";
  s.install_locations.per_app = {{"lumivar", "E:\\Tools\\Lumivar"}, {"o'clock", "F:\\Müsik"}};
  s.view = ViewMode::Table;
  s.filter = Filter::Hidden;
  s.sort = SortKey::Frequent;
  s.sort_descending = true;
  s.theme = ThemeChoice::Dark;
  s.language = "pt-BR";
  s.close_to_tray = false;
  s.show_on_current_desktop = false;
  s.check_every = CheckEvery::FourHours;
  s.auto_update = true;
  s.notify = false;
  s.prereleases = true;
  s.preferred_kinds = {PackageKind::PortableZip, PackageKind::Msi, PackageKind::PortableZip};
  s.dismissed_notices = {"notice-2", "notice-1"};
  s.notified = {{"lumivar", "0.9.0-beta.1"}, {"belmuth", "1.2.3"}};
  // The lowest 64-bit value has no positive counterpart, so a reader that parsed the digits as a
  // signed number and then negated them would fail on it.
  s.last_check = INT64_MIN;
  s.hidden = {"lumivar", "a\"b"};
  // 4294967295 is the highest launch count that fits; RefusedForms shows 4294967296 being turned
  // down.
  s.launches = {{"lumivar", 3}, {"belmuth", 4294967295u}};
  return s;
}

TEST(SettingsText, WritesTheDocumentedForms) {
  EXPECT_EQ(write_settings(default_settings()).value(), settings_fixture("default.txt"));
  EXPECT_EQ(write_settings(full_record()).value(), settings_fixture("full.txt"));

  Settings s;
  s.install_locations.root = "D:\\Apps";
  s.hidden = {"lumivar"};
  s.launches = {{"lumivar", 3}};
  const auto text = write_settings(s).value();
  // Each backslash is doubled once for the text and once more for the C++ literal, so the text
  // itself holds D:\\Apps. The empty per_app map is still written, as {}.
  EXPECT_NE(text.find("install_locations:(root:Some(\"D:\\\\Apps\"),per_app:{})"), std::string::npos);
  EXPECT_NE(text.find("hidden:[\"lumivar\"]"), std::string::npos);
  EXPECT_NE(text.find("launches:{\"lumivar\":3}"), std::string::npos);
}

TEST(SettingsText, RoundTrips) {
  for (const auto& s : {default_settings(), full_record()}) {
    const auto text = write_settings(s).value();
    const auto back = read_settings(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(read_settings(settings_fixture("full.txt")).value(), full_record());
}

TEST(SettingsText, EscapesControlsAndCombiningMarks) {
  Settings s;
  // The zero byte is added as a single char because a C string would end there, and the literal is
  // split after \x01 because the f would otherwise be read as another hex digit.
  s.language = std::string("a\tb\nc\rd") + '\0' + "e\x01" "f\x7f" "\u00e9\u0301 \u200b\u4e2d";
  const auto text = write_settings(s).value();
  EXPECT_NE(text.find(R"(language:"a\tb\nc\rd\0e\u{1}f\u{7f})"
                      "\u00e9"
                      R"(\u{301} \u{200b})"
                      "\u4e2d\""),
            std::string::npos)
      << text;
  EXPECT_EQ(read_settings(text).value(), s);

  // The byte 0xFF never occurs in UTF-8. Writing fails instead of producing text that
  // read_settings would then refuse as a whole.
  s.language = "bad \xff";
  EXPECT_FALSE(write_settings(s));
}

TEST(SettingsText, ReadsLenientText) {
  const auto read = read_settings(settings_fixture("lenient.txt"));
  ASSERT_TRUE(read) << read.error();
  // Starts from the defaults, so a field that is not set below must also come out of the fixture
  // with its default value.
  Settings expected;
  expected.view = ViewMode::Table;
  expected.sort = SortKey::Suite;
  expected.install_locations.root = "C:\\Apps";
  expected.hidden = {"belmuth", "lumivar"};
  expected.launches = {{"x", 2}};
  expected.last_check = 1700000000;
  EXPECT_EQ(*read, expected);
  // The next save writes the name of the variant, not the old one.
  EXPECT_NE(write_settings(*read)->find("sort:Suite"), std::string::npos);
}

// Each row builds its expected record from a fresh Settings, so anything the text leaves out has
// to keep its default. The row with extra shows that an unknown field is skipped along with its
// value, and that trailing commas are allowed.
TEST(SettingsText, AcceptedForms) {
  const struct {
    const char* text;
    Settings (*expected)();
  } cases[] = {
      {"()", [] { return Settings{}; }},
      {"Settings()", [] { return Settings{}; }},
      {"  Settings ( ) // end", [] { return Settings{}; }},
      {"(view:Table)", [] {
         Settings s;
         s.view = ViewMode::Table;
         return s;
       }},
      {"(install_locations:(extra:Some(1),),)", [] { return Settings{}; }},
      {"(language:r#\"a\"b\"#)", [] {
         Settings s;
         s.language = "a\"b";
         return s;
       }},
      {"(language:\"\\u{1F600}\\x41\\'\")", [] {
         // \U takes exactly eight hex digits, so the A after it is a separate letter: the one that
         // \x41 stands for in the input.
         Settings s;
         s.language = "\U0001F600A'";
         return s;
       }},
      {"(last_check:Some(9223372036854775807),launches:{\"a\":0})", [] {
         Settings s;
         s.last_check = INT64_MAX;
         s.launches = {{"a", 0}};
         return s;
       }},
      {"/* a /* nested */ comment */(filter:Updates)", [] {
         Settings s;
         s.filter = Filter::Updates;
         return s;
       }},
  };
  for (const auto& c : cases) {
    const auto read = read_settings(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(*read, c.expected()) << c.text;
  }
}

TEST(SettingsText, RefusedForms) {
  const struct {
    std::string text;
    // Starts with line:column, counted from 1, at the spot where reading failed. In
    // (view:Table,view:Grid) the second view begins at column 13. In the nesting row the prefix
    // takes 9 columns and the record is level 1, so the 128th bracket is level 129 and stands at 9
    // + 128 = 137.
    std::string error;
  } cases[] = {
      {"", "1:1: expected '(' to open the record Settings"},
      {"Options(view:Table)", "1:1: expected the record Settings, found Options"},
      {"(install_locations:Other())", "1:20: expected the record InstallLocations, found Other"},
      {"(view:Table,view:Grid)", "1:13: the field view is given twice"},
      {"(view:Cards)", "1:7: unknown variant Cards"},
      {"(sort:inspiredBy)", "1:7: unknown variant inspiredBy"},
      {"(notify:1)", "1:9: expected true or false"},
      {"(hidden:\"lumivar\")", "1:9: expected '[' to open a list"},
      {"(last_check:5)", "1:13: expected Some(...) or None"},
      {"(launches:{\"a\":4294967296})", "1:16: number out of range for a count"},
      {"(launches:{\"a\":-1})", "1:16: number out of range for a count"},
      {"(last_check:Some(9223372036854775808))", "1:18: number out of range for a 64-bit signed integer"},
      {"(last_check:Some(99999999999999999999999))", "1:18: number out of range"},
      {"(launches:{\"a\":1.5})", "1:16: expected a whole number"},
      {"(view:Table) x", "1:14: unexpected text after the settings record"},
      {"(view:Table", "1:12: expected ',' or ')' in the record Settings"},
      {"(unknown:[1,)", "1:13: expected a value"},
      {"(language:\"abc)", "1:11: unterminated text"},
      {"(language:\"\\q\")", "1:12: unknown escape"},
      {"(language:\"\\u{D800}\")", "1:12: \\u escape names no character"},
      {"/* open", "1:1: unterminated block comment"},
      {"(language:\"\xff\")", "the settings text is not valid UTF-8"},
      {"(unknown:" + std::string(128, '[') + std::string(128, ']') + ")", "1:137: values nest deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    const auto read = read_settings(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
  // Depth 128 in all is still fine: the record and 127 lists.
  EXPECT_TRUE(read_settings("(unknown:" + std::string(127, '[') + std::string(127, ']') + ")"));
}

TEST(SettingsText, LoadedFilterFallsBackForLiveFilters) {
  // Only the first pair names its type; the list takes its element type from it, and the bare
  // braces after it are converted to that.
  for (const auto& [stored, applied] : {std::pair{Filter::All, Filter::All}, {Filter::Installed, Filter::All},
                                       {Filter::Updates, Filter::All}, {Filter::NotInstalled, Filter::All},
                                       {Filter::Hidden, Filter::Hidden}}) {
    Settings s;
    s.filter = stored;
    // A value other than the default, to show that the fallback touches the filter and leaves the
    // view alone.
    s.view = ViewMode::Table;
    const auto loaded = settings_as_loaded(s);
    EXPECT_EQ(loaded.filter, applied);
    EXPECT_EQ(loaded.view, ViewMode::Table);
  }
}

}  // namespace
}  // namespace orvane::launcher
