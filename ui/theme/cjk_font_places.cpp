// Where the CJK search looks on this machine: its fonts known folder, through the platform layer.
#include "native/core/log.h"
#include "platform/known_folders.h"
#include "ui/theme/cjk_font.h"

namespace orvane::ui::theme {

CjkSearchPlaces cjk_search_places(const platform::Machine& machine) {
  CjkSearchPlaces places;
  auto fonts = platform::known_folder(machine, platform::KnownFolder::Fonts);
  if (!fonts) {
    log::debug("belmuth_launcher_ui::cjk_font", "no fonts folder to search: {}", platform::os_error_text(fonts.error()));
    return places;
  }
  places.fonts_folder = std::move(*fonts);
  places.machine = machine;
  return places;
}

}  // namespace orvane::ui::theme
