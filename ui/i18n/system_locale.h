#pragma once
// The automatic language: the locale variable BELMUTH_LAUNCHER_LOCALE first, then the
// user's preferred UI languages, then English. It is chosen once per process; the
// "locale-probe" thread makes the choice early so that the first frame does not wait for it.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/i18n/locale.h"

namespace orvane::platform {
class Machine;
}

namespace orvane::ui::i18n {

inline constexpr const char* kLocaleVariable = "BELMUTH_LAUNCHER_LOCALE";

struct LocaleSources {
  // The variable's raw bytes; none when it is not set.
  std::function<std::optional<std::string>()> locale_variable;
  // Language tags, most preferred first.
  std::function<std::vector<std::string>()> preferred_ui_languages;
};

// The sources of a machine: its environment and its preferred UI languages.
LocaleSources machine_locale_sources(const platform::Machine& machine);

// The choice itself, made afresh on every call.
const UiLocale& detect_system_locale(const LocaleSources& sources);

// A choice made once: the first call asks the sources, concurrent first callers wait for it,
// and every later call answers the same row.
class LocaleChoice {
 public:
  explicit LocaleChoice(LocaleSources sources = {});
  // Only before the first get(); later sources are not asked.
  void set_sources(LocaleSources sources);
  const UiLocale& get();

 private:
  std::mutex mutex_;
  LocaleSources sources_;
  std::once_flag chosen_once_;
  const UiLocale* chosen_ = nullptr;
};

// The process's automatic language. Start-up gives the sources before anything asks (without
// them the choice is English).
void set_system_locale_sources(LocaleSources sources);
const UiLocale& system_locale();

// The body of the "locale-probe" thread: makes the process's choice and ends.
void warm_system_locale_thread();

}  // namespace orvane::ui::i18n
