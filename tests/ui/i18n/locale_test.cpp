/*
 * Checks the locale table and what is built on it: plural rules, tag matching, the active locale,
 * catalog building and the font mapping. Expected values are written out by hand and compared row
 * by row. Several tests address the table by number (2, 4, 10, 11), so they rely on the row order
 * that the first test pins down. Tests that need a special catalog or code build their own
 * UiLocale and leave the table alone.
 */
#include "ui/i18n/locale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ui/i18n/font_language.h"

namespace orvane::ui::i18n {
namespace {

// Ends in 15, so n % 10 is 5 and n % 100 is 15: the Russian and Polish rules must give form 2 for
// it, even at the top of the range.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Locales, TheTwelveRowsInOrder) {
  struct Row {
    std::string_view code, native, english;
    unsigned forms;
    PluralRule rule;
    UiScript script;
  };
  // The order is part of the contract: index 0 is English, which is also the fallback of
  // set_active_locale.
  const Row rows[] = {
      {"en", "English", "English", 2, plural_rule_one_other, UiScript::Other},
      {"ru", "Русский", "Russian", 3, plural_rule_ru, UiScript::Other},
      {"zh-CN", "简体中文", "Simplified Chinese", 1, plural_rule_single, UiScript::Chinese},
      {"de", "Deutsch", "German", 2, plural_rule_one_other, UiScript::Other},
      {"fr", "Français", "French", 2, plural_rule_fr, UiScript::Other},
      {"pt-BR", "Português (Brasil)", "Portuguese (Brazil)", 2, plural_rule_one_other, UiScript::Other},
      {"es", "Español", "Spanish", 2, plural_rule_one_other, UiScript::Other},
      {"cs", "Čeština", "Czech", 3, plural_rule_cs, UiScript::Other},
      {"pl", "Polski", "Polish", 3, plural_rule_pl, UiScript::Other},
      {"hu", "Magyar", "Hungarian", 2, plural_rule_one_other, UiScript::Other},
      {"ja", "日本語", "Japanese", 1, plural_rule_single, UiScript::Japanese},
      {"th", "ไทย", "Thai", 1, plural_rule_single, UiScript::Other},
  };
  // The loop is bounded by kLocaleCount, not by the size of rows, so a new locale needs its row
  // above before the count grows.
  const auto table = ui_locales();
  for (std::size_t i = 0; i < kLocaleCount; ++i) {
    EXPECT_EQ(table[i].code, rows[i].code);
    EXPECT_EQ(table[i].native_name, rows[i].native);
    EXPECT_EQ(table[i].english_name, rows[i].english);
    EXPECT_EQ(table[i].plural_forms, rows[i].forms);
    // Compares the functions themselves, so two rules that happen to give the same forms would
    // still differ here.
    EXPECT_EQ(table[i].plural_rule, rows[i].rule) << rows[i].code;
    EXPECT_EQ(table[i].script, rows[i].script);
    // Holds as well while a catalog is unwritten and both sides are empty.
    EXPECT_EQ(table[i].catalog_text, embedded_catalog(rows[i].code));
  }
  EXPECT_TRUE(english().catalog_text.empty());
  EXPECT_EQ(english().catalog(), TranslationCatalog{});
}

// Each list holds counts that must give that form; an empty list checks nothing, as for a language
// without such a form.
TEST(PluralRules, FormsAtTheModTenAndModHundredEdges) {
  struct Case {
    PluralRule rule;
    const char* name;
    std::vector<std::uint64_t> form0, form1, form2;
  };
  // For Russian, 21 gives form 0 because it ends in 1, but 111 ends in 11 and gives form 2. Polish
  // keeps form 0 for 1 alone, so 21 gives form 2, while 22 gives form 1. Czech looks at the whole
  // number: 22 gives form 2.
  const Case cases[] = {
      {plural_rule_one_other, "one_other", {1}, {0, 2, 11, 21, 101, kMax}, {}},
      {plural_rule_fr, "fr", {0, 1}, {2, 1000000, kMax}, {}},
      {plural_rule_cs, "cs", {1}, {2, 3, 4}, {0, 5, 11, 22, 101, 102, kMax}},
      {plural_rule_pl, "pl", {1}, {2, 3, 4, 22, 23, 24, 102, 1002}, {0, 5, 11, 12, 13, 14, 21, 25, 31, 101, 112, 114, kMax}},
      {plural_rule_ru, "ru", {1, 21, 101, 1001}, {2, 3, 4, 22, 24, 102}, {0, 5, 10, 11, 12, 13, 14, 20, 111, 112, 114, kMax}},
      {plural_rule_single, "single", {0, 1, 2, 5, kMax}, {}, {}},
  };
  for (const auto& c : cases) {
    for (auto n : c.form0) EXPECT_EQ(c.rule(n), 0u) << c.name << " " << n;
    for (auto n : c.form1) EXPECT_EQ(c.rule(n), 1u) << c.name << " " << n;
    for (auto n : c.form2) EXPECT_EQ(c.rule(n), 2u) << c.name << " " << n;
  }
}

TEST(Locales, FindIgnoresAsciiCaseOnly) {
  // Stops the test on null, since the next line reads through the pointer.
  ASSERT_NE(find_locale("PT-br"), nullptr);
  EXPECT_EQ(find_locale("PT-br")->code, "pt-BR");
  EXPECT_EQ(find_locale("zh-cn")->code, "zh-CN");
  EXPECT_EQ(find_locale("pt"), nullptr);
  EXPECT_EQ(find_locale("pt_BR"), nullptr);
  EXPECT_EQ(find_locale(""), nullptr);
}

TEST(Locales, MatchTags) {
  struct Case {
    std::string tag;
    std::string_view code;  // empty: no match
  };
  // A lone language may pick a regional row (pt gives pt-BR), but Chinese is refused when a subtag
  // points to the traditional script or to TW or HK. In the length cases "de-" adds 3 bytes, so 61
  // more make exactly 64 and 62 make 65. In the last three, hant is ninth and ignored, then eighth
  // and counted, and cn is ninth and so cannot help.
  const Case cases[] = {
      {"en_US.UTF-8", "en"},
      {"de_DE@euro", "de"},
      {"de_DE.UTF-8@euro", "de"},
      {"C.UTF-8", "en"},
      {"C", "en"},
      {"POSIX", "en"},
      {"posix@x", "en"},
      {"pt", "pt-BR"},
      {"pt_PT", "pt-BR"},
      {"pt-AO-x", "pt-BR"},
      {"zh", "zh-CN"},
      {"zh_SG", "zh-CN"},
      {"ZH-hans", "zh-CN"},
      {"zh-Hans-CN", "zh-CN"},
      {"zh-Hant", ""},
      {"zh-Hans-Hant", ""},
      {"zh_TW", ""},
      {"zh-HK", ""},
      {"zh-Hant-TW", ""},
      {"sr-Latn-RS", ""},
      {"en--US", "en"},
      {"-de-", "de"},
      {"DE-at-x", "de"},
      {"fr_CA", "fr"},
      {"ja_JP.eucJP", "ja"},
      {"th-TH-u-nu-thai", "th"},
      {"", ""},
      {"--", ""},
      {"@euro", ""},
      {"xx-yy", ""},
      // The part before the cut counts, up to 64 bytes.
      {"de-" + std::string(61, 'a'), "de"},
      {"de-" + std::string(62, 'a'), ""},
      {"de-" + std::string(61, 'a') + ".UTF-8-" + std::string(80, 'b'), "de"},
      // Only the first eight subtags count.
      {"zh-cn-a-b-c-d-e-f-hant", "zh-CN"},
      {"zh-cn-a-b-c-d-e-hant", ""},
      {"zh-a-b-c-d-e-f-g-cn", ""},
  };
  for (const auto& c : cases) {
    const auto* found = match_locale_tag(c.tag);
    if (c.code.empty()) {
      EXPECT_EQ(found, nullptr) << c.tag;
    } else {
      ASSERT_NE(found, nullptr) << c.tag;
      EXPECT_EQ(found->code, c.code) << c.tag;
    }
  }
}

// A locale is matched by code, not by address: the fixture "fr" activates table row 4, and the
// fixture itself never becomes active. "FR" differs in case, so it falls back to row 0.
TEST(Locales, ActiveLocaleIsTheRowWithTheExactCode) {
  const UiLocale fixture("fr", "", "", "", 2, plural_rule_fr, UiScript::Other);
  const UiLocale other_case("FR", "", "", "", 2, plural_rule_fr, UiScript::Other);
  EXPECT_EQ(set_active_locale(fixture), 4u);
  EXPECT_EQ(active_locale_index(), 4u);
  EXPECT_EQ(&active_locale(), &ui_locales()[4]);
  EXPECT_EQ(set_active_locale(other_case), 0u);
  EXPECT_EQ(&active_locale(), &english());
  EXPECT_EQ(set_active_locale(ui_locales()[11]), 11u);
  // The active locale outlives this test, and t() and msg() read it, so English is put back.
  set_active_locale(english());
}

TEST(Locales, CatalogIsBuiltOnceForConcurrentFirstCallers) {
  const UiLocale fixture("de", "", "", "\tInstall\tInstallieren\n", 2, plural_rule_one_other, UiScript::Other);
  // Sized before the threads start, so the slots never move and each thread writes only its own.
  std::vector<const TranslationCatalog*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&] { slot = &fixture.catalog(); });
  for (auto& thread : threads) thread.join();
  // Equal addresses show that all eight callers got the same catalog object, not equal copies.
  for (const auto* catalog : seen) EXPECT_EQ(catalog, seen.front());
  EXPECT_EQ(seen.front()->plain.at("Install"), "Installieren");
}

TEST(Locales, ScriptsMapToTheFontSide) {
  EXPECT_EQ(cjk_script(UiScript::Chinese), theme::CjkScript::Chinese);
  EXPECT_EQ(cjk_script(UiScript::Japanese), theme::CjkScript::Japanese);
  EXPECT_EQ(cjk_script(UiScript::Other), theme::CjkScript::Other);
  const auto zh = font_language(ui_locales()[2]);
  ASSERT_TRUE(zh);
  EXPECT_EQ(zh->code, "zh-CN");
  EXPECT_EQ(zh->script, theme::CjkScript::Chinese);
  EXPECT_EQ(font_language(ui_locales()[10])->script, theme::CjkScript::Japanese);
  // Thai has a row of its own but no CJK script, so it yields no font language, just like English.
  EXPECT_FALSE(font_language(ui_locales()[11]));
  EXPECT_FALSE(font_language(english()));
}

}  // namespace
}  // namespace orvane::ui::i18n
