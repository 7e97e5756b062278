/*
 * Holds the table of interface languages, picks a row from a code or a system locale tag, and
 * remembers which row is active. The table is built on first use and its rows stay put, so
 * pointers and references to them remain valid and the active language can be kept as a mere
 * index. A row parses its catalog when it is first asked for. English is row 0, which is both the
 * starting choice and the fallback.
 */
#include "ui/i18n/locale.h"

#include <string>
#include <vector>

#include "native/core/ascii_case.h"

namespace orvane::ui::i18n {
namespace {

// Compares case exactly, so callers pass the table's own spelling, as in "pt-BR".
const UiLocale* row(std::string_view code) {
  for (const auto& locale : ui_locales()) {
    if (locale.code == code) return &locale;
  }
  return nullptr;
}

constexpr std::size_t kMaxTagBytes = 64;
constexpr std::size_t kMaxSubtags = 8;

// Relaxed order is enough, as the index publishes no other data.
std::atomic<std::size_t> g_active_index{0};

}  // namespace

std::size_t plural_rule_one_other(std::uint64_t n) { return n == 1 ? 0 : 1; }
// Zero takes the singular form here, unlike in plural_rule_one_other.
std::size_t plural_rule_fr(std::uint64_t n) { return n <= 1 ? 0 : 1; }
// Looks at the whole number, not its last digit: 3 gives form 1, but 23 gives 2.
std::size_t plural_rule_cs(std::uint64_t n) {
  if (n == 1) return 0;
  return n >= 2 && n <= 4 ? 1 : 2;
}
std::size_t plural_rule_pl(std::uint64_t n) {
  if (n == 1) return 0;
  const auto tens = n % 100;
  const auto ones = n % 10;
  // 22 gives form 1, while 12 and 112 give 2. 21 also gives 2, since form 0 is for exactly 1.
  return ones >= 2 && ones <= 4 && !(tens >= 12 && tens <= 14) ? 1 : 2;
}
std::size_t plural_rule_ru(std::uint64_t n) {
  const auto tens = n % 100;
  const auto ones = n % 10;
  // Must come before the last-digit tests: 11 and 111 end in 1 but take form 2, while 21 takes
  // form 0.
  if (tens >= 11 && tens <= 14) return 2;
  if (ones == 1) return 0;
  return ones >= 2 && ones <= 4 ? 1 : 2;
}
std::size_t plural_rule_single(std::uint64_t) { return 0; }

UiLocale::UiLocale(std::string_view code_, std::string_view native_name_, std::string_view english_name_,
                   std::string_view catalog_text_, unsigned plural_forms_, PluralRule plural_rule_, UiScript script_)
    : code(code_),
      native_name(native_name_),
      english_name(english_name_),
      catalog_text(catalog_text_),
      plural_forms(plural_forms_),
      plural_rule(plural_rule_),
      script(script_) {}

const TranslationCatalog& UiLocale::catalog() const {
  // Threads that ask at the same time wait for one parse and then share its result.
  std::call_once(built_, [this] { catalog_.emplace(parse_catalog(catalog_text)); });
  return *catalog_;
}

std::span<const UiLocale, kLocaleCount> ui_locales() {
  // The form count of a row must cover the indexes its rule returns: 3 for rules giving 0 to 2.
  static const UiLocale table[kLocaleCount] = {
      {"en", "English", "English", {}, 2, plural_rule_one_other, UiScript::Other},
      {"ru", "Русский", "Russian", embedded_catalog("ru"), 3, plural_rule_ru, UiScript::Other},
      {"zh-CN", "简体中文", "Simplified Chinese", embedded_catalog("zh-CN"), 1, plural_rule_single, UiScript::Chinese},
      {"de", "Deutsch", "German", embedded_catalog("de"), 2, plural_rule_one_other, UiScript::Other},
      {"fr", "Français", "French", embedded_catalog("fr"), 2, plural_rule_fr, UiScript::Other},
      {"pt-BR", "Português (Brasil)", "Portuguese (Brazil)", embedded_catalog("pt-BR"), 2, plural_rule_one_other,
       UiScript::Other},
      {"es", "Español", "Spanish", embedded_catalog("es"), 2, plural_rule_one_other, UiScript::Other},
      {"cs", "Čeština", "Czech", embedded_catalog("cs"), 3, plural_rule_cs, UiScript::Other},
      {"pl", "Polski", "Polish", embedded_catalog("pl"), 3, plural_rule_pl, UiScript::Other},
      {"hu", "Magyar", "Hungarian", embedded_catalog("hu"), 2, plural_rule_one_other, UiScript::Other},
      {"ja", "日本語", "Japanese", embedded_catalog("ja"), 1, plural_rule_single, UiScript::Japanese},
      {"th", "ไทย", "Thai", embedded_catalog("th"), 1, plural_rule_single, UiScript::Other},
  };
  return std::span<const UiLocale, kLocaleCount>(table);
}

const UiLocale& english() { return ui_locales()[0]; }

const UiLocale* find_locale(std::string_view code) {
  for (const auto& locale : ui_locales()) {
    if (equals_ignoring_ascii_case(locale.code, code)) return &locale;
  }
  return nullptr;
}

// "de_DE.UTF-8" is cut to "de_DE", becomes "de-de", misses as a whole and then matches "de". Null
// means no offered language fits.
const UiLocale* match_locale_tag(std::string_view tag) {
  if (const auto cut = tag.find_first_of("@."); cut != std::string_view::npos) tag = tag.substr(0, cut);
  if (tag.size() > kMaxTagBytes) return nullptr;
  std::string text(tag);
  for (auto& c : text) c = c == '_' ? '-' : ascii_lower(c);

  std::vector<std::string_view> pieces;
  std::string_view rest = text;
  // Subtags beyond the limit are ignored, and empty ones, as in "de--at", don't count. The pieces
  // are views into `text`, which must stay unchanged from here on.
  while (pieces.size() < kMaxSubtags) {
    const auto dash = rest.find('-');
    const auto piece = rest.substr(0, dash);
    if (!piece.empty()) pieces.push_back(piece);
    if (dash == std::string_view::npos) break;
    rest = rest.substr(dash + 1);
  }
  if (pieces.empty()) return nullptr;

  const auto has = [&](std::string_view wanted) {
    for (auto p : pieces) {
      if (p == wanted) return true;
    }
    return false;
  };
  const auto primary = pieces.front();
  if (primary == "c" || primary == "posix") return row("en");
  if (primary == "pt") return row("pt-BR");
  if (primary == "zh") {
    // Traditional Chinese is not offered.
    if (has("hant")) return nullptr;
    // A bare "zh" counts as Simplified; "zh-TW" has none of these marks and gets null.
    if (has("hans") || pieces.size() == 1 || has("cn") || has("sg")) return row("zh-CN");
    return nullptr;
  }
  // Drops subtags from the end, so the most specific row wins. find_locale ignores case, which
  // matters because the tag is lower-case by now.
  for (std::size_t count = pieces.size(); count > 0; --count) {
    std::string candidate(pieces[0]);
    for (std::size_t i = 1; i < count; ++i) {
      candidate += '-';
      candidate += pieces[i];
    }
    if (const auto* found = find_locale(candidate)) return found;
  }
  return nullptr;
}

std::size_t set_active_locale(const UiLocale& locale) {
  std::size_t index = 0;
  const auto table = ui_locales();
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Matched by code, so a copy of the row's data elsewhere would do; an unknown code selects
    // English.
    if (table[i].code == locale.code) {
      index = i;
      break;
    }
  }
  g_active_index.store(index, std::memory_order_relaxed);
  return index;
}

std::size_t active_locale_index() {
  const auto index = g_active_index.load(std::memory_order_relaxed);
  return index < kLocaleCount ? index : 0;
}

const UiLocale& active_locale() { return ui_locales()[active_locale_index()]; }

}  // namespace orvane::ui::i18n
