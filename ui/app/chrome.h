#pragma once
// The window's chrome around the pages: the top bar with the window buttons, the toast card
// body and the notice banners of the maker's announcements.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "native/feed/feed_notice.h"
#include "ui/app/app.h"
#include "ui/app/host_services.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"

namespace orvane::ui::app {

enum class WindowChrome : std::uint8_t { StaticBar = 0, OwnButtons = 1, InsetLeft = 2 };
// The host's answer as a chrome; an unknown value draws a static bar.
WindowChrome window_chrome(HostServices& host);

enum class WindowButtonKind : std::uint8_t { Minimize = 0, Maximize = 1, Restore = 2, Close = 3 };
std::string_view window_button_name(WindowButtonKind kind);

// The "header" panel's body.
void top_bar(gui::Ui& ui, App& app, HostServices& host);
// One 46-point slot at the next place of the row; the response is its interaction.
gui::Response window_buttons(gui::Ui& ui, WindowButtonKind kind, float slot_height);
// The part of a window button's slot that takes the pointer.
gui::Rect window_button_hit_rect(const gui::Rect& slot, WindowButtonKind kind);

// A toast's row: the marker square and the translated message, wrapped.
void toast_body(gui::Ui& ui, gui::Color accent, const Toast& toast, gui::Color text);

// The announcements not dismissed, in list order, at most three.
std::vector<const feed::FeedNotice*> shown_notices(const App& app);
// The boxes of the shown announcements with 8 points after each (the list page hosts them).
void notice_banners(gui::Ui& ui, App& app);
// One banner's contents inside its box.
void notice_banner(gui::Ui& ui, std::set<std::string>& dismissed, const feed::FeedNotice& notice, gui::Color strong,
                   gui::Color muted);

}  // namespace orvane::ui::app
