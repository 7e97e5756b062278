#pragma once
// The embedded app icons and their grey variant for apps that are not installed.
#include <optional>
#include <string_view>

#include "ui/gui/context.h"
#include "ui/gui/image.h"

namespace orvane::ui::pages {

// The app's embedded icon (URI and bytes), or none for an id without one.
std::optional<gui::ImageSource> app_icon_uri(std::string_view app_id);

// The picture to paint: the icon itself, or (coloured false) its grey variant, made once per
// app per context. None without an icon or when it does not decode (tried again next time).
std::optional<gui::ImageSource> draw_app_icon(gui::Context& ctx, std::string_view app_id, bool coloured);

// Luma of straight RGBA pixels in place, alpha kept.
void grey_pixels(std::vector<std::uint8_t>& rgba);

}  // namespace orvane::ui::pages
