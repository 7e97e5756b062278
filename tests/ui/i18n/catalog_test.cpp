/*
 * Feeds small catalog texts and fixture files to the parser, then checks both what it stored and
 * what it logged. The tests that look at warnings share a fixture that swaps in a recording logger
 * through a process-wide setter, so the logger has to be in place before parsing and the records
 * read before it is replaced. The remaining tests call the unescape, compile and match helpers
 * directly with tables of cases. Together they follow a message line from raw field to pieces and
 * names, to captures, and to its place in the sorted template list.
 */
#include "ui/i18n/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "native/core/log.h"
#include "tests/support/test_support.h"

namespace orvane::ui::i18n {
namespace {

using ::testing::ElementsAre;

class CatalogReader : public ::testing::Test {
 protected:
  // The logger member is built with the fixture object, so it exists by now and holds no records
  // when each test body starts.
  void SetUp() override { log::set_logger(logger); }
  // The setter is global: without this reset, later tests would go on logging into this test's
  // recorder.
  void TearDown() override { log::set_logger(nullptr); }
  // Reads whichever logger the member holds at the moment of the call. The target and level checks
  // are non-fatal, so a stray record fails the test and its text still shows up in the returned
  // list.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& r : logger->records()) {
      EXPECT_EQ(r.target, "belmuth_launcher_ui::i18n::catalog");
      EXPECT_EQ(r.level, log::Level::Warn);
      out.push_back(r.message);
    }
    return out;
  }
  std::shared_ptr<log::RecordingLogger> logger = std::make_shared<log::RecordingLogger>();
};

TEST_F(CatalogReader, FixtureGivesEveryMapAndEveryWarningWithItsPhysicalLine) {
  const auto catalog = parse_catalog(test::read_file(test::fixture_path("i18n/warnings_lf.txt")));
  // Records are compared in file order, one for each rejected or repeated line. The two spaces
  // before Install come from the plain key's empty context: the text is the context, a space, then
  // the source.
  EXPECT_THAT(warnings(),
              ElementsAre("i18n catalog: line 4: expected 3 tab-separated fields, got 2",
                          "i18n catalog: line 5: expected 3 tab-separated fields, got 2",
                          "i18n catalog: line 6: expected 3 tab-separated fields, got 1",
                          "i18n catalog: line 12: expected 3 tab-separated fields, got 4",
                          "i18n catalog: line 14: @plural expects 1 to 3 forms separated by '|', got 4",
                          "i18n catalog: line 18: @msg template can't be matched: Couldn't open {name",
                          "i18n catalog: line 19: @msg template can't be matched: {a}{b} touching",
                          "i18n catalog: line 22: duplicate key  Install"));

  // An unknown escape such as \q keeps its backslash, and so does a backslash at the very end of a
  // field.
  const TextMap<std::string> plain{{"Install", "Installieren!"},
                                   {"Installed", "Installiert"},
                                   {"Escaped\tkey", "zwei\nZeilen\\Strich\\q\\"},
                                   {"Trailing", "Leer"}};
  EXPECT_EQ(catalog.plain, plain);
  const TextMap<TextMap<std::string>> by_context{{"month", {{"Mar", "März"}}},
                                                 {"column", {{"Installed", "Lokal"}}},
                                                 {"filter", {{"Installed", "Installierte"}}},
                                                 {"lumivar", {{"Image editing", "Bildbearbeitung"}}},
                                                 {"@unknown", {{"word", "Wort"}}}};
  EXPECT_EQ(catalog.by_context, by_context);
  EXPECT_EQ(catalog.by_id, (TextMap<std::string>{{"app.install", "Installieren"}}));
  // An empty form between two bars is kept in its place, so "x||z" has to give three forms and not
  // two; dropping it would shift the index of the form after it.
  const TextMap<std::vector<std::string>> plurals{{"{n} day ago|{n} days ago", {"vor {n} Tag", "vor {n} Tagen"}},
                                                  {"{n} h ago|{n} h ago", {"x", "", "z"}}};
  EXPECT_EQ(catalog.plurals, plurals);

  // Every "@msg" line keeps its exact entry, the uncompilable ones too.
  EXPECT_EQ(catalog.messages.size(), 6u);
  // Six messages against three templates: two entries can't be compiled and "Download cancelled"
  // has no placeholder, so those three can only be found by their exact text.
  EXPECT_EQ(catalog.messages.at("Couldn't open {name"), "Kann {name nicht öffnen");
  EXPECT_EQ(catalog.messages.at("Download cancelled"), "Download abgebrochen");
  // Fatal on purpose, as the lines below index the first three elements.
  ASSERT_EQ(catalog.templates.size(), 3u);
  // The templates stand in order of literal length, not file order, which puts the one with the
  // long checksum note first.
  EXPECT_EQ(catalog.templates[0].pieces.back(),
            " (this release publishes no checksum, so only its size was checked)");
  EXPECT_THAT(catalog.templates[1].pieces, ElementsAre("", " updated to ", ""));
  EXPECT_THAT(catalog.templates[2].pieces, ElementsAre("", " and ", ""));
  EXPECT_THAT(catalog.templates[2].names, ElementsAre("a", "b"));
  EXPECT_EQ(catalog.templates[2].translation, "{b} und {a}");
}

