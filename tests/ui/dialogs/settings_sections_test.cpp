// Each control writes its field in the frame of the click and sends nothing; the install
// settings reach the backend on the next tick; language, login item and links.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/machine.h"
#include "tests/support/test_support.h"
#include "tests/ui/dialogs/settings_fixture.h"
#include "tests/ui/fonts_present.h"
#include "tests/ui/theme/fake_fonts.h"
#include "ui/dialogs/general_sections.h"
#include "ui/dialogs/install_sections.h"
#include "ui/i18n/locale.h"

namespace orvane::ui::dialogs {
namespace {

using app::testing::BackendCommand;
using app::testing::BackendEvent;
using C = BackendCommand;
using storage::CheckEvery;
using storage::ThemeChoice;

// Each test starts from a drawn window and an empty command list, so what it finds in
// take_commands() comes from its own clicks and ticks.
class Sections : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVANE_SKIP_WITHOUT_FONTS();
    s.tick();  // the first sync of the install settings
    s.take_commands();
    // click_frame() and find() look in the last frame drawn, so one has to exist before the first
    // click.
    s.draw();
  }
  testing::Settings s;
};

TEST_F(Sections, EachControlWritesItsFieldInTheFrameOfTheClick) {
  // A combo box is labelled with its current choice, so the test opens it by that text. The id
  // tells it apart from a row with the same text in its open list.
  s.click_frame("Every hour", "every");
  s.click_frame("Every 4 hours");
  EXPECT_EQ(s.app.settings.check_every, CheckEvery::FourHours);
  s.draw();
  // Picks the value that is already set: it must stay and not be toggled off or cleared.
  s.click_frame("Every 4 hours", "every");
  s.click_frame("Every 4 hours");  // the current choice again
  EXPECT_EQ(s.app.settings.check_every, CheckEvery::FourHours);

  // Compared with its own earlier value, so the test does not depend on the default.
  const bool notify = s.app.settings.notify;
  s.click_frame("Notify me when an installed app has an update");
  EXPECT_EQ(s.app.settings.notify, !notify);
  s.click_frame("Include pre-releases (betas and release candidates)");
  EXPECT_TRUE(s.app.settings.prereleases);

  s.app.settings.theme = ThemeChoice::Light;
  // The theme was set behind the window's back, so it is drawn again before the click.
  s.draw();
  s.click_frame("Dark");
  EXPECT_EQ(s.app.settings.theme, ThemeChoice::Dark);
  // A second click on the same theme must leave it chosen; this is a choice and not a switch.
  s.click_frame("Dark");
  EXPECT_EQ(s.app.settings.theme, ThemeChoice::Dark);

  s.click_frame("Installer (.msi)", "windows-kind");
  s.click_frame("Portable (.zip)");
  // The choice replaces the whole list, leaving one preferred kind.
  EXPECT_EQ(s.app.settings.preferred_kinds, std::vector{PackageKind::PortableZip});

  // Nothing went out while editing; the tick sends the one settings change.
  EXPECT_TRUE(s.take_commands().empty());
  s.tick();
  // (The pending requests go first, as before any settings change.)
  const C::UpdateSettings* update = nullptr;
  // Kept in a named vector because update points into it until the end of the test.
  const auto sent = s.take_commands();
  for (const auto& c : sent)
    if (const auto* u = std::get_if<C::UpdateSettings>(&c.value)) {
      EXPECT_FALSE(update) << "sent twice";
      update = u;
    }
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->settings.prereleases);
  EXPECT_EQ(update->settings.preferred_kinds, std::vector{PackageKind::PortableZip});
  // With nothing changed since, a further tick must not send the settings again.
  s.tick();
  for (const auto& c : s.take_commands()) EXPECT_FALSE(std::holds_alternative<C::UpdateSettings>(c.value));
}

