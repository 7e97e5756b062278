// The list page under the recorder: what shows, and what each control does to the App and
// the backend.
#include <gtest/gtest.h>

#include "tests/ui/fonts_present.h"
#include "tests/ui/pages/page_fixture.h"
#include "native/release/release_checks.h"
#include "ui/app/app_events.h"
#include "ui/app/app_list.h"
#include "ui/pages/app_icons.h"
#include "ui/pages/card_menu.h"
#include "ui/pages/review_bar.h"

namespace orvane::ui::pages {
namespace {

using backend::AppActivity;
using backend::BackendCommand;
using backend::BackendEvent;
using gui::Role;
using storage::Filter;
using storage::SortKey;
using storage::ViewMode;
using testing::Page;

std::vector<std::string> menu_labels(const app::App& a, std::string_view id, bool in_list = true) {
  const app::AppEntry& e = *a.entry(id);
  std::vector<std::string> labels;
  for (const MenuItem& i : card_menu_items(a, e, app::entry_status(a, e), in_list))
    labels.push_back((i.separator_before ? "| " : "") + i.label);
  return labels;
}

TEST(ListPage, NarrowBelowSixHundredFortyFreePoints) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Page page;
  page.h.app.settings.hidden.clear();
  page.settle();
  const auto refresh = page.find(Role::Button, "refresh");
  ASSERT_TRUE(refresh);
  // Free width = right edge of the panel (screen − 20) − (refresh right edge + spacing).
  const float used = refresh->rect.max.x + 8 + 20;
  for (const auto& [free, narrow] : {std::pair{640.0f, false}, std::pair{639.9f, true}}) {
    page.input.screen_size.x = used + free;
    page.settle();
    const auto sort = page.find(Role::ComboBox, "sort");
    const auto update = page.find(Role::Button, "Update all (3)");
    ASSERT_TRUE(sort && update) << free;
    const float header_y = page.find(Role::Button, "refresh")->rect.center().y;
    EXPECT_EQ(sort->rect.center().y > header_y + 20, narrow) << free;
    EXPECT_EQ(update->rect.center().y > header_y + 20, narrow) << free;
  }
  // In table view a narrow second row holds only the update-all button.
  page.h.app.settings.view = ViewMode::Table;
  page.settle();
  EXPECT_FALSE(page.find(Role::ComboBox, "sort"));
  EXPECT_TRUE(page.find(Role::Button, "Update all (3)"));
}

TEST(ListPage, HiddenAppsButtonCyclesAndUnhidingTheLastReturnsToAll) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Page page;
  page.h.app.settings.filter = Filter::Installed;
  page.settle();
  page.click(Role::Button, "Hidden Apps 1");
  EXPECT_EQ(page.h.app.settings.filter, Filter::Hidden);
  page.settle();
  EXPECT_EQ(page.all(Role::Button, "card-open").size(), 1u);  // only the hidden app
  page.click(Role::Button, "Hidden Apps 1");
  EXPECT_EQ(page.h.app.settings.filter, Filter::All);

  // Under the Hidden filter, "Unhide App" on the last hidden app switches to All.
  page.click(Role::Button, "Hidden Apps 1");
  page.settle();
  page.click(Role::Button, "more-omberlin");
  page.settle();  // the menu takes its place once it knows its height
  page.click(Role::MenuItem, "Unhide App");
  EXPECT_TRUE(page.h.app.settings.hidden.empty());
  EXPECT_EQ(page.h.app.settings.filter, Filter::All);
  page.settle();
  EXPECT_FALSE(page.find(Role::Button, "Hidden Apps 1"));

  // The repair also holds when the set empties elsewhere.
  page.h.app.settings.filter = Filter::Hidden;
  page.frame();
  EXPECT_EQ(page.h.app.settings.filter, Filter::All);
}

