// The icon files are compiled in with the assembler's .incbin (see embedded_fonts.cpp).
#include <cstdint>
#include <span>
#include <string>

#include "ui/widgets/social_icons.h"

namespace orvane::ui::widgets {

#ifndef ORVANE_ICONS_MISSING

#define ORVANE_EMBED(sym, file)                                                   \
  __asm__(".section .rodata\n.global " #sym "\n.balign 16\n" #sym ":\n.incbin \"" \
          ORVANE_ICON_DIR "/" file "\"\n.global " #sym "_end\n" #sym "_end:\n.byte 0\n.previous\n"); \
  extern "C" const std::uint8_t sym[];                                            \
  extern "C" const std::uint8_t sym##_end[];

ORVANE_EMBED(orvane_icon_globe, "globe.svg")
ORVANE_EMBED(orvane_icon_github, "github.svg")
ORVANE_EMBED(orvane_icon_discord, "discord.svg")
ORVANE_EMBED(orvane_icon_x, "x.svg")
ORVANE_EMBED(orvane_icon_instagram, "instagram.svg")
ORVANE_EMBED(orvane_icon_linkedin, "linkedin.svg")
ORVANE_EMBED(orvane_icon_youtube, "youtube.svg")
ORVANE_EMBED(orvane_icon_tiktok, "tiktok.svg")

std::optional<gui::ImageSource> social_icon_svg(std::string_view network) {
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
  for (const Icon& i : icons)
    if (i.name == network)
      return gui::ImageSource{"bytes://../../../assets/social/" + std::string(i.file),
                              std::span<const std::uint8_t>(i.begin, static_cast<std::size_t>(i.end - i.begin))};
  return std::nullopt;
}

#else

std::optional<gui::ImageSource> social_icon_svg(std::string_view) { return std::nullopt; }

#endif

}  // namespace orvane::ui::widgets
