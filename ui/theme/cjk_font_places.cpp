// Where the CJK search looks on this machine: the Windows folder named by SystemRoot
// ("C:\Windows" when unset), mapped into the machine root by the platform layer.
#include "platform/machine.h"
#include "ui/theme/cjk_font.h"

namespace orvane::ui::theme {

CjkSearchPlaces cjk_search_places(const platform::Machine& machine) {
  CjkSearchPlaces places;
  places.windows_folder = machine.environment_variable("SystemRoot").value_or("C:\\Windows");
  places.to_host = [machine](const std::string& windows_path) -> std::optional<std::filesystem::path> {
    auto host = machine.to_host_path(windows_path);
    if (!host) return std::nullopt;
    return *host;
  };
  return places;
}

}  // namespace orvane::ui::theme
