#pragma once
// The row of social-network icons (footer, community section) and the header row of the
// release-notes and settings windows.
#include <optional>
#include <string>
#include <vector>

#include "ui/gui/image.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::widgets {

struct SocialLink {
  std::string label;       // shown name, translated; the accessible label
  std::string hover_text;  // tooltip
  std::string icon;        // the English network name for social_icon_svg
  std::string url;
};

// One (s + 12)-point square per link with a known icon, 2 points apart, in list order from
// left to right whatever the direction of the enclosing layout.
void social_links_row(Ui& ui, const std::vector<SocialLink>& links, float icon_size);
// Nothing (no space taken) when the icon is unknown.
std::optional<Response> social_icon_button(Ui& ui, const SocialLink& link, float icon_size);

void window_header(Ui& ui, const std::optional<gui::ImageSource>& icon, std::string_view title, Color title_color,
                   std::string_view caption, Color caption_color);

}  // namespace orvane::ui::widgets
