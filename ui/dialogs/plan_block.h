#pragma once
// One reviewed app's plan inside the install-review dialog: action, version, package, size and
// scope, the WebView2 coverage, the effects, the findings, and "Allow downgrade".
#include "native/planning/review_summary.h"
#include "ui/app/app.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"

namespace orvane::ui::dialogs {

// The summary carries the scope per target, not per effect: every effect line shows the
// target's scope.
void review_plan_details(gui::Ui& ui, const planning::TargetSummary& target, const theme::Palette& palette,
                         app::App& app);

}  // namespace orvane::ui::dialogs
