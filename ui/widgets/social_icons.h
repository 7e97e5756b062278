#pragma once
// The embedded social-network icons (white SVGs, painted as tinted coverage).
#include <optional>
#include <string_view>

#include "ui/gui/image.h"

namespace orvane::ui::widgets {

// By the exact network name: "Website", "GitHub", "Discord", "X", "Instagram", "LinkedIn",
// "YouTube", "TikTok"; none for any other name (or a build without the icon files).
std::optional<gui::ImageSource> social_icon_svg(std::string_view network);

}  // namespace orvane::ui::widgets
