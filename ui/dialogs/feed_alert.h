#pragma once
// One alert of the release-info feed: title, a body that scrolls within half the window, "OK"
// and, with a link, "Open link". The modal host picks the alert and records its dismissal.

#include <optional>
#include <string>
#include <string_view>

#include "ui/gui/color.h"
#include "ui/gui/ui.h"

namespace orvane::ui::dialogs {

void feed_alert_dialog(gui::Ui& ui, std::string_view title, std::string_view body,
                       const std::optional<std::string>& link, gui::Color strong, gui::Color muted, bool& close);
// The link opens only when it is a plain HTTPS address; the feed keeps others as written.
void feed_alert_buttons(gui::Ui& ui, bool& close, const std::optional<std::string>& link);

}  // namespace orvane::ui::dialogs
