#pragma once
// Applying the backend's events to the window's state, and adding toasts.

#include <string>
#include <string_view>
#include <vector>

#include "ui/app/app.h"

namespace orvane::ui::app {

inline constexpr double kInfoToastSecs = 4.5;
inline constexpr double kErrorToastSecs = 8.0;
inline constexpr std::size_t kMaxBackupCopies = 128;
inline constexpr std::string_view kIncompleteResult = "The operation returned an incomplete result. Review again.";
inline constexpr std::string_view kHistoryNotDirect = "History did not match its direct GitHub request.";
inline constexpr std::string_view kPictureTooLarge = "the picture's dimensions are too large";

// Applies one event; true when new updates may have appeared.
bool apply_backend_event(App& app, gui::Context& ctx, backend::BackendEvent event);

void push_toast(App& app, gui::Context& ctx, std::string text, bool error);
void push_info_toast(App& app, gui::Context& ctx, std::string_view text);

std::vector<backend::BackendCommand> discard_review_commands(PreparedReview review);

}  // namespace orvane::ui::app
