/*
 * Lays out one frame of the settings window and the sections inside it. settings_window draws the
 * header and measures it, works out the footer height in advance, gives the scrolled body what is
 * left, and then draws the separator and the footer. The sections edit app.settings directly while
 * the frame is drawn, so there is no separate save step here. The two section groups are handed to
 * the frame as function seams by install_settings_seams, while settings_window fills its body
 * through app::settings_columns.
 */
#include "ui/dialogs/settings_window.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/app/drawer.h"
#include "ui/app/settings_body.h"
#include "ui/dialogs/general_sections.h"
#include "ui/dialogs/install_sections.h"
#include "ui/gui/paint.h"
#include "ui/i18n/lookup.h"
#include "ui/theme/theme.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/social.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::dialogs {

using theme::METRICS;

namespace {
constexpr std::uint8_t kAccent[3] = {45, 129, 255};

gui::Color accent() { return gui::Color{kAccent[0], kAccent[1], kAccent[2], 255}; }

void header(gui::Ui& ui, const theme::Palette& p) {
  // The tint is premultiplied: at alpha 23 the accent 45, 129, 255 becomes 4, 12, 23.
  const gui::Color tint = gui::Color::from_rgb_alpha(kAccent[0], kAccent[1], kAccent[2], p.dark ? 23 : 18);
  const std::string product = fmt::format("Orvane {}", ORVANE_VERSION_TEXT);
  const gui::Rect band = gui::framed(ui, gui::Frame::with_margins(tint, 24, 24, 18, 18), [&](gui::Ui& in) {
    widgets::window_header(in, widgets::compass_svg(), i18n::t("Settings"), p.text_strong, product, p.text_faint);
  });
  // Painted after the band, because the strip takes its position and width from the rectangle the
  // band ended up with, and so lies over the tint.
  gui::paint_rect(ui.painter(), gui::Rect{band.min, ImVec2(band.max.x, band.min.y + 2)}, accent());
  // The centre of the line is half a point above the bottom edge, so the 1-point stroke fills the
  // last row of the band instead of straddling its edge.
  gui::paint_line(ui.painter(), ImVec2(band.min.x, band.max.y - 0.5f), ImVec2(band.max.x, band.max.y - 0.5f),
                  gui::Stroke{1, p.border});
}
}  // namespace

ImVec2 settings_window_size(ImVec2 screen) {
  // A 1280 by 720 screen gives 1000 by 672. The inner max keeps both sides at 1 or more on a tiny
  // screen.
  return ImVec2(std::min(std::max(screen.x - 64, 1.0f), 1000.0f), std::min(std::max(screen.y - 48, 1.0f), 820.0f));
}

SettingsFooter settings_footer(float quit_width, float done_width, ImVec2 spacing, float window_width,
                               bool manages_installs) {
  if (!manages_installs) return {};
  // The 48 is the footer frame's two 24-point side margins. With widths 150 and 120 and a spacing
  // of 8 the row needs 326 points: a 320-point window stacks, a 326-point one still fits.
  const bool stacked = quit_width + done_width + spacing.x + 48 > window_width;
  // Without the frame's two 16-point margins, 66 leaves 34 points for one row and 100 leaves 68
  // for two, with spacing.y between them.
  return {stacked, stacked ? spacing.y + 100 : 66};
}

void quit_button(gui::Ui& ui, const app::App& app, std::string_view label, app::HostServices& host) {
  // Tests the same flag that settings_footer is given; the two must agree, or the footer would be
  // measured for a button that is not drawn.
  if (!app.backend_info.manages_installs) return;
  if (widgets::primary_button(ui, label, widgets::ButtonStyle::Secondary, 0).clicked) host.request_quit();
}

// Only ever sets close to true, so the caller has to start it at false.
void done_button(gui::Ui& ui, bool& close) {
  if (widgets::primary_button(ui, i18n::t("Done"), widgets::ButtonStyle::Primary, METRICS.dialog_button_width).clicked)
    close = true;
}

void section_card(gui::Ui& ui, const std::function<void(gui::Ui&)>& body) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  gui::Frame card = gui::Frame::with_margins(gui::Color::transparent(), 14, 14, 12, 12);
  card.outline = gui::Stroke{1, p.border};
  // The column takes the full width inside the margins, so cards line up however narrow their
  // content is.
  gui::framed(ui, card, [&](gui::Ui& in) { in.column(in.available_size().x, body); });
  ui.add_space(theme::SPACE.lg);
}

void section_title(gui::Ui& ui, std::string_view title) {
  widgets::text_button(ui, title, theme::active_palette(ui.ctx()).text_faint);
  ui.add_space(theme::SPACE.md);
}

void general_settings_sections(gui::Ui& ui, app::App& app) {
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  // The drop-down edits a copy; a change is stored and applied right after the card.
  std::string language = app.settings.language;
  section_card(ui, [&](gui::Ui& in) { language_section(in, i18n::t("Language"), language, app.fonts_locale); });
  if (language != app.settings.language) {
    app.settings.language = language;
    // The active locale can differ from the stored one: language_choice also looks at the CJK
    // fonts found, and the setting keeps what the user picked even while its font is missing.
    i18n::set_active_locale(*language_choice(language, app.cjk_fonts).active);
  }
  // Asked again with the stored setting, so a language picked a moment ago shows its note in this
  // same frame.
  if (language_choice(app.settings.language, app.cjk_fonts).font_missing) {
    gui::TextOptions o;
    o.wrap_width = std::max(1.0f, ui.available_size().x);
    ui.label(gui::layout_text(ctx,
                              i18n::t("No font for this language was found on this system, so the interface stays in "
                                      "English. Installing one (for example Noto Sans CJK) and restarting fixes it."),
                              gui::TextFormat{{gui::family::proportional, theme::TYPE.small}, p.warning, 0}, o));
    ui.add_space(theme::SPACE.lg);
  }
  section_card(ui, [&](gui::Ui& in) { update_settings_section(in, i18n::t("Updates"), app); });
  // Edited as a copy like the language, but written back without a comparison, since nothing else
  // has to be applied here when it changes.
  storage::ThemeChoice theme = app.settings.theme;
  section_card(ui, [&](gui::Ui& in) { appearance_section(in, i18n::t("Appearance"), theme); });
  app.settings.theme = theme;
}

