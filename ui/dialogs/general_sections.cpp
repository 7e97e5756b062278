/*
 * Draws the general settings: language, theme, background behaviour and community links, each
 * below a section title. Language and theme are edited in place through references, and the
 * language drop-down also reports whether the value changed. The login item is different: its
 * state is read from the host on each frame and changes go straight back to it. language_choice
 * sits apart from the drawing and turns the stored language into the locale to use, falling back
 * to English when a needed font cannot be found.
 */
#include "ui/dialogs/general_sections.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "ui/app/app_events.h"
#include "ui/app/footer.h"
#include "ui/app/maker_links.h"
#include "ui/dialogs/settings_window.h"
#include "ui/gui/controls.h"
#include "ui/gui/paint.h"
#include "ui/i18n/font_language.h"
#include "ui/i18n/lookup.h"
#include "ui/i18n/system_locale.h"
#include "ui/theme/theme.h"
#include "ui/widgets/social.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::dialogs {

using theme::METRICS;

namespace {
using storage::ThemeChoice;

struct ThemeSegment {
  ThemeChoice value;
  std::string_view label;
};
// The labels are untranslated keys: they are looked up when drawn and also serve as widget ids.
// The order here is the order on screen.
constexpr std::array<ThemeSegment, 3> kThemeSegments{
    {{ThemeChoice::System, "Match system"}, {ThemeChoice::Dark, "Dark"}, {ThemeChoice::Light, "Light"}}};

void muted_wrapped(gui::Ui& ui, std::string_view text, gui::Color color) {
  gui::TextOptions o;
  o.wrap_width = std::max(1.0f, ui.available_size().x);
  ui.label(gui::layout_text(ui.ctx(), text, gui::TextFormat{ui.ctx().style().text_style(gui::TextStyle::Body), color, 0}, o));
}

// A hover text for the widget just drawn in `r`.
void hover_text(gui::Ui& ui, const gui::Rect& r, std::string_view id, std::string_view text) {
  if (ui.interact(r, ui.make_id("hover", id), gui::Sense::Hover).hovered) ui.ctx().show_tooltip(std::string(text));
}
}  // namespace

// Names a language for the list. An unknown code, which is how "auto" gets its text, reads as
// Auto. A locale that needs no extra font shows its native name; one that does shows its English
// name, with the native name added only while it is the locale passed as `fonts_locale`.
std::string language_label(std::string_view language, const i18n::UiLocale* fonts_locale) {
  const i18n::UiLocale* locale = i18n::find_locale(language);
  if (locale == nullptr) return std::string(i18n::t("Auto"));
  if (!i18n::font_language(*locale)) return std::string(locale->native_name);
  // The native script of Chinese and Japanese can only be drawn once its font is installed.
  if (fonts_locale != nullptr && fonts_locale->code == locale->code)
    return fmt::format("{} ({})", locale->english_name, locale->native_name);
  return std::string(locale->english_name);
}

bool language_section(gui::Ui& ui, std::string_view title, std::string& language,
                      const i18n::UiLocale* fonts_locale) {
  section_title(ui, title);
  // `values` and `items` are parallel, stored code against shown text, so each entry must be
  // pushed to both.
  std::vector<std::string> values{"auto"};
  std::vector<std::string> items{language_label("auto", fonts_locale)};
  for (const auto& locale : i18n::ui_locales()) {
    values.emplace_back(locale.code);
    items.push_back(language_label(locale.code, fonts_locale));
  }
  // One past the end means no entry matches the stored language; the closed box still has text,
  // because that is worked out separately from the stored value.
  std::size_t selected = items.size();
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] == language) selected = i;
  const std::string closed = language_label(language, fonts_locale);
  if (!gui::combo(ui, "language", ui.available_size().x, items, selected, closed)) return false;
  // Picking the current entry again is not a change, so the caller does not react to it.
  if (values[selected] == language) return false;
  language = values[selected];
  return true;
}

