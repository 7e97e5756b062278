/*
 * Draws the settings for update checks, the format of new installs and the default install folder,
 * changing the settings as the user edits them. Each drop-down translates between a setting and a
 * row number, and writes the setting back when a row is picked. A setting that matches no row
 * starts at a number past the last one, so no row is taken for it. The folder section reuses the
 * install dialog's row and stores empty text as "no folder set".
 */
#include "ui/dialogs/install_sections.h"

#include <algorithm>
#include <array>
#include <string>

#include "ui/app/app_commands.h"
#include "ui/app/app_tick.h"
#include "ui/app/settings_body.h"
#include "ui/dialogs/install_dialogs.h"
#include "ui/dialogs/settings_window.h"
#include "ui/gui/controls.h"
#include "ui/i18n/lookup.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::dialogs {

using theme::METRICS;

namespace {
using storage::CheckEvery;

// The position in this array is the row number in the drop-down, in both directions, so reordering
// it reorders the list without changing what is stored.
constexpr std::array<CheckEvery, 4> kFrequencies{CheckEvery::Hour, CheckEvery::FourHours, CheckEvery::Day,
                                                 CheckEvery::Never};
// The Linux list after "System package (recommended)".
constexpr std::array<PackageKind, 5> kLinuxKinds{PackageKind::Deb, PackageKind::Rpm, PackageKind::ArchPkg,
                                                 PackageKind::Flatpak, PackageKind::AppImage};

// Drawn disabled inside its own scope, with a hover text while disabled.
void locked_checkbox(gui::Ui& ui, std::string_view label, bool value, std::string_view hover) {
  // The checkbox edits a copy, so the real value cannot change through it. The disabled state ends
  // with the child scope, whose rectangle is kept for the hover test.
  const gui::Rect r = ui.child(gui::Layout::top_down(), [&](gui::Ui& scope) {
    scope.set_enabled(false);
    bool shown = value;
    gui::checkbox(scope, label, shown);
  });
  // Hovering is tested from the outer, still enabled scope, so the explanation can appear over a
  // disabled checkbox. The label is part of the id to keep several of these apart.
  if (ui.interact(r, ui.make_id("locked", label), gui::Sense::Hover).hovered) ui.ctx().show_tooltip(std::string(hover));
}
}  // namespace

std::string_view update_frequency_label(CheckEvery every) {
  switch (every) {
    case CheckEvery::Hour: return "Every hour";
    case CheckEvery::FourHours: return "Every 4 hours";
    case CheckEvery::Day: return "Every day";
    case CheckEvery::Never: return "Only when I ask";
  }
  // Reached for a value outside the enumeration; the cases above cover the named ones.
  return "Every hour";
}

bool frequency_combo(gui::Ui& ui, CheckEvery& every) {
  std::vector<std::string> items;
  // Starts at 4, one past the last row, and moves to the matching row: Day gives 2.
  std::size_t selected = kFrequencies.size();
  for (std::size_t i = 0; i < kFrequencies.size(); ++i) {
    items.emplace_back(i18n::t(update_frequency_label(kFrequencies[i])));
    if (kFrequencies[i] == every) selected = i;
  }
  // Leaving here when nothing changed keeps the past-the-end number from being used as an index.
  if (!gui::combo(ui, "every", METRICS.frequency_combo_width, items, selected)) return false;
  every = kFrequencies[selected];
  return true;
}

bool linux_kind_combo(gui::Ui& ui, std::optional<PackageKind>& kind) {
  std::vector<std::string> items{std::string(i18n::t("System package (recommended)"))};
  // Row 0 means no kind, so the listed kinds are shifted by one: Rpm, at index 1, is row 2. A set
  // kind starts at 6, past the last row, 5, and an unlisted one such as Msi stays there.
  std::size_t selected = kind ? kLinuxKinds.size() + 1 : 0;
  for (std::size_t i = 0; i < kLinuxKinds.size(); ++i) {
    items.emplace_back(i18n::t(package_kind_label(kLinuxKinds[i])));
    if (kind == kLinuxKinds[i]) selected = i + 1;
  }
  // An unlisted kind (Msi, say) keeps its own label in the closed box.
  const std::string closed = kind ? std::string(i18n::t(package_kind_label(*kind))) : items[0];
  if (!gui::combo(ui, "kind", METRICS.kind_combo_width, items, selected, closed)) return false;
  if (selected == 0) {
    kind.reset();
  } else {
    // Undoes the shift: row 2 is index 1, Rpm.
    kind = kLinuxKinds[selected - 1];
  }
  return true;
}

