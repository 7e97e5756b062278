// Every shipped catalog against the English key list: one line per finding, naming the file,
// the line and the key. A new rule is one row of kRules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/core/log.h"
#include "native/core/white_space.h"
#include "tests/support/test_support.h"
#include "ui/i18n/locale.h"
#include "ui/i18n/catalog.h"
#include "ui/i18n/locale.h"

namespace orvane::ui::i18n {
namespace {

// Texts every language keeps in English wherever the source has them.
constexpr std::string_view kKeptInEnglish[] = {
    "Orvane",           "Belmuth",      "Wrenn",    "Lumivar", "Strakel", "Vantrel", "Hesperel", "Quillot", "Glimmet",
    "Farrowin",         "Scrivane",     "Omberlin", "Cobbren", "Drefton", "Tonquin", "GitHub",   "Discord", "AUR",
    "sudo pacman -Syu", "yay -S {pkg}", "Shift",    "Alt",     "Ctrl",    "Cmd",     "Esc",
};

// The context is the first field of a line: empty for plain keys, "@id", "@msg" or "@plural" for
// the special kinds, otherwise a named context.
struct Key {
  std::string context;
  std::string source;
  // Orders by context, then source, which the map of English entries needs. Missing keys are
  // therefore reported in this order and not by line, "@id" coming before "column".
  auto operator<=>(const Key&) const = default;
};

// A key with its text: the translation, or the English text in the key list (for a command id
// its label). Plural forms stay joined by "|".
struct Entry {
  Key key;
  // Counted from 1, with blank and comment lines included, so it matches what an editor shows.
  std::size_t line = 0;
  std::string text;
};

// The entries of a catalog text in file order, split the way the reader splits lines; the
// reader itself decides what is valid, this only finds the line of each key.
std::vector<Entry> entries_of(std::string_view text) {
  std::vector<Entry> out;
  std::size_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // On a last line without a newline, find gives npos: the line takes all that is left and the
    // text becomes empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before any line is skipped, or the numbers of later findings would drift.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the end is trimmed. The leading tab of a plain entry stands for its empty context and
    // has to survive, or the line would lose a field.
    line = trim_white_space_end(line);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> fields;
    for (std::size_t from = 0;;) {
      const auto tab = line.find('\t', from);
      // Split at real tabs first and unescaped after, so an escaped \t inside a key can't break
      // the field in two. Without a further tab the length is npos minus the start, which substr
      // cuts down to the rest of the line.
      fields.push_back(unescape_catalog_field(line.substr(from, tab - from)));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    // Lines with any other number of fields give no entry; the parser's own warning is what
    // reports them.
    if (fields.size() == 3) out.push_back({{fields[0], fields[1]}, number, fields[2]});
  }
  return out;
}

// The parsed text of a key, plural forms joined again by "|".
std::optional<std::string> parsed_text(const TranslationCatalog& catalog, const Key& key) {
  // Looks up the source in one of the string maps. No value means that the key is absent, which
  // differs from a key whose text is empty.
  const auto find = [&](const TextMap<std::string>& map) -> std::optional<std::string> {
    const auto it = map.find(key.source);
    if (it == map.end()) return std::nullopt;
    return it->second;
  };
  if (key.context.empty()) return find(catalog.plain);
  if (key.context == "@id") return find(catalog.by_id);
  if (key.context == "@msg") return find(catalog.messages);
  if (key.context == "@plural") {
    const auto it = catalog.plurals.find(key.source);
    if (it == catalog.plurals.end()) return std::nullopt;
    std::string joined;
    // Empty forms keep their bars: {"a", "", "c"} becomes "a||c", and split_forms turns that back
    // into the same three.
    for (std::size_t i = 0; i < it->second.size(); ++i) joined += (i == 0 ? "" : "|") + it->second[i];
    return joined;
  }
  // Names not handled above, unknown ones starting with @ included, are ordinary contexts, just as
  // the parser files them.
  const auto inner = catalog.by_context.find(key.context);
  if (inner == catalog.by_context.end()) return std::nullopt;
  return find(inner->second);
}

// Gives at least one form, as an empty text yields one empty string, so callers may take front()
// without a check. "a||b" yields "a", "" and "b".
std::vector<std::string> split_forms(std::string_view text) {
  std::vector<std::string> forms;
  for (std::size_t from = 0;;) {
    const auto bar = text.find('|', from);
    forms.emplace_back(text.substr(from, bar - from));
    if (bar == std::string_view::npos) return forms;
    from = bar + 1;
  }
}

// Every "{name}" of a text, sorted, so that a lost, renamed or doubled one shows.
std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> out;
  // The search goes on one character after the opening brace, not after the closing one. For
  // "{a{b}" the first brace meets another opening brace and is passed over, and "{b}" is then
  // found on its own.
  for (auto open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const auto close = text.find_first_of("{}", open + 1);
    // A brace that is never closed adds nothing, so "Broken {name" has no placeholders.
    if (close != std::string_view::npos && text[close] == '}') out.emplace_back(text.substr(open, close - open + 1));
  }
  // Translations may change the word order: "{b} und {a}" has to equal "{a} and {b}".
  std::sort(out.begin(), out.end());
  return out;
}

// Counts matches that don't overlap. The part must not be empty, as the search would then stay at
// the same position for ever. It compares bytes and not whole words, so "Alt" also counts inside a
// longer word.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Only a space parts words, and a symbol between two spaces counts as one: "Orvane · {n}" has
// three. Runs of spaces add nothing.
std::size_t word_count(std::string_view text) {
  std::size_t n = 0;
  bool in_word = false;
  for (const char c : text) {
    const bool space = c == ' ';
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

bool ends_with(std::string_view text, std::string_view end) {
  // The size is tested first because the subtraction would wrap around for a text shorter than the
  // ending.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Texts of three or more words that a language may leave as in English.
struct Allowed {
  std::string_view code;  // "*" for every language
  std::string_view context;
  std::string_view source;
};
// A row exempts one exact key, in one language or in every language; other texts of three or more
// words must differ from the English.
constexpr Allowed kSameAsEnglish[] = {
    {"*", "", "Wrenn App Suite"},  // the family's name
};

// Context and source must both match, so an exemption for a plain text does not cover the same
// words under another context.
bool same_as_english_allowed(std::string_view code, const Key& key) {
  return std::any_of(std::begin(kSameAsEnglish), std::end(kSameAsEnglish), [&](const Allowed& a) {
    return (a.code == "*" || a.code == code) && a.context == key.context && a.source == key.source;
  });
}

// What one catalog is checked with.
struct Checked {
  std::string file;
  std::string code;
  unsigned plural_forms = 0;
  // Messages logged while the catalog was parsed, in that order.
  std::vector<std::string> warnings;
  TranslationCatalog catalog;
  std::vector<Entry> entries;    // of the catalog, with the parsed text
  std::map<Key, Entry> english;  // of the key list
};

class Findings {
 public:
  explicit Findings(const Checked& c) : file_(c.file) {}
  // Builds lines such as: de.txt:8: [] "Instal": not in the key list. The brackets are empty for a
  // plain key.
  void add(std::size_t line, const Key& key, const std::string& what) {
    lines_.push_back(file_ + ":" + std::to_string(line) + ": [" + key.context + "] \"" + key.source + "\": " + what);
  }
  // For findings without a line of their own: a missing key has none in the catalog, and a parser
  // warning already names its line in the text.
  void add(const std::string& what) { lines_.push_back(file_ + ": " + what); }
  std::vector<std::string> lines_;

 private:
  std::string file_;
};

// Calls `check(entry, english text)` for every catalog entry the key list also has.
template <typename Check>
void for_each_known(const Checked& c, Check check) {
  // Entries the list lacks are passed over here, since they have no English text to compare with
  // and another rule reports them. A key repeated in the file is visited once for each of its
  // lines.
  for (const auto& entry : c.entries) {
    const auto it = c.english.find(entry.key);
    if (it != c.english.end()) check(entry, it->second.text);
  }
}

// The check is a plain function pointer, so the lambdas in the table can't capture; what they need
// has to come in through Checked.
struct Rule {
  std::string_view name;
  void (*check)(const Checked&, Findings&);
};

// Rules run from top to bottom and the findings keep that order, which the tests compare exactly.
// Moving a row changes their expected lists.
const Rule kRules[] = {
    {"parses without a warning",
     [](const Checked& c, Findings& f) {
       for (const auto& w : c.warnings) f.add(w);
     }},
    {"holds every key of the list",
     [](const Checked& c, Findings& f) {
       // Asks the parsed catalog and not the split entries, so a key whose line the parser refused
       // counts as missing even though it stands in the file. The line given is the one in the key
       // list.
       for (const auto& [key, entry] : c.english)
         if (!parsed_text(c.catalog, key))
           f.add("[" + key.context + "] \"" + key.source + "\": missing (keys.txt:" + std::to_string(entry.line) + ")");
     }},
    {"holds no key the list lacks",
     [](const Checked& c, Findings& f) {
       for (const auto& entry : c.entries)
         if (!c.english.count(entry.key)) f.add(entry.line, entry.key, "not in the key list");
     }},
    {"keeps every placeholder",
     [](const Checked& c, Findings& f) {
       for_each_known(c, [&](const Entry& entry, const std::string& english) {
         const bool plural = entry.key.context == "@plural";
         // Every translated form is held against the English singular. The joined English text has
         // each placeholder twice, which no single form could match.
         const auto wanted = placeholders(plural ? split_forms(english).front() : english);
         for (const auto& form : plural ? split_forms(entry.text) : std::vector<std::string>{entry.text})
           if (placeholders(form) != wanted) f.add(entry.line, entry.key, "placeholders differ in \"" + form + "\"");
       });
     }},
    {"has as many plural forms as the language, none empty",
     [](const Checked& c, Findings& f) {
       // Goes over all entries, not just the known ones, so a plural key the list lacks still has
       // its forms checked.
       for (const auto& entry : c.entries) {
         if (entry.key.context != "@plural") continue;
         const auto forms = split_forms(entry.text);
         if (forms.size() != c.plural_forms)
           f.add(entry.line, entry.key,
                 std::to_string(forms.size()) + " forms, the language has " + std::to_string(c.plural_forms));
         // Separate from the count above, so one line can give both findings: "a||b" in a language
         // with two forms has three forms and an empty one.
         if (std::any_of(forms.begin(), forms.end(), [](const std::string& s) { return s.empty(); }))
           f.add(entry.line, entry.key, "an empty form");
       }
     }},
    {"keeps every message template matchable",
     [](const Checked& c, Findings& f) {
       // Sources without an opening brace are fixed texts matched as a whole and need no template.
       for (const auto& entry : c.entries)
         if (entry.key.context == "@msg" && entry.key.source.find('{') != std::string::npos &&
             !compile_message_template(entry.key.source, entry.text))
           f.add(entry.line, entry.key, "the template does not compile");
     }},
    {"keeps a trailing ellipsis",
     [](const Checked& c, Findings& f) {
       for_each_known(c, [&](const Entry& entry, const std::string& english) {
         // Looks for the single ellipsis character; three full stops at the end count as lost.
         if (ends_with(english, "…") && !ends_with(entry.text, "…")) f.add(entry.line, entry.key, "lost its \"…\"");
       });
     }},
    {"keeps names in English",
     [](const Checked& c, Findings& f) {
       // Each plural form against the English singular, as a language may have one form only.
       for_each_known(c, [&](const Entry& entry, const std::string& english) {
         // A name fails when a form has it fewer times than the English singular does. Extra uses
         // are accepted, and one finding is added per name and form.
         const bool plural = entry.key.context == "@plural";
         const auto wanted = plural ? split_forms(english).front() : english;
         for (const auto& form : plural ? split_forms(entry.text) : std::vector<std::string>{entry.text})
           for (const auto name : kKeptInEnglish)
             if (occurrences(form, name) < occurrences(wanted, name))
               f.add(entry.line, entry.key, "translated \"" + std::string(name) + "\"");
       });
     }},
    {"translates texts of three or more words",
     [](const Checked& c, Findings& f) {
       for_each_known(c, [&](const Entry& entry, const std::string& english) {
         // Shorter texts are let through, as one or two words can be the same in both languages.
         // For a plural the joined forms are compared as one text.
         if (entry.text == english && word_count(english) >= 3 && !same_as_english_allowed(c.code, entry.key))
           f.add(entry.line, entry.key, "left in English");
       });
     }},
};

// Parses the catalog, pairs each line with its parsed text, then runs the rules over the result.
// The key list is only split into entries, so problems in it log nothing here.
std::vector<std::string> check_catalog(std::string file, std::string code, unsigned plural_forms, std::string_view text,
                                       std::string_view key_list) {
  Checked c{std::move(file), std::move(code), plural_forms, {}, {}, {}, {}};
  auto logger = std::make_shared<log::RecordingLogger>();
  // The recorder is in place for this one parse and removed right after, which keeps other log
  // output from being reported as a catalog warning.
  log::set_logger(logger);
  c.catalog = parse_catalog(text);
  log::set_logger(nullptr);
  for (const auto& r : logger->records()) c.warnings.push_back(r.message);
  for (auto& entry : entries_of(text)) {
    // Rules see the text the parser kept. For a repeated key, each of its lines gets the winning
    // text; a key the parser refused keeps the raw text of its line.
    if (auto parsed = parsed_text(c.catalog, entry.key)) entry.text = std::move(*parsed);
    c.entries.push_back(std::move(entry));
  }
  // The key is copied into the map before the entry is moved from, as a pair builds its first
  // member first. If the list repeats a key, emplace keeps the earlier line.
  for (auto& entry : entries_of(key_list)) c.english.emplace(entry.key, std::move(entry));
  Findings findings(c);
  for (const auto& rule : kRules) rule.check(c, findings);
  return findings.lines_;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

TEST(CatalogChecker, FindsEachFaultWithItsFileLineAndKey) {
  constexpr std::string_view keys =
      "# keys\n"
      "\tInstall\tInstall\n"
      "\tChecking for updates…\tChecking for updates…\n"
      "\tJoin the Belmuth Discord\tJoin the Belmuth Discord\n"
      "\tSelect {app}\tSelect {app}\n"
      "\tWrenn App Suite\tWrenn App Suite\n"
      "\tSome version checks failed\tSome version checks failed\n"
      "column\tInstalled\tInstalled\n"
      "@id\tapp.install\tInstall\n"
      "@plural\t{n} app|{n} apps\t{n} app|{n} apps\n"
      "@msg\t{name} was removed\t{name} was removed\n"
      "@msg\tBroken {name\tBroken {name\n";
  // Uses CRLF line ends, so this also shows that the split here counts lines the way the parser
  // does. The last line holds two fields: an empty context and the text.
  constexpr std::string_view catalog =
      "# German\r\n"
      "\tInstall\tInstallieren\r\n"
      "\tChecking for updates…\tSuche nach Updates\r\n"
      "\tJoin the Belmuth Discord\tTritt dem Belmut-Diskord bei\r\n"
      "\tSelect {app}\t{app} {app} auswählen\r\n"
      "\tWrenn App Suite\tWrenn App Suite\r\n"
      "\tSome version checks failed\tSome version checks failed\r\n"
      "\tInstal\tInstallieren\r\n"
      "@plural\t{n} app|{n} apps\t{n} App||{count} Apps\r\n"
      "@msg\t{name} was removed\t{name} wurde entfernt\r\n"
      "@msg\tBroken {name\tKaputt\r\n"
      "\tno tabs here\r\n";
  EXPECT_THAT(
      check_catalog("de.txt", "de", 2, catalog, keys),
      ::testing::ElementsAre("de.txt: i18n catalog: line 11: @msg template can't be matched: Broken {name",
                             "de.txt: i18n catalog: line 12: expected 3 tab-separated fields, got 2",
                             "de.txt: [@id] \"app.install\": missing (keys.txt:9)",
                             "de.txt: [column] \"Installed\": missing (keys.txt:8)",
                             "de.txt:8: [] \"Instal\": not in the key list",
                             "de.txt:5: [] \"Select {app}\": placeholders differ in \"{app} {app} auswählen\"",
                             "de.txt:9: [@plural] \"{n} app|{n} apps\": placeholders differ in \"\"",
                             "de.txt:9: [@plural] \"{n} app|{n} apps\": placeholders differ in \"{count} Apps\"",
                             "de.txt:9: [@plural] \"{n} app|{n} apps\": 3 forms, the language has 2",
                             "de.txt:9: [@plural] \"{n} app|{n} apps\": an empty form",
                             "de.txt:11: [@msg] \"Broken {name\": the template does not compile",
                             "de.txt:3: [] \"Checking for updates…\": lost its \"…\"",
                             "de.txt:4: [] \"Join the Belmuth Discord\": translated \"Belmuth\"",
                             "de.txt:4: [] \"Join the Belmuth Discord\": translated \"Discord\"",
                             "de.txt:7: [] \"Some version checks failed\": left in English"));
}

TEST(CatalogChecker, ChecksEachPluralFormOfAOneFormLanguageAgainstTheSingular) {
  constexpr std::string_view keys =
      "@plural\tOrvane · {n} update available|Orvane · {n} updates available\tOrvane · {n} update available|Orvane · "
      "{n} updates available\n"
      "@plural\tBelmuth · {n} app|Belmuth · {n} apps\tBelmuth · {n} app|Belmuth · {n} apps\n";
  constexpr std::string_view catalog =
      "@plural\tOrvane · {n} update available|Orvane · {n} updates available\tOrvane · {n} 件の更新があります\r\n"
      "@plural\tBelmuth · {n} app|Belmuth · {n} apps\t{n} 個のアプリ\r\n";
  // The first row passes because its one form has the name and {n} once each, as the singular
  // does; the joined English has both twice and would fail it. The second row keeps {n} but drops
  // the name, which is the only finding.
  EXPECT_THAT(
      check_catalog("ja.txt", "ja", 1, catalog, keys),
      ::testing::ElementsAre("ja.txt:2: [@plural] \"Belmuth · {n} app|Belmuth · {n} apps\": translated \"Belmuth\""));
}

TEST(CatalogChecker, EveryShippedCatalogIsClean) {
  const auto key_list = orvane::test::read_file(std::string(ORVANE_SOURCE_DIR) + "/assets/i18n/keys.txt");
  std::vector<std::string> findings;
  // The first locale is left out, and the list must therefore hold at least one.
  for (const auto& locale : ui_locales().subspan<1>()) {
    const std::string code(locale.code);
    const auto text = embedded_catalog(code);
    // A locale without catalog text becomes a finding and the loop goes on, so one run still
    // reports on the other languages.
    if (text.empty()) {
      findings.push_back(code + ".txt: missing");
      continue;
    }
    const auto found = check_catalog(code + ".txt", code, locale.plural_forms, text, key_list);
    findings.insert(findings.end(), found.begin(), found.end());
  }
  // Findings of every language are gathered before this single check, so one failure prints the
  // whole list.
  EXPECT_TRUE(findings.empty()) << join_lines(findings);
}

}  // namespace
}  // namespace orvane::ui::i18n
