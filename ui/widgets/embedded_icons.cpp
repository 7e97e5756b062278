// The icon files are compiled in by orvane_embed (ui/widgets/CMakeLists.txt).
#include <cstdint>
#include <span>
#include <string>

#include "ui/gui/embedded.h"
#include "ui/widgets/social_icons.h"

namespace orvane::ui::widgets {

#ifndef ORVANE_ICONS_MISSING

// Each name declared here is used twice in the table below, as the start of the bytes and, with
// `_end` added, as their end, so a new icon needs a line in both places.
ORVANE_EMBEDDED(orvane_icon_globe)
ORVANE_EMBEDDED(orvane_icon_github)
ORVANE_EMBEDDED(orvane_icon_discord)
ORVANE_EMBEDDED(orvane_icon_x)
ORVANE_EMBEDDED(orvane_icon_instagram)
ORVANE_EMBEDDED(orvane_icon_linkedin)
ORVANE_EMBEDDED(orvane_icon_youtube)
ORVANE_EMBEDDED(orvane_icon_tiktok)

std::optional<gui::ImageSource> social_icon_svg(std::string_view network) {
  // One known network: the name callers ask for, the file name that ends the image's address, and
  // the half-open range [begin, end) of its bytes.
  struct Icon {
    std::string_view name, file;
    const std::uint8_t *begin, *end;
  };
  static const Icon icons[] = {
      {"X", "x.svg", orvane_icon_x, orvane_icon_x_end},
      {"TikTok", "tiktok.svg", orvane_icon_tiktok, orvane_icon_tiktok_end},
      {"GitHub", "github.svg", orvane_icon_github, orvane_icon_github_end},
      {"YouTube", "youtube.svg", orvane_icon_youtube, orvane_icon_youtube_end},
      {"Discord", "discord.svg", orvane_icon_discord, orvane_icon_discord_end},
      {"Website", "globe.svg", orvane_icon_globe, orvane_icon_globe_end},
      {"LinkedIn", "linkedin.svg", orvane_icon_linkedin, orvane_icon_linkedin_end},
      {"Instagram", "instagram.svg", orvane_icon_instagram, orvane_icon_instagram_end},
  };
  // The match is exact and case-sensitive: "GitHub" gives an address ending in "github.svg", while
  // "github" finds nothing. The size is end minus begin, so `end` is one past the last byte.
  for (const Icon& i : icons)
    if (i.name == network)
      return gui::ImageSource{"bytes://../../../assets/social/" + std::string(i.file),
                              std::span<const std::uint8_t>(i.begin, static_cast<std::size_t>(i.end - i.begin))};
  return std::nullopt;
}

#else

// Keeps the same signature when the icons are absent, so callers compile unchanged and
// social_icon_button draws nothing for every link.
std::optional<gui::ImageSource> social_icon_svg(std::string_view) { return std::nullopt; }

#endif

}  // namespace orvane::ui::widgets
