// The icon files are compiled in by orvane_embed (ui/pages/CMakeLists.txt).
#include "ui/pages/app_icons.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "ui/gui/embedded.h"

namespace orvane::ui::pages {

// Each name declared here must have a matching ORVANE_ICON row below, because the table pastes the
// same id into the begin and _end symbols. A new app needs a line in both places.
ORVANE_EMBEDDED(orvane_app_icon_lumivar)
ORVANE_EMBEDDED(orvane_app_icon_strakel)
ORVANE_EMBEDDED(orvane_app_icon_vantrel)
ORVANE_EMBEDDED(orvane_app_icon_hesperel)
ORVANE_EMBEDDED(orvane_app_icon_quillot)
ORVANE_EMBEDDED(orvane_app_icon_glimmet)
ORVANE_EMBEDDED(orvane_app_icon_farrowin)
ORVANE_EMBEDDED(orvane_app_icon_belmuth)
ORVANE_EMBEDDED(orvane_app_icon_scrivane)
ORVANE_EMBEDDED(orvane_app_icon_tonquin)
ORVANE_EMBEDDED(orvane_app_icon_omberlin)
ORVANE_EMBEDDED(orvane_app_icon_drefton)
ORVANE_EMBEDDED(orvane_app_icon_cobbren)

std::optional<gui::ImageSource> app_icon_uri(std::string_view app_id) {
  struct Icon {
    std::string_view id, uri;
    const std::uint8_t *begin, *end;
  };
// The id gives both the lookup string and the symbol names, so the two agree. The path only builds
// the URI and may differ from the id, as it does for belmuth.
#define ORVANE_ICON(id, path) {#id, "bytes://../../../assets/" path, orvane_app_icon_##id, orvane_app_icon_##id##_end}
  static const Icon icons[] = {
      ORVANE_ICON(lumivar, "app-icons/lumivar.png"),   ORVANE_ICON(strakel, "app-icons/strakel.png"),
      ORVANE_ICON(vantrel, "app-icons/vantrel.png"),   ORVANE_ICON(hesperel, "app-icons/hesperel.png"),
      ORVANE_ICON(quillot, "app-icons/quillot.png"),   ORVANE_ICON(glimmet, "app-icons/glimmet.png"),
      ORVANE_ICON(farrowin, "app-icons/farrowin.png"), ORVANE_ICON(belmuth, "orvane/ai-studio.png"),
      ORVANE_ICON(scrivane, "app-icons/scrivane.png"), ORVANE_ICON(tonquin, "app-icons/tonquin.png"),
      ORVANE_ICON(omberlin, "app-icons/omberlin.png"), ORVANE_ICON(drefton, "app-icons/drefton.png"),
      ORVANE_ICON(cobbren, "app-icons/cobbren.png"),
  };
#undef ORVANE_ICON
  // The match is exact, case included. The URI is copied, while the span only views the embedded
  // bytes.
  for (const Icon& i : icons)
    if (i.id == app_id)
      return gui::ImageSource{std::string(i.uri), std::span<const std::uint8_t>(i.begin, static_cast<std::size_t>(i.end - i.begin))};
  return std::nullopt;
}

void grey_pixels(std::vector<std::uint8_t>& rgba) {
  // The i + 3 bound leaves an incomplete last pixel untouched and lets an empty buffer pass
  // through.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    // Pure red (255, 0, 0) gives 76.245, so all three channels become 76.
    const double luma = 0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2];
    const auto y = static_cast<std::uint8_t>(std::clamp(std::lround(luma), 0L, 255L));
    rgba[i] = rgba[i + 1] = rgba[i + 2] = y;
  }
}

std::optional<gui::ImageSource> draw_app_icon(gui::Context& ctx, std::string_view app_id, bool coloured) {
  auto icon = app_icon_uri(app_id);
  if (!icon || coloured) return icon;
  const std::string key = "grey-app-icon-" + std::string(app_id);
  // The flag lives in the context and is set only after the grey pixels are stored, so a failed
  // decode leaves it false.
  bool& made = ctx.state<bool>(gui::make_id(0, "grey-app-icon", app_id), false);
  if (!made) {
    auto decoded = gui::decode_image(icon->bytes, 0);
    if (!decoded) return std::nullopt;
    grey_pixels(decoded->rgba);
    ctx.images().put(key, std::move(*decoded));
    made = true;
  }
  // The bytes are still those of the coloured file; only the key leads to the grey pixels.
  return gui::ImageSource{key, icon->bytes};
}

}  // namespace orvane::ui::pages