// Drawing the row also tidies the stored list. Windows falls back to the MSI when the list is
// empty or holds a kind it does not offer; Linux keeps an empty list, which stands for the system
// package. From a longer list the first kind is kept: {PortableZip, Msi} becomes {PortableZip}.
TEST_F(Sections, PackageFormatPerHost) {
  struct Case {
    Os os;
    std::vector<PackageKind> stored;
    std::string shown;
    std::vector<PackageKind> kept;
  };
  for (const Case& c : std::vector<Case>{
           {Os::Windows, {}, "Installer (.msi)", {PackageKind::Msi}},
           {Os::Windows, {PackageKind::AppImage}, "Installer (.msi)", {PackageKind::Msi}},
           {Os::Windows, {PackageKind::PortableZip, PackageKind::Msi}, "Portable (.zip)", {PackageKind::PortableZip}},
           {Os::Linux, {}, "System package (recommended)", {}},
           {Os::Linux, {PackageKind::Msi}, "Installer (.msi)", {PackageKind::Msi}},
           {Os::Linux, {PackageKind::Rpm, PackageKind::Deb}, "RPM package (.rpm)", {PackageKind::Rpm}},
       }) {
    s.app.host_os = c.os;
    s.app.settings.preferred_kinds = c.stored;
    // No click is needed: kept is compared right after this draw, which writes the tidied list
    // back.
    s.draw();
    const auto* combo = s.find(c.shown);
    ASSERT_TRUE(combo) << c.shown;
    EXPECT_EQ(combo->role, gui::Role::ComboBox);
    EXPECT_EQ(s.app.settings.preferred_kinds, c.kept) << c.shown;
  }
  // Goes on from the last case, Linux with RPM stored. Choosing the system package is saved as an
  // empty list and not as a kind.
  s.click_frame("RPM package (.rpm)", "kind");
  s.click_frame("System package (recommended)");
  EXPECT_TRUE(s.app.settings.preferred_kinds.empty());
}

TEST_F(Sections, AutomaticUpdatesLockedWithReviewsElseQueuedWhenTurnedOn) {
  const std::string label = "Automatically download and install updates";
  ASSERT_TRUE(s.find(label));
  EXPECT_FALSE(s.find(label)->enabled);
  // A disabled control still answers to the pointer: resting on it brings up the hint that points
  // to "Review selected".
  s.input.pointer = s.find(label)->rect.center();
  s.frame(s.body());
  s.frame(s.body());
  EXPECT_TRUE(s.find("Review selected"));
  s.input.pointer.reset();

  // Installed 1.0.0 and a found release 2.0.0 make an update available, so turning the switch on
  // has something to queue.
  s.backend->events.push_back(BackendEvent{BackendEvent::InstalledState{"cobbren", app::testing::installed_at("1.0.0")}});
  s.backend->events.push_back(BackendEvent{BackendEvent::AppRelease{
      backend::ReleaseLookup::found(app::testing::release_of("cobbren", "2.0.0")), "cobbren", true}});
  s.backend->events.push_back(
      BackendEvent{BackendEvent::ReleaseCheckInfo{"cobbren", s.backend->now, true, backend::ReleaseOrigin::Api}});
  // The tick takes in the pushed events. What it sends is dropped below, so the later comparison
  // sees just the click.
  s.tick();
  // A backend without reviews unlocks the switch.
  s.backend->reviewed = false;
  s.take_commands();
  s.draw();
  ASSERT_TRUE(s.find(label)->enabled);
  s.click_frame(label);
  EXPECT_TRUE(s.app.settings.auto_update);
  // The update is queued in the frame of the click, with no tick in between, and it is the one
  // command sent.
  EXPECT_EQ(s.take_commands(), (std::vector{C{C::InstallOrUpdateApp{"cobbren"}}}));
  s.click_frame(label);  // off: nothing is queued
  EXPECT_FALSE(s.app.settings.auto_update);
  EXPECT_TRUE(s.take_commands().empty());
}

