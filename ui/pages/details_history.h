#pragma once
// The "Release history" section of the details page: pages of versions loaded on request,
// the pre-release filter, the rate-limit countdown, the version picker with the chosen
// version's notes, and the one request a frame may send.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app/app.h"
#include "ui/gui/ui.h"

namespace orvane::ui::pages {

using app::App;
using app::HistoryState;

struct HistoryRequest {
  std::uint32_t page = 0;
  bool reload = false;
  friend bool operator==(const HistoryRequest&, const HistoryRequest&) = default;
};

struct HistorySectionResult {
  std::optional<HistoryRequest> request;  // the last control of the frame wins
  std::optional<std::string> chosen_tag;
};

inline constexpr std::string_view kHistoryRequestOutOfTurn = "Reload the version list before trying this page.";
inline constexpr std::string_view kHistoryIdsExhausted = "Restart Orvane to begin another history request.";

// The request the last failed answer asked for ("Retry"), or none.
std::optional<HistoryRequest> history_retry(const HistoryState& state);
// Minutes left of a rate limit that ends at `reset`: (d + 59) / 60 without overflow, at least
// 1; none when the reset is not later than now or unknown.
std::optional<std::uint64_t> history_minutes_left(const HistoryState& state, std::int64_t now);
// The versions the list shows, in history order: pre-releases only when asked for.
std::vector<const release::HistoryRelease*> visible_versions(const HistoryState& state);

// Draws the section (collapsed at first; nothing runs while collapsed). `now` is the
// backend's clock, read once per frame.
HistorySectionResult release_history_section(gui::Ui& ui, App& app, std::string_view app_id, HistoryState& state,
                                              std::int64_t now, bool needs_reviewed_plan, bool prereleases_allowed);

// Checks the frame's request against the state and sends it, or records why not.
void handle_history_request(App& app, std::string_view app_id, const std::optional<HistoryRequest>& request);

// The section with the request and the chosen version handled after it, as the page does.
void release_history(gui::Ui& ui, App& app, std::string_view app_id, std::int64_t now);

}  // namespace orvane::ui::pages
