/*
 * Lays out one frame of the release notes window from top to bottom: tinted header, scrolling
 * body, dividing line and footer. The order matters, because the body's height limit is worked out
 * from the header's measured height. The app entry is looked up anew on each call, and the result
 * goes back to the caller through `close`.
 */
#include "ui/pages/release_notes_window.h"

#include <fmt/format.h>

#include "native/release/release_checks.h"
#include "ui/i18n/lookup.h"
#include "ui/local_time/local_time.h"
#include "ui/pages/app_icons.h"
#include "ui/pages/details_layout.h"
#include "ui/pages/release_notes.h"
#include "ui/theme/theme.h"
#include "ui/widgets/social.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::pages {

namespace {
constexpr std::uint8_t kAccent[3] = {0x2D, 0x81, 0xFF};
}  // namespace

void release_notes_window(gui::Ui& ui, app::App& app, std::string_view app_id, bool& close) {
  close = false;
  const app::AppEntry* entry = app.entry(app_id);
  // Everything below dereferences the app and its release, so both must exist. Asking to close
  // also avoids leaving an empty window open when the release goes away.
  if (!entry || !entry->app || !entry->release.release()) {
    close = true;
    return;
  }
  // This is a copy, and the notes parser takes slices of its text, so it has to live until drawing
  // ends.
  const release::Release release = *entry->release.release();
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  // A release without a version text leaves just the app's name and a space.
  const std::string title =
      fmt::format("{} {}", entry->app->name, app::release_version_text(entry->release).value_or(std::string()));
  const std::string caption =
      release.published_at
          ? i18n::fill_placeholders(i18n::t("Released {date}"),
                                    {{"date", local_time::format_local_date(*release.published_at)}})
          : std::string();
  const ImVec2 size = notes_window_size(ctx.screen_rect().size());
  bool clicked_close = false;

  ui.child(gui::Layout::top_down(), [&](gui::Ui& content) {
    // Vertical spacing is zero so that no gaps appear between header, body and footer beyond the
    // ones added by hand; the horizontal spacing is kept.
    content.set_item_spacing(ImVec2(content.item_spacing().x, 0));
    const gui::Color tint = gui::Color::from_rgb_alpha(kAccent[0], kAccent[1], kAccent[2], p.dark ? 23 : 18);
    const gui::Rect header = gui::framed(content, gui::Frame::with_margins(tint, 24, 24, 18, 18), [&](gui::Ui& band) {
      widgets::window_header(band, app_icon_uri(app_id), title, p.text_strong, caption, p.text_faint);
    });
    // The accent strip and the line below are painted after the frame, over its tint. They take
    // their position from the frame's final rectangle, which is known only once its content is
    // laid out.
    gui::paint_rect(content.painter(), gui::Rect{header.min, ImVec2(header.max.x, header.min.y + 2)}, p.accent);
    // The half-pixel offset puts the centre of the one-pixel line inside the header's last pixel
    // row instead of on its edge.
    gui::paint_line(content.painter(), ImVec2(header.min.x, header.max.y - 0.5f),
                    ImVec2(header.max.x, header.max.y - 0.5f), gui::Stroke{1, p.border});

    const theme::AccentScrollStyle look = theme::accent_scroll_style(
        ctx.style().visuals, p.background, p.dark, gui::Color{kAccent[0], kAccent[1], kAccent[2], 255});
    const float limit = notes_body_max_height(size.y, header.height());
    // The body fills the window down to the footer, so a short note leaves no gap below it.
    const ImGuiID body_id = gui::make_id(0, "notes-body");
    // The id is built from a fixed parent and text, so it does not depend on the app or on where
    // the area sits in the layout.
    gui::scroll_area(content, body_id, ImVec2(size.x, limit), look.scroll, look.bars,
                     [&](gui::Ui& body) {
                       gui::framed(body, gui::Frame::with_margins(gui::Color::transparent(), 24, 24, 24, 24),
                                                          [&](gui::Ui& in) {
                                                            // Notes with no characters at all are reported as
                                                            // not fetched. Notes made only of white space go to
                                                            // the other branch, which says that none were
                                                            // published.
                                                            if (release.notes.empty()) {
                                                              gui::TextOptions o;
                                                              o.wrap_width = std::max(1.0f, in.available_size().x);
                                                              in.label(gui::layout_text(
                                                                  ctx,
                                                                  i18n::t("These notes weren't fetched (GitHub's request limit "
                                                                          "was reached). They're on the release page."),
                                                                  gui::TextFormat{ctx.style().text_style(gui::TextStyle::Body),
                                                                                  p.text, 0},
                                                                  o));
                                                            } else {
                                                              release_notes_view(in, release.notes, app.notes_zoom);
                                                            }
                                                          });
                     });
    // Read after the scroll area, so this is the bottom of everything drawn so far and the line
    // lands directly below the body.
    const float y = content.min_rect().max.y;
    gui::paint_line(content.painter(), ImVec2(header.min.x, y + 0.5f), ImVec2(header.min.x + size.x, y + 0.5f),
                    gui::Stroke{1, p.border});
    // Painting a line takes up no layout space, so room for it is added here, before the footer.
    content.add_space(theme::SPACE.hairline);

    gui::framed(content, gui::Frame::with_margins(gui::Color::transparent(), 24, 24, 16, 16), [&](gui::Ui& footer) {
      footer.horizontal([&](gui::Ui& row) {
        // The address comes from the release data; if it fails the check, the footer has only its
        // "Close" button.
        if (release::is_safe_https_url(release.html_url)) {
          widgets::link_button(row, i18n::t("Open on GitHub"), release.html_url);
        }
        // Laying out from the right puts "Close" at the far edge, whether or not the link button
        // is there.
        row.child(gui::Layout::right_to_left(), [&](gui::Ui& right) {
          clicked_close = widgets::primary_button(right, i18n::t("Close"), widgets::ButtonStyle::Secondary, theme::METRICS.dialog_button_width).clicked;
        });
      });
    });
  }, size);
  // `close` was reset at the top of the call, so it is true for the frame of the click only and
  // the caller must act on it then.
  close = clicked_close;
}

}  // namespace orvane::ui::pages
