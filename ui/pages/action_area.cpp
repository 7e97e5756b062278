/*
 * Decides and draws what a user can do with one app: watch a running activity, resume a kept
 * download, or press the single idle button. app_action_area works out the widths first, since
 * captions and labels are chosen by them, and then takes the first of these three cases that
 * applies. Clicks go out as backend commands, as install or open requests, or as an address for
 * the browser. The text and width functions above it draw nothing.
 */
#include "ui/pages/action_area.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "native/release/asset_choice.h"
#include "native/release/release_checks.h"
#include "ui/app/app_commands.h"
#include "ui/gui/controls.h"
#include "ui/i18n/lookup.h"
#include "ui/pages/card_menu.h"
#include "ui/pages/page_widgets.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::pages {

using app::byte_size_text;
using backend::AppActivity;
using i18n::fill_placeholders;
using i18n::t;
using theme::METRICS;
using widgets::ButtonStyle;

namespace {

// Rounds to the nearest whole number, so 1 of 3 is "33%" and 2 of 3 is "67%". It divides by total,
// so callers have to handle 0 first.
std::string whole_percent(std::uint64_t done, std::uint64_t total) {
  const float ratio = static_cast<float>(done) / static_cast<float>(total);
  return fmt::format("{}%", static_cast<long long>(std::lround(100.0f * ratio)));
}

// FreeBSD leaves the switch and shares the return after it with values outside the enum. The names
// are not translated.
std::string_view os_name(Os os) {
  switch (os) {
    case Os::Windows: return "Windows";
    case Os::MacOs: return "macOS";
    case Os::Linux: return "Linux";
    case Os::FreeBsd: break;
  }
  return "FreeBSD";
}

// The stock check box without a caption is its 16-point box.
constexpr float kCheckboxWidth = 16;

// Serves both retry labels in idle_control. It is the English catalog key and goes through t at
// the point of use, so it follows the active language.
constexpr std::string_view kRetryHover = "The download is still here. It's checked again, then installed.";

}  // namespace

std::string download_progress_text(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return byte_size_text(done);
  return fill_placeholders(t("{done} of {total}"), {{"done", byte_size_text(done)}, {"total", byte_size_text(total)}});
}

// Returning early on an unknown total also keeps whole_percent from dividing by zero.
std::string percent_suffix(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return {};
  return " \u00B7 " + whole_percent(done, total);
}

// Each width subtracts the buttons that follow and their spacing. With avail 300, sp 8 and a
// 34-point button, main is 258, download is 300 - 84 - 4 = 212 and resume is 216, unless a METRICS
// minimum is larger. In a narrow area the minimum wins, and the row can then be wider than avail.
ActionWidths action_widths(float avail, float sp) {
  const float button = METRICS.icon_button;
  return {std::max(avail - button - sp, METRICS.action_main_min),
          std::max(avail - 2 * (sp + button) - 4, METRICS.action_download_min),
          std::max(avail - 2 * (sp + button), METRICS.action_resume_min)};
}

// Dispatches on the activity type at compile time. Only the two download activities shorten their
// text by width; the others have a single caption.
std::optional<std::string> busy_caption(const AppActivity& activity, float w2) {
  return std::visit(
      [&](const auto& a) -> std::optional<std::string> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, AppActivity::Downloading>) {
          // The narrowest bar puts the percentage where the downloaded size would be, as in "42%
          // of" the total size. Without a total there is no percentage, so the downloaded size
          // stands alone.
          if (w2 < METRICS.caption_medium_from) {
            if (a.total == 0) return byte_size_text(a.done);
            return fill_placeholders(t("{done} of {total}"),
                                     {{"done", whole_percent(a.done, a.total)}, {"total", byte_size_text(a.total)}});
          }
          const std::string body = download_progress_text(a.done, a.total) + percent_suffix(a.done, a.total);
          if (w2 < METRICS.caption_long_from) return body;
          return std::string(t("Downloading")) + " " + body;
        } else if constexpr (std::is_same_v<A, AppActivity::Reconnecting>) {
          if (w2 < METRICS.caption_long_from) return std::string(t("Reconnecting\u2026"));
          return std::string(t("Reconnecting\u2026")) + " " + download_progress_text(a.done, a.total);
        } else if constexpr (std::is_same_v<A, AppActivity::Verifying>) {
          return std::string(t("Verifying checksum\u2026"));
        } else if constexpr (std::is_same_v<A, AppActivity::Waiting>) {
          return std::string(t("Waiting for another app\u2026"));
        } else if constexpr (std::is_same_v<A, AppActivity::Installing>) {
          return std::string(t("Installing\u2026"));
        } else if constexpr (std::is_same_v<A, AppActivity::Removing>) {
          return std::string(t("Removing\u2026"));
        } else {
          return std::nullopt;
        }
      },
      activity.value);
}

