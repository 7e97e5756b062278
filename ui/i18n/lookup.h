#pragma once
// The lookups every shown text goes through. The English text is the key; without a
// translation the English text is shown.

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/i18n/locale.h"

namespace orvane::ui::i18n {

// The plain translation, borrowed from the catalog (it lives as long as the locale).
std::optional<std::string_view> lookup_plain(const UiLocale& locale, std::string_view source);

// The active language's plain translation, else the source itself (then it is the caller's).
std::string_view t(std::string_view source);

// The translation under `context`, else the plain one, else the source.
std::string_view tr_ctx(const UiLocale& locale, std::string_view context, std::string_view source);

// The form the language's plural rule picks for n (the last form of a shorter entry); without
// an entry the English singular for n = 1 and the plural otherwise; "{n}" becomes n.
std::string tr_plural(const UiLocale& locale, std::uint64_t n, std::string_view one, std::string_view other);

// A finished English message: its exact entry, else the first template that matches, with the
// captured values filled in, else the message itself.
std::string lookup_message(const UiLocale& locale, std::string_view message);

// One remembered message per cache: the same message in the same language is matched once.
class MessageCache {
 public:
  std::string translate(const UiLocale& locale, std::string_view message);
  std::uint64_t misses() const;

 private:
  mutable std::mutex mutex_;
  bool filled_ = false;
  std::string code_;
  std::string message_;
  std::string result_;
  std::uint64_t misses_ = 0;
};

// lookup_message in the active language through the process-wide cache.
std::string msg(std::string_view message);

struct Placeholder {
  std::string_view name;
  std::string_view value;
};
// Replaces every "{name}" by its value, argument by argument in the given order.
std::string fill_placeholders(std::string_view tmpl, std::span<const Placeholder> args);
std::string fill_placeholders(std::string_view tmpl, std::initializer_list<Placeholder> args);

}  // namespace orvane::ui::i18n
