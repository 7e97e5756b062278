#pragma once
// The install-review dialog: the preparation, a refusal, the reviewed plan with its confirm
// button, the running operation and its results, and the footer.
#include "ui/app/app.h"
#include "ui/gui/ui.h"

namespace orvane::ui::dialogs {

// One frame of the dialog's body; true when the user asked to close it.
bool install_review_dialog(gui::Ui& ui, app::App& app);

}  // namespace orvane::ui::dialogs
