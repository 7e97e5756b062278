#pragma once
// The maker's addresses (build settings); only the paths below them are fixed.
#include <string>
#include <string_view>

namespace orvane::ui::app {

inline constexpr std::string_view kWebsiteUrl = "https://belmuth.com";
inline constexpr std::string_view kGithubUrl = "https://github.com/quorvale";

// The maker's page for one catalog app: the home page for "belmuth", "/apps/{id}" otherwise.
inline std::string app_website_url(std::string_view app_id) {
  if (app_id == "belmuth") return std::string(kWebsiteUrl) + "/";
  return std::string(kWebsiteUrl) + "/apps/" + std::string(app_id);
}

}  // namespace orvane::ui::app
