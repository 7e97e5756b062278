/*
 * Draws the contents of the install, uninstall and replace dialogs, one frame per call. Each
 * dialog first looks up its app, then lays out a header, its text and a right-aligned button row,
 * and a click on the main button sends one backend command. The folder text and the `close` flag
 * belong to the caller; the code here sets the flag to true but does not clear it, so the caller
 * must start it at false. Installing also stores the folder choice in the settings before its
 * command goes out. Uninstalling may hand over to a review instead of drawing.
 */
#include "ui/dialogs/install_dialogs.h"

#include "ui/app/app_commands.h"
#include "ui/app/app_tick.h"
#include "ui/dialogs/dialog_text.h"
#include "ui/dialogs/modal.h"
#include "ui/gui/controls.h"
#include "ui/i18n/lookup.h"
#include "ui/pages/app_icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::dialogs {

using app::App;
using backend::BackendCommand;
using i18n::fill_placeholders;
using i18n::t;
using theme::METRICS;
using widgets::ButtonStyle;

namespace {

const theme::Palette& palette(gui::Ui& ui) { return theme::active_palette(ui.ctx()); }

// The dialog's header row: icon, title and an optional caption.
void header(gui::Ui& ui, const std::optional<gui::ImageSource>& icon, std::string_view title, std::string_view body) {
  // A null pointer stands for "no icon". The address points into the caller's optional, which
  // outlives this call.
  dialog_frame(ui, icon ? &*icon : nullptr, title, body);
}

// The lookup is repeated on every frame because the entry can be gone by the next one. A missing
// app asks for the dialog to close, and the caller must return before using the null entry.
const app::AppEntry* find_app(const App& app, std::string_view id, bool& close) {
  const app::AppEntry* e = app.entry(id);
  if (e == nullptr) close = true;
  return e;
}

// Buttons placed right to left at the end of a dialog.
void button_row(gui::Ui& ui, const std::function<void(gui::Ui&)>& body) {
  // With right-to-left placement the button drawn first ends up at the right edge, so the main
  // action is drawn before Cancel. The row takes the remaining width and a fixed height.
  ui.child(gui::Layout::right_to_left(), body, ImVec2(ui.available_size().x, theme::METRICS.row_height));
}

}  // namespace

void install_folder_buttons(gui::Ui& ui, app::HostServices& host, std::string& folder,
                            const std::optional<std::string>& hint) {
  ui.horizontal([&](gui::Ui& row) {
    if (widgets::primary_button(row, t("Browse\u2026"), ButtonStyle::Secondary, METRICS.button_medium).clicked) {
      // The picker opens there only when the text names an existing folder; it decides.
      const std::optional<std::string> start = folder.empty() ? hint : std::optional<std::string>(folder);
      // No picked folder leaves the typed text as it was.
      if (std::optional<std::string> picked = host.pick_folder(start)) folder = std::move(*picked);
    }
    // Empty text is how "use the default" is expressed; install_dialog_buttons turns it into the
    // absence of a per-app folder.
    if (widgets::primary_button(row, t("Use default"), ButtonStyle::Secondary, METRICS.button_wider).clicked) folder.clear();
  });
}

void install_folder_row(gui::Ui& ui, std::string& folder, const std::optional<std::string>& hint,
                        app::HostServices& host) {
  const theme::Palette& p = palette(ui);
  ui.child(gui::Layout::top_down(), [&](gui::Ui& col) {
    wrapped_label(col, t("Install folder"), p.text);
    gui::TextFieldOptions o;
    o.width = col.available_size().x;
    o.hint = hint ? *hint : std::string(t("System default"));
    gui::text_field(col, "install_folder", folder, o);
    wrapped_label(col, t("Apps are placed inside this folder."), p.text_muted);
    install_folder_buttons(col, host, folder, hint);
  });
}

void install_dialog_buttons(gui::Ui& ui, const std::string& folder, App& app, std::string_view id, bool& close) {
  button_row(ui, [&](gui::Ui& row) {
    if (widgets::primary_button(row, t("Install"), ButtonStyle::Primary, METRICS.button_medium).clicked) {
      auto& per_app = app.settings.install_locations.per_app;
      // An empty folder removes the app's entry instead of storing an empty path, so a folder
      // chosen earlier for this app does not linger.
      if (folder.empty()) {
        per_app.erase(std::string(id));
      } else {
        per_app[std::string(id)] = folder;
      }
      // Keep this between the settings change and the command: the command names just the app, so
      // the folder has to reach the backend through the settings.
      app::sync_install_settings(app);
      app::send_command(app, BackendCommand{BackendCommand::InstallOrUpdateApp{std::string(id)}});
      close = true;
    }
    if (widgets::primary_button(row, t("Cancel"), ButtonStyle::Secondary, METRICS.dialog_button_width).clicked)
      close = true;
  });
}

