#pragma once
// The install, uninstall and replace dialogs: contents drawn inside the modal host's frame.
// They keep nothing between frames; the folder text lives in the open modal.

#include <optional>
#include <string>
#include <string_view>

#include "ui/app/app.h"
#include "ui/app/host_services.h"
#include "ui/gui/ui.h"

namespace orvane::ui::dialogs {

// Label, folder field and the Browse/Use default row. Also the settings window's default
// install folder, which passes no hint.
void install_folder_row(gui::Ui& ui, std::string& folder, const std::optional<std::string>& hint,
                        app::HostServices& host);
void install_folder_buttons(gui::Ui& ui, app::HostServices& host, std::string& folder,
                            const std::optional<std::string>& hint);

void install_dialog(app::App& app, gui::Ui& ui, std::string_view id, std::string& folder, app::HostServices& host,
                    bool& close);
void install_dialog_buttons(gui::Ui& ui, const std::string& folder, app::App& app, std::string_view id, bool& close);

// With reviewed plans required this hands over to the install review at once.
void uninstall_dialog(app::App& app, gui::Ui& ui, std::string_view id, bool& close);
void uninstall_dialog_buttons(gui::Ui& ui, app::App& app, std::string_view id, bool& close);
// The explanation under the uninstall title, by the detected installation's kind.
std::string_view uninstall_explanation(const std::optional<backend::InstalledApp>& installed);

void replace_dialog(app::App& app, gui::Ui& ui, std::string_view id, std::string_view path, bool& close);
void replace_dialog_buttons(gui::Ui& ui, app::App& app, std::string_view id, bool& close);

}  // namespace orvane::ui::dialogs