TEST(ListPage, CardComboNamesTheOrderAfterATableSortByStatus) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Page page;
  page.h.app.settings.view = ViewMode::Table;
  page.settle();
  page.click(Role::Button, "Status");
  EXPECT_EQ(page.h.app.settings.sort, SortKey::Status);
  EXPECT_FALSE(page.h.app.settings.sort_descending);
  page.click(Role::Button, "Show apps as cards");
  EXPECT_EQ(page.h.app.settings.view, ViewMode::Grid);
  page.settle();
  const auto face = page.find(Role::ComboBox, "sort");
  ASSERT_TRUE(face);
  EXPECT_EQ(face->label, "Name (A\u2013Z)");
  // Installed cards first, each group by name.
  std::vector<std::string> cards;
  for (const auto& w : page.all(Role::Button, "card-open")) cards.push_back(w.label);
  const std::vector<std::string> want{"Drefton details", "Lumivar details", "Scrivane details", "Strakel details", "Vantrel details",
                                      "Belmuth details", "Cobbren details", "Farrowin details",
                                      "Glimmet details", "Hesperel details", "Quillot details", "Tonquin details"};
  EXPECT_EQ(cards, want);
}

TEST(ListPage, TableHeaderClicksApplyAfterTheTable) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Page page;
  page.h.app.settings.view = ViewMode::Table;
  page.h.app.settings.sort = SortKey::Name;
  page.settle();
  auto rows = [&] {
    std::vector<std::string> r;
    for (const auto& w : page.all(Role::Button, "row-open")) r.push_back(w.label);
    return r;
  };
  const auto by_name = rows();
  const auto header = page.find(Role::Button, "Released");
  ASSERT_TRUE(header);
  page.input.pointer = header->rect.center();
  page.frame();
  page.input.primary_down = true;
  page.frame();
  page.input.primary_down = false;
  page.frame();  // the click frame keeps the old order
  EXPECT_EQ(rows(), by_name);
  EXPECT_EQ(std::pair(page.h.app.settings.sort, page.h.app.settings.sort_descending), std::pair(SortKey::Released, true));
  page.frame();
  EXPECT_NE(rows(), by_name);
  EXPECT_EQ(rows().front(), "Lumivar details");  // the newest release first

  page.click(Role::Button, "Released");
  EXPECT_EQ(std::pair(page.h.app.settings.sort, page.h.app.settings.sort_descending), std::pair(SortKey::Released, false));
  page.click(Role::Button, "App");
  EXPECT_EQ(std::pair(page.h.app.settings.sort, page.h.app.settings.sort_descending), std::pair(SortKey::Name, false));
  page.frame();
  EXPECT_EQ(rows(), by_name);
}

// Installations that could not be read: the cards end their wait and offer nothing that would
// install or change an app, not the paused download either; each status tells why on hover.
TEST(ListPage, AnUnreadableInventoryOffersNothingOverIt) {
  ORVANE_SKIP_WITHOUT_FONTS();
  for (const ViewMode view : {ViewMode::Grid, ViewMode::Table}) {
    SCOPED_TRACE(view == ViewMode::Grid ? "cards" : "table");
    Page page;
    app::App& a = page.h.app;
    a.settings.view = view;
    a.selection = {"lumivar"};
    page.input.screen_size.y = 2400;
    const std::string why =
        "Owned inventory is invalid JSON: EOF while parsing a list at line 1 column 31. Preserve it for recovery; "
        "do not treat it as empty.";
    app::apply_backend_event(a, *page.h.ctx, BackendEvent{BackendEvent::DetectionFailed{why}});
    page.settle();
    for (const auto& w : page.out.widgets) {
      if (w.role != Role::Button || !w.enabled) continue;
      for (const std::string_view offer : {"Install", "Retry", "Update", "Open", "Resume", "Review selected"})
        EXPECT_FALSE(w.label.starts_with(offer)) << w.label;
    }
    EXPECT_TRUE(page.find(Role::Button, "Review selected"));
    const auto off = page.all(Role::Button, "Not available");
    EXPECT_EQ(off.size(), 6u);  // the others are busy, offline, without a release or not checked yet
    for (const auto& w : off) EXPECT_FALSE(w.enabled);
    const auto pills = page.all(Role::Label, "Not available here");
    ASSERT_FALSE(pills.empty());
    page.input.pointer = pills.front().rect.center();
    page.frame();
    page.frame();
    const auto tips = page.labels(Role::Tooltip);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_TRUE(tips[0].starts_with(why)) << tips[0];
  }
}

