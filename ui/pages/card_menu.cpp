/*
 * Builds an app's menu as plain data, then draws it and carries out the clicked item.
 * card_menu_button asks card_menu_items for a fresh list while the popup is drawn and passes the
 * clicked item to act_on_menu_item. The effects go three ways: a changed modal or setting in App,
 * a request through the app commands, or an address opened in the browser. The card and the menu
 * share no state beyond App and the popup that the context holds open.
 */
#include "ui/pages/card_menu.h"

#include "native/release/release_checks.h"
#include "ui/app/app_commands.h"
#include "ui/gui/controls.h"
#include "ui/gui/paint.h"
#include "ui/app/maker_links.h"
#include "ui/i18n/lookup.h"
#include "ui/pages/page_widgets.h"
#include "ui/theme/theme.h"

namespace orvane::ui::pages {

using i18n::t;
using Kind = MenuItem::Kind;

// A backend that manages installs gets the install actions; without one, an entry with a release
// gets download links instead. Items show in the order they are pushed.
std::vector<MenuItem> card_menu_items(const App& app, const AppEntry& entry, AppStatus status, bool in_list) {
  std::vector<MenuItem> items;
  const bool can = app.backend_info.manages_installs;
  const bool installed = app::is_installed_status(status);
  const std::string id(entry.app->id);
  auto add = [&](Kind kind, std::string_view label, bool sep = false, std::string url = {}) {
    items.push_back({kind, std::string(t(label)), std::move(url), sep, false});
  };
  const release::Release* release = entry.release.release();
  if (release) add(Kind::ReleaseNotes, "Release notes");
  if (can && entry.download_ready && !entry.kept_download &&
      (status == AppStatus::Available || status == AppStatus::UpdateAvailable))
    add(Kind::DownloadAgain, "Download again");
  if (can && installed) {
    add(Kind::Open, "Open");
    add(Kind::Reveal, app.backend_info.reveal_label);
    // Where plans must be reviewed, Repair replaces Reinstall and shows for each installed status;
    // Reinstall shows only when the app is up to date.
    if (app::requires_reviewed_plans(app)) {
      add(Kind::Repair, "Repair");
    } else if (status == AppStatus::UpToDate) {
      add(Kind::Reinstall, "Reinstall");
    }
    add(Kind::Uninstall, "Uninstall\u2026", true);
    // `add` leaves danger false, so the flag is set on the item just pushed; nothing may be added
    // between these two lines.
    items.back().danger = true;
  }
  if (!can && release) {
    // Marks the first option that passes the address check, not the first one listed: if option 1
    // is skipped, option 2 still gets the separator.
    bool first = true;
    auto options = app::download_option_labels_next(
        *release, *entry.app, app.host_os, app.host_arch,
        std::vector<PackageKind>(app::host_package_kinds(app.host_os).begin(), app::host_package_kinds(app.host_os).end()));
    while (auto o = options.next()) {
      // Addresses from the network reach the browser only when they are plain https.
      if (!release::is_safe_https_url(o->url)) continue;
      items.push_back({Kind::Download, o->label, o->url, first, false});
      first = false;
    }
  }
  if (in_list) {
    const std::string repo = std::string(release::kWebOrigin) + "/" + std::string(entry.app->repo);
    add(Kind::Link, "Website", true, app::app_website_url(id));
    add(Kind::Link, "GitHub repository", false, repo);
    add(Kind::Link, "All releases", false, repo + "/releases");
  }
  // One of the two is added in either case, so the menu is never empty.
  if (app.settings.hidden.contains(id)) {
    add(Kind::Unhide, "Unhide App", true);
  } else {
    add(Kind::Hide, "Hide App", true);
  }
  return items;
}

void act_on_menu_item(gui::Context& ctx, App& app, const AppEntry& entry, const MenuItem& item) {
  const std::string id(entry.app->id);
  using backend::BackendCommand;
  switch (item.kind) {
    case Kind::ReleaseNotes: app.modal = app::ModalKind{app::ModalKind::Notes{id}}; break;
    case Kind::DownloadAgain:
      // The discard goes out before the install request; in the other order it would follow the
      // new request for the same id.
      app::send_command(app, BackendCommand{BackendCommand::DiscardDownload{id}});
      app::request_install(app, id);
      break;
    case Kind::Open: app::open_app(app, id); break;
    case Kind::Reveal: app::send_command(app, BackendCommand{BackendCommand::RevealApp{id}}); break;
    case Kind::Repair: app::select_single_app(app, id, app::BulkAction::Repair); break;
    case Kind::Reinstall: app::request_install(app, id); break;
    // Only opens the dialog; nothing is uninstalled by this click alone.
    case Kind::Uninstall: app.modal = app::ModalKind{app::ModalKind::Uninstall{id}}; break;
    case Kind::Download:
    case Kind::Link: ctx.open_url(item.url); break;
    case Kind::Hide: app.settings.hidden.insert(id); break;
    case Kind::Unhide:
      app.settings.hidden.erase(id);
      // Once the last app is unhidden, the Hidden filter would have nothing left to show, so the
      // list goes back to All.
      if (app.settings.hidden.empty() && app.settings.filter == storage::Filter::Hidden)
        app.settings.filter = storage::Filter::All;
      break;
  }
}

}  // namespace orvane::ui::pages

namespace orvane::ui::pages {

using theme::METRICS;

void card_menu_button(gui::Ui& ui, App& app, const AppEntry& entry, AppStatus status, bool in_list) {
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  const std::string id(entry.app->id);
  // The app id is part of the popup id, which keeps the menus of different cards apart.
  const ImGuiID popup = ui.make_id("card-menu", id);
  const gui::Galley g = gui::layout_text(ctx, "\u2026", gui::TextFormat{{gui::family::proportional, theme::TYPE.lead}, p.text_muted, 0});
  const gui::Response r = ui.allocate(ImVec2(std::max(METRICS.icon_button, g.size.x + 16), METRICS.icon_button),
                                      gui::Sense::Click, ui.make_id("more", id));
  // Read before the click is handled, so a click on the button of an open menu closes it.
  const bool open = ctx.popup_open(popup);
  if (r.hovered || open) gui::paint_rect(ui.painter(), r.rect, p.surface);
  gui::paint_outline_inside(ui.painter(), r.rect, gui::Stroke{1, p.border});
  gui::paint_galley(ui.painter(), ImVec2(r.rect.center().x - g.size.x * 0.5f, r.rect.center().y - g.size.y * 0.5f), g);
  ctx.record(gui::Role::Button, "\u2026", r.rect, r.enabled, "more-" + id);
  if (r.hovered) ctx.set_cursor(gui::CursorIcon::PointingHand);
  if (r.clicked) {
    if (open) ctx.close_popup();
    else ctx.open_popup(popup);
  }
  gui::popup_menu(ui, popup, r.rect, METRICS.menu_width, [&](gui::Ui& menu) {
    // The items are copies made before the loop, so an action that changes the settings doesn't
    // alter the list being walked. The loop ends at the clicked item.
    for (const MenuItem& item : card_menu_items(app, entry, status, in_list)) {
      if (item.separator_before) menu_separator(menu);
      if (colored_menu_item(menu, item.label, item.danger ? p.error : p.text)) {
        act_on_menu_item(menu.ctx(), app, entry, item);
        return;
      }
    }
  });
}

}  // namespace orvane::ui::pages
