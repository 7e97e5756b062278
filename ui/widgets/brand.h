#pragma once
// The program's own compass logo (a white SVG, painted as tinted coverage).
#include <optional>

#include "ui/gui/image.h"

namespace orvane::ui::widgets {

// "bytes://../../../assets/orvane/compass.svg"
std::optional<gui::ImageSource> compass_svg();

}  // namespace orvane::ui::widgets
