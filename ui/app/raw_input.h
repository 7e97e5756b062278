#pragma once
// The shell's raw-input hook: under reduced motion wheel moves arrive as 4-point steps.
#include "ui/app/app.h"
#include "ui/gui/context.h"

namespace orvane::ui::app {

void rewrite_raw_input(const App& app, const gui::Context& ctx, gui::FrameInput& raw);

}  // namespace orvane::ui::app