// The label grows with the button: "Resume", then with the percentage, then "Resume download" with
// the percentage. Without a total the suffix is empty, and the last two differ only in wording.
std::string resume_label(std::uint64_t done, std::uint64_t total, float w3) {
  if (w3 < METRICS.caption_medium_from) return std::string(t("Resume"));
  if (w3 < METRICS.resume_long_from) return std::string(t("Resume")) + percent_suffix(done, total);
  return std::string(t("Resume download")) + percent_suffix(done, total);
}

std::string resume_hover(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return fill_placeholders(t("{done} downloaded"), {{"done", byte_size_text(done)}});
  return fill_placeholders(t("{done} of {total} downloaded"),
                           {{"done", byte_size_text(done)}, {"total", byte_size_text(total)}});
}

// Maps the app's state to one button. Checking and coming soon are settled before anything else,
// then the backend without install support, and only then the install states.
IdleControl idle_control(const App& app, const AppEntry& entry, AppStatus status) {
  using Act = IdleControl::Act;
  // Builds a control that does nothing when clicked. It translates the label itself, so callers
  // pass the English key.
  auto off = [](std::string_view label) { return IdleControl{std::string(t(label)), Act::None, {}, {}}; };
  if (status == AppStatus::Checking) return off("Checking\u2026");
  if (status == AppStatus::ComingSoon) return off("Coming soon");
  // Here the app's status no longer matters: either the release has an asset for this system and
  // the button opens its address, or nothing can be done.
  if (!app.backend_info.manages_installs) {
    // A null release means there is nothing to choose an asset from, so this has to come before
    // the dereference below.
    const auto* release = entry.release.release();
    if (release == nullptr) return off("Not available");
    const auto ids = catalog::accepted_ids(*entry.app);
    const auto choice =
        release::select_platform_asset(*release, ids, app.host_os, app.host_arch, app::host_package_kinds(app.host_os));
    // The address came from the network: only a plain https address is handed to the browser.
    if (!choice || !release::is_safe_https_url(choice->asset->url)) return off("Not available");
    return {fill_placeholders(t("Download for {os}"), {{"os", os_name(app.host_os)}}), Act::Download, {},
            choice->asset->url};
  }
  switch (status) {
    case AppStatus::Available:
      // A download that is ready but not yet installed changes the label and adds the hover text.
      // The action stays Install, so a click takes the same path.
      if (entry.download_ready) return {std::string(t("Retry install")), Act::Install, std::string(t(kRetryHover)), {}};
      return {std::string(t("Install")), Act::Install, {}, {}};
    case AppStatus::UpToDate:
    case AppStatus::Installed: return {std::string(t("Open")), Act::Open, {}, {}};
    case AppStatus::UpdateAvailable: {
      // Without a version text the label is still built, with an empty version in it.
      const std::string v = app::release_version_text(entry.release).value_or("");
      if (entry.download_ready)
        return {fill_placeholders(t("Retry update to {version}"), {{"version", v}}), Act::Install,
                std::string(t(kRetryHover)), {}};
      return {fill_placeholders(t("Update to {v}"), {{"v", v}}), Act::Install, {}, {}};
    }
    // A failed release lookup is told apart from a release that offers nothing here.
    case AppStatus::NotAvailableHere: return off(entry.release.failed() ? "Offline" : "Not available");
    default: break;
  }
  return off("Not available");
}

