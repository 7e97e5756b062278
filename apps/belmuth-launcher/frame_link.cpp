// The frame the window draws. Until the user interface's full frame is linked, a plain one:
// the theme, a draggable header with the name and a close button, and the catalog apps with
// their release as the window knows it.

#include "apps/belmuth-launcher/shell.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::launcher {

namespace {

namespace gui = ui::gui;
namespace widgets = ui::widgets;

void placeholder_frame(ui::app::App& app, gui::Context& ctx, ui::app::HostServices& host) {
  ui::theme::apply_theme(ctx, app.settings.theme);
  const auto& palette = ui::theme::active_palette(ctx);
  constexpr float kHeader = 56;
  gui::top_panel(ctx, "header", kHeader, gui::Frame::with_margins(palette.background, 24, 16, 0, 0), true,
                 [&](gui::Ui& ui) {
                   ui.horizontal([&](gui::Ui& row) {
                     widgets::mono_text(row, "Orvane", palette.text_strong, 400);
                   });
                   ui.child_at(ui.max_rect(), gui::Layout::right_to_left(), [&](gui::Ui& row) {
                     if (widgets::icon_button(row, widgets::IconGlyph::Close, "Close").clicked) {
                       ctx.send({gui::WindowCommand::Kind::Close});
                     }
                   });
                 });
  ctx.chrome().drag.push_back(gui::Rect::from_min_size({0, 0}, {ctx.input().screen_size.x, kHeader}));
  gui::central_panel(ctx, gui::Frame::with_margins(palette.background, 24, 24, 20, 20), [&](gui::Ui& ui) {
    for (const auto& entry : app.apps) {
      ui.horizontal([&](gui::Ui& row) {
        widgets::mono_text(row, entry.app->name, palette.text, 320);
        const auto version = ui::app::release_version_text(entry.release);
        widgets::mono_text(row, version ? *version : std::string("-"), palette.text_muted, 200);
      });
    }
  });
  (void)host;
}

}  // namespace

void draw_frame(ui::app::App& app, gui::Context& ctx, ui::app::HostServices& host) { placeholder_frame(app, ctx, host); }

}  // namespace orvane::launcher
