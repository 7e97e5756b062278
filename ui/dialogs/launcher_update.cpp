/*
 * Offers a newer release of the launcher, as a banner and as a dialog that share the same update
 * button and "What's new" link. When the backend can replace the launcher, the button sends a
 * command; otherwise it opens a download link in the browser. The banner gives way to a progress
 * bar while the launcher's activity is anything but idle, and the dialog closes on either of its
 * buttons. Addresses taken from the release pass an HTTPS check before they are opened.
 */
#include "ui/dialogs/launcher_update.h"

#include <array>
#include <string_view>

#include "native/backend/app_status.h"
#include "native/release/asset_choice.h"
#include "native/release/release_checks.h"
#include "ui/app/app_commands.h"
#include "ui/app/app_list.h"
#include "ui/dialogs/dialog_text.h"
#include "ui/dialogs/modal.h"
#include "ui/gui/context.h"
#include "ui/gui/paint.h"
#include "ui/gui/image.h"
#include "ui/gui/text.h"
#include "ui/i18n/lookup.h"
#include "ui/theme/theme.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::dialogs {

using app::App;
using backend::AppActivity;
using backend::BackendCommand;
using i18n::fill_placeholders;
using i18n::t;
using theme::METRICS;
using widgets::ButtonStyle;

namespace {

constexpr std::string_view kSelfUpdateHover = "Downloads the new version, replaces this one and opens it again";

std::string available_title(const release::Release& offer) {
  return fill_placeholders(t("Orvane {version} is available."), {{"version", backend::release_version_text(offer)}});
}

// With no link the click has no effect.
void open_link(gui::Ui& ui, const std::optional<std::string>& link) {
  if (link) ui.ctx().open_url(*link);
}

// The self-update button, or "Download" when the backend cannot replace the running launcher.
bool update_or_download(gui::Ui& ui, App& app, const release::Release& offer) {
  // Both branches return whether the button was clicked, not whether anything started: a click
  // with no usable link still returns true, and the dialog closes on it.
  if (app.backend_info.self_update) {
    const gui::Response r = widgets::primary_button(ui, t("Update and restart"), ButtonStyle::Primary, 0);
    if (r.hovered) ui.ctx().show_tooltip(std::string(t(kSelfUpdateHover)));
    // The command carries no release, so `offer` plays no part when the launcher updates itself.
    if (r.clicked) app::send_command(app, BackendCommand{BackendCommand::CheckLauncherUpdate{}});
    return r.clicked;
  }
  const gui::Response r = widgets::primary_button(ui, t("Download"), ButtonStyle::Primary, 0);
  // The link is worked out on the click and not on each frame.
  if (r.clicked) open_link(ui, launcher_download_link(app, offer));
  return r.clicked;
}

// "What's new", inert when the page is not a plain HTTPS address.
void whats_new(gui::Ui& ui, const release::Release& offer) {
  const std::optional<std::string> page = launcher_release_page(offer);
  if (page) {
    widgets::link_button(ui, t("What's new"), *page);
    return;
  }
  // Same direction as the row, so the link sits where an enabled one would.
  gui::Layout same = ui.layout();
  same.wrap = false;
  // The child scope confines the disabled state to this link, so the buttons beside it in the row
  // stay usable.
  ui.child(same, [&](gui::Ui& c) {
    c.set_enabled(false);
    widgets::link_button(c, t("What's new"), offer.html_url);
  });
}

// The compass on a dark rounded square with an accent ring, so it reads on both themes.
void compass_emblem(gui::Ui& ui, float size) {
  const gui::Rect r = ui.allocate_space(ImVec2(size, size));
  const theme::Palette& dark = theme::DARK_PALETTE;
  gui::paint_rect(ui.painter(), r, dark.background, size * 0.22f);
  gui::paint_outline_inside(ui.painter(), r, gui::Stroke{1.5f, dark.accent}, size * 0.22f);
  if (const std::optional<gui::ImageSource> compass = widgets::compass_svg()) {
    // The margin grows with the emblem: at size 40 it is 6.4 on each side, which leaves a 27.2
    // point image, and the corner radius is 8.8.
    const float inset = size * 0.16f;
    gui::paint_image(ui.ctx(), ui.painter(), *compass,
                     gui::Rect{ImVec2(r.min.x + inset, r.min.y + inset), ImVec2(r.max.x - inset, r.max.y - inset)});
    // Recorded with the whole square and not the smaller image, since the square is what the user
    // sees as the emblem.
    ui.ctx().record(gui::Role::Image, compass->uri, r, ui.enabled());
  }
}

}  // namespace

