/*
 * Checks the launcher's own update banner and dialog, and the feed alert, by what they draw, which
 * addresses they open and which backend commands they send. The first two tests call the progress
 * and download-link functions directly with tables of states and releases. The others put state on
 * the harness, give the fixture a body to draw, let it settle, then click buttons by their label.
 * The outcome is read from the recorded open_urls, the commands taken from the harness, the
 * launcher release state and the close flag.
 */
#include "ui/dialogs/launcher_update.h"

#include <gtest/gtest.h>

#include "tests/ui/dialogs/content_fixture.h"
#include "tests/ui/fonts_present.h"
#include "ui/dialogs/feed_alert.h"
#include "ui/theme/metrics.h"

namespace orvane::ui::dialogs {
namespace {

using backend::AppActivity;
using backend::BackendCommand;
using testing::Content;

// Each asset name also becomes the end of its https address, so a test can work out the expected
// link from the name alone. With no names the release has no assets, which leaves the page as the
// only candidate for a download link.
release::Release offer(std::vector<std::string> assets = {}, std::string page = "https://github.com/quorvale/orvane/releases/tag/v2.1.0") {
  release::Release r;
  r.tag = "v2.1.0";
  r.version = app::testing::version("2.1.0");
  r.html_url = std::move(page);
  for (auto& name : assets) r.assets.push_back({name, 1000, "https://dl.example.com/" + name, {}});
  return r;
}

TEST(LauncherProgress, TextsAndFractionByState) {
  // The fraction is bytes done over total: 1'048'576 of 1'073'741'824 is 1/1024. A total of 0 must
  // give no fraction and a text without sizes, and Idle gives no progress at all. The last flag is
  // true for Waiting alone, the state in which the banner below offers "Cancel update".
  const std::pair<AppActivity, std::optional<LauncherProgress>> cases[] = {
      {{AppActivity::Downloading{1'048'576, 1'073'741'824}}, LauncherProgress{"Downloading 1 MB of 1.0 GB", 1.0f / 1024, false}},
      {{AppActivity::Downloading{500, 0}}, LauncherProgress{"Downloading\u2026", std::nullopt, false}},
      {{AppActivity::Reconnecting{5, 10}}, LauncherProgress{"Downloading\u2026", std::nullopt, false}},
      {{AppActivity::Verifying{}}, LauncherProgress{"Verifying\u2026", std::nullopt, false}},
      {{AppActivity::Waiting{}}, LauncherProgress{"Waiting for other installs\u2026", std::nullopt, true}},
      {{AppActivity::Installing{}}, LauncherProgress{"Installing, then restarting\u2026", std::nullopt, false}},
      {{AppActivity::Removing{}}, LauncherProgress{"Installing, then restarting\u2026", std::nullopt, false}},
      {{AppActivity::Idle{}}, std::nullopt},
  };
  for (const auto& [state, want] : cases) EXPECT_EQ(launcher_progress(state), want) << state.value.index();
}

TEST(LauncherDownloadLink, PicksTheHostsKindElseTheReleasePageAndOpensOnlySafeAddresses) {
  // The .deb stands before the .AppImage, so taking the first Linux asset would fail the Linux
  // case. The .dmg has the right ending for macOS but another app's name, so matching on the
  // ending alone would fail too.
  const std::vector<std::string> all = {"belmuth-launcher-2.1.0-linux-x86_64.deb", "belmuth-launcher-2.1.0-linux-x86_64.AppImage",
                                        "belmuth-launcher-2.1.0-windows-x64.msi", "other-app-2.1.0-macos.dmg"};
  const std::string page = "https://github.com/quorvale/orvane/releases/tag/v2.1.0";
  struct Case {
    const char* name;
    Os os;
    release::Release r;
    std::optional<std::string> want;
  };
  // This release and the next keep an asset name that suits Windows and change only its address,
  // so the fallback to the page can come only from the address check: first the http scheme, then
  // a user part before the host.
  release::Release unsafe_asset = offer({"belmuth-launcher-2.1.0-windows-x64.msi"});
  unsafe_asset.assets[0].url = "http://dl.example.com/belmuth-launcher-2.1.0-windows-x64.msi";
  release::Release user_part = offer({"belmuth-launcher-2.1.0-windows-x64.msi"});
  user_part.assets[0].url = "https://me@dl.example.com/x.msi";
  const Case cases[] = {
      {"linux prefers AppImage", Os::Linux, offer(all), "https://dl.example.com/belmuth-launcher-2.1.0-linux-x86_64.AppImage"},
      {"windows msi", Os::Windows, offer(all), "https://dl.example.com/belmuth-launcher-2.1.0-windows-x64.msi"},
      {"another app's asset does not count", Os::MacOs, offer(all), page},
      {"no asset at all", Os::Windows, offer(), page},
      {"http asset falls back to the page", Os::Windows, unsafe_asset, page},
      {"asset with a user part falls back", Os::Windows, user_part, page},
      {"unsafe page opens nothing", Os::FreeBsd, offer({}, "http://example.com/notes"), std::nullopt},
      {"page with a user part opens nothing", Os::FreeBsd, offer({}, "https://u:p@example.com/notes"), std::nullopt},
  };
  app::testing::Harness h;
  for (const auto& c : cases) {
    h.app.host_os = c.os;
    EXPECT_EQ(launcher_download_link(h.app, c.r), c.want) << c.name;
  }
}

// Holds one offer both in r, for tests to compare with, and in the app's release state, which the
// body draws from. Once that state has no release the body draws nothing. The body captures this,
// so a copied Banner would still draw from the original object.
struct Banner : Content {
  release::Release r = offer({"belmuth-launcher-2.1.0-windows-x64.msi"});
  Banner() {
    h.app.launcher_release = app::ReleaseState{r};
    body = [this](gui::Ui& ui) {
      if (const release::Release* o = h.app.launcher_release.release())
        launcher_update_banner(ui, h.app, theme::active_palette(ui.ctx()), *o);
    };
  }
};

TEST(LauncherBanner, IdleOffersDismissTheUpdateOrDownloadAndWhatsNew) {
  ORVANE_SKIP_WITHOUT_FONTS();
  for (const bool self_update : {false, true}) {
    Banner b;
    // This flag alone decides whether the second button updates in place or opens a download in
    // the browser, so both values run through the same steps.
    b.h.app.backend_info.self_update = self_update;
    b.settle();
    EXPECT_TRUE(b.find(gui::Role::Label, "Orvane 2.1.0 is available."));
    const std::string action = self_update ? "Update and restart" : "Download";
    EXPECT_EQ(b.labels(gui::Role::Button), (std::vector<std::string>{"Dismiss", action}));
    ASSERT_TRUE(b.find(gui::Role::Link, b.r.html_url));
    EXPECT_TRUE(b.labels(gui::Role::ProgressIndicator).empty());
    b.click(action);
    if (self_update) {
      // Updating in place asks the backend to check for the launcher update and must not open a
      // browser as well; the other branch checks the reverse.
      EXPECT_EQ(b.h.take_commands(), (std::vector<BackendCommand>{{BackendCommand::CheckLauncherUpdate{}}}));
      EXPECT_TRUE(b.out.open_urls.empty());
    } else {
      // The expected address is the .msi asset and not the page, so this relies on the harness's
      // default host being one that takes .msi files.
      EXPECT_EQ(b.out.open_urls, (std::vector<std::string>{b.r.assets[0].url}));
      EXPECT_TRUE(b.h.take_commands().empty());
    }
    // Dismiss is still there to click after the action, so neither action may clear the offer;
    // only this click does.
    b.click("Dismiss");
    EXPECT_TRUE(b.h.app.launcher_release.no_release());
  }
}

TEST(LauncherBanner, BusyStatesShowA220PointBarAndWaitingCanBeCancelled) {
  ORVANE_SKIP_WITHOUT_FONTS();
  // The download is 40 MB of 120 MB, a bar one third full. The second member lists the buttons
  // expected while busy, so Dismiss and the action button must be gone in these states.
  const std::pair<AppActivity, std::vector<std::string>> cases[] = {
      {{AppActivity::Downloading{40u << 20, 120u << 20}}, {}},
      {{AppActivity::Verifying{}}, {}},
      {{AppActivity::Waiting{}}, {"Cancel update"}},
  };
  for (const auto& [state, buttons] : cases) {
    Banner b;
    b.h.app.launcher_activity = state;
    b.settle();
    EXPECT_EQ(b.labels(gui::Role::Button), buttons);
    const auto bars = b.labels(gui::Role::ProgressIndicator);
    ASSERT_EQ(bars.size(), 1u);
    // The wording itself is fixed by the progress test above; here the bar only has to carry the
    // same text.
    EXPECT_EQ(bars[0], launcher_progress(state)->text);
    EXPECT_FLOAT_EQ(b.find(gui::Role::ProgressIndicator, bars[0])->rect.width(), theme::METRICS.launcher_bar_width);
    if (buttons.empty()) continue;
    b.click("Cancel update");
    EXPECT_EQ(b.h.take_commands(), (std::vector<BackendCommand>{{BackendCommand::DiscardDownload{"belmuth-launcher"}}}));
  }
}

TEST(LauncherDialog, LaterKeepsTheOfferDownloadOpensTheLinkAndBothClose) {
  ORVANE_SKIP_WITHOUT_FONTS();
  for (const char* button : {"Later", "Download", "Update and restart"}) {
    Banner d;
    // The flag follows from the button under test, because "Download" and "Update and restart" are
    // never offered together. "Later" runs with it off.
    d.h.app.backend_info.self_update = std::string_view(button) == "Update and restart";
    bool close = false;
    d.body = [&](gui::Ui& ui) {
      // Stops drawing once close is set, as a host would, so the dialog is not drawn again after
      // its button was clicked.
      if (!close) launcher_update_dialog(ui, d.h.app, d.r, close);
    };
    d.settle();
    EXPECT_TRUE(d.find(gui::Role::Label, d.h.app.backend_info.self_update
                                               ? "A new version is available. Would you like to relaunch with the updated version?"
                                               : "A new version is available. Download it to replace this version?"));
    d.click(button);
    EXPECT_TRUE(close) << button;
    EXPECT_TRUE(d.h.app.launcher_release.release()) << button;
    const bool download = std::string_view(button) == "Download";
    EXPECT_EQ(d.out.open_urls.size(), download ? 1u : 0u) << button;
    EXPECT_EQ(d.h.take_commands().size(), d.h.app.backend_info.self_update ? 1u : 0u) << button;
  }
}

TEST(LauncherDialog, AnUnsafeReleasePageOpensNothing) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Banner d;
  // Replaces only the fixture's copy of the offer, which is the one the body passes to the dialog.
  // Without assets the download link falls back to the page, and an http page gives no link, so
  // neither the link nor the button has anything to open.
  d.r = offer({}, "http://example.com/v2.1.0");
  bool close = false;
  d.body = [&](gui::Ui& ui) { launcher_update_dialog(ui, d.h.app, d.r, close); };
  d.settle();
  const auto link = d.find(gui::Role::Link, d.r.html_url);
  ASSERT_TRUE(link);
  EXPECT_FALSE(link->enabled);
  d.click_at(link->rect.center());
  EXPECT_TRUE(d.out.open_urls.empty());
  // Download still closes the dialog when there is no address to open, so the user is not left
  // with a button that does nothing.
  d.click("Download");
  EXPECT_TRUE(d.out.open_urls.empty());
  EXPECT_TRUE(close);
}

// The http and user-part cases still expect an "Open link" button; what differs is that clicking
// it opens nothing.
struct AlertCase {
  const char* name;
  std::optional<std::string> link;
  std::vector<std::string> buttons;
  std::vector<std::string> opened;  // after "Open link"
};

TEST(FeedAlert, OpenLinkLeavesTheAlertUpAndOpensOnlyPlainHttps) {
  ORVANE_SKIP_WITHOUT_FONTS();
  const AlertCase cases[] = {
      {"no link", std::nullopt, {"OK"}, {}},
      {"https", std::string("https://example.com/news"), {"OK", "Open link"}, {"https://example.com/news"}},
      {"http", std::string("http://example.com/news"), {"OK", "Open link"}, {}},
      {"user part", std::string("https://user@example.com/news"), {"OK", "Open link"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Content d;
    bool close = false;
    d.body = [&](gui::Ui& ui) {
      const auto& p = theme::active_palette(ui.ctx());
      feed_alert_dialog(ui, "Service notice", "Downloads are slow today.", c.link, p.text_strong, p.text_muted, close);
    };
    d.settle();
    EXPECT_EQ(d.labels(gui::Role::Button), c.buttons);
    if (c.link) {
      d.click("Open link");
      EXPECT_EQ(d.out.open_urls, c.opened);
      // Opening the link must not count as reading the notice: only OK sets close.
      EXPECT_FALSE(close);
    }
    d.click("OK");
    EXPECT_TRUE(close);
  }
}

TEST(FeedAlert, ALongBodyScrollsWithinHalfTheWindowAboveVisibleButtons) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Content d;
  std::string body;
  for (int i = 0; i < 80; ++i) body += "Line " + std::to_string(i) + " of a long announcement.\n";
  bool close = false;
  d.body = [&](gui::Ui& ui) {
    const auto& p = theme::active_palette(ui.ctx());
    feed_alert_dialog(ui, "Long", body, std::nullopt, p.text_strong, p.text_muted, close);
  };
  d.settle();
  const auto ok = d.find(gui::Role::Button, "OK");
  ASSERT_TRUE(ok);
  EXPECT_LT(ok->rect.max.y, d.input.screen_size.y);
  // The bound adds up to 504, of which 380 is half of 760. Eighty lines drawn at full height would
  // push the button far below it, so passing means the body scrolls.
  EXPECT_LT(ok->rect.min.y, 40 + 30 + 6 + 760 * 0.5f + 14 + 34);
}

}  // namespace
}  // namespace orvane::ui::dialogs