TEST_F(CatalogReader, CrlfAndLfGiveTheSameCatalogAndWarnings) {
  const auto lf = parse_catalog(test::read_file(test::fixture_path("i18n/warnings_lf.txt")));
  // Taken before the logger is replaced below; a later call would read the second recorder.
  const auto lf_warnings = warnings();
  const auto crlf_text = test::read_file(test::fixture_path("i18n/warnings_crlf.txt"));
  // Proves that the fixture still has CRLF line ends. If a checkout had converted them, both
  // inputs would be the same and the comparison would show nothing.
  ASSERT_NE(crlf_text.find("\r\n"), std::string::npos);
  // A new recorder, because the old one already holds the LF warnings and would return both sets.
  logger = std::make_shared<log::RecordingLogger>();
  log::set_logger(logger);
  EXPECT_EQ(parse_catalog(crlf_text), lf);
  EXPECT_EQ(warnings(), lf_warnings);
}

TEST_F(CatalogReader, LineRulesBeforeTheFields) {
  // A missing final newline, a lone CR inside a field, and no text at all.
  auto catalog = parse_catalog("\tA\tx\r\n#\tB\ty\n\tC\tz\rw\n\tD\td");
  // Only the CR right before the newline is dropped, so A gives "x" while C keeps the one between
  // z and w. The B line starts with # and is skipped, and D is read though no newline follows it.
  EXPECT_EQ(catalog.plain, (TextMap<std::string>{{"A", "x"}, {"C", "z\rw"}, {"D", "d"}}));
  EXPECT_EQ(parse_catalog(""), TranslationCatalog{});
  // A line holding just a space counts as blank. It must not be reported as a line with one field.
  EXPECT_EQ(parse_catalog("\n\r\n \n"), TranslationCatalog{});
  EXPECT_TRUE(warnings().empty());
}

TEST_F(CatalogReader, LaterDuplicatesWinInEveryMapTemplatesIncluded) {
  const auto catalog = parse_catalog(
      "month\tMar\tmars\n"
      "month\tMar\tmärz\n"
      "@plural\t{n} app|{n} apps\ta|b\n"
      "@plural\t{n} app|{n} apps\tc\n"
      "@msg\t{name} was removed\talt {name}\n"
      "@msg\t{x} y\tfirst\n"
      "@msg\t{name} was removed\tneu {name}\n");
  EXPECT_EQ(catalog.by_context.at("month").at("Mar"), "märz");
  // The later line replaces the whole list of forms: {"a", "b"} becomes {"c"}, not a mix of the
  // two.
  EXPECT_EQ(catalog.plurals.at("{n} app|{n} apps"), std::vector<std::string>{"c"});
  // Three "@msg" lines give two templates, since the repeated source updates the existing one.
  // Were the old one kept beside it, a search could still find the outdated translation.
  ASSERT_EQ(catalog.templates.size(), 2u);
  EXPECT_EQ(catalog.templates[0].translation, "neu {name}");
  // Each warning names the line of the repeat, not the line that first used the key.
  EXPECT_THAT(warnings(), ElementsAre("i18n catalog: line 2: duplicate key month Mar",
                                      "i18n catalog: line 4: duplicate key @plural {n} app|{n} apps",
                                      "i18n catalog: line 7: duplicate key @msg {name} was removed"));
}

