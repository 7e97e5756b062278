#pragma once
// The details drawer that slides over the window with a scrim behind it, and the lightbox
// that enlarges one screenshot over everything; plus the small picture pieces the details
// page's gallery draws the same way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app/app.h"
#include "ui/gui/image.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

namespace orvane::ui::app {

inline constexpr float kDrawerSlideSeconds = 0.22f;

// Drawer size for a window of W x H points.
ImVec2 drawer_size(ImVec2 window);
// The drawer's rectangle at slide value t (24 points lower when closed).
gui::Rect drawer_rect(const gui::Rect& screen, float t);
// The lightbox picture's rectangle, centred on the screen.
gui::Rect lightbox_picture_rect(const gui::Rect& screen);
// Previous and next app of the drawer among `visible` (ids of the list in its order),
// falling back to catalog order when the app is not among them.
struct Neighbours {
  std::optional<std::string> previous, next;
  bool operator==(const Neighbours&) const = default;
};
Neighbours drawer_neighbours(std::string_view app, const std::vector<std::string_view>& visible);

// The drawer and lightbox step of the frame.
void details_drawer(App& app, gui::Context& ctx, std::uint64_t now);

// The drawer's scroll look: bars in the accent over the fill (the settings window uses it too).
theme::AccentScrollStyle card_frame(const gui::Visuals& look, gui::Color fill, bool dark, gui::Color accent);

// "bytes://screenshots/{app}/{file}.jpg" of a loaded picture, or none.
std::optional<gui::ImageSource> screenshot_image(const App& app, std::string_view app_id, std::string_view stem);
// The failure text of a picture that failed, or none.
std::optional<std::string> screenshot_error(const App& app, std::string_view app_id, std::string_view stem);
// The placeholder of a picture not loaded: the loading text, or the failure text when given.
void screenshot_view(gui::Ui& ui, const gui::Rect& rect, std::string_view id, const std::optional<std::string>& failure,
                     const theme::Palette& palette, bool lightbox);
// A 36-point chevron button over a picture; `previous` points left. True when clicked.
bool picture_button(gui::Ui& ui, const gui::Rect& rect, std::string_view id, bool previous, std::string_view tooltip,
                    const theme::Palette& palette);
// The lightbox's close button in the given 34-point square; sets `close` when clicked.
void lightbox_close_button(gui::Ui& ui, const gui::Rect& square, bool& close);

}  // namespace orvane::ui::app
