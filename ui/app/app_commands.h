#pragma once
// Every request of the window to the backend: commands, the review being prepared or
// prepared and its take-back, the selection, version choices, launches and installs.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/app/app.h"

namespace orvane::ui::app {

inline constexpr std::size_t kMaxSelectedApps = 32;

// Whether installs and updates go through a reviewed plan (always, in this backend).
bool requires_reviewed_plans(const App& app);

void send_command(App& app, backend::BackendCommand command);
// Withdraws the pending review and returns the commands that do it; sends nothing. Nothing
// is withdrawn while an execution runs.
std::vector<backend::BackendCommand> take_pending_requests(App& app);
void send_pending_requests(App& app);
void reset_bulk_action(App& app);
void start_selection_review(App& app);
void select_single_app(App& app, std::string_view id, BulkAction action);
void set_app_selected(App& app, std::string_view id, bool selected);
void set_selected_version(App& app, std::string_view id, std::optional<std::string> tag);
void open_app(App& app, std::string_view id);
void request_install(App& app, std::string_view id);

// The selected apps with a chosen version, in id order; nothing during a maintenance action.
class SelectedVersions {
 public:
  explicit SelectedVersions(const App& app);
  std::optional<std::pair<std::string, std::string>> next();

 private:
  const App& app_;
  std::set<std::string>::const_iterator it_;
};
inline SelectedVersions selected_versions_next(const App& app) { return SelectedVersions(app); }

// The next value of a request counter; none when it cannot be raised.
std::optional<std::uint64_t> next_request_id(std::uint64_t& counter);

}  // namespace orvane::ui::app
