#include "platform/app_theme.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace orvane::platform {
namespace {

// A machine of its own (the fixture of platform_test_support.h would name a namespace that
// other files of this unity batch read differently).
struct AppThemeTest : ::testing::Test {
  orvane::test::TempDir temp;
  Machine machine = [this] {
    MachineOptions options;
    options.root = temp.path() / "windows";
    options.user_name = "alice";
    return *Machine::open(std::move(options));
  }();
};

// What the window system reports for each state of the value: 0 is dark, any other number
// light, and no value or one of another kind or size reports nothing.
TEST_F(AppThemeTest, TheAppModeValueGivesDarkLightOrNothing) {
  const AppTheme theme(machine);
  EXPECT_EQ(theme.dark(), std::nullopt);  // a new machine has no key

  const Registry registry(machine);
  auto key = registry.create_key(RegistryRoot::CurrentUser, kPersonalizeKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(theme.dark(), std::nullopt);  // the key without the value
  const struct {
    RegistryValue value;
    std::optional<bool> dark;
  } rows[] = {
      {RegistryValue::dword(0), true},
      {RegistryValue::dword(1), false},
      {RegistryValue::dword(2), false},
      {RegistryValue::string("0"), std::nullopt},
      {RegistryValue::qword(0), std::nullopt},
      {RegistryValue{reg_type::dword, {0, 0}}, std::nullopt},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(key->set_value(kAppsUseLightTheme, row.value));
    EXPECT_EQ(theme.dark(), row.dark) << row.value.type << " of " << row.value.data.size() << " bytes";
  }
  ASSERT_TRUE(key->set_dword(kAppsUseLightTheme, 1));
  EXPECT_EQ(AppTheme(machine).dark(), false);  // what another reader sees too
  ASSERT_TRUE(key->delete_value(kAppsUseLightTheme));
  EXPECT_EQ(theme.dark(), std::nullopt);
}

// Windows' notice is WM_SETTINGCHANGE (0x001A) naming "ImmersiveColorSet"; the simulated
// machine sends none and is read on a cadence instead.
TEST(AppThemeNotice, IsTheSettingChangeThatNamesTheColourSet) {
  const wchar_t* colour_set = L"ImmersiveColorSet";
  const wchar_t* policy = L"Policy";
  const struct {
    std::uint32_t message;
    const wchar_t* text;
    bool notice;
  } rows[] = {
      {0x001A, colour_set, true},
      {0x001A, policy, false},
      {0x001A, nullptr, false},
      {0x0015, colour_set, false},  // WM_SYSCOLORCHANGE
  };
  for (const auto& row : rows) {
#ifdef _WIN32
    const bool expected = row.notice;
#else
    const bool expected = false;
#endif
    EXPECT_EQ(is_app_theme_notice(row.message, 0, reinterpret_cast<std::intptr_t>(row.text)), expected)
        << row.message << " " << (row.text ? "with text" : "without");
  }
#ifdef _WIN32
  EXPECT_EQ(app_theme_read_interval(), std::nullopt);
#else
  EXPECT_EQ(app_theme_read_interval(), 1.0);
#endif
}

}  // namespace
}  // namespace orvane::platform
