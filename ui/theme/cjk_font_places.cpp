// Where the CJK search looks on this machine: the Windows folder named by SystemRoot
// ("C:\Windows" when unset), read through the platform layer.
#include "platform/machine.h"
#include "ui/theme/cjk_font.h"

namespace orvane::ui::theme {

CjkSearchPlaces cjk_search_places(const platform::Machine& machine) {
  CjkSearchPlaces places;
  places.windows_folder = machine.environment_variable("SystemRoot").value_or("C:\\Windows");
  places.machine = machine;
  return places;
}

}  // namespace orvane::ui::theme