// The second value is true only when English stands in for a missing font. If the chosen locale is
// Japanese and find_cjk_font returns null, the result is English and true; with the font present
// it is Japanese and false.
LanguageChoice language_choice(std::string_view language, theme::CjkFontCache* fonts) {
  const i18n::UiLocale* locale = i18n::find_locale(language);
  // The system's locale goes through the same font test below, so the automatic choice can also
  // end in English.
  if (locale == nullptr) locale = &i18n::system_locale();
  const auto font = i18n::font_language(*locale);
  if (font && theme::find_cjk_font(*font, fonts) == nullptr) return {&i18n::english(), true};
  return {locale, false};
}

// The 24 points are 12 on each side of the caption, matching the offset at which theme_segments
// paints it: a caption 40 wide makes a segment of 64. Only the size is used, so the colour has no
// effect.
float theme_segment_width(gui::Context& ctx, std::string_view label) {
  return widgets::caption_text(ctx, label, gui::Color::white()).size.x + 24;
}

bool theme_segments(gui::Ui& ui, ThemeChoice& theme) {
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  bool changed = false;
  std::vector<gui::Rect> rects;
  ui.child(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
    // No horizontal spacing, so neighbouring segments touch and one divider serves as the border
    // of both.
    row.set_item_spacing(ImVec2(0, row.item_spacing().y));
    for (const auto& segment : kThemeSegments) {
      const std::string_view label = i18n::t(segment.label);
      const bool selected = segment.value == theme;
      // The id comes from the untranslated label, so a segment keeps its identity when the
      // language changes.
      const gui::Response r = row.allocate(ImVec2(theme_segment_width(ctx, label), METRICS.row_height),
                                           gui::Sense::Click, row.make_id("theme", segment.label));
      gui::Color fill = gui::Color::transparent(), text = p.text_muted;
      // Selection is tested before hover, so the chosen segment keeps its colours under the
      // pointer.
      if (selected) {
        fill = p.inverse_fill;
        text = p.inverse_text;
      } else if (r.hovered) {
        fill = p.surface;
        text = p.text_strong;
      }
      if (fill.a != 0) gui::paint_rect(row.painter(), r.rect, fill);
      const gui::Galley g = widgets::caption_text(ctx, label, text);
      gui::paint_galley(row.painter(), ImVec2(r.rect.min.x + 12, r.rect.center().y - g.size.y * 0.5f), g);
      ctx.record(gui::Role::Button, std::string(label), r.rect, r.enabled, {}, selected);
      if (r.hovered) {
        ctx.set_cursor(gui::CursorIcon::PointingHand);
        ctx.show_tooltip(std::string(label));
      }
      // A click on the chosen segment changes nothing. This segment is already painted by now, so
      // its new highlight appears on the next frame.
      if (r.clicked && !selected) {
        theme = segment.value;
        changed = true;
      }
      rects.push_back(r.rect);
    }
  });
  // The segments sit in one row at equal height, so the first corner and the last span them all.
  // front() and back() rely on the segment table not being empty.
  const gui::Rect all{rects.front().min, rects.back().max};
  gui::paint_outline_inside(ui.painter(), all, gui::Stroke{1, p.border});
  // Starts at 1 because the outline already covers the outer left edge: three segments get two
  // dividers. The half point centres a 1-point stroke inside the segment's first point.
  for (std::size_t i = 1; i < rects.size(); ++i)
    gui::paint_line(ui.painter(), ImVec2(rects[i].min.x + 0.5f, rects[0].min.y),
                    ImVec2(rects[i].min.x + 0.5f, rects[0].max.y), gui::Stroke{1, p.border});
  return changed;
}

// Reserves the full width at one row's height. The changed flag is dropped, since the new value is
// already in `theme`.
void theme_picker(gui::Ui& ui, ThemeChoice& theme) {
  ui.child(
      gui::Layout::left_to_right(), [&](gui::Ui& area) { theme_segments(area, theme); },
      ImVec2(ui.available_size().x, METRICS.row_height));
}

