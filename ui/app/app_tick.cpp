/*
 * Drives the app's periodic work: app_tick sends the commands that are due, applies the events the
 * backend has ready, then announces and queues updates if those events may have brought some.
 * Results of commands come back as events, so a tick does not wait for them. last_refresh paces
 * the refreshes, settings.notified stops repeated notifications, and auto_update_queued stops the
 * same version from being queued twice.
 */
#include "ui/app/app_tick.h"

#include <vector>

#include <fmt/format.h>

#include "native/core/log.h"
#include "ui/app/app_commands.h"
#include "ui/app/app_events.h"
#include "ui/app/app_list.h"
#include "ui/i18n/lookup.h"

namespace orvane::ui::app {

namespace {

using backend::BackendCommand;

void refresh(App& app, std::uint64_t now) {
  app.last_refresh = now;
  app.backend->dispatch_command(BackendCommand{BackendCommand::RefreshInstalled{}});
}

// Collects updates whose version differs from the one last recorded for that app, then sends one
// notification for the lot. The entry pointers stay valid because app.apps is not changed here.
void announce_updates(App& app, HostServices& host) {
  std::vector<std::pair<const AppEntry*, std::string>> fresh;
  for (const auto& entry : app.apps) {
    if (!passes_filter(app, entry, storage::Filter::Updates) || entry.release.release() == nullptr) continue;
    auto version = release_version_text(entry.release);
    if (!version) continue;
    const auto known = app.settings.notified.find(std::string(entry.app->id));
    if (known != app.settings.notified.end() && known->second == *version) continue;
    fresh.emplace_back(&entry, std::move(*version));
  }
  if (fresh.empty()) return;
  if (app.settings.notify) {
    if (fresh.size() == 1) {
      const auto title = i18n::fill_placeholders(i18n::t("{name} {v} is available"),
                                                 {{"name", fresh[0].first->app->name}, {"v", fresh[0].second}});
      host.notify(title, std::string(i18n::t("Open Orvane to update.")));
    } else {
      const auto count = std::to_string(fresh.size());
      const auto title = i18n::fill_placeholders(i18n::t("{count} updates are available"), {{"count", count}});
      std::string body;
      for (const auto& [entry, version] : fresh) {
        if (!body.empty()) body += ", ";
        body += fmt::format("{} {}", entry->app->name, version);
      }
      host.notify(title, body);
    }
  }
  // Recorded even when notifications are off, so turning them on later does not announce these
  // same versions.
  for (auto& [entry, version] : fresh) app.settings.notified[std::string(entry->app->id)] = std::move(version);
}

}  // namespace

void app_tick(App& app, gui::Context& ctx, HostServices& host) {
  i18n::set_active_locale(settings_locale(app.settings));
  // Comes before the update checks below, so changed install settings are dispatched ahead of
  // them.
  sync_install_settings(app);
  if (!app.initial_check_sent) {
    app.initial_check_sent = true;
    app.backend->dispatch_command(BackendCommand{BackendCommand::CheckForUpdates{false}});
  }

  const std::uint64_t now = app.backend->now_unix_secs();
  // Zero means no refresh time yet; the clock starts now, so the first tick does not refresh by
  // itself.
  if (app.last_refresh == 0) app.last_refresh = now;
  // A context without a window reports the focus as held.
  const bool focused = ctx.input().window.focused;
  // A clock set back gives 0 here; the unsigned subtraction would otherwise wrap to a huge value
  // and force a refresh.
  const std::uint64_t since_refresh = now >= app.last_refresh ? now - app.last_refresh : 0;
  // Gaining focus uses the short limit, other ticks the long one. After a refresh at 1000, focus
  // gained at 1020 does nothing, at 1030 it refreshes; with no change of focus the next one is due
  // at 1300.
  if (focused && !app.was_focused) {
    app.was_focused = true;
    if (since_refresh >= kFocusRefreshSecs) refresh(app, now);
  } else {
    app.was_focused = focused;
    if (since_refresh >= kIdleRefreshSecs) refresh(app, now);
  }

  if (const auto interval = storage::check_period_secs(app.settings.check_every); interval && !app.checking) {
    const auto& last = app.settings.last_check;
    // No recorded check counts as due. The signed subtraction goes negative when the last check
    // lies in the future, which is not due.
    const bool due = !last || static_cast<std::int64_t>(now) - *last >= static_cast<std::int64_t>(*interval);
    if (due) app.backend->dispatch_command(BackendCommand{BackendCommand::CheckForUpdates{false}});
  }

  bool may_have_updates = false;
  for (auto& event : app.backend->take_events()) {
    if (apply_backend_event(app, ctx, std::move(event))) may_have_updates = true;
  }
  if (may_have_updates) {
    announce_updates(app, host);
    if (app.settings.auto_update) queue_auto_updates(app);
  }

  if (app.quit_requested) {
    // Cleared first, so one request reaches the host once.
    app.quit_requested = false;
    host.request_quit();
  }
  ctx.request_repaint(kTickHeartbeatSecs);
}

void sync_install_settings(App& app) {
  catalog::BackendSettings wanted;
  wanted.install_locations.root = app.settings.install_locations.root;
  wanted.install_locations.per_app = app.settings.install_locations.per_app;
  wanted.prereleases = app.settings.prereleases;
  wanted.preferred_kinds = app.settings.preferred_kinds;
  if (app.synced_settings && *app.synced_settings == wanted) return;
  // Pending requests go out before the new settings are dispatched, so this call must stay ahead
  // of UpdateSettings.
  if (requires_reviewed_plans(app)) send_pending_requests(app);
  app.backend->dispatch_command(BackendCommand{BackendCommand::UpdateSettings{wanted}});
  app.synced_settings = std::move(wanted);
}

void check_for_updates_now(App& app) {
  // Forgetting the queued versions lets automatic updating try them again after a check by hand.
  app.auto_update_queued.clear();
  app.backend->dispatch_command(BackendCommand{BackendCommand::CheckForUpdates{true}});
  app.backend->dispatch_command(BackendCommand{BackendCommand::RefreshInstalled{}});
  // The refresh was just sent, so the timed ones in app_tick count from here.
  app.last_refresh = app.backend->now_unix_secs();
}

void queue_auto_updates(App& app) {
  if (requires_reviewed_plans(app) || !app.backend_info.manages_installs || !app.settings.auto_update) return;
  // Candidates are gathered before sending, since the loop below changes auto_update_queued, which
  // the walker reads.
  std::vector<std::pair<std::string, std::string>> candidates;
  auto it = auto_update_candidates_next(app);
  while (auto next = it.next()) candidates.push_back(std::move(*next));
  for (auto& [id, version] : candidates) {
    log::info(kAppLogTarget, "auto-update: queuing update for {} to {}", id, version);
    app.auto_update_queued.emplace(id, version);
    send_command(app, BackendCommand{BackendCommand::InstallOrUpdateApp{id}});
  }
  // The launcher's version is not compared with the running one here; the command goes out once
  // per version text.
  if (app.backend_info.self_update && !app.launcher_release.no_release() && app.launcher_activity.idle()) {
    const auto version = release_version_text(app.launcher_release);
    if (!version) return;
    std::pair<std::string, std::string> key{std::string(kLauncherId), *version};
    if (app.auto_update_queued.contains(key)) return;
    log::info(kAppLogTarget, "auto-update: queuing launcher self-update to {}", *version);
    app.auto_update_queued.insert(std::move(key));
    send_command(app, BackendCommand{BackendCommand::CheckLauncherUpdate{}});
  }
}

AutoUpdateCandidates::AutoUpdateCandidates(const App& app) : app_(app) {}

std::optional<std::pair<std::string, std::string>> AutoUpdateCandidates::next() {
  while (position_ < app_.apps.size()) {
    const AppEntry& entry = app_.apps[position_++];
    const auto& info = entry.check_info;
    // Automatic updating acts only on a fresh, completed check whose release came from the Api
    // origin.
    if (!info || !info->checked_at || !info->fresh || info->origin != backend::ReleaseOrigin::Api) continue;
    if (!passes_filter(app_, entry, storage::Filter::Updates)) continue;
    if (!entry.activity.idle() || entry.download_ready) continue;
    auto version = release_version_text(entry.release);
    if (!version) continue;
    std::pair<std::string, std::string> key{std::string(entry.app->id), std::move(*version)};
    if (app_.auto_update_queued.contains(key)) continue;
    return key;
  }
  return std::nullopt;
}

}  // namespace orvane::ui::app
