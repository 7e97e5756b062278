#pragma once
// One frame of the main window: language and fonts, zoom, theme and the motion preference,
// the header, footer and central panels, the details drawer with its lightbox, the modal, the
// toasts and, when the program draws its own decoration, the window border with its resize
// zones. The bodies that belong to the pages and dialogs come through App::seams.

#include <cstdint>
#include <optional>

#include "ui/app/app.h"
#include "ui/app/frame_seams.h"
#include "ui/app/host_services.h"
#include "ui/gui/context.h"

namespace orvane::ui::app {

void app_frame(App& app, gui::Context& ctx, HostServices& host);

// The resize zone of a pointer inside the window's content rectangle (5-point edges,
// 15-point corners), or none.
std::optional<gui::ResizeDirection> border_zone(const gui::Rect& content, ImVec2 pointer);

// The zoom ratio of the frame as the frame uses it: 1 unless a finite number above 0.
float usable_zoom_delta(float delta);
// The release-notes zoom after one frame: Ctrl+0 resets; Plus (or Equals) raises and Minus
// lowers by 0.1 unless both are held; the ratio multiplies; clamped to 0.5..3.0.
float next_notes_zoom(float zoom, float delta, bool zero, bool plus, bool equals, bool minus);
// The window zoom after a ratio, clamped to 0.2..5.0.
float next_window_zoom(float zoom, float delta);

}  // namespace orvane::ui::app
