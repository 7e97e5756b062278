#pragma once
// What the window tests of both systems compare and set: the toolbar rows of two pictures of
// the window, and Windows' app mode in a test machine's registry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/app_theme.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace orvane::test {

// The top bar and the list page's header and toolbar, in rows of the window at 100 %; the
// refresh button's square turns from frame to frame while the update check runs.
inline constexpr int kToolbarRows = 150;

// Pixels of the toolbar rows that differ between two pictures of 4 bytes a pixel, `width`
// pixels a row (the fourth byte, alpha or padding, is not compared).
inline std::size_t toolbar_pixels_differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                                            int width) {
  const auto in_refresh_button = [](int x, int y) { return x < 64 && y >= 56 && y < 112; };
  std::size_t differ = 0;
  for (int y = 0; y < kToolbarRows; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto at = (static_cast<std::ptrdiff_t>(y) * width + x) * 4;
      if (in_refresh_button(x, y) || at + 3 > static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()))) continue;
      differ += !std::equal(a.begin() + at, a.begin() + at + 3, b.begin() + at);
    }
  }
  return differ;
}

// Windows' app mode in the test machine's registry, as its settings keep it; none removes it.
inline void write_app_mode(const std::filesystem::path& root, std::optional<std::uint32_t> apps_use_light_theme) {
  platform::MachineOptions options;
  options.root = root;
  auto machine = platform::Machine::open(options);
  ASSERT_TRUE(machine);
  const platform::Registry registry(*machine);
  auto key = registry.create_key(platform::RegistryRoot::CurrentUser, platform::kPersonalizeKey);
  ASSERT_TRUE(key);
  if (apps_use_light_theme) {
    ASSERT_TRUE(key->set_dword(platform::kAppsUseLightTheme, *apps_use_light_theme));
  } else {
    ASSERT_TRUE(key->delete_value(platform::kAppsUseLightTheme));
  }
}

}  // namespace orvane::test
