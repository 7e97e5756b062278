// The table of dialog bodies: one line per kind, each body in its own file.
#include "ui/dialogs/feed_alert.h"
#include "ui/dialogs/install_dialogs.h"
#include "ui/dialogs/install_review.h"
#include "ui/dialogs/launcher_update.h"
#include "ui/dialogs/modal.h"
#include "ui/dialogs/settings_window.h"
#include "ui/pages/release_notes_window.h"

namespace orvane::ui::dialogs {

// Builds the table on the first call and returns the same constant object from then on, so callers
// may keep the reference. The lambdas capture nothing; they adapt the table's parameter order to
// that of each body, for example settings_window takes `close` before the app.
const DialogContents& dialog_contents() {
  static const DialogContents contents = [] {
    DialogContents c;
    c.notes = [](gui::Ui& ui, app::App& app, std::string_view id, bool& close) {
      pages::release_notes_window(ui, app, id, close);
    };
    c.install_review = [](gui::Ui& ui, app::App& app, bool& close) {
      // The body reports closing through its return value, so the flag is only ever raised here; a
      // false result leaves an earlier true in place.
      if (install_review_dialog(ui, app)) close = true;
    };
    c.install = [](gui::Ui& ui, app::App& app, std::string& id, std::string& folder, app::HostServices& host,
                   bool& close) { install_dialog(app, ui, id, folder, host, close); };
    c.uninstall = [](gui::Ui& ui, app::App& app, std::string_view id, bool& close) {
      uninstall_dialog(app, ui, id, close);
    };
    c.replace = [](gui::Ui& ui, app::App& app, std::string& id, std::string& path, bool& close) {
      replace_dialog(app, ui, id, path, close);
    };
    c.settings = [](gui::Ui& ui, app::App& app, app::HostServices& host, bool& close) {
      settings_window(ui, close, app, host);
    };
    c.launcher_update = [](gui::Ui& ui, app::App& app, app::ReleaseState& release, bool& close) {
      // The offer is looked up again every time the dialog is drawn. Once the state holds no
      // release there is nothing to show, and the dialog closes itself instead of dereferencing
      // null.
      if (const release::Release* offer = release.release()) {
        launcher_update_dialog(ui, app, *offer, close);
      } else {
        close = true;
      }
    };
    c.feed_alert = [](gui::Ui& ui, gui::Context&, const feed::FeedNotice& notice, gui::Color title_color,
                      gui::Color body_color, bool& close) {
      feed_alert_dialog(ui, notice.title, notice.body, notice.link, title_color, body_color, close);
    };
    return c;
  }();
  return contents;
}

// Connects this module to the window frame and belongs in start-up, before the first frame, since
// an empty seam draws nothing. The settings groups are handed to install_settings_seams.
void install_dialogs(app::FrameSeams& seams) {
  seams.show_modal = [](app::App& app, gui::Context& ctx, app::HostServices& host) { show_modal(app, ctx, host); };
  seams.launcher_update_banner = [](gui::Ui& ui, app::App& app, const theme::Palette& palette,
                                    const release::Release& offer) { launcher_update_banner(ui, app, palette, offer); };
  install_settings_seams(seams);
}

}  // namespace orvane::ui::dialogs
