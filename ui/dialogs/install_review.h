#pragma once
// The install-review dialog: the preparation, a refusal, the reviewed plan with its confirm
// button, the running operation and its results, and the footer. It keeps nothing of its own:
// everything it shows is the App's review state.
#include "ui/app/app.h"
#include "ui/gui/ui.h"

namespace orvane::ui::dialogs {

// One frame of the dialog's body; true when the user asked to close it.
bool install_review_dialog(gui::Ui& ui, app::App& app);

void preparing_review_row(gui::Ui& ui);
// The confirm button; on a click it starts the run and sends it.
void review_confirm_buttons(gui::Ui& ui, bool can_confirm, bool installs_shared_runtime, app::App& app);
// "Review again", "Cancel", and "Close" while running; true on a close request.
bool review_dialog_footer(gui::Ui& ui, app::App& app);
void review_again_button(gui::Ui& ui, bool enabled, app::App& app);

// The dialog's content width for a window width.
float review_content_width(float window_width);

}  // namespace orvane::ui::dialogs
