#pragma once
// "Language" (with the note when a needed system font is missing), "Appearance", "Running in
// the background" and "Community".
#include <string>
#include <string_view>

#include "native/storage/settings.h"
#include "ui/app/app.h"
#include "ui/app/host_services.h"
#include "ui/gui/ui.h"
#include "ui/i18n/locale.h"
#include "ui/theme/cjk_font.h"
#include "ui/theme/palette.h"

namespace orvane::ui::dialogs {

// The text shown for a language setting: "Auto" for no known code, the native name, or for
// Chinese and Japanese the English name (with the native one only once its font is installed).
std::string language_label(std::string_view language, const i18n::UiLocale* fonts_locale);
// The "language" drop-down; true when `language` changed.
bool language_section(gui::Ui& ui, std::string_view title, std::string& language,
                      const i18n::UiLocale* fonts_locale);

struct LanguageChoice {
  const i18n::UiLocale* active = nullptr;  // what the interface shows
  bool font_missing = false;               // the chosen language needs a font the system lacks
};
// The locale of `language` (or the automatic one), English when its CJK font is missing;
// `fonts` finds that font (the process-wide cache when none is given).
LanguageChoice language_choice(std::string_view language, theme::CjkFontCache* fonts);

float theme_segment_width(gui::Context& ctx, std::string_view label);
// The three segments; true when `theme` changed.
bool theme_segments(gui::Ui& ui, storage::ThemeChoice& theme);
void theme_picker(gui::Ui& ui, storage::ThemeChoice& theme);
void appearance_section(gui::Ui& ui, std::string_view title, storage::ThemeChoice& theme);

void background_settings(gui::Ui& ui, std::string_view title, app::HostServices& host, app::App& app);

void community_links(gui::Ui& ui, const std::string& community_link);
void community_settings(gui::Ui& ui, std::string_view title, const theme::Palette& p, const std::string& community_link);

}  // namespace orvane::ui::dialogs
