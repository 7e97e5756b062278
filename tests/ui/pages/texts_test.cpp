// The pure pieces of the list page: status and activity texts, the version label, the sort
// labels, the action area's widths and captions, the table's cells and the card grid.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/app/app_fixture.h"
#include "native/release/release_checks.h"
#include "ui/local_time/local_time.h"
#include "ui/pages/action_area.h"
#include "ui/pages/app_list_page.h"
#include "ui/pages/app_table.h"
#include "ui/pages/card_grid.h"
#include "ui/pages/status_texts.h"

namespace orvane::ui::pages {
namespace {

using app::AppEntry;
using app::ReleaseState;
using app::testing::installed_at;
using app::testing::release_of;
using backend::AppActivity;
using S = app::AppStatus;

// Checks the functions that turn an app's state into words, widths and rectangles, without drawing
// a frame. Many tests are tables of cases: a row gives an entry or an activity, and the expected
// text serves as the failure message. This helper builds the entry on lumivar's catalog record and
// sets just the installation and release; the status is handed to the label functions separately,
// so a row can pair it freely with an entry. Other tests change one harness, entry or settings
// object between expectations, so the order of their lines matters.
AppEntry entry_with(std::optional<backend::InstalledApp> installed, ReleaseState release) {
  AppEntry e;
  e.app = catalog::catalog_entry("lumivar");
  e.installed = std::move(installed);
  e.release = std::move(release);
  return e;
}

TEST(StatusTexts, StatusAndActivityRows) {
  EXPECT_EQ(status_label(S::Available, true), (StatusText{"Available to install", StatusTone::Accent}));
  // The flag decides whether an available app is described as something to install.
  EXPECT_EQ(status_label(S::Available, false), (StatusText{"Available", StatusTone::Accent}));
  EXPECT_EQ(status_label(S::Checking, true), (StatusText{"Checking\u2026", StatusTone::Faint}));
  EXPECT_EQ(status_label(S::UpToDate, true), (StatusText{"Installed \u00B7 up to date", StatusTone::Success}));

  struct Case {
    AppActivity activity;
    bool kept;
    S status;
    StatusText want;
  };
  // The status picks the verb: the same download reads "Updating" for an update and "Downloading"
  // for a first install. A kept partial download shows as paused only while the app is idle;
  // Reconnecting has its own text, and Installing falls back to the plain status label.
  const Case cases[] = {
      {{AppActivity::Downloading{1, 2}}, false, S::UpdateAvailable, {"Updating\u2026", StatusTone::Accent}},
      {{AppActivity::Downloading{1, 2}}, false, S::Available, {"Downloading\u2026", StatusTone::Accent}},
      {{AppActivity::Reconnecting{1, 2}}, true, S::Available, {"Reconnecting\u2026", StatusTone::Warning}},
      {{AppActivity::Idle{}}, true, S::UpdateAvailable, {"Update paused", StatusTone::Warning}},
      {{AppActivity::Idle{}}, true, S::Available, {"Download paused", StatusTone::Warning}},
      {{AppActivity::Installing{}}, true, S::Available, {"Available to install", StatusTone::Accent}},
      {{AppActivity::Idle{}}, false, S::ComingSoon, {"Coming soon", StatusTone::Faint}},
  };
  for (const Case& c : cases) {
    AppEntry e = entry_with(std::nullopt, {});
    e.activity = c.activity;
    if (c.kept) e.kept_download = backend::KeptPartial{10, 20};
    EXPECT_EQ(activity_label(e, c.status, true), c.want) << c.want.text;
  }
}

TEST(StatusTexts, VersionLabelRows) {
  // Built with the program's own formatter, so the expected date follows the time zone of the
  // machine running the test.
  const std::string date = " \u00B7 " + local_time::format_local_date(86400 * 400);
  struct Case {
    std::optional<backend::InstalledApp> installed;
    ReleaseState release;
    S status;
    std::string want;
  };
  // The date follows the released version only in the update, up-to-date and available rows; the
  // "latest" forms leave it out, even where the release has one. A failed check gives a single
  // space, not an empty string.
  const Case cases[] = {
      {installed_at("1.2.0"), {release_of("lumivar", "1.3.0", 86400 * 400)}, S::UpdateAvailable,
       "1.2.0 installed \u2192 1.3.0 released" + date},
      {installed_at("1.3.0"), {release_of("lumivar", "1.3.0", 86400 * 400)}, S::UpToDate, "Version 1.3.0" + date},
      {installed_at("1.3.0"), {}, S::Installed, "Version 1.3.0 installed"},
      {installed_at("1.4.0"), {release_of("lumivar", "1.3.0")}, S::Installed, "1.4.0 installed \u00B7 latest 1.3.0"},
      {installed_at(std::nullopt), {release_of("lumivar", "2.0.0", 86400 * 400)}, S::Installed, "Installed \u00B7 latest 2.0.0"},
      {std::nullopt, {release_of("lumivar", "2.0.0", 86400 * 400)}, S::Available, "Version 2.0.0" + date},
      {installed_at(std::nullopt), {ReleaseState::NoRelease{}}, S::Installed, "Installed"},
      {std::nullopt, {ReleaseState::NoRelease{}}, S::ComingSoon, "No release published yet"},
      {std::nullopt, {ReleaseState::Failed{"offline"}}, S::NotAvailableHere, " "},
  };
  for (const Case& c : cases) EXPECT_EQ(version_label(entry_with(c.installed, c.release), c.status), c.want) << c.want;
  // A tag that is no version shows as published.
  release::Release odd = release_of("lumivar", "1.0.0");
  odd.tag = "nightly";
  odd.version.reset();
  // release_of was given no time here and leaves it at 0, so the expected date is the local date
  // of the epoch.
  EXPECT_EQ(version_label(entry_with(std::nullopt, {odd}), S::NotAvailableHere), "Version nightly \u00B7 " +
                                                                                    local_time::format_local_date(0));
}

// "v" goes before a parsed version only. The release pages keep Belmuth's "belmuth-" prefix in
// the parsed tag, so a release found there is known by its tag alone and shows it as published.
TEST(StatusTexts, HeaderVersionPutsVOnlyBeforeAParsedVersion) {
  const release::Release paged = release::github_release_page_urls("quorvale/belmuth", "belmuth-v2.4.0", {});
  // The rows below rely on this release having a tag but no version; if it parsed, they would no
  // longer cover the fallback to the tag.
  ASSERT_FALSE(paged.version.has_value());
  release::Release answered = release_of("belmuth", "2.4.0");
  // Same tag as `paged` but with a version set, so the two differ in what the header can show:
  // "v2.4.0" here, the whole tag there.
  answered.tag = "belmuth-v2.4.0";
  struct Case {
    std::optional<backend::InstalledApp> installed;
    ReleaseState release;
    S status;
    std::string header;
  };
  // A known installed version wins over the release, as in "v2.3.0" beside a 2.4.0 tag; with an
  // unknown one the header falls back to the release. The update form has no "v" on either side of
  // the arrow.
  const Case cases[] = {
      {std::nullopt, {answered}, S::Available, "v2.4.0"},
      {std::nullopt, {paged}, S::Available, "belmuth-v2.4.0"},
      {installed_at("2.3.0"), {paged}, S::Installed, "v2.3.0"},
      {installed_at(std::nullopt), {paged}, S::Installed, "belmuth-v2.4.0"},
      {installed_at("2.3.0"), {answered}, S::UpdateAvailable, "2.3.0 \u2192 2.4.0"},
      {installed_at("2.4.0"), {answered}, S::UpToDate, "v2.4.0"},
      {std::nullopt, {ReleaseState::Failed{"offline"}}, S::NotAvailableHere, ""},
      {std::nullopt, {ReleaseState::NoRelease{}}, S::ComingSoon, ""},
  };
  for (const Case& c : cases) {
    AppEntry e = entry_with(c.installed, c.release);
    // entry_with puts lumivar in the entry, so the app is swapped to match the releases in the
    // rows.
    e.app = catalog::catalog_entry("belmuth");
    EXPECT_EQ(header_version_text(e, c.status), c.header) << c.header;
  }
  EXPECT_EQ(release_version_caption({paged}), "belmuth-v2.4.0");
  // With no release loaded the caption is absent, whereas the header text is an empty string.
  EXPECT_EQ(release_version_caption({}), std::nullopt);
}

TEST(StatusTexts, HoverTellsWhyTheInstallationsAndTheCheckFailed) {
  app::testing::Harness h;
  const AppEntry known = entry_with(std::nullopt, {release_of("lumivar", "1.2.0")});
  const AppEntry offline = entry_with(std::nullopt, {ReleaseState::Failed{"offline"}});
  EXPECT_EQ(check_failure_text(h.app, known), std::nullopt);
  EXPECT_EQ(check_failure_text(h.app, offline), "Couldn't check for updates: offline");
  // The detection failure belongs to the whole app, so from here on it also appears for an entry
  // whose own check succeeded. It comes first, with the entry's failure on the next line.
  h.app.detection_failure = "Owned inventory is invalid JSON.";
  EXPECT_EQ(check_failure_text(h.app, known), "Owned inventory is invalid JSON.");
  EXPECT_EQ(check_failure_text(h.app, offline), "Owned inventory is invalid JSON.\nCouldn't check for updates: offline");
}

TEST(StatusTexts, SortLabelsFallBackToName) {
  using K = storage::SortKey;
  EXPECT_EQ(sort_order_label(K::Name, true), "Name (Z\u2013A)");
  // A key without a label of its own reads as Name and keeps the direction it is given, unlike
  // card_sort_pair, which falls back to ascending Name.
  EXPECT_EQ(sort_order_label(K::Status, false), "Name (A\u2013Z)");
  EXPECT_EQ(sort_order_label(K::Status, true), "Name (Z\u2013A)");
  EXPECT_EQ(sort_order_label(K::Released, false), "Recently updated");
  EXPECT_EQ(sort_order_label(K::Frequent, false), "Frequently used");
}

TEST(ActionArea, WidthsAndCaptionsByWidth) {
  // 204 without a checkbox, spacing 8.
  EXPECT_EQ(action_widths(204, 8), (ActionWidths{162, 116, 120}));
  // With no room at all the widths stay positive, so the controls are then wider than their area.
  EXPECT_EQ(action_widths(0, 8), (ActionWidths{120, 100, 90}));

  // Sizes count in steps of 1024, so 20 * MB bytes reads as exactly "20 MB".
  const std::uint64_t MB = 1 << 20;
  struct Case {
    AppActivity activity;
    float w2;
    std::string want;
  };
  // Captions grow at widths 150 and 200, each limit included: 149.9 still gives the short form. 5
  // of 20 MB is 25%. A total of 0 means unknown and drops both total and percentage, and zero
  // bytes still read as 1 KB. Reconnecting shows its sizes only from 200 up.
  const Case cases[] = {
      {{AppActivity::Downloading{5 * MB, 20 * MB}}, 149.9f, "25% of 20 MB"},
      {{AppActivity::Downloading{5 * MB, 20 * MB}}, 150, "5 MB of 20 MB \u00B7 25%"},
      {{AppActivity::Downloading{5 * MB, 20 * MB}}, 200, "Downloading 5 MB of 20 MB \u00B7 25%"},
      {{AppActivity::Downloading{0, 0}}, 100, "1 KB"},
      {{AppActivity::Downloading{0, 0}}, 200, "Downloading 1 KB"},
      {{AppActivity::Downloading{30 * MB, 20 * MB}}, 150, "30 MB of 20 MB \u00B7 150%"},  // not clamped
      {{AppActivity::Reconnecting{5 * MB, 20 * MB}}, 199, "Reconnecting\u2026"},
      {{AppActivity::Reconnecting{5 * MB, 20 * MB}}, 200, "Reconnecting\u2026 5 MB of 20 MB"},
      {{AppActivity::Waiting{}}, 100, "Waiting for another app\u2026"},
      {{AppActivity::Verifying{}}, 100, "Verifying checksum\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(busy_caption(c.activity, c.w2), c.want) << c.want;
  // A default activity has no caption, however wide the area.
  EXPECT_EQ(busy_caption(AppActivity{}, 300), std::nullopt);

  // The percentage appears from 150 and the longer wording from 220. Without a total the long
  // wording stays but the percentage goes, so there is no division by zero to show.
  EXPECT_EQ(resume_label(5 * MB, 20 * MB, 149), "Resume");
  EXPECT_EQ(resume_label(5 * MB, 20 * MB, 150), "Resume \u00B7 25%");
  EXPECT_EQ(resume_label(5 * MB, 20 * MB, 220), "Resume download \u00B7 25%");
  EXPECT_EQ(resume_label(5 * MB, 0, 220), "Resume download");
  EXPECT_EQ(resume_hover(5 * MB, 20 * MB), "5 MB of 20 MB downloaded");
  EXPECT_EQ(resume_hover(1023, 0), "1 KB downloaded");
  // 1024 * 1024 * 1024 bytes is where this text has moved on to GB, with one decimal where the MB
  // texts have none.
  EXPECT_EQ(download_progress_text(1'073'741'824, 0), "1.0 GB");
}

TEST(ActionArea, IdleControlByStatus) {
  app::testing::Harness h;
  AppEntry e = entry_with(installed_at("1.0.0"), {release_of("lumivar", "1.2.0")});
  using Act = IdleControl::Act;
  EXPECT_EQ(idle_control(h.app, e, S::UpdateAvailable).label, "Update to 1.2.0");
  // Stays set for the checks below: it turns both update and install into a retry, while an
  // up-to-date app is still just opened.
  e.download_ready = true;
  const IdleControl retry = idle_control(h.app, e, S::UpdateAvailable);
  EXPECT_EQ(retry.label, "Retry update to 1.2.0");
  EXPECT_EQ(retry.hover, "The download is still here. It's checked again, then installed.");
  EXPECT_EQ(idle_control(h.app, e, S::Available).label, "Retry install");
  EXPECT_EQ(idle_control(h.app, e, S::UpToDate).act, Act::Open);
  EXPECT_EQ(idle_control(h.app, e, S::Checking), (IdleControl{"Checking\u2026", Act::None, {}, {}}));
  AppEntry failed = entry_with(std::nullopt, {ReleaseState::Failed{"x"}});
  // The same status gives two labels: a failed check reads as offline, a release that was not
  // loaded as not available.
  EXPECT_EQ(idle_control(h.app, failed, S::NotAvailableHere).label, "Offline");
  EXPECT_EQ(idle_control(h.app, entry_with(std::nullopt, {}), S::NotAvailableHere).label, "Not available");

  // A backend that does not install: a direct download for this computer, only over https.
  h.app.backend_info.manages_installs = false;
  // The entry is installed and up to date, yet it gets a download instead of Open, because the
  // backend cannot manage installations. The setting holds for the rest of the test.
  const IdleControl direct = idle_control(h.app, e, S::UpToDate);
  EXPECT_EQ(direct.label, "Download for Windows");
  EXPECT_EQ(direct.act, Act::Download);
  EXPECT_EQ(direct.url, e.release.release()->assets[0].url);
  // A copy, so that `e` keeps its https address; only the scheme and file of the first asset
  // change, and the download is no longer offered.
  auto plain = std::get<release::Release>(e.release.value);
  plain.assets[0].url = "http://github.com/quorvale/lumivar/releases/download/v1.2.0/a.msi";
  EXPECT_EQ(idle_control(h.app, entry_with(std::nullopt, {plain}), S::Available).label, "Not available");
  EXPECT_EQ(idle_control(h.app, entry_with(std::nullopt, {}), S::Available).label, "Not available");
}

TEST(AppTable, StatusAndVersionCells) {
  AppEntry up = entry_with(installed_at("1.2.0"), {release_of("lumivar", "1.2.0")});
  EXPECT_EQ(table_status(up, S::UpToDate, true).text, "Installed");
  up.kept_download = backend::KeptPartial{1, 2};
  // The kept download outranks the status, so even an up-to-date app reads as paused.
  EXPECT_EQ(table_status(up, S::UpToDate, true).text, "Update paused");
  up.kept_download.reset();
  up.activity = AppActivity{AppActivity::Installing{}};
  EXPECT_EQ(table_status(up, S::UpToDate, true).text, "Installed \u00B7 up to date");

  using Ink = VersionCell::Ink;
  EXPECT_EQ(version_cell(entry_with(installed_at("1.0.0"), {release_of("lumivar", "1.2.0")}), S::UpdateAvailable),
            (VersionCell{"1.0.0 \u2192 1.2.0", Ink::Accent}));
  // The ink tells the cases apart: accent for an update, normal text for an installed app, faint
  // for one not installed. An unknown installed version is replaced by the word.
  EXPECT_EQ(version_cell(entry_with(installed_at(std::nullopt), {}), S::Installed), (VersionCell{"Installed", Ink::Text}));
  EXPECT_EQ(version_cell(entry_with(std::nullopt, {release_of("lumivar", "2.0.0")}), S::Available),
            (VersionCell{"2.0.0", Ink::Faint}));
  EXPECT_EQ(version_cell(entry_with(std::nullopt, {}), S::Checking), (VersionCell{"\u2014", Ink::Faint}));

  const auto cols = table_columns(2000, 8);
  // The last four columns are fixed and sum to 176 + 150 + 104 + 206 = 636; five columns have four
  // gaps of 8, or 32. The first takes what is left, here 1332.
  EXPECT_EQ(cols, (std::vector<float>{2000 - 636 - 32, 176, 150, 104, 206}));
  // 500 - 668 would be negative, so the first column is held at 220 and the table is wider than
  // its space.
  EXPECT_EQ(table_columns(500, 8)[0], 220);
}

TEST(CardGrid, ColumnsSlotsAndRectangles) {
  struct Case {
    float w;
    std::size_t columns;
    float slot;
  };
  // Cards overlap by one unit, so n columns share w + n - 1: 1002 / 3 = 334 and 641 / 2 = 320.5. A
  // second column needs 640. Narrower or negative widths still give one column, which keeps later
  // divisions by the column count valid.
  const Case cases[] = {{1000, 3, 334}, {959, 2, 480}, {300, 1, 300}, {640, 2, 320.5f}, {639, 1, 639}, {-5, 1, -5}};
  for (const Case& c : cases) {
    const CardGrid g = card_grid(c.w, 7);
    EXPECT_EQ(g.columns, c.columns) << c.w;
    EXPECT_FLOAT_EQ(g.slot, c.slot) << c.w;
  }
  EXPECT_EQ(card_grid(std::nanf(""), 1).columns, 1u);
  const CardGrid g = card_grid(1000, 7);
  EXPECT_EQ(g.rows, 3u);
  // Seven cards in threes need 3 rows; each is 314 high and shares one unit with the next, so 3 *
  // 314 - 2 = 940.
  EXPECT_EQ(g.height, 940);
  EXPECT_EQ(card_grid(1000, 0).height, 0);
  // Neighbours share their outline; a full row spans W exactly.
  EXPECT_EQ(card_rect(g, ImVec2(10, 20), 0), (gui::Rect{ImVec2(10, 20), ImVec2(344, 334)}));
  // The third card starts at 10 + 2 * 333 = 676 and ends at 1010, the origin plus the full width
  // of 1000.
  EXPECT_EQ(card_rect(g, ImVec2(10, 20), 2), (gui::Rect{ImVec2(676, 20), ImVec2(1010, 334)}));
  // Index 4 is row 1, column 1: one step of 333 across and 313 down from the origin.
  EXPECT_EQ(card_rect(g, ImVec2(10, 20), 4), (gui::Rect{ImVec2(343, 333), ImVec2(677, 647)}));
}

TEST(ListPage, SortPairsAndClicks) {
  using K = storage::SortKey;
  storage::Settings s;
  // The cards cannot sort by these keys. They use Name, and the stored descending flag is ignored
  // with the key.
  for (K k : {K::Suite, K::Status, K::Installed, K::Latest}) {
    s.sort = k;
    s.sort_descending = true;
    EXPECT_EQ(card_sort_pair(s), (SortPair{K::Name, false}));
  }
  s.sort = K::Released;
  s.sort_descending = false;
  // Released goes newest first on the cards whatever the stored direction; Name, below, keeps its
  // own.
  EXPECT_EQ(card_sort_pair(s), (SortPair{K::Released, true}));
  s.sort = K::Name;
  s.sort_descending = true;
  EXPECT_EQ(card_sort_pair(s), (SortPair{K::Name, true}));

  // "Released" twice, then "App".
  apply_sort_click(s, K::Released);
  // A newly chosen key starts in its own direction, descending for Released and ascending for Name
  // and Status; clicking the current key again flips it.
  EXPECT_EQ(std::pair(s.sort, s.sort_descending), std::pair(K::Released, true));
  apply_sort_click(s, K::Released);
  EXPECT_EQ(std::pair(s.sort, s.sort_descending), std::pair(K::Released, false));
  apply_sort_click(s, K::Name);
  EXPECT_EQ(std::pair(s.sort, s.sort_descending), std::pair(K::Name, false));
  apply_sort_click(s, K::Status);
  EXPECT_EQ(std::pair(s.sort, s.sort_descending), std::pair(K::Status, false));
  apply_sort_click(s, std::nullopt);
  // A click on a column without a sort key leaves the chosen key alone.
  EXPECT_EQ(s.sort, K::Status);

  EXPECT_FALSE(is_narrow(640));
  // The limit itself is not narrow; 640 is also the width at which the card grid gets its second
  // column.
  EXPECT_TRUE(is_narrow(639.9f));
  using F = storage::Filter;
  EXPECT_EQ(toggled_hidden_filter(F::Installed), F::Hidden);
  // Leaving Hidden goes to All, since the filter that was active before is not remembered.
  EXPECT_EQ(toggled_hidden_filter(F::Hidden), F::All);
}

}  // namespace
}  // namespace orvane::ui::pages
