#pragma once
// The sections that decide when updates are looked for and how new apps are installed:
// "Updates", the package format of new installs, "Default install folder".
#include <optional>
#include <string_view>
#include <vector>

#include "ui/app/app_list.h"
#include "native/core/vocabulary.h"
#include "native/storage/settings.h"
#include "ui/app/app.h"
#include "ui/app/host_services.h"
#include "ui/gui/ui.h"

namespace orvane::ui::dialogs {

std::string_view update_frequency_label(storage::CheckEvery every);  // English source text
using app::package_kind_label;  // the one copy, in ui/app

// "every", 150 points wide; true when the choice changed.
bool frequency_combo(gui::Ui& ui, storage::CheckEvery& every);
// "kind", 210 points wide; none is "System package (recommended)". A kind the list does not
// offer is still shown by its label.
bool linux_kind_combo(gui::Ui& ui, std::optional<PackageKind>& kind);

void update_settings_section(gui::Ui& ui, std::string_view title, app::App& app);
// Windows and Linux have a section; other hosts draw nothing.
void install_format_section(gui::Ui& ui, std::string_view title, Os host, std::vector<PackageKind>& preferred_kinds);
void default_folder_section(gui::Ui& ui, std::string_view title, app::App& app, app::HostServices& host);

}  // namespace orvane::ui::dialogs
