#pragma once
// The window's clock, run once per frame (and by the tray-only loop without a window): the
// language, the install settings, update checks, refreshes, events, update notifications,
// the automatic-update queue and quit requests.

#include <optional>
#include <string>
#include <utility>

#include "ui/app/app.h"
#include "ui/app/host_services.h"

namespace orvane::ui::app {

inline constexpr std::uint64_t kFocusRefreshSecs = 30;
inline constexpr std::uint64_t kIdleRefreshSecs = 300;
inline constexpr double kTickHeartbeatSecs = 60.0;

void app_tick(App& app, gui::Context& ctx, HostServices& host);

// Sends the install-related settings when they differ from the last ones sent.
void sync_install_settings(App& app);
void check_for_updates_now(App& app);
void queue_auto_updates(App& app);

// The (app id, version text) pairs that automatic updating would queue, in catalog order.
class AutoUpdateCandidates {
 public:
  explicit AutoUpdateCandidates(const App& app);
  std::optional<std::pair<std::string, std::string>> next();

 private:
  const App& app_;
  std::size_t position_ = 0;
};
inline AutoUpdateCandidates auto_update_candidates_next(const App& app) { return AutoUpdateCandidates(app); }

}  // namespace orvane::ui::app
