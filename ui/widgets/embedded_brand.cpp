// The logo is compiled in by orvane_embed (ui/widgets/CMakeLists.txt).
#include <cstdint>
#include <span>

#include "ui/gui/embedded.h"
#include "ui/widgets/brand.h"

ORVANE_EMBEDDED(orvane_compass_svg)

namespace orvane::ui::widgets {

std::optional<gui::ImageSource> compass_svg() {
  return gui::ImageSource{"bytes://../../../assets/orvane/compass.svg", ORVANE_EMBEDDED_BYTES(orvane_compass_svg)};
}

}  // namespace orvane::ui::widgets