// Belmuth's release found through the release pages keeps its prefixed tag: the card shows it
// as published, without a "v" before it.
TEST(ListPage, ACardShowsATagOnlyReleaseAsPublished) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Page page;
  page.input.screen_size.y = 2400;
  page.h.app.entry("belmuth")->release =
      app::ReleaseState{release::github_release_page_urls("quorvale/belmuth", "belmuth-v2.4.0", {})};
  page.settle();
  EXPECT_TRUE(page.find(Role::Label, "belmuth-v2.4.0"));
  EXPECT_FALSE(page.find(Role::Label, "vbelmuth-v2.4.0"));
  EXPECT_TRUE(page.find(Role::Label, "v1.2.0"));  // strakel, installed and up to date
}

TEST(CardMenu, ItemsFollowTheAppsState) {
  Page page;
  app::App& a = page.h.app;
  EXPECT_EQ(menu_labels(a, "strakel"),
            (std::vector<std::string>{"Release notes", "Open", "Show in Explorer", "Repair", "| Uninstall\u2026",
                                      "| Website", "GitHub repository", "All releases", "| Hide App"}));
  // A kept complete download of an app that is not installed.
  EXPECT_EQ(menu_labels(a, "hesperel"), (std::vector<std::string>{"Release notes", "Download again", "| Website",
                                                                   "GitHub repository", "All releases", "| Hide App"}));
  EXPECT_EQ(menu_labels(a, "hesperel", false), (std::vector<std::string>{"Release notes", "Download again", "| Hide App"}));
  EXPECT_EQ(menu_labels(a, "quillot", false), (std::vector<std::string>{"| Hide App"}));

  // A backend that does not install: one item per package form of this computer.
  a.backend_info.manages_installs = false;
  auto& r = std::get<release::Release>(a.entry("strakel")->release.value);
  r.assets.push_back({"strakel-1.2.0-windows-x64-portable.zip", 3u << 20,
                      "https://github.com/quorvale/strakel/releases/download/v1.2.0/strakel-1.2.0-windows-x64-portable.zip", {}});
  EXPECT_EQ(menu_labels(a, "strakel", false),
            (std::vector<std::string>{"Release notes", "| Installer (.msi) \u00B7 5 MB", "Portable (.zip) \u00B7 3 MB",
                                      "| Hide App"}));

  // The links and the "Download again" order.
  const app::AppEntry& e = *a.entry("belmuth");
  const auto items = card_menu_items(a, e, app::entry_status(a, e), true);
  EXPECT_EQ(items[0].url, "https://belmuth.com/");
  EXPECT_EQ(items[1].url, "https://github.com/quorvale/belmuth");
  EXPECT_EQ(items[2].url, "https://github.com/quorvale/belmuth/releases");
  a.backend_info.manages_installs = true;
  page.h.take_commands();
  const app::AppEntry kept = *a.entry("hesperel");
  act_on_menu_item(*page.h.ctx, a, kept, card_menu_items(a, kept, app::AppStatus::Available, true)[1]);
  const auto sent = page.h.take_commands();
  EXPECT_EQ(sent, (std::vector<BackendCommand>{BackendCommand{BackendCommand::DiscardDownload{"hesperel"}}}));
  EXPECT_EQ(a.modal, (app::ModalKind{app::ModalKind::Install{"hesperel", ""}}));
}

