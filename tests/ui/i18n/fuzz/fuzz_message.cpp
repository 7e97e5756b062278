// A catalog and a message from one input (split at the first NUL byte): lookup_message never
// crashes, and a message a template matches gives back captures that rebuild the message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/i18n/lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::ui::i18n;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\0');
  const std::string_view catalog_text = input.substr(0, cut);
  const std::string_view message = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  const UiLocale locale("fz", "", "", catalog_text, 3, plural_rule_ru, UiScript::Other);
  (void)lookup_message(locale, message);
  (void)tr_plural(locale, message.size(), "{n} app", "{n} apps");
  for (const auto& tpl : locale.catalog().templates) {
    const auto captures = match_message_template(tpl, message);
    if (!captures) continue;
    std::string rebuilt = tpl.pieces[0];
    for (std::size_t i = 0; i < captures->size(); ++i) {
      if ((*captures)[i].empty()) std::abort();
      rebuilt.append((*captures)[i]).append(tpl.pieces[i + 1]);
    }
    if (rebuilt != message) std::abort();
  }
  return 0;
}
