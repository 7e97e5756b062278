/*
 * Checks the state app_new builds from saved settings, a fake backend and a font cache, along with
 * the locale chosen for a language setting and the names of modal kinds. The Harness tests run no
 * frame, so they see the state just as construction left it.
 */
#include <gtest/gtest.h>

#include "tests/ui/app/app_fixture.h"
#include "ui/app/app_list.h"
#include "ui/i18n/system_locale.h"

namespace orvane::ui::app {
namespace {

using testing::Harness;

TEST(AppNew, OnlyASavedHiddenFilterSurvives) {
  const std::pair<storage::Filter, storage::Filter> cases[] = {
      {storage::Filter::All, storage::Filter::All},       {storage::Filter::Installed, storage::Filter::All},
      {storage::Filter::Updates, storage::Filter::All},   {storage::Filter::NotInstalled, storage::Filter::All},
      {storage::Filter::Hidden, storage::Filter::Hidden},
  };
  for (const auto& [saved, started] : cases) {
    auto settings = storage::default_settings();
    settings.filter = saved;
    settings.sort = storage::SortKey::Latest;
    // A new Harness for each case keeps one saved filter from affecting the next.
    Harness h(settings);
    EXPECT_EQ(h.app.settings.filter, started);
    EXPECT_EQ(h.app.settings.sort, storage::SortKey::Latest);  // the rest is taken over unchanged
  }
}

TEST(AppNew, BuildsThirteenCheckingEntriesAndAsksTheBackendAboutItself) {
  Harness h;
  ASSERT_EQ(h.app.apps.size(), 13u);
  const auto rows = catalog::catalog();
  // Entries are compared with the catalogue index by index, so their order matters too.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(h.app.apps[i].app->id, rows[i].id);
    EXPECT_TRUE(h.app.apps[i].release.unknown());
    EXPECT_TRUE(h.app.apps[i].activity.idle());
    EXPECT_EQ(entry_status(h.app, h.app.apps[i]), AppStatus::Checking);
  }
  EXPECT_EQ(h.app.backend_info.reveal_label, "Show in Explorer");
  EXPECT_TRUE(h.app.backend_info.manages_installs);
  EXPECT_FALSE(h.app.backend_info.self_update);
  EXPECT_TRUE(h.app.launcher_release.no_release());
  EXPECT_TRUE(h.app.was_focused);
  EXPECT_EQ(h.app.last_request_id, 0u);
  EXPECT_EQ(h.app.community_link.size(), 27u);
  // Construction may query the backend but must not dispatch a command.
  EXPECT_TRUE(h.backend->commands.empty());
}

TEST(AppNew, ChineseOrJapaneseWithoutASystemFontStartsInEnglish) {
  for (const char* language : {"ja", "zh-CN"}) {
    auto settings = storage::default_settings();
    settings.language = language;
    // Harness passes a font cache with default-constructed search places, which stands in for a
    // system without such fonts.
    Harness h(settings);
    EXPECT_EQ(h.app.fonts_locale, nullptr) << language;
    EXPECT_EQ(h.app.settings.language, language);  // the setting itself is kept
  }
}

TEST(AppNew, ALanguageThatNamesNoLocaleFollowsTheSystem) {
  auto settings = storage::default_settings();
  settings.language = "auto";
  // Comparing addresses demands the system locale object itself, not just an equal one.
  EXPECT_EQ(&settings_locale(settings), &i18n::system_locale());
  // Upper case still finds the locale whose code is "de".
  settings.language = "DE";
  EXPECT_EQ(settings_locale(settings).code, "de");
}

TEST(ModalKind, WindowIdsAreTheKindNames) {
  EXPECT_EQ(ModalKind{ModalKind::Notes{}}.name(), "notes");
  EXPECT_EQ(ModalKind{ModalKind::InstallReview{}}.name(), "install-review");
  EXPECT_EQ(ModalKind{ModalKind::LauncherUpdate{}}.name(), "launcher-update");
}

}  // namespace
}  // namespace orvane::ui::app