TEST(CardMenu, OpensFromTheButtonAndActsOnce) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Page page;
  page.settle();
  page.click(Role::Button, "more-strakel");
  EXPECT_EQ(page.labels(Role::MenuItem).size(), 9u);
  EXPECT_FALSE(page.h.app.details_app);  // an inner control keeps the click from the card
  page.frame();                           // near the bottom the menu moves above its button
  page.click(Role::MenuItem, "Uninstall\u2026");
  ASSERT_TRUE(page.h.app.modal);
  EXPECT_EQ(*page.h.app.modal, app::ModalKind{app::ModalKind::Uninstall{"strakel"}});
  page.frame();
  EXPECT_TRUE(page.labels(Role::MenuItem).empty());
  // Busy states draw no menu button.
  EXPECT_FALSE(page.find(Role::Button, "more-tonquin"));
  EXPECT_FALSE(page.find(Role::Button, "more-scrivane"));
  EXPECT_TRUE(page.find(Role::Button, "more-drefton"));
}

TEST(ReviewBar, ActionChangeWhilePreparingCancelsOnce) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Page page;
  app::App& a = page.h.app;
  a.selection = {"lumivar"};
  a.preparing_review = app::ReviewRequests{{std::vector<backend::ReleaseRequest>{}}, 7};
  page.settle();
  EXPECT_FALSE(page.find(Role::Button, "Review selected")->enabled);
  page.click(Role::ComboBox, "bulk-action");
  page.click(Role::MenuItem, "Repair");
  EXPECT_EQ(a.bulk_action, app::BulkAction::Repair);
  EXPECT_EQ(page.h.take_commands(), (std::vector<BackendCommand>{BackendCommand{BackendCommand::CancelReviewPreparation{7}}}));
  EXPECT_EQ(a.selection, (std::set<std::string>{"lumivar"}));
  choose_bulk_action(a, app::BulkAction::Repair);
  EXPECT_TRUE(page.h.take_commands().empty());

  page.settle();  // the bar lost its "Review actions" button
  page.click(Role::Button, "Select all");
  EXPECT_EQ(a.selection.size(), 13u);  // hidden apps too
  page.settle();
  EXPECT_TRUE(page.find(Role::Label, "Selected: 13"));
  page.click(Role::Button, "Select none");
  EXPECT_TRUE(a.selection.empty());
  page.settle();
  EXPECT_FALSE(page.find(Role::Button, "Review selected")->enabled);
}

TEST(ReviewBar, UpdateAllSkipsBusyAndHiddenAndKeepsTheSelection) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Page page;
  app::App& a = page.h.app;
  // drefton's paused update counts; make it busy: the label still counts it, the review not.
  a.entry("drefton")->activity = AppActivity{AppActivity::Verifying{}};
  a.selection = {"hesperel"};
  page.settle();
  EXPECT_EQ(update_all_ids(a), (std::vector<std::string>{"lumivar"}));
  page.click(Role::Button, "Update all (2)");
  const auto sent = page.h.take_commands();
  ASSERT_FALSE(sent.empty());
  const auto* review = std::get_if<BackendCommand::ReviewReleaseRequests>(&sent.back().value);
  ASSERT_TRUE(review);
  std::vector<std::string> apps;
  for (const auto& r : review->requests) apps.push_back(r.app);
  EXPECT_EQ(apps, (std::vector<std::string>{"hesperel", "lumivar"}));
  EXPECT_EQ(a.modal, app::ModalKind{app::ModalKind::InstallReview{}});
  EXPECT_EQ(update_all_label(1), "Update 1 app");
}