void update_settings_section(gui::Ui& ui, std::string_view title, app::App& app) {
  section_title(ui, title);
  CheckEvery every = app.settings.check_every;
  widgets::setting_row(ui, i18n::t("Check for updates"), METRICS.frequency_combo_width,
                       [&](gui::Ui& c) { frequency_combo(c, every); });
  app.settings.check_every = every;
  const std::string_view auto_label = i18n::t("Automatically download and install updates");
  // Without managed installs there is nothing to update automatically.
  if (!app.backend_info.manages_installs) {
  } else if (app::requires_reviewed_plans(app)) {
    // The saved choice is shown but left untouched, so it is still there if reviewed plans are no
    // longer required.
    locked_checkbox(ui, auto_label, app.settings.auto_update, i18n::t("Review selected"));
  } else {
    // Updates are queued at the moment the box is turned on; turning it off just changes the
    // setting.
    if (gui::checkbox(ui, auto_label, app.settings.auto_update) && app.settings.auto_update)
      app::queue_auto_updates(app);
  }
  gui::checkbox(ui, i18n::t("Notify me when an installed app has an update"), app.settings.notify);
  gui::checkbox(ui, i18n::t("Include pre-releases (betas and release candidates)"), app.settings.prereleases);
}

void install_format_section(gui::Ui& ui, std::string_view title, Os host, std::vector<PackageKind>& preferred_kinds) {
  if (host == Os::Windows) {
    app::windows_kind_section(ui, title, theme::active_palette(ui.ctx()).text_faint, preferred_kinds);
    return;
  }
  if (host != Os::Linux) return;
  section_title(ui, title);
  std::optional<PackageKind> kind;
  // Just the first preferred kind is shown, and the list is rewritten below on each frame. On
  // Linux, {Deb, Rpm} therefore becomes {Deb} once this section is drawn, even without a click.
  if (!preferred_kinds.empty()) kind = preferred_kinds.front();
  widgets::setting_row(ui, i18n::t("Install new apps as"), METRICS.kind_combo_width,
                       [&](gui::Ui& c) { linux_kind_combo(c, kind); });
  if (kind) {
    preferred_kinds = {*kind};
  } else {
    preferred_kinds.clear();
  }
  widgets::setting_hint(ui, i18n::t("Updates always use the format an app was installed with."));
}

void default_folder_section(gui::Ui& ui, std::string_view title, app::App& app, app::HostServices& host) {
  section_title(ui, title);
  const bool own_folders = app.host_os == Os::Windows || app.host_os == Os::MacOs || app.host_os == Os::Linux;
  if (!app.backend_info.manages_installs || !own_folders) {
    gui::TextOptions o;
    o.wrap_width = std::max(1.0f, ui.available_size().x);
    const theme::Palette& p = theme::active_palette(ui.ctx());
    ui.label(gui::layout_text(ui.ctx(), i18n::t("The system manages install locations here."),
                              gui::TextFormat{ui.ctx().style().text_style(gui::TextStyle::Body), p.text, 0}, o));
    return;
  }
  // The row edits a copy because the setting is optional while the text field needs a string.
  std::string text = app.settings.install_locations.root.value_or(std::string());
  // With no hint an empty field shows "System default", and Browse passes no start folder.
  install_folder_row(ui, text, std::nullopt, host);
  // Empty text clears the setting, so an empty path is not stored as a root.
  if (text.empty()) {
    app.settings.install_locations.root.reset();
  } else {
    app.settings.install_locations.root = text;
  }
  widgets::setting_hint(ui, i18n::t("New installs use this folder. Updates stay in their current location."));
  if (app.host_os == Os::Linux) widgets::setting_hint(ui, i18n::t("On Linux, custom folders use AppImage format."));
}

}  // namespace orvane::ui::dialogs