TEST_F(CatalogReader, TheEnglishKeyListParsesCleanlyWithEveryKey) {
  const auto keys = parse_catalog(test::read_file(std::string(ORVANE_SOURCE_DIR) + "/assets/i18n/keys.txt"));
  EXPECT_TRUE(warnings().empty());
  // These counts are pinned to the key list, so adding or removing a key there means changing the
  // matching number here.
  EXPECT_EQ(keys.plain.size(), 351u);
  EXPECT_EQ(keys.by_context.size(), 16u);
  EXPECT_EQ(keys.by_context.at("month").size(), 12u);
  EXPECT_EQ(keys.by_context.at("column").size(), 5u);
  EXPECT_EQ(keys.by_context.at("filter").size(), 1u);
  EXPECT_EQ(keys.by_context.at("tonquin").at("Recording, editing and mixing audio"),
            "Recording, editing and mixing audio");
  EXPECT_EQ(keys.by_id.size(), 42u);
  EXPECT_EQ(keys.plurals.size(), 5u);
  EXPECT_EQ(keys.messages.size(), 18u);
  // Four of the 18 messages have no template. As no warning was logged, none of them failed to
  // compile: they are fixed texts without a placeholder.
  EXPECT_EQ(keys.templates.size(), 14u);
  // Every entry but the command ids is its own English text.
  for (const auto& [source, text] : keys.plain) EXPECT_EQ(source, text);
  for (const auto& [source, text] : keys.messages) EXPECT_EQ(source, text);
  // Compares the number of forms only, English having a singular and a plural; the key is printed
  // because the sizes alone would not tell which entry failed.
  for (const auto& [key, forms] : keys.plurals) EXPECT_EQ(forms.size(), 2u) << key;
  // A plain text may hold placeholders too; it stays in the plain map and is looked up by its
  // exact source.
  EXPECT_EQ(keys.plain.count("{month} {day}, {year}"), 1u);
}

