/*
 * Translates a locale's script for the font code and pairs it with the locale's code when a CJK
 * font is wanted.
 */
#include "ui/i18n/font_language.h"

#include <string>

namespace orvane::ui::i18n {

theme::CjkScript cjk_script(UiScript script) {
  switch (script) {
    case UiScript::Chinese: return theme::CjkScript::Chinese;
    case UiScript::Japanese: return theme::CjkScript::Japanese;
    // With no default label, compilers can warn about a script missing here.
    case UiScript::Other: break;
  }
  return theme::CjkScript::Other;
}

std::optional<theme::FontLanguage> font_language(const UiLocale& locale) {
  const auto script = cjk_script(locale.script);
  if (script == theme::CjkScript::Other) return std::nullopt;
  return theme::FontLanguage{std::string(locale.code), script};
}

}  // namespace orvane::ui::i18n
