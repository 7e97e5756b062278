#pragma once
// The manager's own update: the banner row on the list page, its progress part, and the
// "launcher-update" dialog with its actions. Every address comes from a release answer, so it
// opens only when it is a plain HTTPS address.

#include <optional>
#include <string>

#include "native/backend/events.h"
#include "native/release/release.h"
#include "ui/app/app.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"

namespace orvane::ui::dialogs {

// What the banner's bar shows for a state other than Idle.
struct LauncherProgress {
  std::string text;               // already translated and filled
  std::optional<float> fraction;  // only while downloading with a known total
  bool cancel = false;            // "Cancel update" goes before the bar
  bool operator==(const LauncherProgress&) const = default;
};
// None while idle.
std::optional<LauncherProgress> launcher_progress(const backend::AppActivity& state);

// The installable asset's address for this host, else the release page; none when the address
// that would open is not a plain HTTPS one.
std::optional<std::string> launcher_download_link(const app::App& app, const release::Release& offer);

// The page "What's new" opens; none when it is not a plain HTTPS address.
std::optional<std::string> launcher_release_page(const release::Release& offer);

void launcher_update_banner(gui::Ui& ui, app::App& app, const theme::Palette& palette, const release::Release& offer);
void launcher_update_progress(gui::Ui& ui, app::App& app, const theme::Palette& palette,
                              const release::Release& offer);
void launcher_update_dialog(gui::Ui& ui, app::App& app, const release::Release& offer, bool& close);
void launcher_update_actions(gui::Ui& ui, app::App& app, const release::Release& offer, bool& close);

}  // namespace orvane::ui::dialogs
