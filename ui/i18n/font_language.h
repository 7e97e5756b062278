#pragma once
// The one place where a language's script becomes the font side's script.

#include <optional>

#include "ui/i18n/locale.h"
#include "ui/theme/cjk_font.h"
#include "ui/theme/fonts.h"

namespace orvane::ui::i18n {

theme::CjkScript cjk_script(UiScript script);

// The language whose system CJK font is wanted: Chinese and Japanese rows; none otherwise.
std::optional<theme::FontLanguage> font_language(const UiLocale& locale);

}  // namespace orvane::ui::i18n
