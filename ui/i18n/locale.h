#pragma once
// The twelve user-interface languages, their plural rules, and the active one. English (row 0)
// is the source language: it has no catalog and is every fallback.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "ui/i18n/catalog.h"

namespace orvane::ui::i18n {

enum class UiScript : std::uint8_t { Chinese, Japanese, Other };

// Count -> form index (0, 1 or 2).
using PluralRule = std::size_t (*)(std::uint64_t n);

std::size_t plural_rule_one_other(std::uint64_t n);  // en, de, pt-BR, es, hu
std::size_t plural_rule_fr(std::uint64_t n);
std::size_t plural_rule_cs(std::uint64_t n);
std::size_t plural_rule_pl(std::uint64_t n);
std::size_t plural_rule_ru(std::uint64_t n);
std::size_t plural_rule_single(std::uint64_t n);     // zh-CN, ja, th

// One language. The catalog is parsed from `catalog_text` on first use, once; every lookup
// works on any row, so a row can also be built around another text.
class UiLocale {
 public:
  UiLocale(std::string_view code, std::string_view native_name, std::string_view english_name,
           std::string_view catalog_text, unsigned plural_forms, PluralRule plural_rule, UiScript script);
  UiLocale(const UiLocale&) = delete;
  UiLocale& operator=(const UiLocale&) = delete;

  const TranslationCatalog& catalog() const;

  std::string_view code;          // what the settings store
  std::string_view native_name;   // the language picker
  std::string_view english_name;  // logs, font messages
  std::string_view catalog_text;  // empty for English
  unsigned plural_forms;
  PluralRule plural_rule;
  UiScript script;

 private:
  mutable std::once_flag built_;
  mutable std::optional<TranslationCatalog> catalog_;
};

inline constexpr std::size_t kLocaleCount = 12;

// en, ru, zh-CN, de, fr, pt-BR, es, cs, pl, hu, ja, th: the index is the active-locale number.
std::span<const UiLocale, kLocaleCount> ui_locales();
const UiLocale& english();

// The embedded catalog of a code; empty when the build has none.
std::string_view embedded_catalog(std::string_view code);

// The row whose code equals `code` ignoring ASCII case (PT-br finds pt-BR).
const UiLocale* find_locale(std::string_view code);

// A locale tag of the system or of the locale variable ("de_DE.UTF-8", "zh-Hans-CN", "C")
// as one of the rows, or none.
const UiLocale* match_locale_tag(std::string_view tag);

// Makes the table row with exactly the locale's code active (English when none) and returns
// its index.
std::size_t set_active_locale(const UiLocale& locale);
std::size_t active_locale_index();  // 0..11
const UiLocale& active_locale();

}  // namespace orvane::ui::i18n
