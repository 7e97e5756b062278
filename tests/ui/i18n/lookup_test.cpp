/*
 * Checks how a source text becomes a translation: plain and context lookups, plural forms, message
 * templates, the message cache and placeholder filling. Small catalogs written as text are parsed
 * through local UiLocale objects, so the results do not depend on the shipped catalogs. The global
 * allocation functions are replaced to count calls, which lets one test prove that plain lookups
 * allocate nothing. Calls without a locale argument, t() and msg(), use the active locale, and
 * these tests expect that to be English.
 */
#include "ui/i18n/lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

namespace {
// Constant-initialized, so it is ready for allocations made while other globals are still being
// constructed. Atomic because any thread may allocate.
std::atomic<long> g_allocations{0};
}  // namespace

// Counts every allocation of this test program, so a test can show that a lookup makes none.
// Every plain form is replaced (the sanitizers bring their own); kept out of line, because
// inlined g++ would pair the built-in new with our free and warn.
namespace {
// Returns null on failure and leaves the reaction to the caller: the throwing forms raise
// bad_alloc, the nothrow forms pass the null on. A size of 0 asks for 1 byte, because malloc(0)
// may return null and would look like a failure.
void* counted_alloc(std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
}  // namespace
__attribute__((noinline)) void* operator new(std::size_t size) {
  if (void* p = counted_alloc(size)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t size) {
  if (void* p = counted_alloc(size)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_alloc(size);
}
__attribute__((noinline)) void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_alloc(size);
}
// Each delete form goes to free, since each new form above gets its memory from malloc; the size
// argument is not needed for that.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace orvane::ui::i18n {
namespace {

// Fields are split by tabs: a context, the source, the translation. An empty context makes a plain
// entry, and @plural and @msg mark the other two kinds. Two of the messages share a beginning so
// that template order matters, and the last one has an unclosed brace so that it cannot become a
// template.
constexpr std::string_view kGerman =
    "# fixture\n"
    "\tInstall\tInstallieren\n"
    "\tInstalled\tInstalliert\n"
    "column\tInstalled\tLokal\n"
    "month\tMar\tMärz\n"
    "@plural\t{n} day ago|{n} days ago\tvor {n} Tag|vor {n} Tagen\n"
    "@msg\t{name} updated to {version}\t{name} auf {version} aktualisiert\n"
    "@msg\t{name} updated to {version} (this release publishes no checksum, so only its size was checked)\t"
    "{name} auf {version} aktualisiert (nur die Größe geprüft)\n"
    "@msg\t{name} is running. Quit it, then try again.\t{name} läuft. Beenden und erneut versuchen.\n"
    "@msg\tDownload cancelled\tDownload abgebrochen\n"
    "@msg\tBroken {name\tKaputt\n";

// The second entry has two forms although the Russian rule can ask for three, and the third has
// two empty ones. The tests below need both, so do not complete them.
constexpr std::string_view kRussian =
    "@plural\t{n} min ago|{n} min ago\t{n} минуту назад|{n} минуты назад|{n} минут назад\n"
    "@plural\t{n} app|{n} apps\t{n} приложение|{n} приложения\n"
    "@plural\t{n} h ago|{n} h ago\t{n} ч||\n";

TEST(Lookups, EnglishHasNoTranslationForAnything) {
  const auto& en = english();
  EXPECT_EQ(t("Install"), "Install");
  EXPECT_FALSE(lookup_plain(en, "Install"));
  EXPECT_EQ(tr_ctx(en, "column", "Installed"), "Installed");
  EXPECT_EQ(tr_plural(en, 1, "{n} app", "{n} apps"), "1 app");
  EXPECT_EQ(tr_plural(en, 0, "{n} app", "{n} apps"), "0 apps");
  EXPECT_EQ(lookup_message(en, "Lumivar updated to 2.1.0"), "Lumivar updated to 2.1.0");
  EXPECT_EQ(msg("Download cancelled"), "Download cancelled");
}

TEST(Lookups, ContextThenPlainThenSource) {
  // The catalog has "Installed" twice, plain and under "column", so the result shows which entry
  // was used.
  const UiLocale de("de", "", "", kGerman, 2, plural_rule_one_other, UiScript::Other);
  EXPECT_EQ(lookup_plain(de, "Install"), "Installieren");
  EXPECT_EQ(tr_ctx(de, "column", "Installed"), "Lokal");
  EXPECT_EQ(tr_ctx(de, "month", "Installed"), "Installiert");  // known context, unknown source
  EXPECT_EQ(tr_ctx(de, "filter", "Installed"), "Installiert");  // unknown context
  EXPECT_EQ(tr_ctx(de, "month", "Apr"), "Apr");
  EXPECT_FALSE(lookup_plain(de, "install"));  // keys are exact bytes
}

TEST(Lookups, PlainLookupsBorrowAndAllocateNothing) {
  const UiLocale de("de", "", "", kGerman, 2, plural_rule_one_other, UiScript::Other);
  // The first call builds the catalog, which allocates; it has to happen before the count is
  // taken.
  de.catalog();
  const std::string_view source = "Installed";
  const long before = g_allocations.load();
  const auto plain = lookup_plain(de, source);
  const auto column = tr_ctx(de, "column", source);
  const auto fallback = tr_ctx(de, "month", "Apr");
  const auto active = t(source);
  // Compared before the results are checked, so that nothing those checks may allocate is counted.
  EXPECT_EQ(g_allocations.load(), before);
  EXPECT_EQ(plain, "Installiert");
  EXPECT_EQ(column, "Lokal");
  EXPECT_EQ(fallback, "Apr");
  // The same address, not just equal text: without a translation the caller's own bytes come back,
  // so the view lives only as long as the source does.
  EXPECT_EQ(active.data(), source.data());
  // The counter sees allocations at all.
  const auto plural = tr_plural(de, 2, "{n} day ago", "{n} days ago");
  // Guards the equality above, which would also hold if the replaced operators were never called.
  EXPECT_GT(g_allocations.load(), before);
}

TEST(Lookups, PluralFormByRuleLastFormAndEnglishFallback) {
  const UiLocale ru("ru", "", "", kRussian, 3, plural_rule_ru, UiScript::Other);
  const UiLocale fr("fr", "", "", "@plural\t{n} day ago|{n} days ago\til y a {n} jour|il y a {n} jours\n", 2,
                    plural_rule_fr, UiScript::Other);
  const UiLocale ja("ja", "", "", "@plural\t{n} min ago|{n} min ago\t{n} 分前\n", 1, plural_rule_single,
                    UiScript::Japanese);
  struct Case {
    const UiLocale* locale;
    std::uint64_t n;
    std::string_view one, other, text;
  };
  // The rule gives an index into the entry's forms. For 22 it is 1, "минуты"; for 5 it is 2, but
  // "{n} app" has only forms 0 and 1, so form 1 is used. French 0 takes the singular from its
  // entry, yet without an entry it takes the English plural, "0 apps".
  const Case cases[] = {
      {&ru, 21, "{n} min ago", "{n} min ago", "21 минуту назад"},
      {&ru, 22, "{n} min ago", "{n} min ago", "22 минуты назад"},
      {&ru, 25, "{n} min ago", "{n} min ago", "25 минут назад"},
      {&ru, 11, "{n} min ago", "{n} min ago", "11 минут назад"},
      // Two forms where the rule asks for the third: the last one present.
      {&ru, 5, "{n} app", "{n} apps", "5 приложения"},
      {&ru, 1, "{n} app", "{n} apps", "1 приложение"},
      // An empty form is a form.
      {&ru, 3, "{n} h ago", "{n} h ago", ""},
      {&ru, 1, "{n} h ago", "{n} h ago", "1 ч"},
      // No entry: English by n = 1 alone, whatever the rule says.
      {&ru, 21, "{n} day ago", "{n} days ago", "21 days ago"},
      {&fr, 0, "{n} app", "{n} apps", "0 apps"},
      {&fr, 0, "{n} day ago", "{n} days ago", "il y a 0 jour"},
      {&fr, 1, "{n} day ago", "{n} days ago", "il y a 1 jour"},
      {&fr, 2, "{n} day ago", "{n} days ago", "il y a 2 jours"},
      {&ja, 1, "{n} min ago", "{n} min ago", "1 分前"},
      {&ja, 7, "{n} min ago", "{n} min ago", "7 分前"},
      {&english(), std::numeric_limits<std::uint64_t>::max(), "{n} app", "{n} apps {n}",
       "18446744073709551615 apps 18446744073709551615"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tr_plural(*c.locale, c.n, c.one, c.other), c.text) << c.locale->code << " " << c.n;
  }
}

TEST(Lookups, MessagesExactThenMostSpecificTemplateThenEnglish) {
  const UiLocale de("de", "", "", kGerman, 2, plural_rule_one_other, UiScript::Other);
  struct Case {
    std::string_view message, text;
  };
  // In "A updated to B updated to C" the first capture stops at the earliest literal, leaving "B
  // updated to C" for the second. The checksum message would fit the shorter template too, with
  // the rest of the sentence caught in {version}, so the longer one must be tried first. The
  // trailing "Now." shows that a template has to cover the whole message.
  const Case cases[] = {
      {"Lumivar updated to 2.1.0", "Lumivar auf 2.1.0 aktualisiert"},
      {"Lumivar updated to 2.1.0 (this release publishes no checksum, so only its size was checked)",
       "Lumivar auf 2.1.0 aktualisiert (nur die Größe geprüft)"},
      {"A updated to B updated to C", "A auf B updated to C aktualisiert"},
      {"Lumivar is running. Quit it, then try again.", "Lumivar läuft. Beenden und erneut versuchen."},
      {"Lumivar is running. Quit it, then try again. Now.", "Lumivar is running. Quit it, then try again. Now."},
      // A text equal to a template is its exact entry, placeholders unfilled.
      {"{name} updated to {version}", "{name} auf {version} aktualisiert"},
      {"Download cancelled", "Download abgebrochen"},
      // An uncompilable template keeps its exact entry only.
      {"Broken {name", "Kaputt"},
      {"Broken x", "Broken x"},
      {"Nothing like it", "Nothing like it"},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup_message(de, c.message), c.text) << c.message;
}

TEST(Lookups, MessageCacheKeepsOneEntryPerLanguageAndText) {
  const UiLocale de("de", "", "", kGerman, 2, plural_rule_one_other, UiScript::Other);
  const UiLocale ru("ru", "", "", kRussian, 3, plural_rule_ru, UiScript::Other);
  MessageCache cache;
  EXPECT_EQ(cache.translate(de, "Download cancelled"), "Download abgebrochen");
  EXPECT_EQ(cache.translate(de, "Download cancelled"), "Download abgebrochen");
  EXPECT_EQ(cache.misses(), 1u);
  // A text without a translation still counts as a miss.
  EXPECT_EQ(cache.translate(ru, "Download cancelled"), "Download cancelled");
  EXPECT_EQ(cache.translate(de, "Download cancelled"), "Download abgebrochen");
  // The third miss is the return to German: its earlier entry did not survive the call for
  // Russian. Switching back and forth between languages therefore translates again each time.
  EXPECT_EQ(cache.misses(), 3u);
  EXPECT_EQ(cache.translate(de, "X updated to 1"), "X auf 1 aktualisiert");
  EXPECT_EQ(cache.misses(), 4u);
}

TEST(Placeholders, FillPairByPairInOrder) {
  struct Case {
    std::string_view tmpl;
    std::vector<Placeholder> args;
    std::string_view text;
  };
  // Each pair replaces its name throughout the text before the next pair runs, so later pairs also
  // see inserted values. "{a}{b}" becomes "{b}{b}" and then "xx". With b first, "{a}{b}" becomes
  // "{a}{a}" and stays so, as no later pair names a. Unknown names and unclosed braces are left as
  // they are.
  const Case cases[] = {
      {"{a}{b}", {{"a", "{b}"}, {"b", "x"}}, "xx"},
      {"{b}{a}", {{"b", "{a}"}, {"a", "y"}}, "yy"},
      {"{a}{b}", {{"b", "{a}"}, {"c", "z"}}, "{a}{a}"},
      {"{name} and {name}", {{"name", "N"}}, "N and N"},
      {"{name}", {{"other", "x"}}, "{name}"},
      {"{name", {{"name", "x"}}, "{name"},
      {"{}", {{"", "empty"}}, "empty"},
      {"{n}{{n}}", {{"n", "1"}}, "1{1}"},
      {"", {{"a", "b"}}, ""},
      {"{month} {day}, {year}", {{"month", "Mar"}, {"day", "5"}, {"year", "2025"}}, "Mar 5, 2025"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.tmpl, c.args), c.text) << c.tmpl;
}

}  // namespace
}  // namespace orvane::ui::i18n
