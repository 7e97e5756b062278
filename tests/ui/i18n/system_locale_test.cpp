/*
 * Checks how the starting language is chosen: the variable's list is tried first, then the
 * system's languages, and English is the last resort. The first tests feed in made-up sources
 * through callbacks, so they need no real environment. LocaleChoice is then checked to ask its
 * sources once and keep the answer. The last test connects the same detection to a Machine with
 * its own environment.
 */
#include "ui/i18n/system_locale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/system_text.h"
#include "tests/support/test_support.h"

namespace orvane::ui::i18n {
namespace {

// Both callbacks capture copies, so they stay valid after the arguments are gone.
LocaleSources sources(std::optional<std::string> variable, std::vector<std::string> languages) {
  return LocaleSources{[variable] { return variable; }, [languages] { return languages; }};
}

TEST(SystemLocale, VariableFirstThenSystemLanguagesThenEnglish) {
  struct Case {
    std::optional<std::string> variable;
    std::vector<std::string> languages;
    std::string_view code;
  };
  // The variable is a colon-separated list and its first match wins: in "xx:fr:de" xx matches
  // nothing, fr is taken and de is never needed. The system languages follow the same order, so
  // en-US beats de.
  const Case cases[] = {
      {"xx:fr:de", {"ja"}, "fr"},
      {"zh-TW:ja", {"de"}, "ja"},
      {"::de_DE.UTF-8", {}, "de"},
      {"", {"de-DE"}, "de"},             // set but empty: the system languages
      {"sr-Latn", {"pt-PT"}, "pt-BR"},   // nothing in the variable matches
      {std::nullopt, {"zh-Hant-TW", "cs-CZ"}, "cs"},
      {std::nullopt, {"en-US", "de"}, "en"},
      {"fr\xFF", {"pl"}, "pl"},          // not valid UTF-8: ignored as a whole
      {"fr:\xED\xA0\x80", {"pl"}, "pl"},  // an unpaired surrogate
      {"xx", {"yy"}, "en"},
      {std::nullopt, {}, "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_system_locale(sources(c.variable, c.languages)).code, c.code)
        << c.variable.value_or("(unset)");
  }
  // With no sources supplied at all, the result is still a usable locale.
  EXPECT_EQ(detect_system_locale(LocaleSources{}).code, "en");
}

TEST(SystemLocale, ChosenOnceForConcurrentCallers) {
  // Counts calls of the variable callback; atomic because the callers race.
  std::atomic<int> asked{0};
  LocaleChoice choice(LocaleSources{[&] {
                                      ++asked;
                                      return std::optional<std::string>("hu");
                                    },
                                    [] { return std::vector<std::string>{}; }});
  std::vector<const UiLocale*> seen(6);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&] { slot = &choice.get(); });
  for (auto& thread : threads) thread.join();
  // The table's own row for hu, so the pointer does not depend on the choice object.
  for (const auto* locale : seen) EXPECT_EQ(locale, &ui_locales()[9]);
  choice.set_sources(sources("de", {}));
  // New sources after the first get() change nothing: the locale is already settled.
  EXPECT_EQ(choice.get().code, "hu");
  EXPECT_EQ(asked.load(), 1);
}

TEST(SystemLocale, MachineSourcesReadItsEnvironment) {
  test::TempDir root;
  platform::MachineOptions options;
  options.root = root.path();
  options.environment["BELMUTH_LAUNCHER_LOCALE"] = "xx";
  options.environment["LANGUAGE"] = "es_MX.UTF-8:de";
  auto machine = platform::Machine::open(options);
  ASSERT_TRUE(machine);
  const auto machine_sources = machine_locale_sources(*machine);
  // "xx" matches no locale, so detection has to go on to the system languages.
  EXPECT_EQ(machine_sources.locale_variable(), "xx");
  // The languages are the platform layer's: on Linux from the machine's locale environment, on
  // Windows the user's own (GetUserPreferredUILanguages), whatever the environment says.
  EXPECT_EQ(machine_sources.preferred_ui_languages(), platform::preferred_ui_languages(*machine));
#ifndef _WIN32
  EXPECT_EQ(detect_system_locale(machine_sources).code, "es");
#endif

  // The options are reused, so the earlier values are cleared; among these variables only LC_ALL
  // keeps a value, and "C" means English.
  options.environment["BELMUTH_LAUNCHER_LOCALE"] = std::nullopt;
  options.environment["LANGUAGE"] = std::nullopt;
  options.environment["LC_ALL"] = "C";
  options.environment["LC_MESSAGES"] = std::nullopt;
  options.environment["LANG"] = std::nullopt;
  auto plain = platform::Machine::open(options);
  ASSERT_TRUE(plain);
  // An unset variable gives no value at all, which is distinct from one that is set but empty.
  EXPECT_FALSE(machine_locale_sources(*plain).locale_variable());
#ifndef _WIN32
  EXPECT_EQ(detect_system_locale(machine_locale_sources(*plain)).code, "en");
#endif
}

}  // namespace
}  // namespace orvane::ui::i18n