TEST(CatalogField, Unescape) {
  struct Case {
    std::string_view field, text;
  };
  // Known escapes are n, t and the backslash itself; \r stays as two characters. The field is read
  // once from left to right: in \\n the first two characters make one backslash and the n is left
  // alone, where replacing \n first would wrongly give a line break.
  const Case cases[] = {
      {"a\\nb\\\\q\\", "a\nb\\q\\"},
      {"a\\nb\\q\\", "a\nb\\q\\"},
      {"\\t\\r\\\\\\n", "\t\\r\\\n"},
      {"\\\\n", "\\n"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_catalog_field(c.field), c.text) << c.field;
}

TEST(MessageTemplates, Compile) {
  struct Case {
    std::string_view source;
    bool compiles;
    std::vector<std::string> pieces, names;
  };
  // A compiled source has one more piece than it has names, with empty pieces where a placeholder
  // touches an edge. A name runs from its opening brace to the next closing one, so "{a{b}" is
  // named "a{b". Two touching placeholders are refused, as no literal text would show where one
  // capture ends and the next begins.
  const Case cases[] = {
      {"{name} updated to {version}", true, {"", " updated to ", ""}, {"name", "version"}},
      {"Couldn't open {name}: {e}", true, {"Couldn't open ", ": ", ""}, {"name", "e"}},
      {"yay -S {pkg} or {pkg}.", true, {"yay -S ", " or ", "."}, {"pkg", "pkg"}},
      {"an {} empty name", true, {"an ", " empty name"}, {""}},
      {"{a{b} c", true, {"", " c"}, {"a{b"}},
      {"never {closed", false, {}, {}},
      {"{a} x {b", false, {}, {}},
      {"{a}{b}", false, {}, {}},
      {"x {a}{b} y", false, {}, {}},
  };
  for (const auto& c : cases) {
    const auto tpl = compile_message_template(c.source, "T");
    ASSERT_EQ(tpl.has_value(), c.compiles) << c.source;
    // A source that must not compile has nothing further to compare.
    if (!tpl) continue;
    EXPECT_EQ(tpl->pieces, c.pieces) << c.source;
    EXPECT_EQ(tpl->names, c.names) << c.source;
    EXPECT_EQ(tpl->translation, "T");
  }
}

TEST(MessageTemplates, Match) {
  struct Case {
    std::string_view source, message;
    std::optional<std::vector<std::string>> captures;
  };
  using V = std::vector<std::string>;
  // In "--x" the first capture needs one character, so the search for "-" starts at the second
  // byte and gives "-" and "x". In the byte case the first character is C2 A9, so the search skips
  // the A9 inside it and stops at the A9 of the second character, leaving C2 A9 C2 as the capture.
  const Case cases[] = {
      {"{name} updated to {version}", "Lumivar updated to 2.1.0", V{"Lumivar", "2.1.0"}},
      // The inner capture is the shortest, the last takes the rest.
      {"{name} updated to {version}", "A updated to B updated to C", V{"A", "B updated to C"}},
      // The last capture must not be empty; the inner one holds at least one character.
      {"{name} updated to {version}", "A updated to ", std::nullopt},
      {"{name} updated to {version}", " updated to B", std::nullopt},
      {"{a}-{b}", "--x", V{"-", "x"}},
      // The next piece is searched after the first whole character, not the first byte.
      {"{a}\xA9{b}", "\xC2\xA9\xC2\xA9x", V{"\xC2\xA9\xC2", "x"}},
      {"{a}€{b}", "€€€", V{"€", "€"}},
      {"{a}x{b}", "日本x語", V{"日本", "語"}},
      // A non-empty last piece must end the message.
      {"{name} is running. Quit it, then try again.", "Lumivar is running. Quit it, then try again.", V{"Lumivar"}},
      {"{name} is running. Quit it, then try again.", "Lumivar is running. Quit it, then try again. Now.", std::nullopt},
      {"{name} is running. Quit it, then try again.", " is running. Quit it, then try again.", std::nullopt},
      {"Couldn't open {name}: {e}", "Couldn't open a: b: c", V{"a", "b: c"}},
      {"Couldn't open {name}: {e}", "Could not open a: b", std::nullopt},
      {"Couldn't open {name}: {e}", "Couldn't open a", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto tpl = compile_message_template(c.source, "");
    ASSERT_TRUE(tpl) << c.source;
    const auto got = match_message_template(*tpl, c.message);
    ASSERT_EQ(got.has_value(), c.captures.has_value()) << c.source << " / " << c.message;
    if (!got) continue;
    // Copied into strings so that the captures compare with the expected list whatever their own
    // element type is.
    EXPECT_EQ(std::vector<std::string>(got->begin(), got->end()), *c.captures) << c.message;
  }
}

TEST(MessageTemplates, SortedByLiteralLengthLongestFirstAndStable) {
  const auto catalog = parse_catalog(
      "@msg\t{a}: {b}\tshort 1\n"
      "@msg\t{name} installed: {version}\tmid\n"
      "@msg\t{x}; {y}\tshort 2\n"
      "@msg\t{name} installed: {version} (this release publishes no checksum, so only its size was checked)\tlong\n");
  std::vector<std::string> order;
  for (const auto& tpl : catalog.templates) order.push_back(tpl.translation);
  // Without the names, the literals of "mid" are 12 characters long and those of both short ones
  // 2, so the short ones keep their file order. A message with the checksum note also fits "mid",
  // whose last capture would swallow the note; the longer template has to come first for a
  // first-match search to pick it.
  EXPECT_THAT(order, ElementsAre("long", "mid", "short 1", "short 2"));
}

}  // namespace
}  // namespace orvane::ui::i18n