TEST(ActionArea, ControlsActThroughTheApp) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Page page;
  page.h.app.settings.view = ViewMode::Table;
  page.input.screen_size.y = 1400;
  page.settle();
  // The checkbox ticks the selection; the paused download resumes; the bar's buttons send.
  page.click(Role::Checkbox, "Select Strakel");
  EXPECT_TRUE(page.h.app.selection.contains("strakel"));
  page.h.take_commands();
  page.click(Role::Button, "Resume");
  // An update becomes a review of the selection.
  const auto resumed = page.h.take_commands();
  ASSERT_FALSE(resumed.empty());
  EXPECT_TRUE(std::holds_alternative<BackendCommand::ReviewReleaseRequests>(resumed.back().value));
  EXPECT_EQ(page.h.app.selection, (std::set<std::string>{"drefton", "strakel"}));
  page.click(Role::Button, "Pause download");
  EXPECT_EQ(page.h.take_commands(), (std::vector<BackendCommand>{BackendCommand{BackendCommand::PauseDownload{"tonquin"}}}));
  EXPECT_TRUE(page.find(Role::ProgressIndicator, "40 MB of 120 MB \u00B7 33%") ||
              page.find(Role::ProgressIndicator, "33% of 120 MB"));
  EXPECT_TRUE(page.find(Role::Button, "Offline"));
  EXPECT_FALSE(page.find(Role::Button, "Offline")->enabled);
  EXPECT_TRUE(page.find(Role::Button, "Coming soon"));
  // A click on the first cell opens the details; one on the Version cell does not.
  page.click(Role::Button, "row-open");
  EXPECT_TRUE(page.h.app.details_app);
}

// German labels and statuses are longer than the table's cells: each ends in "…" inside its
// cell, the menu button after the main button stays in the table, and the controls keep their
// whole names.
TEST(AppTable, LongLabelsEndInAnEllipsisInsideTheirCells) {
  ORVANE_SKIP_WITHOUT_FONTS();
  const i18n::UiLocale& before = i18n::active_locale();
  i18n::set_active_locale(*i18n::find_locale("de"));
  Page page;
  page.h.app.settings.view = ViewMode::Table;
  page.input.screen_size.y = 1400;
  page.settle();
  i18n::set_active_locale(before);
  const auto status = page.find(Role::Button, "Status");
  const auto version = page.find(Role::Label, "Version");
  ASSERT_TRUE(status && version);
  const float table_right = page.input.screen_size.x - 20;
  std::size_t pills = 0, long_buttons = 0;
  for (const auto& w : page.out.widgets) {
    if (w.rect.min.y <= status->rect.max.y) continue;  // the page's header and the table's
    if (w.role == Role::Label && w.rect.min.x >= status->rect.min.x && w.rect.min.x < version->rect.min.x) {
      ++pills;
      EXPECT_LE(w.rect.max.x, version->rect.min.x - 8 + 0.5f) << w.label;
    }
    if (w.role == Role::Button) {
      EXPECT_LE(w.rect.max.x, table_right + 0.5f) << w.label;
      long_buttons += w.label == "Auf 1.2.0 aktualisieren" || w.label == "Installation wiederholen";
    }
  }
  EXPECT_GE(pills, 12u);
  EXPECT_EQ(long_buttons, 2u);
}

TEST(AppIcons, OneGreyPicturePerAppAndContext) {
  Page page;
  gui::Context& ctx = *page.h.ctx;
  EXPECT_EQ(app_icon_uri("belmuth")->uri, "bytes://../../../assets/orvane/ai-studio.png");
  EXPECT_FALSE(app_icon_uri("belmuth-launcher"));
  EXPECT_FALSE(draw_app_icon(ctx, "nope", false));
  int uploads = 0;
  ctx.images().set_uploader([&](const gui::DecodedImage&) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(++uploads)); });
  const auto coloured = draw_app_icon(ctx, "lumivar", true);
  EXPECT_EQ(coloured->uri, "bytes://../../../assets/app-icons/lumivar.png");
  const auto grey = draw_app_icon(ctx, "lumivar", false);
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->uri, "grey-app-icon-lumivar");
  EXPECT_EQ(draw_app_icon(ctx, "lumivar", false)->uri, grey->uri);
  EXPECT_EQ(uploads, 1);
  // The grey pixels are the luma, alpha kept.
  std::vector<std::uint8_t> px{255, 0, 0, 200, 0, 0, 255, 7};
  grey_pixels(px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{76, 76, 76, 200, 29, 29, 29, 7}));
}

}  // namespace
}  // namespace orvane::ui::pages
