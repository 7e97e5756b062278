/*
 * Turns English source text into the wording of a locale's catalog and falls back to the English
 * when there is no entry. Plain and context lookups hand out views, while plurals, messages and
 * filled templates are built as new strings. Plurals and matched templates both end in
 * fill_placeholders, and msg puts a one-entry cache in front of lookup_message. t and msg read the
 * active locale on each call, so a language switch shows at the next call.
 */
#include "ui/i18n/lookup.h"

#include <charconv>
#include <vector>

namespace orvane::ui::i18n {

std::optional<std::string_view> lookup_plain(const UiLocale& locale, std::string_view source) {
  const auto& plain = locale.catalog().plain;
  if (const auto it = plain.find(source); it != plain.end()) return std::string_view(it->second);
  return std::nullopt;
}

std::string_view t(std::string_view source) { return lookup_plain(active_locale(), source).value_or(source); }

std::string_view tr_ctx(const UiLocale& locale, std::string_view context, std::string_view source) {
  const auto& by_context = locale.catalog().by_context;
  if (const auto inner = by_context.find(context); inner != by_context.end()) {
    // A context that exists but lacks this source falls through to the plain entry, just as an
    // unknown context does.
    if (const auto it = inner->second.find(source); it != inner->second.end()) return it->second;
  }
  return lookup_plain(locale, source).value_or(source);
}

std::string tr_plural(const UiLocale& locale, std::uint64_t n, std::string_view one, std::string_view other) {
  const std::size_t index = locale.plural_rule(n);
  const auto& plurals = locale.catalog().plurals;
  std::string key;
  key.reserve(one.size() + 1 + other.size());
  // The key joins both English forms, as in "{n} day ago|{n} days ago", so rewording either one in
  // a caller loses the translation.
  key.append(one).append("|").append(other);
  std::string_view form = n == 1 ? one : other;
  if (const auto it = plurals.find(key); it != plurals.end() && !it->second.empty()) {
    const auto& forms = it->second;
    // With two forms and index 2 this takes the second form instead of reading past the end.
    form = index < forms.size() ? forms[index] : forms.back();
  }
  // The largest count, 18446744073709551615, has exactly 20 digits. No terminator is needed, since
  // the view takes its length from written.ptr.
  char digits[20];
  const auto written = std::to_chars(digits, digits + sizeof digits, n);
  const std::string_view count(digits, static_cast<std::size_t>(written.ptr - digits));
  return fill_placeholders(form, {{"n", count}});
}

std::string lookup_message(const UiLocale& locale, std::string_view message) {
  const auto& catalog = locale.catalog();
  if (const auto it = catalog.messages.find(message); it != catalog.messages.end()) return it->second;
  for (const auto& tpl : catalog.templates) {
    const auto captures = match_message_template(tpl, message);
    if (!captures) continue;
    std::vector<Placeholder> args;
    // Names and captures pair up by position, and the shorter list ends the pairing.
    for (std::size_t i = 0; i < tpl.names.size() && i < captures->size(); ++i) {
      args.push_back({tpl.names[i], (*captures)[i]});
    }
    return fill_placeholders(tpl.translation, args);
  }
  return std::string(message);
}

std::string MessageCache::translate(const UiLocale& locale, std::string_view message) {
  std::lock_guard lock(mutex_);
  // The locale's code is part of the match, so the same message after a language switch is looked
  // up again. filled_ keeps the blank initial fields from passing for an answer.
  if (filled_ && code_ == locale.code && message_ == message) return result_;
  std::string result = lookup_message(locale, message);
  code_ = locale.code;
  message_ = message;
  result_ = result;
  filled_ = true;
  ++misses_;
  return result;
}

std::uint64_t MessageCache::misses() const {
  std::lock_guard lock(mutex_);
  return misses_;
}

std::string msg(std::string_view message) {
  static MessageCache cache;
  return cache.translate(active_locale(), message);
}

std::string fill_placeholders(std::string_view tmpl, std::span<const Placeholder> args) {
  std::string text(tmpl);
  std::string needle;
  for (const auto& arg : args) {
    needle.assign("{").append(arg.name).append("}");
    if (text.find(needle) == std::string::npos) continue;
    std::string next;
    std::size_t pos = 0;
    while (true) {
      const auto at = text.find(needle, pos);
      if (at == std::string::npos) break;
      next.append(text, pos, at - pos).append(arg.value);
      // The search resumes behind the replaced placeholder in the old text, so a value that
      // contains its own "{name}" is not expanded again.
      pos = at + needle.size();
    }
    next.append(text, pos);
    text = std::move(next);
  }
  return text;
}

std::string fill_placeholders(std::string_view tmpl, std::initializer_list<Placeholder> args) {
  return fill_placeholders(tmpl, std::span<const Placeholder>(args.begin(), args.size()));
}

}  // namespace orvane::ui::i18n