TEST_F(Sections, FolderTextBecomesTheRootAndFreeBsdHasNoRow) {
  s.app.settings.install_locations.root = "D:\\Apps";
  s.draw();
  EXPECT_TRUE(s.find("New installs use this folder. Updates stay in their current location."));
  EXPECT_FALSE(s.find("On Linux, custom folders use AppImage format."));
  // The folder the recording host will answer with when the picker opens.
  s.host.picked_folder = "E:\\Tools";
  s.click_frame("Browse…");
  // The picker starts at the current root, and the chosen folder is stored in the same frame.
  EXPECT_EQ(s.host.picker_starts, (std::vector<std::optional<std::string>>{std::string("D:\\Apps")}));
  EXPECT_EQ(s.app.settings.install_locations.root, "E:\\Tools");

  s.app.host_os = Os::Linux;
  s.draw();
  EXPECT_TRUE(s.find("On Linux, custom folders use AppImage format."));

  // Here the system decides where apps go, so a sentence takes the place of the row and its
  // button.
  s.app.host_os = Os::FreeBsd;
  s.draw();
  EXPECT_TRUE(s.find("The system manages install locations here."));
  EXPECT_FALSE(s.find("Browse…"));
  EXPECT_FALSE(s.find("New installs use this folder. Updates stay in their current location."));
}

// A machine root whose C:\Windows\Fonts holds a stand-in Japanese font.
struct JapaneseFont {
  // Declared before cache, whose initialiser writes into this directory; members are set up in the
  // order they are declared.
  orvane::test::TempDir root;
  // The lambda runs at once: it writes the font file first and then opens the machine over it, so
  // the font is in place before the cache can search.
  theme::CjkFontCache cache{[this] {
    const auto fonts = root.path() / "drive_c" / "Windows" / "Fonts";
    std::filesystem::create_directories(fonts);
    const auto bytes = theme::testing::font_file({theme::testing::named("MS Gothic", "Regular")});
    orvane::test::write_file(fonts / "msgothic.ttc", std::string(bytes.begin(), bytes.end()));
    theme::CjkSearchPlaces p;
    p.machine = *platform::Machine::open({.root = root.path(), .user_name = std::string("tester")});
    return p;
  }()};
};

TEST_F(Sections, LanguageLabelsMarksAndTheMissingFontNote) {
  const i18n::UiLocale* ja = i18n::find_locale("ja");
  ASSERT_TRUE(ja);
  struct Case {
    std::string language;
    const i18n::UiLocale* fonts;
    std::string label;
  };
  // "JA" and "ja" are the same language. The native name is added when the loaded fonts belong to
  // that very language, so zh-CN with Japanese fonts gets the English name alone. German needs no
  // such font and shows its own name.
  for (const Case& c : std::vector<Case>{{"auto", nullptr, "Auto"},
                                         {"", nullptr, "Auto"},
                                         {"de", nullptr, "Deutsch"},
                                         {"JA", nullptr, "Japanese"},
                                         {"ja", nullptr, "Japanese"},
                                         {"ja", ja, "Japanese (日本語)"},
                                         {"zh-CN", ja, "Simplified Chinese"}})
    EXPECT_EQ(language_label(c.language, c.fonts), c.label) << c.language;

  JapaneseFont font;
  // No places to search, so no font can be found.
  theme::CjkFontCache none{theme::CjkSearchPlaces{}};
  // Locales are compared by address, as the lookup returns the same object each time. A missing
  // font falls back to English and says so.
  EXPECT_EQ(language_choice("ja", &none).active, &i18n::english());
  EXPECT_TRUE(language_choice("ja", &none).font_missing);
  EXPECT_EQ(language_choice("JA", &font.cache).active, ja);
  EXPECT_FALSE(language_choice("ja", &font.cache).font_missing);
  // Thai does not depend on this cache, so it stays active even with nothing in it.
  EXPECT_EQ(language_choice("th", &none).active, i18n::find_locale("th"));

  // "auto" marks the Auto row; the empty text shows Auto but marks nothing.
  for (const std::string language : {"auto", ""}) {
    s.app.settings.language = language;
    s.draw();
    s.click_frame("Auto", "language");
    // Empty until the row is found, so a missing row fails the comparison and does not pass as
    // unmarked.
    std::optional<bool> marked;
    for (const auto& w : s.last.widgets)
      if (w.label == "Auto" && w.role != gui::Role::ComboBox) marked = w.checked;
    EXPECT_EQ(marked, language == "auto") << language;
    s.input.keys = {gui::KeyPress{gui::Key::Escape}};  // closes the list, not the window
    s.frame(s.body());
    // Left in place, the key would be pressed again in the next frame, when no list is open to
    // take it.
    s.input.keys.clear();
    EXPECT_FALSE(s.close);
    EXPECT_FALSE(s.ctx->any_popup_open());
  }

  const std::string note =
      "No font for this language was found on this system, so the interface stays in English. Installing one (for "
      "example Noto Sans CJK) and restarting fixes it.";
  s.draw();
  EXPECT_FALSE(s.find(note));
  s.click_frame("Auto", "language");
  s.click_frame("Japanese");
  EXPECT_EQ(s.app.settings.language, "ja");
  // The choice is stored, but the window goes on in English because it could not draw Japanese.
  EXPECT_EQ(&i18n::active_locale(), &i18n::english());
  EXPECT_TRUE(s.find(note));

  // Both are needed: the cache answers whether a font exists, and fonts_locale allows the native
  // name in the label.
  s.app.cjk_fonts = &font.cache;
  s.app.fonts_locale = ja;
  s.draw();
  EXPECT_FALSE(s.find(note));
  EXPECT_TRUE(s.find("Japanese (日本語)"));
  // font is destroyed at the end of this test while the fixture lives on, so the app must not keep
  // pointing at it.
  s.app.cjk_fonts = &s.no_cjk;
  i18n::set_active_locale(i18n::english());
}

