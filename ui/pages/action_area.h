#pragma once
// The strip of controls beside every app: the review checkbox, the running activity with its
// buttons, or the one main button followed by the "…" menu. The captions and widths are pure
// functions so they can be checked without drawing.
#include <cstdint>
#include <optional>
#include <string>

#include "ui/app/app.h"
#include "ui/app/app_list.h"
#include "ui/gui/ui.h"

namespace orvane::ui::pages {

using app::App;
using app::AppEntry;
using app::AppStatus;

// "{done} of {total}" with both sizes, or the size done alone when the total is unknown (0).
std::string download_progress_text(std::uint64_t done, std::uint64_t total);
// " · 42%" when a total is known, else empty; a done count above the total is not clamped.
std::string percent_suffix(std::uint64_t done, std::uint64_t total);

struct ActionWidths {
  float main = 0;      // the main button or short bar, leaving one 34-point button
  float download = 0;  // a download bar, leaving the pause and cancel buttons
  float resume = 0;    // the resume button, leaving the discard and menu buttons
  friend bool operator==(const ActionWidths&, const ActionWidths&) = default;
};
// `avail` is what the checkbox leaves; `sp` the horizontal item spacing.
ActionWidths action_widths(float avail, float sp);

// The caption of a busy bar, chosen by the download width; none for Idle.
std::optional<std::string> busy_caption(const backend::AppActivity& activity, float download_width);
// The resume button's label at its width, and its hover text.
std::string resume_label(std::uint64_t done, std::uint64_t total, float resume_width);
std::string resume_hover(std::uint64_t done, std::uint64_t total);

// The idle control: its label, whether it acts, and what a click does.
struct IdleControl {
  enum class Act : std::uint8_t { None, Install, Open, Download };
  std::string label;
  Act act = Act::None;
  std::optional<std::string> hover;
  std::string url;  // Download: the asset address
  friend bool operator==(const IdleControl&, const IdleControl&) = default;
};
// With a kept partial download the resume button wins; this is asked only without one (or
// when the backend does not install apps).
IdleControl idle_control(const App& app, const AppEntry& entry, AppStatus status);

// Draws the area into the caller's row.
void app_action_area(gui::Ui& ui, App& app, const AppEntry& entry, AppStatus status, float width, bool in_list);

}  // namespace orvane::ui::pages