// Draws exactly one of three rows: busy, resume or idle. The busy row returns without the card
// menu; the other two end with it.
void app_action_area(gui::Ui& ui, App& app, const AppEntry& entry, AppStatus status, float width, bool in_list) {
  const std::string id(entry.app->id);
  const float sp = ui.item_spacing().x;
  float avail = std::max(width, 0.0f);
  if (app::requires_reviewed_plans(app) && catalog::catalog_entry(id) != nullptr) {
    const bool was = app.selection.contains(id);
    bool on = was;
    const std::string name = fill_placeholders(t("Select {app}"), {{"app", entry.app->name}});
    // The selection is changed only when the box really flipped, so drawing a frame leaves it
    // alone.
    if (gui::checkbox(ui, "", on, name) && on != was) app::set_app_selected(app, id, on);
    // Takes the box and its spacing off the width, so the widths below are worked out from what is
    // left.
    avail = std::max(width - (kCheckboxWidth + sp), 0.0f);
  }
  // The main and resume buttons are as wide as these widths at most, so the buttons after
  // them stay in the area (a table cell clips the rest): a longer label ends in "…".
  const ActionWidths w = action_widths(avail, sp);
  const theme::Palette& p = theme::active_palette(ui.ctx());
  const gui::Color accent = opaque(entry.app->accent);

  if (!entry.activity.idle()) {
    const auto caption = busy_caption(entry.activity, w.download).value_or("");
    const auto& v = entry.activity.value;
    // No fraction is passed to the bar when the total is unknown, which also avoids a division by
    // zero.
    auto fraction = [](std::uint64_t done, std::uint64_t total) -> std::optional<float> {
      if (total == 0) return std::nullopt;
      return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
    };
    if (const auto* d = std::get_if<AppActivity::Downloading>(&v)) {
      widgets::progress_bar(ui, fraction(d->done, d->total), caption, accent, w.download);
    } else if (const auto* r = std::get_if<AppActivity::Reconnecting>(&v)) {
      // Reconnecting keeps the progress made so far but uses the palette's warning colour instead
      // of the app's accent.
      widgets::progress_bar(ui, fraction(r->done, r->total), caption, p.warning, w.download);
    } else {
      // These activities have no measurable progress and at most one button behind the bar, so the
      // bar gets the wider main width.
      widgets::progress_bar(ui, std::nullopt, caption, accent, w.main);
    }
    const bool download = std::holds_alternative<AppActivity::Downloading>(v) ||
                          std::holds_alternative<AppActivity::Reconnecting>(v);
    if (download) {
      // Pause and cancel differ only in the command: PauseDownload here, DiscardDownload for the
      // close button.
      if (widgets::icon_button(ui, widgets::IconGlyph::Pause, t("Pause download")).clicked)
        app::send_command(app, backend::BackendCommand{backend::BackendCommand::PauseDownload{id}});
      if (widgets::icon_button(ui, widgets::IconGlyph::Close, t("Cancel download")).clicked)
        app::send_command(app, backend::BackendCommand{backend::BackendCommand::DiscardDownload{id}});
    } else if (std::holds_alternative<AppActivity::Waiting>(v)) {
      if (widgets::icon_button(ui, widgets::IconGlyph::Close, t("Cancel")).clicked)
        app::send_command(app, backend::BackendCommand{backend::BackendCommand::DiscardDownload{id}});
    }
    return;
  }

  // Resuming installs: not over installations that could not be read.
  if (app.backend_info.manages_installs && entry.kept_download && !app.detection_failure) {
    const auto& k = *entry.kept_download;
    const gui::Response r = widgets::primary_button(ui, resume_label(k.kept, k.total, w.resume), ButtonStyle::Primary, w.resume,
                                                         w.resume);
    if (r.hovered) ui.ctx().show_tooltip(resume_hover(k.kept, k.total));
    // Resuming goes through the same request as a fresh install; there is no separate resume
    // command here.
    if (r.clicked) app::request_install(app, id);
    if (widgets::icon_button(ui, widgets::IconGlyph::Close, t("Discard download")).clicked)
      app::send_command(app, backend::BackendCommand{backend::BackendCommand::DiscardDownload{id}});
    card_menu_button(ui, app, entry, status, in_list);
    return;
  }

  // Also reached with a kept download when detection failed or the backend does not manage
  // installs, so idle_control cannot assume there is none.
  const IdleControl c = idle_control(app, entry, status);
  if (c.act == IdleControl::Act::None) {
    // Disabling is done on a child Ui, so it covers this button and not the card menu drawn
    // afterwards on the parent.
    ui.child(gui::Layout::left_to_right(), [&](gui::Ui& off) {
      off.set_enabled(false);
      widgets::primary_button(off, c.label, ButtonStyle::Secondary, w.main, w.main);
    });
  } else {
    // Open gets the quieter style; Install and Download are the calls to action.
    const ButtonStyle style = c.act == IdleControl::Act::Open ? ButtonStyle::Secondary : ButtonStyle::Primary;
    const gui::Response r = widgets::primary_button(ui, c.label, style, w.main, w.main);
    if (r.hovered && c.hover) ui.ctx().show_tooltip(*c.hover);
    if (r.clicked) {
      switch (c.act) {
        case IdleControl::Act::Install: app::request_install(app, id); break;
        case IdleControl::Act::Open: app::open_app(app, id); break;
        case IdleControl::Act::Download: ui.ctx().open_url(c.url); break;
        // Already handled by the branch above; the case is here so that the switch names each
        // value of Act.
        case IdleControl::Act::None: break;
      }
    }
  }
  card_menu_button(ui, app, entry, status, in_list);
}

}  // namespace orvane::ui::pages
