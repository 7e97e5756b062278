/*
 * Passes the frame's raw input to the gui-level rewrite along with the app's reduce_motion flag.
 */
#include "ui/app/raw_input.h"

#include "ui/gui/raw_input.h"

namespace orvane::ui::app {

void rewrite_raw_input(const App& app, const gui::Context& ctx, gui::FrameInput& raw) {
  gui::rewrite_raw_input(app.reduce_motion, ctx, raw);
}

}  // namespace orvane::ui::app
