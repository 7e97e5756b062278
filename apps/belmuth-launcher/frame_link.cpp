// The frame the window draws: the user interface's own.

#include "apps/belmuth-launcher/shell.h"
#include "ui/app/frame.h"

namespace orvane::launcher {

void draw_frame(ui::app::App& app, ui::gui::Context& ctx, ui::app::HostServices& host) {
  ui::app::app_frame(app, ctx, host);
}

}  // namespace orvane::launcher
