#pragma once
// The body of the "notes" modal: one app's latest known release with a tinted header, the
// zoomable notes in a scroll area, and a footer with the release page link and "Close".
#include <string_view>

#include "ui/app/app.h"
#include "ui/gui/ui.h"

namespace orvane::ui::pages {

// One frame. Sets `close` when the window must close: after "Close", or at once (drawing
// nothing) when the app is unknown or has no loaded release.
void release_notes_window(gui::Ui& ui, app::App& app, std::string_view app_id, bool& close);

}  // namespace orvane::ui::pages