void install_dialog(App& app, gui::Ui& ui, std::string_view id, std::string& folder, app::HostServices& host,
                    bool& close) {
  const app::AppEntry* e = find_app(app, id, close);
  if (e == nullptr) return;
  ui.column(dialog_width(ui.ctx(), METRICS.dialog_width), [&](gui::Ui& col) {
    header(col, std::nullopt, e->app->name, t("Install folder"));
    const std::optional<std::string>& root = app.settings.install_locations.root;
    // Without a root folder the hint is the words "System default", and Browse passes that same
    // hint on as the start while the field is empty.
    install_folder_row(col, folder, root ? root : std::optional<std::string>(std::string(t("System default"))), host);
    if (app.host_os == Os::Linux)
      wrapped_label(col, t("Custom folders use AppImage on Linux."), palette(col).text_muted);
    col.add_space(theme::SPACE.lg);
    install_dialog_buttons(col, folder, app, id, close);
  });
}

// Returns English source text that the caller still has to translate. Kinds 3, 4 and 5 share the
// package manager wording; no installation, or a number not listed such as 9, gets the plain
// sentence, which promises no particular method.
std::string_view uninstall_explanation(const std::optional<backend::InstalledApp>& installed) {
  const std::string_view plain = "The app will be removed. Your documents and settings stay.";
  if (!installed) return plain;
  switch (installed->kind) {
    case 1:
      return "The app will be moved to the Trash. Your documents and settings stay.";
    case 2:
      return "Windows will remove it like any installed program. Your documents and settings stay.";
    case 3:
    case 4:
    case 5:
      return "Your system's package manager will remove it, and may ask for your password. Your documents and "
             "settings stay.";
    default:
      return plain;
  }
}

// The dialog closes in the same frame as the command is sent, without waiting for a result.
void uninstall_dialog_buttons(gui::Ui& ui, App& app, std::string_view id, bool& close) {
  button_row(ui, [&](gui::Ui& row) {
    if (widgets::primary_button(row, t("Uninstall"), ButtonStyle::Danger, METRICS.button_wide).clicked) {
      app::send_command(app, BackendCommand{BackendCommand::UninstallApp{std::string(id)}});
      close = true;
    }
    if (widgets::primary_button(row, t("Cancel"), ButtonStyle::Secondary, METRICS.dialog_button_width).clicked)
      close = true;
  });
}

void uninstall_dialog(App& app, gui::Ui& ui, std::string_view id, bool& close) {
  const app::AppEntry* e = find_app(app, id, close);
  if (e == nullptr) return;
  // `close` stays false on this path, so the caller is not told to close the review that has just
  // taken over.
  if (app::requires_reviewed_plans(app)) {
    // Every operation needs a reviewed plan: the review of this one app replaces the dialog.
    app::select_single_app(app, id, app::BulkAction::Uninstall);
    return;
  }
  ui.column(METRICS.replace_dialog_width, [&](gui::Ui& col) {
    header(col, pages::app_icon_uri(id), fill_placeholders(t("Uninstall {name}?"), {{"name", e->app->name}}), "");
    wrapped_label(col, t(uninstall_explanation(e->installed)), palette(col).text_muted);
    col.add_space(theme::SPACE.xl);
    uninstall_dialog_buttons(col, app, id, close);
  });
}

void replace_dialog_buttons(gui::Ui& ui, App& app, std::string_view id, bool& close) {
  button_row(ui, [&](gui::Ui& row) {
    if (widgets::primary_button(row, t("Replace"), ButtonStyle::Danger, METRICS.button_wide).clicked) {
      app::send_command(app, BackendCommand{BackendCommand::ReplaceApp{std::string(id)}});
      close = true;
    }
    if (widgets::primary_button(row, t("Cancel"), ButtonStyle::Secondary, METRICS.dialog_button_width).clicked)
      close = true;
  });
}

// `path` is for display. The Replace command carries the app's id and not the path, so changing
// the text here does not change what gets overwritten.
void replace_dialog(App& app, gui::Ui& ui, std::string_view id, std::string_view path, bool& close) {
  const app::AppEntry* e = find_app(app, id, close);
  if (e == nullptr) return;
  ui.column(dialog_width(ui.ctx(), METRICS.dialog_width), [&](gui::Ui& col) {
    header(col, pages::app_icon_uri(id), t("Replace what's there?"), "");
    wrapped_label(col,
                  fill_placeholders(t("{path} already exists. Installing {name} will overwrite it."),
                                    {{"path", path}, {"name", e->app->name}}),
                  palette(col).text_muted);
    col.add_space(theme::SPACE.xl);
    replace_dialog_buttons(col, app, id, close);
  });
}

}  // namespace orvane::ui::dialogs
