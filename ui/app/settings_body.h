#pragma once
// The settings window's body layout (the two section groups side by side or stacked) and the
// section that picks the package form of new installs on Windows.

#include <cstdint>
#include <string_view>
#include <vector>

#include "native/core/vocabulary.h"
#include "ui/app/app.h"
#include "ui/app/host_services.h"
#include "ui/gui/ui.h"

namespace orvane::ui::app {

inline constexpr std::uint8_t kNoKindPreference = 9;  // one past the last PackageKind

// Wide: two columns of floor((W - 32) / 2) with 32 points between them; else stacked.
void settings_columns(gui::Ui& ui, App& app, HostServices& host, bool wide);
float settings_column_width(float available);

// The kind shown for a preference list: its first entry when that is Msi or PortableZip, else Msi.
std::uint8_t windows_kind_choice(const std::vector<PackageKind>& preferred);
// The list written back for a choice: empty for no preference, else that one kind.
std::vector<PackageKind> windows_kind_list(std::uint8_t choice);

// The "windows-kind" drop-down, 210 points wide; true when the choice changed.
bool windows_kind_combo(gui::Ui& ui, std::uint8_t& kind);
// Title, the "Install new apps as" row and its note; writes the list back every frame.
void windows_kind_section(gui::Ui& ui, std::string_view title, gui::Color title_color,
                          std::vector<PackageKind>& preferred_kinds);

}  // namespace orvane::ui::app