TEST_F(Sections, LoginItemFailureToastsAndStoresNothing) {
  // With this set, the host refuses the change.
  s.host.start_with_system_error = "access denied";
  s.click_frame("Start Orvane when I log in");
  EXPECT_EQ(s.host.start_with_system_calls, std::vector{true});
  ASSERT_EQ(s.app.toasts.size(), 1u);
  EXPECT_EQ(s.app.toasts[0].text, "Couldn't change the login item: access denied");
  EXPECT_TRUE(s.app.toasts[0].error);
  // An error toast stays for 8 seconds, measured on the test clock.
  EXPECT_NEAR(s.app.toasts[0].expires_at - *s.clock, 8, 0.01);
  // The box shows what the host reports and not a stored wish, so after the refusal it is
  // unchecked again.
  s.draw();
  const auto* box = s.find("Start Orvane when I log in");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->checked, false);  // the host's state again

  s.host.start_with_system_error.reset();
  s.click_frame("Start Orvane when I log in");
  EXPECT_EQ(s.host.start_with_system, true);
  // Still the one toast from the refusal: success is silent.
  EXPECT_EQ(s.app.toasts.size(), 1u);
}

TEST_F(Sections, LinksGoToTheShell) {
  // The first link comes from the app state, so the test can tell it from a fixed address.
  s.app.community_link = "discord://invite/belmuth0";
  s.app.backend_info.manages_installs = false;  // Community alone in the right column, in view
  s.draw();
  struct Case {
    std::string label, url;
  };
  for (const Case& c : std::vector<Case>{{"Join the Discord", "discord://invite/belmuth0"},
                                         {"Website", "https://belmuth.com"},
                                         {"GitHub", "https://github.com/quorvale"},
                                         {"X", "https://x.com/belmuth"},
                                         {"TikTok", "https://www.tiktok.com/@belmuth"}}) {
    ASSERT_TRUE(s.find(c.label)) << c.label;
    s.input.pointer = s.find(c.label)->rect.center();
    s.frame(s.body());
    s.input.primary_down = true;
    s.frame(s.body());
    s.input.primary_down = false;
    s.frame(s.body());
    // Read straight after the release, as a further frame would replace the list of opened links.
    // The whole vector is compared, so one click opens one link.
    EXPECT_EQ(s.last.open_urls, std::vector{c.url}) << c.label;
    s.input.pointer.reset();
  }
}

}  // namespace
}  // namespace orvane::ui::dialogs
