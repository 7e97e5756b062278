// The licence file is compiled in by orvane_embed (ui/dialogs/CMakeLists.txt).
#include "ui/dialogs/webview2_consent.h"

#include <algorithm>

#include "ui/dialogs/dialog_text.h"
#include "ui/dialogs/plan_block.h"
#include "ui/gui/disclosure.h"
#include "ui/gui/embedded.h"
#include "ui/gui/paint.h"
#include "ui/i18n/lookup.h"
#include "ui/theme/theme.h"

// Supplies the start symbol and the matching _end symbol, which webview2_license_bytes subtracts
// to get the length.
ORVANE_EMBEDDED(orvane_webview2_license)

namespace orvane::ui::dialogs {

std::span<const unsigned char> webview2_license_bytes() {
  // The end symbol is one past the last byte. The span points into the program's own data, so
  // nothing is copied or freed.
  return {orvane_webview2_license, static_cast<std::size_t>(orvane_webview2_license_end - orvane_webview2_license)};
}

void webview2_license_text(gui::Ui& ui) {
  const auto bytes = webview2_license_bytes();
  // The length comes from the span, so the text needs no terminating zero.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  text_line(ui, text, theme::active_palette(ui.ctx()).text, gui::TextStyle::Small);
}

void webview2_license_view(gui::Ui& ui) {
  gui::Context& ctx = ui.ctx();
  const ImGuiID id = gui::make_id(0, "webview2-license");
  // At most 180 points, shrinking to the text when that is shorter (last frame's height).
  float& content = ctx.state<float>(gui::make_id(id, "content-height"), 180.0f);
  const float width = ui.available_size().x;
  // A text 120 points high is shown in a 180-point area on the first frame and in 120 from the
  // next; one of 900 stays at 180 and scrolls.
  gui::scroll_area(ui, id, ImVec2(width, std::min(180.0f, content)), ctx.style().scroll, ctx.style().visuals,
                   [&](gui::Ui& body) {
                     const float top = body.available_rect().min.y;
                     webview2_license_text(body);
                     const float h = body.min_rect().max.y - top;
                     // A frame that laid out nothing must not shrink the area to zero, and
                     // repainting only on a change keeps the view from redrawing without end.
                     if (h > 0 && h != content) {
                       content = h;
                       ctx.request_repaint();
                     }
                   });
}

void review_body(gui::Ui& ui, const std::vector<planning::TargetSummary>& targets, bool installs_shared_runtime,
                 const theme::Palette& p, app::App& app) {
  for (const auto& target : targets) {
    ui.child(gui::Layout::top_down(), [&](gui::Ui& scope) { review_plan_details(scope, target, p, app); });
  }
  // The consent part below belongs to the shared runtime alone; other reviews end with their plan
  // blocks.
  if (!installs_shared_runtime) return;
  const gui::Rect at = ui.available_rect();
  const gui::Rect sep{at.min, ImVec2(at.max.x, at.min.y + 1)};
  gui::paint_rect(ui.painter(), sep, p.border);
  // Painting does not move the layout, so the separator's row is skipped by hand; otherwise the
  // text would start on top of it.
  ui.advance_past(sep);
  ui.add_space(theme::SPACE.sm);
  text_line(ui,
            i18n::t("Microsoft Defender SmartScreen is enabled by default in WebView2 and collects and sends end-user "
                    "information to Microsoft."),
            p.text);
  const gui::FontChoice font = ui.style().text_style(gui::TextStyle::Body);
  gui::hyperlink(ui, i18n::t("Microsoft Privacy Statement"), kPrivacyStatementUrl, font);
  gui::hyperlink(ui, i18n::t("SmartScreen privacy information"), kSmartScreenPrivacyUrl, font);
  text_line(ui,
            i18n::t("By choosing Agree and install or Agree and apply, you accept the Microsoft WebView2 Runtime "
                    "license terms."),
            p.text);
  const std::string_view title = i18n::t(kLicenseTitle);
  // The id is made from the translated title, so it changes with the language. The licence is laid
  // out only while the header is open.
  if (gui::collapsing_header(ui, gui::make_id(0, title), title, font, p.text)) webview2_license_view(ui);
}

}  // namespace orvane::ui::dialogs