// Turns the launcher's activity into a text, an optional fraction and whether it can be cancelled.
// No value means idle, which is what makes the banner show its buttons. std::visit needs an
// overload for each state, so a newly added state must be given its text here before this
// compiles.
std::optional<LauncherProgress> launcher_progress(const AppActivity& state) {
  struct Visit {
    std::optional<LauncherProgress> operator()(const AppActivity::Downloading& d) const {
      // A total of 0 would divide by zero below, so it gives a text without a fraction.
      if (d.total == 0) return LauncherProgress{std::string(t("Downloading\u2026")), std::nullopt, false};
      // The fraction is done over total: 25 of 100 bytes gives 0.25.
      return LauncherProgress{fill_placeholders(t("Downloading {done} of {total}"),
                                                {{"done", app::byte_size_text(d.done)},
                                                 {"total", app::byte_size_text(d.total)}}),
                              static_cast<float>(d.done) / static_cast<float>(d.total), false};
    }
    std::optional<LauncherProgress> operator()(const AppActivity::Reconnecting&) const {
      return LauncherProgress{std::string(t("Downloading\u2026")), std::nullopt, false};
    }
    std::optional<LauncherProgress> operator()(const AppActivity::Verifying&) const {
      return LauncherProgress{std::string(t("Verifying\u2026")), std::nullopt, false};
    }
    std::optional<LauncherProgress> operator()(const AppActivity::Waiting&) const {
      // The one state that can be cancelled; the others return false in the last field.
      return LauncherProgress{std::string(t("Waiting for other installs\u2026")), std::nullopt, true};
    }
    std::optional<LauncherProgress> operator()(const AppActivity::Installing&) const {
      return LauncherProgress{std::string(t("Installing, then restarting\u2026")), std::nullopt, false};
    }
    std::optional<LauncherProgress> operator()(const AppActivity::Removing&) const {
      // Shares the text of Installing, so moving between the two does not change what the user
      // reads.
      return LauncherProgress{std::string(t("Installing, then restarting\u2026")), std::nullopt, false};
    }
    std::optional<LauncherProgress> operator()(const AppActivity::Idle&) const { return std::nullopt; }
  };
  return std::visit(Visit{}, state.value);
}

// An address that fails the check gives no value, and callers then show an inert link or open
// nothing.
std::optional<std::string> launcher_release_page(const release::Release& offer) {
  if (!release::is_safe_https_url(offer.html_url)) return std::nullopt;
  return offer.html_url;
}

// Looks for a package of the launcher that suits this host's system and architecture, and
// otherwise falls back to the release page. The result can still be empty, when that page's
// address fails the check too.
std::optional<std::string> launcher_download_link(const App& app, const release::Release& offer) {
  std::span<const PackageKind> kinds;
  static constexpr std::array windows{PackageKind::Msi, PackageKind::PortableZip};
  static constexpr std::array mac{PackageKind::Dmg};
  static constexpr std::array linux_kinds{PackageKind::AppImage, PackageKind::Deb};
  static constexpr std::array freebsd{PackageKind::TarGz};
  switch (app.host_os) {
    case Os::Windows: kinds = windows; break;
    case Os::MacOs: kinds = mac; break;
    case Os::Linux: kinds = linux_kinds; break;
    case Os::FreeBsd: kinds = freebsd; break;
    // A host not listed leaves the kinds empty, which skips the package search and goes straight
    // to the release page.
    default: break;
  }
  if (!kinds.empty()) {
    const std::array<std::string_view, 1> ids{app::kLauncherId};
    const auto choice = release::select_platform_asset(offer, ids, app.host_os, app.host_arch, kinds);
    // An unsafe asset address falls back to the release page.
    if (choice && release::is_safe_https_url(choice->asset->url)) return choice->asset->url;
  }
  return launcher_release_page(offer);
}

