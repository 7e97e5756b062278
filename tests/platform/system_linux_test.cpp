// The Linux model's own system facts: the executable through Z:, the SID rule over the uid
// and the languages of the locale environment.
#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/system_text.h"
#include "platform_test_support.h"

namespace orvane::platform {
namespace {

using SystemLinuxTest = test::MachineFixture;

// The link /proc/self/exe gives the host path of the running test program. Its Windows name must
// begin with the Z: drive and map back to that same host path, so the conversion is checked in
// both directions.
TEST_F(SystemLinuxTest, ExecutablePathIsAWindowsNameThroughZ) {
  auto exe = executable_path(machine);
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->substr(0, 3), "Z:\\");
  EXPECT_EQ(*machine.to_host_path(*exe), std::filesystem::read_symlink("/proc/self/exe"));
}

TEST_F(SystemLinuxTest, PreferredLanguagesFromTheLocaleEnvironment) {
  // LANGUAGE is a colon-separated list that wins over LANG, so fr never appears. pt_BR becomes
  // pt-BR, de stays, pt_BR.UTF-8 loses its charset and drops out as a duplicate, and C names no
  // language.
  auto m = make({.environment = {{"LANGUAGE", "pt_BR:de:pt_BR.UTF-8:C"}, {"LANG", "fr_FR.UTF-8"}}});
  EXPECT_EQ(preferred_ui_languages(m), (std::vector<std::string>{"pt-BR", "de"}));
  // A nullopt entry unsets a variable, so the tester's own locale cannot decide the result. With
  // the others gone LANG is used, and zh_TW.UTF-8@x loses both charset and modifier.
  auto lang = make({.environment = {{"LANGUAGE", std::nullopt}, {"LC_ALL", std::nullopt},
                                    {"LC_MESSAGES", std::nullopt}, {"LANG", "zh_TW.UTF-8@x"}}});
  EXPECT_EQ(preferred_ui_languages(lang), (std::vector<std::string>{"zh-TW"}));
  auto none = make({.environment = {{"LANGUAGE", std::nullopt}, {"LC_ALL", std::nullopt},
                                    {"LC_MESSAGES", std::nullopt}, {"LANG", "C.UTF-8"}}});
  EXPECT_TRUE(preferred_ui_languages(none).empty());
  // Text that is no locale gives an empty tag rather than an error.
  EXPECT_EQ(locale_to_language_tag("not a locale"), "");
}

}  // namespace
}  // namespace orvane::platform
