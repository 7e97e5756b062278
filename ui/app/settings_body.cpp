/*
 * Lays out the settings window's body and edits the package form that new installs use on Windows.
 * The two section groups come from App::seams and are drawn general first, then install, either
 * stacked or side by side. The package choice travels as a small number: it is read from the
 * preference list, changed by the drop-down and turned back into a list in the same frame.
 */
#include "ui/app/settings_body.h"

#include <array>
#include <cmath>

#include "ui/gui/controls.h"
#include "ui/i18n/lookup.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::app {

using theme::METRICS;

// Rounds down so two columns and the gap never exceed the width: 701 with a gap of 32 gives 334
// each, 700 in all. A width below the gap gives a negative result.
float settings_column_width(float available) { return std::floor((available - METRICS.settings_column_gap) * 0.5f); }

void settings_columns(gui::Ui& ui, App& app, HostServices& host, bool wide) {
  const float w = ui.available_size().x;
  // An unset seam must be tested first, because calling an empty std::function throws.
  auto general = [&](gui::Ui& col) {
    if (app.seams.general_settings_sections) app.seams.general_settings_sections(col, app);
  };
  auto install = [&](gui::Ui& col) {
    if (app.seams.install_settings_sections) app.seams.install_settings_sections(col, app, host);
  };
  if (!wide) {
    ui.column(w, [&](gui::Ui& col) {
      general(col);
      install(col);
    });
    return;
  }
  const float column = settings_column_width(w);
  ui.child(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
    // The gap between the columns is this row's horizontal item spacing, so it has to equal the
    // gap that settings_column_width subtracts.
    row.set_item_spacing(ImVec2(METRICS.settings_column_gap, row.item_spacing().y));
    row.column(column, general);
    row.column(column, install);
  });
}

std::uint8_t windows_kind_choice(const std::vector<PackageKind>& preferred) {
  if (!preferred.empty() && (preferred[0] == PackageKind::Msi || preferred[0] == PackageKind::PortableZip))
    return static_cast<std::uint8_t>(preferred[0]);
  return static_cast<std::uint8_t>(PackageKind::Msi);
}

std::vector<PackageKind> windows_kind_list(std::uint8_t choice) {
  // kNoKindPreference and anything above it yield an empty list, which keeps the cast below within
  // the known kinds.
  if (choice >= kNoKindPreference) return {};
  return {static_cast<PackageKind>(choice)};
}

bool windows_kind_combo(gui::Ui& ui, std::uint8_t& kind) {
  static constexpr std::array<PackageKind, 2> kinds{PackageKind::Msi, PackageKind::PortableZip};
  const std::vector<std::string> items{std::string(i18n::t("Installer (.msi)")), std::string(i18n::t("Portable (.zip)"))};
  // The index follows the shared order of `kinds` and `items`, so both must change together. Any
  // other kind gets 2, one past the end, and no entry is selected.
  std::size_t selected = kind == static_cast<std::uint8_t>(PackageKind::PortableZip) ? 1
                         : kind == static_cast<std::uint8_t>(PackageKind::Msi)       ? 0
                                                                                     : items.size();
  if (!gui::combo(ui, "windows-kind", METRICS.kind_combo_width, items, selected)) return false;
  kind = static_cast<std::uint8_t>(kinds[selected]);
  return true;
}

void windows_kind_section(gui::Ui& ui, std::string_view title, gui::Color title_color,
                          std::vector<PackageKind>& preferred_kinds) {
  ui.column(ui.available_size().x, [&](gui::Ui& col) {
    widgets::text_button(col, title, title_color);
    col.add_space(theme::SPACE.md);
    // An empty list reads as Msi and is written back as {Msi} without a click; {PortableZip, Msi}
    // becomes {PortableZip}.
    std::uint8_t choice = windows_kind_choice(preferred_kinds);
    widgets::setting_row(col, i18n::t("Install new apps as"), METRICS.kind_combo_width,
                         [&](gui::Ui& c) { windows_kind_combo(c, choice); });
    // Written every frame the section shows: the list keeps only the choice.
    preferred_kinds = windows_kind_list(choice);
    widgets::setting_hint(col, i18n::t("Updates always use the format an app was installed with."));
  });
}

}  // namespace orvane::ui::app
