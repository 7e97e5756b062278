/*
 * Checks how Unix seconds become calendar dates and relative ages, and how the zone behind them is
 * read. The formatters take a timestamp, a locale and a ZoneCache; the cache gets its zone from
 * one function and the time from another, so tests can pin a zone or move a clock by hand. A
 * failed reading falls back to UTC, which the tests see as a changed date and a log record. The
 * tests of the cache share a fixture that swaps the global logger for a recorder while a test
 * runs.
 */
#include "ui/local_time/local_time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "native/core/log.h"
#include "platform/time_zone.h"
#include "tests/support/time_zones.h"
#include "ui/i18n/locale.h"

namespace orvane::ui::local_time {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A zone fixed by its IANA name (the system's name of it), read again on every refresh.
ZoneCache zone_named(const std::string& iana) {
  // The id is resolved once and held by value, since the reader outlives this call. The clock
  // stands still at 0, so by the 300-second rule tested below the first reading serves for the
  // cache's whole life.
  return ZoneCache([id = orvane::test::system_zone_name(iana)] { return named_time_zone(id); }, [] { return std::int64_t{0}; });
}

ZoneReading zone(std::string_view iana) { return named_time_zone(orvane::test::system_zone_name(iana)); }

ZoneCache utc() { return zone_named("Etc/UTC"); }

TEST(CivilDates, FromDayNumbers) {
  struct Case {
    std::int64_t days;
    CivilDate date;
  };
  // The rows sit on the edges of the calendar arithmetic: both sides of day 0, leap days in 2000
  // and in year 0, and years below zero. 1900 goes from February 28 to March 1 in one day because
  // a century year is a leap year only when 400 divides it.
  const Case cases[] = {
      {0, {1970, 1, 1}},
      {-1, {1969, 12, 31}},
      {59, {1970, 3, 1}},
      {11016, {2000, 2, 29}},
      {11017, {2000, 3, 1}},
      {-25508, {1900, 3, 1}},  // 1900 is no leap year
      {-25509, {1900, 2, 28}},
      {-719468, {0, 3, 1}},
      {-719469, {0, 2, 29}},
      {-719528, {0, 1, 1}},
      {-719529, {-1, 12, 31}},
      {2932896, {9999, 12, 31}},
      {-4371587, {-9999, 1, 1}},
      {kMax / 86400, {292277026596, 12, 4}},
      {kMin / 86400 - 1, {-292277022657, 1, 27}},
  };
  for (const auto& c : cases) EXPECT_EQ(civil_from_days(c.days), c.date) << c.days;
}

// Each limit is tried with its last second and its first: 59 is still "just now" and 60 is "1 min
// ago"; 86399 is 23 whole hours and 86400 is "yesterday". From 30 days (2592000) on, the text is a
// date, here 30 days before March 5. A negative age, a time ahead of now, reads "just now".
TEST(RelativeAges, EveryRowLimitInEnglish) {
  auto zones = utc();
  const std::int64_t now = 1'741'132'800;  // 2025-03-05 00:00:00 UTC
  struct Case {
    std::int64_t age;
    std::string_view text;
  };
  const Case cases[] = {
      {-3600, "just now"},       {0, "just now"},          {59, "just now"},         {60, "1 min ago"},
      {3599, "59 min ago"},      {3600, "1 h ago"},        {86399, "23 h ago"},      {86400, "yesterday"},
      {172799, "yesterday"},     {172800, "2 days ago"},   {2591999, "29 days ago"}, {2592000, "Feb 3, 2025"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_relative_age(now - c.age, now, i18n::english(), zones), c.text) << c.age;
  }
  // Ages saturate instead of overflowing.
  EXPECT_EQ(format_relative_age(kMax, kMin, i18n::english(), zones), "just now");
  // The true age, kMax - kMin, doesn't fit in 64 signed bits. Held at the largest value it is
  // still past the 30-day limit, so the date of kMin is shown; a wrapped age would be negative and
  // read "just now".
  EXPECT_EQ(format_relative_age(kMin, kMax, i18n::english(), zones), format_local_date(kMin, i18n::english(), zones));
  EXPECT_EQ(format_local_date(kMin, i18n::english(), zones), "Jan 27, -292277022657");
  EXPECT_EQ(format_local_date(kMax, i18n::english(), zones), "Dec 4, 292277026596");
}

// A catalogue line holds a context, the English text and the translation, split by tabs. The
// @plural lines list their forms with bars between them, and the number after the catalogue text
// matches the count of those forms: three for Russian, one for Japanese.
TEST(RelativeAges, TranslatedPluralsAndPlainTexts) {
  const i18n::UiLocale ru("ru", "", "", "\tjust now\tтолько что\n"
                          "@plural\t{n} min ago|{n} min ago\t{n} минуту назад|{n} минуты назад|{n} минут назад\n",
                          3, i18n::plural_rule_ru, i18n::UiScript::Other);
  const i18n::UiLocale ja("ja", "", "", "@plural\t{n} min ago|{n} min ago\t{n} 分前\n\tyesterday\t昨日\n", 1,
                          i18n::plural_rule_single, i18n::UiScript::Japanese);
  auto zones = utc();
  // Russian picks the form by the last digits, not by one against many: 21 takes the first form,
  // 22 the second and 25 the third.
  EXPECT_EQ(format_relative_age(0, 21 * 60, ru, zones), "21 минуту назад");
  EXPECT_EQ(format_relative_age(0, 22 * 60, ru, zones), "22 минуты назад");
  EXPECT_EQ(format_relative_age(0, 25 * 60, ru, zones), "25 минут назад");
  EXPECT_EQ(format_relative_age(0, 30, ru, zones), "только что");
  // This catalogue has no entry for hours, so the English text comes through, plural form
  // included.
  EXPECT_EQ(format_relative_age(0, 2 * 3600, ru, zones), "2 h ago");
  EXPECT_EQ(format_relative_age(0, 60, ja, zones), "1 分前");
  EXPECT_EQ(format_relative_age(0, 59 * 60, ja, zones), "59 分前");
  // 90000 seconds is 25 hours, inside the "yesterday" range of 86400 to 172799.
  EXPECT_EQ(format_relative_age(0, 90000, ja, zones), "昨日");
}

TEST(LocalDates, FixedZonesWestAndEastAndADaylightSwitch) {
  struct Case {
    std::string zone;
    std::int64_t t;
    std::string_view text;
  };
  const Case cases[] = {
      {"America/New_York", 0, "Dec 31, 1969"},
      {"Etc/UTC", 0, "Jan 1, 1970"},
      {"Asia/Tokyo", 0, "Jan 1, 1970"},
      // 14:59:59 UTC is 23:59:59 in Tokyo; one second later the next day begins there.
      {"Asia/Tokyo", 1'741'186'799, "Mar 5, 2025"},
      {"Asia/Tokyo", 1'741'186'800, "Mar 6, 2025"},
      {"Etc/UTC", 1'741'186'800, "Mar 5, 2025"},
      // Berlin moves to summer time at 01:00 UTC on 2025-03-30: 22:30 UTC that day is
      // 00:30 the next day, 22:30 UTC the day before still 23:30 the same day.
      {"Europe/Berlin", 1'743'287'400, "Mar 29, 2025"},
      {"Europe/Berlin", 1'743'373'800, "Mar 31, 2025"},
      {"America/Los_Angeles", 1'741'132'800, "Mar 4, 2025"},
  };
  for (const auto& c : cases) {
    auto zones = zone_named(c.zone);
    EXPECT_EQ(format_local_date(c.t, i18n::english(), zones), c.text) << c.zone << " " << c.t;
  }
  auto berlin = zone_named("Europe/Berlin");
  // The switch is exact to the second: 1'743'296'400 is 01:00 UTC on March 30, and the second
  // before it still has the winter offset.
  EXPECT_EQ(berlin.offset_at(1'743'296'399), 3600);
  EXPECT_EQ(berlin.offset_at(1'743'296'400), 7200);
  // Outside the years -9999..9999 the offset is 0.
  auto tokyo = zone_named("Asia/Tokyo");
  // Both bounds are inclusive and lie about 26 hours inside the year range: this one is 22:00 UTC
  // on December 30, 9999. At the lower bound the test asks just for a non-zero offset, not for
  // today's 32400.
  EXPECT_EQ(tokyo.offset_at(253'402'207'200), 32400);
  EXPECT_EQ(tokyo.offset_at(253'402'207'201), 0);
  EXPECT_NE(tokyo.offset_at(-377'705'023'201), 0);
  EXPECT_EQ(tokyo.offset_at(-377'705'023'202), 0);
}

// The template is translated as one text, so each language sets its own order of day, month and
// year. A month is looked up under the context "month" first and then without a context.
TEST(LocalDates, TranslatedTemplateAndMonths) {
  const i18n::UiLocale de("de", "", "", "\t{month} {day}, {year}\t{day}. {month} {year}\nmonth\tMar\tMärz\n", 2,
                          i18n::plural_rule_one_other, i18n::UiScript::Other);
  const i18n::UiLocale ja("ja", "", "", "\t{month} {day}, {year}\t{year}年{month}{day}日\nmonth\tMar\t3月\n", 1,
                          i18n::plural_rule_single, i18n::UiScript::Japanese);
  const i18n::UiLocale hu("hu", "", "", "\t{month} {day}, {year}\t{year}. {month} {day}.\n\tMar\tmárc.\n", 2,
                          i18n::plural_rule_one_other, i18n::UiScript::Other);
  auto zones = utc();
  const std::int64_t t = 1'741'132'800;
  EXPECT_EQ(format_local_date(t, de, zones), "5. März 2025");
  EXPECT_EQ(format_local_date(t, ja, zones), "2025年3月5日");
  EXPECT_EQ(format_local_date(t, hu, zones), "2025. márc. 5.");  // the plain month, no context entry
  // 30 days after March 5 is April 4. The German catalogue has no April, so the English short name
  // is put into the translated template.
  EXPECT_EQ(format_local_date(t + 30 * 86400, de, zones), "4. Apr 2025");
}

// The cache's two functions read the members when called, so a test can fill the answers and move
// the clock after the cache is built. The answers must be filled before the first lookup, because
// front() on an empty vector is undefined.
class ZoneReadings : public ::testing::Test {
 protected:
  void SetUp() override { log::set_logger(logger); }
  void TearDown() override { log::set_logger(nullptr); }
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    for (const auto& r : logger->records()) {
      // The target is checked here, so each test that looks at the log also checks where its
      // records came from.
      EXPECT_EQ(r.target, "belmuth_launcher_ui::local_time");
      out.push_back(std::string(log::level_name(r.level)) + " " + r.message);
    }
    return out;
  }
  std::shared_ptr<log::RecordingLogger> logger = std::make_shared<log::RecordingLogger>();
  std::int64_t clock = 1'000'000;
  int readings = 0;
  std::vector<ZoneReading> answers;
  ZoneCache cache{[this] {
                    ++readings;
                    auto answer = answers.front();
                    // The last answer stays in the list and is given again to later readings.
                    if (answers.size() > 1) answers.erase(answers.begin());
                    return answer;
                  },
                  [this] { return clock; }};
};

TEST_F(ZoneReadings, ReadAgainOnlyAfterThreeHundredSecondsOfTheClock) {
  answers = {zone("Asia/Tokyo"), zone("America/New_York")};
  EXPECT_EQ(cache.offset_at(0), 32400);
  clock += 299;
  EXPECT_EQ(cache.offset_at(0), 32400);
  clock -= 10'000;  // a clock set back keeps the reading
  EXPECT_EQ(cache.offset_at(0), 32400);
  EXPECT_EQ(readings, 1);
  // The clock now stands exactly 300 seconds after the first reading (299 - 10000 + 10001), which
  // is enough for a new one.
  clock += 10'000 + 1;
  EXPECT_EQ(cache.offset_at(0), -18000);
  EXPECT_EQ(readings, 2);
  EXPECT_TRUE(logged().empty());
}

TEST_F(ZoneReadings, AFailedReadingShowsUtcAndLogsOncePerReading) {
  answers = {tl::unexpected(std::string("no zone here")), zone("Asia/Tokyo")};
  // This instant is March 6 in Tokyo and March 5 in UTC, so the date alone tells which zone was
  // used.
  EXPECT_EQ(format_local_date(1'741'186'800, i18n::english(), cache), "Mar 5, 2025");
  clock += 100;
  // A failure is kept for 300 seconds like a good reading: 100 seconds later there is no second
  // attempt and no second record.
  EXPECT_EQ(format_local_date(1'741'186'800, i18n::english(), cache), "Mar 5, 2025");
  EXPECT_THAT(logged(), ::testing::ElementsAre(
                            "DEBUG couldn't read the system time zone, showing dates in UTC: no zone here"));
  clock += 200;
  EXPECT_EQ(format_local_date(1'741'186'800, i18n::english(), cache), "Mar 6, 2025");
  EXPECT_EQ(readings, 2);
  EXPECT_EQ(logged().size(), 1u);
}

TEST(ZoneSources, NamedAndHostZones) {
  EXPECT_FALSE(named_time_zone("Nowhere/Atlantis"));
  EXPECT_FALSE(named_time_zone("Etc/Unknown"));
  ASSERT_TRUE(zone("Asia/Kolkata"));
  // 19800 is five and a half hours, so offsets aren't cut to whole hours. The first star opens the
  // reading, which the assertion above has checked.
  EXPECT_EQ((*zone("Asia/Kolkata"))->offset_at(0), 19800);
  // The host zone is the system's, read at every reading (on Linux it follows TZ:
  // tests/platform/time_zone_linux_test.cpp).
  const auto host = read_host_time_zone();
  ASSERT_TRUE(host) << host.error();
  const auto system = platform::host_time_zone();
  ASSERT_TRUE(system) << system.error().message;
  // The two calls give separate objects, so they are compared by name and by offset at three
  // instants, among them one in March and one in July to catch a difference in summer time.
  EXPECT_NE(host->get(), system->get());
  EXPECT_EQ((*host)->name(), (*system)->name());
  for (const std::int64_t t : {std::int64_t{0}, std::int64_t{1'741'132'800}, std::int64_t{1'751'328'000}}) {
    EXPECT_EQ((*host)->offset_at(t), (*system)->offset_at(t)) << t;
  }
}

}  // namespace
}  // namespace orvane::ui::local_time