bool background_offered(app::HostServices& host) {
  // One of the three is enough. For starting with the system it counts that there is a value at
  // all, not what the value is.
  return host.tray_available() || host.current_desktop_supported() || host.start_with_system_enabled().has_value();
}

void install_settings_sections(gui::Ui& ui, app::App& app, app::HostServices& host) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  if (app.backend_info.manages_installs) {
    section_card(ui, [&](gui::Ui& in) { default_folder_section(in, i18n::t("Default install folder"), app, host); });
    // On another host system the card is left out, as there is a title for these two only.
    if (app.host_os == Os::Windows || app.host_os == Os::Linux) {
      const std::string_view title =
          app.host_os == Os::Windows ? i18n::t("Installing on Windows") : i18n::t("Installing on Linux");
      section_card(ui, [&](gui::Ui& in) {
        install_format_section(in, title, app.host_os, app.settings.preferred_kinds);
      });
    }
    if (background_offered(host)) {
      section_card(ui,
                   [&](gui::Ui& in) { background_settings(in, i18n::t("Running in the background"), host, app); });
    }
  }
  section_card(ui, [&](gui::Ui& in) { community_settings(in, i18n::t("Community"), p, app.community_link); });
}

void settings_window(gui::Ui& ui, bool& close, app::App& app, app::HostServices& host) {
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  const ImVec2 size = settings_window_size(ctx.screen_rect().size());
  const bool manages = app.backend_info.manages_installs;
  // Looked up once, so the text that is measured for the footer is the text that the button shows.
  const std::string_view quit_label = i18n::t("Quit Orvane");
  bool done = false;

  ui.child(gui::Layout::top_down(), [&](gui::Ui& content) {
    // No vertical gaps between header, body, line and footer: the body height below does not count
    // any. The body and the footer set the normal spacing again for their own content.
    content.set_item_spacing(ImVec2(content.item_spacing().x, 0));
    const float top = content.available_rect().min.y;
    header(content, p);
    const float header_height = content.min_rect().max.y - top;

    // Taken from the style, because the spacing of content itself was changed above.
    const ImVec2 spacing(ctx.style().spacing.item_x, ctx.style().spacing.item_y);
    const SettingsFooter footer = settings_footer(
        widgets::mono_bold_text(ctx, quit_label, 0),
        widgets::mono_bold_text(ctx, i18n::t("Done"), METRICS.dialog_button_width), spacing, size.x, manages);
    // In a window 820 high with a header of 80 and a footer of 66, the body gets 672. A window too
    // low for header and footer gives a body of 0, not a negative height.
    const float body_height = std::max(size.y - header_height - footer.height - 2, 0.0f);
    const bool wide = size.x >= METRICS.settings_wide_from;  // two columns from here on

    const theme::AccentScrollStyle look = app::card_frame(ctx.style().visuals, p.background, p.dark, accent());
    gui::scroll_area(content, gui::make_id(0, "settings-body"), ImVec2(size.x, body_height), look.scroll, look.bars,
                     [&](gui::Ui& body) {
                       gui::framed(body, gui::Frame::with_margins(gui::Color::transparent(), 24, 24, 24, 24),
                                   [&](gui::Ui& in) {
                                     in.set_item_spacing(spacing);
                                     app::settings_columns(in, app, host, wide);
                                   });
                     });
    // The bottom of what has been laid out so far, which is where the body ends. The line is only
    // painted and takes no room, so the hairline space after it moves the layout on.
    const float y = content.min_rect().max.y;
    gui::paint_line(content.painter(), ImVec2(content.max_rect().min.x, y + 0.5f),
                    ImVec2(content.max_rect().min.x + size.x, y + 0.5f), gui::Stroke{1, p.border});
    content.add_space(theme::SPACE.hairline);

    gui::framed(content, gui::Frame::with_margins(gui::Color::transparent(), 24, 24, 16, 16), [&](gui::Ui& bar) {
      bar.set_item_spacing(spacing);
      // Has to follow the result of settings_footer, since the body height was computed from it.
      // In both arrangements the right-to-left child keeps "Done" at the right edge.
      if (footer.stacked) {
        quit_button(bar, app, quit_label, host);
        bar.child(gui::Layout::right_to_left(), [&](gui::Ui& right) { done_button(right, done); });
      } else {
        bar.horizontal([&](gui::Ui& row) {
          quit_button(row, app, quit_label, host);
          row.child(gui::Layout::right_to_left(), [&](gui::Ui& right) { done_button(right, done); });
        });
      }
    });
  }, size);
  // Assigned on each call, so a frame without a press on "Done" sets close to false, whatever the
  // caller passed in.
  close = done;
}

void install_settings_seams(app::FrameSeams& seams) {
  // The lambdas capture nothing and get the App and the host with each call, so the seams hold no
  // reference that could outlive them.
  seams.general_settings_sections = [](gui::Ui& ui, app::App& app) { general_settings_sections(ui, app); };
  seams.install_settings_sections = [](gui::Ui& ui, app::App& app, app::HostServices& host) {
    install_settings_sections(ui, app, host);
  };
}

}  // namespace orvane::ui::dialogs
