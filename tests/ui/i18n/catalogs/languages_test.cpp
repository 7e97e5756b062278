// Lookups of every kind through the real catalogs, one row per language, and the examples
// that must come out exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/time_zones.h"
#include "ui/i18n/locale.h"
#include "ui/i18n/lookup.h"
#include "ui/local_time/local_time.h"

namespace orvane::ui::i18n {
namespace {

// Day and month have one digit each, so the expected dates also show that no zero is put in front,
// as in "2025年3月5日".
constexpr std::int64_t kMarch5th2025Noon = 1'741'176'000;  // 2025-03-05 12:00:00 UTC

// Dates come out in UTC whatever zone the machine is set to. The second function returns a
// constant, so nothing it feeds changes between runs.
local_time::ZoneCache utc() {
  return local_time::ZoneCache([] { return local_time::named_time_zone(orvane::test::system_zone_name("Etc/UTC")); },
                               [] { return std::int64_t{0}; });
}

// The English singular and plural of each plural key.
struct PluralKey {
  // Handed to the lookup as two arguments; in the catalogs the same pair is one "@plural" key,
  // joined by a bar. Both must match the key list to the letter.
  std::string_view one, other;
};
constexpr PluralKey kApps{"{n} app", "{n} apps"};
// English has the same text for both forms, yet the pair is still a plural key: Russian tells 21,
// 22 and 25 minutes apart with three different words.
constexpr PluralKey kMinutes{"{n} min ago", "{n} min ago"};
constexpr PluralKey kHours{"{n} h ago", "{n} h ago"};
constexpr PluralKey kDays{"{n} day ago", "{n} days ago"};
constexpr PluralKey kUpdates{"Orvane · {n} update available", "Orvane · {n} updates available"};

// The text is the full result with the number filled in, so a row tests the choice of form and the
// replacement of {n} at once.
struct Count {
  PluralKey key;
  std::uint64_t n;
  std::string_view text;
};

struct Language {
  std::string_view code;
  std::string_view installed;         // plain "Installed"
  std::string_view installed_column;  // "column" "Installed"
  std::string_view installed_filter;  // "filter" "Installed"
  // Has to reach every form of the language for each of the five keys; a test below fails if a
  // count is taken out and its form is no longer reached.
  std::vector<Count> counts;          // each plural key at a count of each form
  std::string_view message;           // "Lumivar updated to 2.4.1"
  std::string_view date;              // kMarch5th2025Noon
};

// The table is built on the first call and lives until the program ends, so callers may hold the
// reference. Its texts are views of string literals and stay valid as well.
const std::vector<Language>& languages() {
  // Counts are picked where the languages part ways. French uses the singular for 0, Spanish and
  // Brazilian Portuguese the plural. Russian puts 21 with 1 but 11 with the many form. Polish puts
  // 22 with 2 to 4 but 21 with the many form, while Czech already uses its last form for 22.
  // Languages with one form need a single count per key, and any number will do.
  static const std::vector<Language> rows = {
      {"zh-CN",
       "已安装",
       "已安装",
       "已安装",
       {{kApps, 2, "2 个应用"},
        {kMinutes, 1, "1 分钟前"},
        {kHours, 5, "5 小时前"},
        {kDays, 3, "3 天前"},
        {kUpdates, 1, "Orvane · 有 1 个可用更新"}},
       "Lumivar 已更新到 2.4.1",
       "2025年3月5日"},
      {"de",
       "Installiert",
       "Lokal",
       "Installiert",
       {{kApps, 1, "1 App"},
        {kApps, 3, "3 Apps"},
        {kMinutes, 1, "vor 1 Min."},
        {kMinutes, 5, "vor 5 Min."},
        {kHours, 1, "vor 1 Std."},
        {kHours, 2, "vor 2 Std."},
        {kDays, 1, "vor 1 Tag"},
        {kDays, 2, "vor 2 Tagen"},
        {kUpdates, 1, "Orvane · 1 Update verfügbar"},
        {kUpdates, 4, "Orvane · 4 Updates verfügbar"}},
       "Lumivar auf 2.4.1 aktualisiert",
       "5. März 2025"},
      {"fr",
       "Installée",
       "Installée",
       "Installées",
       {{kApps, 0, "0 application"},
        {kApps, 2, "2 applications"},
        {kMinutes, 1, "il y a 1 min"},
        {kMinutes, 5, "il y a 5 min"},
        {kHours, 1, "il y a 1 h"},
        {kHours, 2, "il y a 2 h"},
        {kDays, 1, "il y a 1 jour"},
        {kDays, 2, "il y a 2 jours"},
        {kUpdates, 1, "Orvane · 1 mise à jour disponible"},
        {kUpdates, 4, "Orvane · 4 mises à jour disponibles"}},
       "Lumivar mis à jour vers 2.4.1",
       "5 mars 2025"},
      {"es",
       "Instalado",
       "Instalada",
       "Instaladas",
       {{kApps, 1, "1 aplicación"},
        {kApps, 0, "0 aplicaciones"},
        {kMinutes, 1, "hace 1 min"},
        {kMinutes, 5, "hace 5 min"},
        {kHours, 1, "hace 1 h"},
        {kHours, 2, "hace 2 h"},
        {kDays, 1, "hace 1 día"},
        {kDays, 2, "hace 2 días"},
        {kUpdates, 1, "Orvane · 1 actualización disponible"},
        {kUpdates, 4, "Orvane · 4 actualizaciones disponibles"}},
       "Lumivar se actualizó a 2.4.1",
       "5 mar 2025"},
      {"pt-BR",
       "Instalado",
       "Instalada",
       "Instalados",
       {{kApps, 1, "1 aplicativo"},
        {kApps, 0, "0 aplicativos"},
        {kMinutes, 1, "há 1 min"},
        {kMinutes, 5, "há 5 min"},
        {kHours, 1, "há 1 h"},
        {kHours, 2, "há 2 h"},
        {kDays, 1, "há 1 dia"},
        {kDays, 2, "há 2 dias"},
        {kUpdates, 1, "Orvane · 1 atualização disponível"},
        {kUpdates, 4, "Orvane · 4 atualizações disponíveis"}},
       "Lumivar atualizado para 2.4.1",
       "5 de mar. de 2025"},
      {"ru",
       "Установлено",
       "Текущая",
       "Установлены",
       {{kApps, 1, "1 приложение"},
        {kApps, 3, "3 приложения"},
        {kApps, 11, "11 приложений"},
        {kMinutes, 21, "21 минуту назад"},
        {kMinutes, 22, "22 минуты назад"},
        {kMinutes, 25, "25 минут назад"},
        {kHours, 1, "1 час назад"},
        {kHours, 4, "4 часа назад"},
        {kHours, 12, "12 часов назад"},
        {kDays, 1, "1 день назад"},
        {kDays, 2, "2 дня назад"},
        {kDays, 5, "5 дней назад"},
        {kUpdates, 1, "Orvane · доступно 1 обновление"},
        {kUpdates, 2, "Orvane · доступно 2 обновления"},
        {kUpdates, 14, "Orvane · доступно 14 обновлений"}},
       "Lumivar обновлено до 2.4.1",
       "5 мар. 2025 г."},
      {"cs",
       "Nainstalováno",
       "Nainstalovaná",
       "Nainstalované",
       {{kApps, 1, "1 aplikace"},
        {kApps, 4, "4 aplikace"},
        {kApps, 22, "22 aplikací"},
        {kMinutes, 1, "před 1 minutou"},
        {kMinutes, 2, "před 2 minutami"},
        {kMinutes, 5, "před 5 minutami"},
        {kHours, 1, "před 1 hodinou"},
        {kHours, 3, "před 3 hodinami"},
        {kHours, 12, "před 12 hodinami"},
        {kDays, 1, "před 1 dnem"},
        {kDays, 2, "před 2 dny"},
        {kDays, 5, "před 5 dny"},
        {kUpdates, 1, "Orvane · 1 dostupná aktualizace"},
        {kUpdates, 2, "Orvane · 2 dostupné aktualizace"},
        {kUpdates, 5, "Orvane · 5 dostupných aktualizací"}},
       "Lumivar aktualizováno na 2.4.1",
       "5. bře 2025"},
      {"pl",
       "Zainstalowano",
       "Zainstalowana",
       "Zainstalowane",
       {{kApps, 1, "1 aplikacja"},
        {kApps, 3, "3 aplikacje"},
        {kApps, 12, "12 aplikacji"},
        {kMinutes, 1, "1 minutę temu"},
        {kMinutes, 22, "22 minuty temu"},
        {kMinutes, 21, "21 minut temu"},
        {kHours, 1, "1 godzinę temu"},
        {kHours, 4, "4 godziny temu"},
        {kHours, 14, "14 godzin temu"},
        {kDays, 1, "1 dzień temu"},
        {kDays, 2, "2 dni temu"},
        {kDays, 5, "5 dni temu"},
        {kUpdates, 1, "Orvane · 1 dostępna aktualizacja"},
        {kUpdates, 2, "Orvane · 2 dostępne aktualizacje"},
        {kUpdates, 0, "Orvane · 0 dostępnych aktualizacji"}},
       "Zaktualizowano Lumivar do wersji 2.4.1",
       "5 mar 2025"},
      {"hu",
       "Telepítve",
       "Telepített",
       "Telepített",
       {{kApps, 1, "1 alkalmazás"},
        {kApps, 3, "3 alkalmazás"},
        {kMinutes, 1, "1 perce"},
        {kMinutes, 5, "5 perce"},
        {kHours, 1, "1 órája"},
        {kHours, 2, "2 órája"},
        {kDays, 1, "1 napja"},
        {kDays, 2, "2 napja"},
        {kUpdates, 1, "Orvane · 1 frissítés érhető el"},
        {kUpdates, 4, "Orvane · 4 frissítés érhető el"}},
       "Lumivar frissítve: 2.4.1",
       "2025. márc. 5."},
      {"ja",
       "インストール済み",
       "インストール済み",
       "インストール済み",
       {{kApps, 1, "1 個のアプリ"},
        {kMinutes, 7, "7 分前"},
        {kHours, 2, "2 時間前"},
        {kDays, 3, "3 日前"},
        {kUpdates, 4, "Orvane · 4 件の更新があります"}},
       "Lumivar を 2.4.1 に更新しました",
       "2025年3月5日"},
      {"th",
       "ติดตั้งแล้ว",
       "ที่ติดตั้ง",
       "ติดตั้งแล้ว",
       {{kApps, 3, "3 แอป"},
        {kMinutes, 5, "5 นาทีที่แล้ว"},
        {kHours, 1, "1 ชั่วโมงที่แล้ว"},
        {kDays, 2, "2 วันที่แล้ว"},
        {kUpdates, 4, "Orvane · มีอัปเดต 4 รายการ"}},
       "อัปเดต Lumivar เป็น 2.4.1 แล้ว",
       "5 มี.ค. 2025"},
  };
  return rows;
}

TEST(ShippedLanguages, OneLookupOfEachKind) {
  for (const auto& row : languages()) {
    // Names the language in every failure of this round, as the expected texts alone may not tell
    // which row they came from.
    SCOPED_TRACE(std::string(row.code));
    const UiLocale* locale = find_locale(row.code);
    // Fatal, because the pointer is dereferenced right below. A code that isn't found ends the
    // whole test, not just this row.
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(lookup_plain(*locale, "Installed"), row.installed);
    // The same English word goes through three separate entries. German has "Installiert" as plain
    // text but "Lokal" for the column, so a lookup that ignored the context would fail here.
    EXPECT_EQ(tr_ctx(*locale, "column", "Installed"), row.installed_column);
    EXPECT_EQ(tr_ctx(*locale, "filter", "Installed"), row.installed_filter);
    // The count is printed with a failure, since it decides the form and one key appears in
    // several counts.
    for (const auto& c : row.counts) EXPECT_EQ(tr_plural(*locale, c.n, c.key.one, c.key.other), c.text) << c.n;
    // The message arrives with its values already filled in. It has to be matched against "{name}
    // updated to {version}" to win them back before they are put into the translation, where
    // Polish sets them between its own words and Hungarian puts a colon before the version.
    EXPECT_EQ(lookup_message(*locale, "Lumivar updated to 2.4.1"), row.message);
    // A new cache for each row, so no zone looked up for one language is carried over to the next.
    auto zones = utc();
    EXPECT_EQ(local_time::format_local_date(kMarch5th2025Noon, *locale, zones), row.date);
  }
}

// Checks the table above and not the translations. Texts can't show the coverage by themselves:
// Polish has "2 dni temu" and "5 dni temu" with the same word although the two counts use
// different forms.
TEST(ShippedLanguages, EveryPluralKeyHasARowCountForEachForm) {
  for (const auto& row : languages()) {
    SCOPED_TRACE(std::string(row.code));
    const UiLocale* locale = find_locale(row.code);
    ASSERT_NE(locale, nullptr);
    for (const auto key : {kApps, kMinutes, kHours, kDays, kUpdates}) {
      // One flag per form of the language, set when some count of this key selects it. The rule's
      // result is used as an index without a range check, so it has to stay below the number of
      // forms.
      std::vector<bool> seen(locale->plural_forms, false);
      // Rows are matched by the English singular alone, which is enough because it differs between
      // the five keys.
      for (const auto& c : row.counts)
        if (c.key.one == key.one) seen[locale->plural_rule(c.n)] = true;
      // The number of flags set must equal the number of forms. For Russian apps the counts 1, 3
      // and 11 set three flags; with 1 and 21 in place of 1 and 3, two would share a form and the
      // check would fail.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), true), locale->plural_forms) << key.one;
    }
  }
}

TEST(ShippedLanguages, PinnedExamples) {
  // Picks the lookup a case goes through. The first three kinds look up the same word,
  // "Installed", so such a case needs only its expected text.
  enum class Kind { Plain, Column, Filter, Plural, Date };
  struct Case {
    std::string_view code;
    Kind kind;
    std::string_view text;
    // The defaults let cases of the other kinds leave out key and count; only the plural branch
    // reads them.
    PluralKey key = {};
    std::uint64_t n = 0;
  };
  // Expected texts are written out again here and not taken from the table, so an edit to a row
  // there doesn't change what these cases demand. Russian days use 3, a count its row lacks, which
  // must give the same form as 2.
  const Case cases[] = {
      {"de", Kind::Plain, "Installiert"},
      {"de", Kind::Column, "Lokal"},
      {"ru", Kind::Plain, "Установлено"},
      {"ru", Kind::Column, "Текущая"},
      {"ru", Kind::Filter, "Установлены"},
      {"de", Kind::Plural, "vor 1 Tag", kDays, 1},
      {"de", Kind::Plural, "vor 2 Tagen", kDays, 2},
      {"ru", Kind::Plural, "1 день назад", kDays, 1},
      {"ru", Kind::Plural, "3 дня назад", kDays, 3},
      {"ru", Kind::Plural, "5 дней назад", kDays, 5},
      {"ja", Kind::Plural, "3 日前", kDays, 3},
      {"ru", Kind::Plural, "21 минуту назад", kMinutes, 21},
      {"ru", Kind::Plural, "22 минуты назад", kMinutes, 22},
      {"ru", Kind::Plural, "25 минут назад", kMinutes, 25},
      {"ja", Kind::Plural, "7 分前", kMinutes, 7},
      {"de", Kind::Date, "5. März 2025"},
      {"ja", Kind::Date, "2025年3月5日"},
      {"hu", Kind::Date, "2025. márc. 5."},
  };
  for (const auto& c : cases) {
    // The expected text is added to the language code, as one language has several cases.
    SCOPED_TRACE(std::string(c.code) + " " + std::string(c.text));
    const UiLocale* locale = find_locale(c.code);
    ASSERT_NE(locale, nullptr);
    auto zones = utc();
    // Each kind has its own branch and there is no default, so a new kind needs a branch here too;
    // without one its cases would run no comparison and still pass.
    switch (c.kind) {
      case Kind::Plain:
        EXPECT_EQ(lookup_plain(*locale, "Installed"), c.text);
        break;
      case Kind::Column:
        EXPECT_EQ(tr_ctx(*locale, "column", "Installed"), c.text);
        break;
      case Kind::Filter:
        EXPECT_EQ(tr_ctx(*locale, "filter", "Installed"), c.text);
        break;
      case Kind::Plural:
        EXPECT_EQ(tr_plural(*locale, c.n, c.key.one, c.key.other), c.text);
        break;
      case Kind::Date:
        // The only branch that uses the zone cache. The locale decides the order of the parts, the
        // month's name and the punctuation, as in "5. März 2025" against "2025. márc. 5.".
        EXPECT_EQ(local_time::format_local_date(kMarch5th2025Noon, *locale, zones), c.text);
        break;
    }
  }
}

}  // namespace
}  // namespace orvane::ui::i18n
