#pragma once
// The modal host: the one open dialog of the main window (or, with none open, the first feed
// alert the user has not dismissed), drawn over a backdrop in the common dialog frame, and
// the rules that close it at the end of the frame.
#include <functional>
#include <string>
#include <string_view>

#include "native/feed/feed_notice.h"
#include "ui/app/app.h"
#include "ui/app/frame_seams.h"
#include "ui/app/host_services.h"
#include "ui/gui/context.h"
#include "ui/gui/image.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"

namespace orvane::ui::dialogs {

// The body of each kind, drawn inside the frame. A body sets `close` to ask that its dialog
// close at the end of the frame; it may edit the data it is handed (the dispatcher keeps the
// edit) or set `app.modal` itself (the dispatcher then keeps what it set). An empty body draws
// nothing.
struct DialogContents {
  std::function<void(gui::Ui&, app::App&, std::string_view app_id, bool& close)> notes;
  std::function<void(gui::Ui&, app::App&, std::string_view app_id, bool& close)> uninstall;
  std::function<void(gui::Ui&, app::App&, std::string& app_id, std::string& folder, app::HostServices&, bool& close)>
      install;
  std::function<void(gui::Ui&, app::App&, bool& close)> install_review;
  std::function<void(gui::Ui&, app::App&, std::string& app_id, std::string& path, bool& close)> replace;
  std::function<void(gui::Ui&, app::App&, app::HostServices&, bool& close)> settings;
  std::function<void(gui::Ui&, app::App&, app::ReleaseState& release, bool& close)> launcher_update;
  // `title_color` and `body_color` are palette entries 3 and 4.
  std::function<void(gui::Ui&, gui::Context&, const feed::FeedNotice&, gui::Color title_color, gui::Color body_color,
                     bool& close)>
      feed_alert;
};

// The bodies of this program's dialogs.
const DialogContents& dialog_contents();

// One frame of the modal host with the program's bodies.
void show_modal(app::App& app, gui::Context& ctx, app::HostServices& host);
// The same with the given bodies.
void show_modal(app::App& app, gui::Context& ctx, app::HostServices& host, const DialogContents& contents);

// The window id text of an open dialog: "dialog", the kind's id text and its key.
std::string modal_window_id(const app::ModalKind& modal);
// The inner margin of a kind's frame.
float modal_inner_margin(const app::ModalKind& modal);
// The first feed alert not dismissed, in list order.
const feed::FeedNotice* first_undismissed_alert(const app::App& app);

// The header row of the install, uninstall, replace and launcher-update dialogs: an optional
// 40-point icon, the title in the display face and an optional caption below it.
void dialog_frame(gui::Ui& ui, const gui::ImageSource* icon, std::string_view title, std::string_view body);

// Puts the dialogs into the frame's modal seam.
void install_dialogs(app::FrameSeams& seams);

}  // namespace orvane::ui::dialogs
