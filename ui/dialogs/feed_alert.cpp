/*
 * Draws one feed alert as a column: title, body text and a row of buttons. The body is laid out
 * before its scroll area is made, because the area's height depends on the measured text. Closing
 * is only signalled through `close`, which the OK button sets; opening the link leaves the alert
 * up.
 */
#include "ui/dialogs/feed_alert.h"

#include <algorithm>

#include "native/release/release_checks.h"
#include "ui/dialogs/dialog_text.h"
#include "ui/gui/context.h"
#include "ui/gui/text.h"
#include "ui/i18n/lookup.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::dialogs {

using i18n::t;
using theme::METRICS;
using widgets::ButtonStyle;

void feed_alert_buttons(gui::Ui& ui, bool& close, const std::optional<std::string>& link) {
  ui.horizontal([&](gui::Ui& row) {
    if (widgets::primary_button(row, t("OK"), ButtonStyle::Primary, METRICS.dialog_button_width).clicked) close = true;
    if (!link) return;
    // One verdict drives both the button's enabled state and the click test below, so a link that
    // fails the check is never handed to open_url.
    const bool safe = release::is_safe_https_url(*link);
    // The button gets a child of its own so that disabling it does not carry over to the rest of
    // the row.
    row.child(gui::Layout::left_to_right(), [&](gui::Ui& c) {
      c.set_enabled(safe);
      const gui::Response r = widgets::primary_button(c, t("Open link"), ButtonStyle::Secondary, METRICS.button_wide);
      if (r.hovered) c.ctx().show_tooltip(*link);
      if (r.clicked && safe) c.ctx().open_url(*link);
    });
  });
}

void feed_alert_dialog(gui::Ui& ui, std::string_view title, std::string_view body,
                       const std::optional<std::string>& link, gui::Color strong, gui::Color muted, bool& close) {
  const float width = dialog_width(ui.ctx(), METRICS.dialog_width);
  const float max_height = std::max(0.0f, ui.ctx().screen_rect().height() * 0.5f);
  ui.column(width, [&](gui::Ui& col) {
    wrapped_label(col, title, strong, gui::FontChoice{theme::families::semibold, theme::TYPE.alert_title});
    col.add_space(theme::SPACE.sm);
    const gui::Style& style = col.style();
    const float bar = style.scroll.bar_width + style.scroll.bar_inner_margin;
    gui::TextOptions o;
    // Room for the scroll bar is taken off even when the text fits, so the line breaks do not
    // depend on whether the bar shows.
    o.wrap_width = std::max(1.0f, width - bar);
    const gui::Galley g = gui::layout_text(col.ctx(), body, gui::TextFormat{{}, muted, 0}, o);
    // In an 800-point window the limit is 400: a body 250 high gets an area of 250, one 900 high
    // gets 400 and scrolls.
    const float height = std::min(g.size.y, max_height);
    gui::scroll_area(col, col.make_id("feed-alert-body"), ImVec2(width, height), style.scroll, style.visuals,
                     [&](gui::Ui& inner) { inner.label(g); });
    col.add_space(theme::SPACE.lg);
    feed_alert_buttons(col, close, link);
  });
}

}  // namespace orvane::ui::dialogs
