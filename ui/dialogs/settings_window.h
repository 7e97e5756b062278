#pragma once
// The settings window: header, the scrolled section groups and the footer with "Quit Orvane"
// and "Done"; the section card every section sits in; the two groups in their order.
#include <functional>
#include <string_view>

#include "ui/app/app.h"
#include "ui/app/frame_seams.h"
#include "ui/app/host_services.h"
#include "ui/gui/ui.h"

namespace orvane::ui::dialogs {

// W = min(max(sw - 64, 1), 1000), H = min(max(sh - 48, 1), 820).
ImVec2 settings_window_size(ImVec2 screen);
struct SettingsFooter {
  bool stacked = false;
  float height = 66;
  bool operator==(const SettingsFooter&) const = default;
};
// Measured before the body: the body's height depends on it. Only a footer with "Quit Orvane"
// can stack.
SettingsFooter settings_footer(float quit_width, float done_width, ImVec2 spacing, float window_width,
                               bool manages_installs);

// One frame of the window; `close` is set when "Done" was pressed. Sends nothing.
void settings_window(gui::Ui& ui, bool& close, app::App& app, app::HostServices& host);

void quit_button(gui::Ui& ui, const app::App& app, std::string_view label, app::HostServices& host);
void done_button(gui::Ui& ui, bool& close);

// A 1-point hairline frame with 14/12 margins, then 14 points of space below it.
void section_card(gui::Ui& ui, const std::function<void(gui::Ui&)>& body);
// The card's caption (already translated) and the 8 points under it.
void section_title(gui::Ui& ui, std::string_view title);

// "Language" (with its font note), "Updates", "Appearance".
void general_settings_sections(gui::Ui& ui, app::App& app);
// "Default install folder", the package-format section of the host, "Running in the
// background", "Community"; all but the last only while the backend manages installs.
void install_settings_sections(gui::Ui& ui, app::App& app, app::HostServices& host);
// Whether "Running in the background" has anything to offer.
bool background_offered(app::HostServices& host);

// Fills the two section seams of the frame.
void install_settings_seams(app::FrameSeams& seams);

}  // namespace orvane::ui::dialogs
