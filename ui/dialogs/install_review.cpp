#include "ui/dialogs/install_review.h"

namespace orvane::ui::dialogs {

bool install_review_dialog(gui::Ui&, app::App&) { return false; }

}  // namespace orvane::ui::dialogs