void appearance_section(gui::Ui& ui, std::string_view title, ThemeChoice& theme) {
  section_title(ui, title);
  theme_picker(ui, theme);
}

void background_settings(gui::Ui& ui, std::string_view title, app::HostServices& host, app::App& app) {
  section_title(ui, title);
  if (host.tray_available())
    gui::checkbox(ui, i18n::t("Keep running in the tray when the window is closed"), app.settings.close_to_tray);
  if (host.current_desktop_supported()) {
    // The child exists for its rectangle, which gives the hover text an area covering the whole
    // checkbox.
    const gui::Rect r = ui.child(gui::Layout::top_down(), [&](gui::Ui& c) {
      gui::checkbox(c, i18n::t("Show the window on the current desktop"), app.settings.show_on_current_desktop);
    });
    hover_text(ui, r, "current-desktop",
               i18n::t("When on, opening the launcher from the menu bar brings its window to the desktop you're on. "
                       "When off, macOS switches you to the desktop the window was on."));
  }
  const std::optional<bool> login = host.start_with_system_enabled();
  // No value means the host does not offer the option. This ends the whole function, so a setting
  // added below would vanish along with it.
  if (!login) return;
  // The checkbox works on a copy because the true state lives with the host; if the change fails,
  // the tick falls back on the next frame and a toast carries the host's error text.
  bool on = *login;
  if (gui::checkbox(ui, i18n::t("Start Orvane when I log in"), on)) {
    // Nothing is stored: the next frame shows what the host then reports.
    if (auto done = host.set_start_with_system(on); !done) {
      app::push_toast(app, ui.ctx(),
                      i18n::fill_placeholders(i18n::t("Couldn't change the login item: {e}"), {{"e", done.error()}}),
                      true);
    }
  }
}

void community_links(gui::Ui& ui, const std::string& community_link) {
  gui::Context& ctx = ui.ctx();
  // In a narrow column the icons go to a second line rather than past the card's edge.
  ui.child(gui::Layout::left_to_right().with_wrap(), [&](gui::Ui& row) {
    row.set_row_height(METRICS.row_height);
    // `url` is an owned string because the fixed addresses are string views, while the tooltip and
    // the click need one common type.
    struct Link {
      std::string_view label;
      widgets::ButtonStyle style;
      std::string url;
    };
    const std::array<Link, 3> links{{{"Join the Discord", widgets::ButtonStyle::Primary, community_link},
                                     {"Website", widgets::ButtonStyle::Secondary, std::string(app::kWebsiteUrl)},
                                     {"GitHub", widgets::ButtonStyle::Secondary, std::string(app::kGithubUrl)}}};
    for (const auto& link : links) {
      const gui::Response r = widgets::primary_button(row, i18n::t(link.label), link.style, 0);
      if (r.hovered) ctx.show_tooltip(link.url);
      // The community link may be the chat app's own address, so it is opened as given.
      if (r.clicked) ctx.open_url(link.url);
    }
    // The icons are reserved as a single block, so wrapping moves them together; they are then
    // drawn inside that rectangle.
    const gui::Rect area = row.allocate_space(ImVec2(METRICS.social_area_width, METRICS.row_height));
    row.child_at(area, gui::Layout::left_to_right(),
                 [&](gui::Ui& icons) { widgets::social_links_row(icons, app::network_links(), 16); });
  });
}

void community_settings(gui::Ui& ui, std::string_view title, const theme::Palette& p, const std::string& community_link) {
  section_title(ui, title);
  muted_wrapped(ui, i18n::t("Questions, ideas and news from the Belmuth team"), p.text_muted);
  ui.add_space(theme::SPACE.sm);
  community_links(ui, community_link);
}

}  // namespace orvane::ui::dialogs
