#pragma once
// What the footer line says: how fresh the version information is, and the notice while the
// code-hosting service's hourly request limit is exhausted. Computed from the App every frame.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/app/app.h"

namespace orvane::ui::app {


// The first matching rule of the eight, translated and filled.
std::string footer_status_text(const App& app, std::uint64_t now);

// Whole minutes left of the limit window (at least 1), or none when no window is running.
std::optional<std::uint64_t> rate_limit_minutes(const App& app, std::uint64_t now);

struct RateLimitNotice {
  std::string long_form;   // "· GitHub's hourly limit was reached; ..."
  std::string short_form;  // "· GitHub limit hit; back in {min} min"
};
std::optional<RateLimitNotice> rate_limit_notice(const App& app, std::uint64_t now);

// The long form when 0.7 × the available width holds it (its width plus the item spacing);
// otherwise the short one, with the long form as hover text.
struct ChosenNotice {
  std::string text;
  std::optional<std::string> hover;
  float width = 0;  // measured width + item spacing
};
ChosenNotice choose_notice(const RateLimitNotice& notice, float available, float item_spacing,
                           float long_width, float short_width);
// The status caption's maximum width: max(0.3 W, W − notice width); 0.3 W when not a number.
float status_max_width(float available, float notice_width);

}  // namespace orvane::ui::app

#include "ui/gui/ui.h"
#include "ui/app/maker_links.h"
#include "ui/widgets/social.h"

namespace orvane::ui::app {

using widgets::SocialLink;

// The eight links of the footer, in order: Website, GitHub, Discord, then the five networks.
std::vector<SocialLink> footer_links(const App& app);
// The five networks (X, Instagram, LinkedIn, YouTube, TikTok) with "Belmuth on {name}".
std::vector<SocialLink> network_links();

// The footer row inside its panel: the links at the right, the status line in what is left.
void footer_status(gui::Ui& ui, const App& app, std::uint64_t now);

}  // namespace orvane::ui::app
