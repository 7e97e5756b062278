// The table of dialog bodies: one line per kind, each body in its own file.
#include "ui/dialogs/install_review.h"
#include "ui/dialogs/modal.h"
#include "ui/pages/release_notes_window.h"

namespace orvane::ui::dialogs {

const DialogContents& dialog_contents() {
  static const DialogContents contents = [] {
    DialogContents c;
    c.notes = [](gui::Ui& ui, app::App& app, std::string_view id, bool& close) {
      pages::release_notes_window(ui, app, id, close);
    };
    c.install_review = [](gui::Ui& ui, app::App& app, bool& close) {
      if (install_review_dialog(ui, app)) close = true;
    };
    return c;
  }();
  return contents;
}

void install_dialogs(app::FrameSeams& seams) {
  seams.show_modal = [](app::App& app, gui::Context& ctx, app::HostServices& host) { show_modal(app, ctx, host); };
}

}  // namespace orvane::ui::dialogs