// Meant to be called in a right-to-left layout, as the banner does: Dismiss lands at the right
// edge, then the update button, then "What's new". With an activity under way these give way to
// the bar, preceded by a cancel button if the state allows one.
void launcher_update_progress(gui::Ui& ui, App& app, const theme::Palette& palette, const release::Release& offer) {
  const std::optional<LauncherProgress> progress = launcher_progress(app.launcher_activity);
  if (!progress) {
    // `offer` may be the App's own release: it is dropped only once nothing here reads it.
    const bool dismiss = widgets::icon_button(ui, widgets::IconGlyph::Close, t("Dismiss")).clicked;
    update_or_download(ui, app, offer);
    ui.add_space(theme::SPACE.md);
    whats_new(ui, offer);
    if (dismiss) app.launcher_release = app::ReleaseState{app::ReleaseState::NoRelease{}};
    return;
  }
  if (progress->cancel) {
    const gui::Response r = widgets::icon_button(ui, widgets::IconGlyph::Close, t("Cancel update"));
    if (r.hovered) ui.ctx().show_tooltip(std::string(t("Stop waiting; the update can be started again later")));
    if (r.clicked) app::send_command(app, BackendCommand{BackendCommand::DiscardDownload{std::string(app::kLauncherId)}});
  }
  // The fraction may be empty, when the amount of work is not known; the text is still passed on.
  widgets::progress_bar(ui, progress->fraction, progress->text, palette.accent, METRICS.launcher_bar_width);
}

void launcher_update_banner(gui::Ui& ui, App& app, const theme::Palette& palette, const release::Release& offer) {
  ui.horizontal([&](gui::Ui& row) {
    // The "Update" tag: white mono-bold on the accent, square corners.
    const gui::Galley tag = widgets::layout_text(row.ctx(), t("Update"), theme::TYPE.caption, theme::families::mono_bold, 0,
                                                 gui::Color::white());
    // The box adds 8 points left and right and 4 above and below: a text of 40 by 12 gets a box of
    // 56 by 20.
    const gui::Rect box = row.allocate_space(ImVec2(tag.size.x + 16, tag.size.y + 8));
    gui::paint_rect(row.painter(), box, palette.accent, 0);
    gui::paint_galley(row.painter(), ImVec2(box.center().x - tag.size.x * 0.5f, box.center().y - tag.size.y * 0.5f),
                      tag);
    // The tag is painted directly and not through a label call, so it has to record itself as one.
    row.ctx().record(gui::Role::Label, std::string(t("Update")), box, true, "");
    row.add_space(theme::SPACE.xs);
    row.label(gui::layout_text(row.ctx(), available_title(offer),
                               gui::TextFormat{{theme::families::medium, theme::TYPE.body}, palette.text_strong, 0}, {}));
    // Taking the rest of the row from right to left keeps the controls at the right edge while the
    // title stays at the left.
    row.child(gui::Layout::right_to_left(), [&](gui::Ui& rest) { launcher_update_progress(rest, app, palette, offer); });
  });
}

// Either button closes the dialog. "Later" leaves the stored release alone, unlike the banner's
// Dismiss, which clears it.
void launcher_update_actions(gui::Ui& ui, App& app, const release::Release& offer, bool& close) {
  if (update_or_download(ui, app, offer)) close = true;
  if (widgets::primary_button(ui, t("Later"), ButtonStyle::Secondary, METRICS.button_narrow).clicked) close = true;
}

void launcher_update_dialog(gui::Ui& ui, App& app, const release::Release& offer, bool& close) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  ui.column(dialog_width(ui.ctx(), METRICS.launcher_dialog_width), [&](gui::Ui& col) {
    col.horizontal([&](gui::Ui& row) {
      compass_emblem(row, 40);
      // The title gets its own top-down scope beside the emblem. It passes no icon, because the
      // emblem is already drawn.
      row.child(gui::Layout::top_down(), [&](gui::Ui& title) { dialog_frame(title, nullptr, available_title(offer), ""); });
    });
    // The question follows the same flag as the button, so that "relaunch" is not offered where
    // the button merely opens a download.
    wrapped_label(col,
                  app.backend_info.self_update
                      ? t("A new version is available. Would you like to relaunch with the updated version?")
                      : t("A new version is available. Download it to replace this version?"),
                  p.text_muted);
    col.add_space(theme::SPACE.lg);
    col.horizontal([&](gui::Ui& row) {
      whats_new(row, offer);
      row.child(gui::Layout::right_to_left(), [&](gui::Ui& rest) { launcher_update_actions(rest, app, offer, close); });
    });
  });
}

}  // namespace orvane::ui::dialogs
