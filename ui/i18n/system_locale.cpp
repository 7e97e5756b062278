/*
 * Picks the automatic language by trying each source in turn and keeps the first pick for the life
 * of the process. detect_system_locale does the asking, LocaleChoice guards it with a once flag,
 * and the free functions at the end share one process-wide LocaleChoice. Sources must be set
 * before the first get, because the pick is not repeated.
 */
#include "ui/i18n/system_locale.h"

#include <string_view>
#include <utility>

#include "native/core/utf8.h"
#include "platform/machine.h"
#include "platform/system_text.h"

namespace orvane::ui::i18n {
namespace {

// Tries the pieces of a colon-separated list from left to right. For "xx:de" the pieces are "xx"
// (start 0, end 2) and then "de" (start 3, no further colon).
const UiLocale* first_match(std::string_view list) {
  std::size_t start = 0;
  while (true) {
    const auto end = list.find(':', start);
    if (const auto* found = match_locale_tag(list.substr(start, end == std::string_view::npos ? end : end - start))) {
      return found;
    }
    if (end == std::string_view::npos) return nullptr;
    start = end + 1;
  }
}

// Never destroyed: "locale-probe" may still be choosing as the process ends.
LocaleChoice& process_choice() {
  static auto* const choice = new LocaleChoice;
  return *choice;
}

}  // namespace

LocaleSources machine_locale_sources(const platform::Machine& machine) {
  LocaleSources sources;
  // Each lambda holds its own copy of machine, so the sources can be called after the caller's
  // reference is gone.
  sources.locale_variable = [machine] { return machine.environment_variable(kLocaleVariable); };
  sources.preferred_ui_languages = [machine] { return platform::preferred_ui_languages(machine); };
  return sources;
}

const UiLocale& detect_system_locale(const LocaleSources& sources) {
  if (sources.locale_variable) {
    // A value that is not valid Unicode is ignored as a whole.
    if (const auto value = sources.locale_variable(); value && is_valid_utf8(*value)) {
      if (const auto* found = first_match(*value)) return *found;
    }
  }
  if (sources.preferred_ui_languages) {
    for (const auto& tag : sources.preferred_ui_languages()) {
      if (const auto* found = match_locale_tag(tag)) return *found;
    }
  }
  return english();
}

LocaleChoice::LocaleChoice(LocaleSources sources) : sources_(std::move(sources)) {}

void LocaleChoice::set_sources(LocaleSources sources) {
  std::lock_guard lock(mutex_);
  sources_ = std::move(sources);
}

const UiLocale& LocaleChoice::get() {
  std::call_once(chosen_once_, [this] {
    // The sources are copied under the mutex and asked after it is released, so a slow source does
    // not block set_sources.
    LocaleSources sources;
    {
      std::lock_guard lock(mutex_);
      sources = sources_;
    }
    chosen_ = &detect_system_locale(sources);
  });
  return *chosen_;
}

void set_system_locale_sources(LocaleSources sources) { process_choice().set_sources(std::move(sources)); }

const UiLocale& system_locale() { return process_choice().get(); }

void warm_system_locale_thread() { system_locale(); }

}  // namespace orvane::ui::i18n
