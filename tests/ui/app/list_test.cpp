/*
 * Checks which apps the list shows, in which order and with which status, and the texts of the
 * download options. The Scenario fixture fills the catalog's entries with install and release
 * states; its listed() writes the view, sort and filter into the settings and asks visible_apps
 * for the ids. The expected lists are written out in full, so a change to the fixture's versions
 * or dates shifts several tests at once. The filter test on a fresh start and the label tests do
 * without the fixture.
 */
#include <gtest/gtest.h>

#include "tests/ui/app/app_fixture.h"
#include "ui/app/app_list.h"

namespace orvane::ui::app {
namespace {

using testing::Harness;
using testing::installed_at;
using testing::release_of;
using Ids = std::vector<std::string_view>;
using storage::Filter;
using storage::SortKey;
using storage::ViewMode;

// Thirteen apps that cover every status; omberlin is hidden.
struct Scenario : ::testing::Test {
  // The base class needs its leading colons because plain testing names the project's own
  // namespace here, the one that Harness comes from.
  Harness h;
  void SetUp() override {
    h.all_known();
    // The pairs are chosen for their edges: vantrel is installed without a version, so no update
    // can be told; scrivane is newer than its release and still counts as up to date; drefton and
    // cobbren share version and date, which makes them a tie.
    const auto set = [&](std::string_view id, std::optional<backend::InstalledApp> installed, ReleaseState release) {
      h.entry(id).installed = std::move(installed);
      h.entry(id).release = std::move(release);
    };
    set("lumivar", installed_at("1.0.0"), {release_of("lumivar", "1.2.0", 500)});       // UpdateAvailable
    set("strakel", installed_at("1.2.0"), {release_of("strakel", "1.2.0", 100)});       // UpToDate
    set("vantrel", installed_at(std::nullopt), {release_of("vantrel", "1.1.0", 300)});  // Installed
    set("hesperel", std::nullopt, {release_of("hesperel", "1.0.0", 200)});              // Available
    set("quillot", std::nullopt, {});                                                   // Checking
    // With its installed state unknown, quillot is still being checked. tonquin reaches the same
    // status in another way: its installed state is known but its release is not.
    h.entry("quillot").installed_known = false;
    set("glimmet", std::nullopt, {release_of("glimmet", "0.9.0", 400, false)});      // NotAvailableHere
    set("farrowin", std::nullopt, {ReleaseState::NoRelease{}});                      // ComingSoon
    set("belmuth", std::nullopt, {ReleaseState::Failed{"offline"}});                 // NotAvailableHere
    set("scrivane", installed_at("2.0.0"), {release_of("scrivane", "1.0.0", 50)});   // UpToDate
    set("tonquin", std::nullopt, {});                                                // Checking (unknown)
    set("omberlin", installed_at("1.0.0"), {release_of("omberlin", "3.0.0", 700)});  // UpdateAvailable
    set("drefton", std::nullopt, {release_of("drefton", "2.0.0", 600)});             // Available
    set("cobbren", std::nullopt, {release_of("cobbren", "2.0.0", 600)});             // Available
    // omberlin has an update and the latest date, 700, so it would stand out at once in the other
    // lists if hiding failed.
    h.app.settings.hidden.insert("omberlin");
  }
  // Sets all four settings on each call, so nothing carries over from an earlier case. The search
  // text is not touched, which lets a test set it beforehand.
  Ids listed(ViewMode view, SortKey key, bool descending, Filter filter = Filter::All) {
    h.app.settings.view = view;
    h.app.settings.sort = key;
    h.app.settings.sort_descending = descending;
    h.app.settings.filter = filter;
    return visible_apps(h.app);
  }
};

TEST_F(Scenario, EveryEntryHasItsStatus) {
  const std::pair<std::string_view, AppStatus> cases[] = {
      {"lumivar", AppStatus::UpdateAvailable},  {"strakel", AppStatus::UpToDate},
      {"vantrel", AppStatus::Installed},        {"hesperel", AppStatus::Available},
      {"quillot", AppStatus::Checking},         {"glimmet", AppStatus::NotAvailableHere},
      {"farrowin", AppStatus::ComingSoon},      {"belmuth", AppStatus::NotAvailableHere},
      {"scrivane", AppStatus::UpToDate},        {"tonquin", AppStatus::Checking},
      {"omberlin", AppStatus::UpdateAvailable}, {"drefton", AppStatus::Available},
  };
  for (const auto& [id, status] : cases) EXPECT_EQ(entry_status(h.app, h.entry(id)), status) << id;
  // The release carries an installer for Windows on X64, so that pair gives Msi. Without a known
  // system, or on Linux, there is nothing to install.
  EXPECT_EQ(installable_asset_kind(h.entry("hesperel"), Os::Windows, Arch::X64),
            (std::pair<bool, std::optional<PackageKind>>{true, PackageKind::Msi}));
  EXPECT_FALSE(installable_asset_kind(h.entry("hesperel"), std::nullopt, Arch::X64).first);
  EXPECT_FALSE(installable_asset_kind(h.entry("hesperel"), Os::Linux, Arch::X64).first);
}

TEST_F(Scenario, FiltersNeverShowHiddenAppsExceptHidden) {
  // The four installed and the eight not installed apps add up to the twelve under All. Apps still
  // being checked count as not installed, and Updates leaves out omberlin although it has one.
  const std::pair<Filter, Ids> cases[] = {
      {Filter::All,
       {"lumivar", "strakel", "vantrel", "hesperel", "quillot", "glimmet", "farrowin", "belmuth", "scrivane", "tonquin",
        "drefton", "cobbren"}},
      {Filter::Installed, {"lumivar", "strakel", "vantrel", "scrivane"}},
      {Filter::Updates, {"lumivar"}},
      {Filter::NotInstalled,
       {"hesperel", "quillot", "glimmet", "farrowin", "belmuth", "tonquin", "drefton", "cobbren"}},
      {Filter::Hidden, {"omberlin"}},
  };
  for (const auto& [filter, ids] : cases) {
    EXPECT_EQ(listed(ViewMode::Table, SortKey::Suite, false, filter), ids) << static_cast<int>(filter);
  }
}

TEST(Filter, RightAfterStartEveryAppIsChecking) {
  // No states are filled in here, so no app counts as installed. Of the thirteen, twelve remain
  // after cobbren is hidden.
  Harness h;
  h.app.settings.hidden.insert("cobbren");
  h.app.settings.filter = Filter::Installed;
  EXPECT_TRUE(visible_apps(h.app).empty());
  h.app.settings.filter = Filter::NotInstalled;
  EXPECT_EQ(visible_apps(h.app).size(), 12u);
}

TEST_F(Scenario, TheSearchIsTrimmedAndLowered) {
  // The third query is a lone no-break space. It has to be trimmed like a plain one, which leaves
  // an empty search that matches everything shown.
  const std::pair<std::string, Ids> cases[] = {
      {"  VIDEO ", {"vantrel", "belmuth"}},  // categories
      {"strak", {"strakel"}},                // names
      {"\u00A0",
       {"lumivar", "strakel", "vantrel", "hesperel", "quillot", "glimmet", "farrowin", "belmuth", "scrivane", "tonquin",
        "drefton", "cobbren"}},
      {"nothing like it", {}},
  };
  for (const auto& [query, ids] : cases) {
    h.app.search = query;
    EXPECT_EQ(listed(ViewMode::Table, SortKey::Suite, false), ids) << query;
  }
}

TEST_F(Scenario, SortsKeepMissingValuesLastAndTiesInCatalogOrder) {
  // Descending is not simply ascending reversed. By latest version drefton stays ahead of cobbren
  // both ways, since both have 2.0.0, and apps without a release stay at the end both ways. The
  // grid lists the four installed apps first and sorts each group on its own.
  const struct {
    const char* name;
    ViewMode view;
    SortKey key;
    // The grid does not follow this for every key: by status it sorts names upwards although true
    // is given, and by release date it puts the latest first although false is given.
    bool descending;
    Ids ids;
  } cases[] = {
      {"table suite descending",
       ViewMode::Table,
       SortKey::Suite,
       true,
       {"cobbren", "drefton", "tonquin", "scrivane", "belmuth", "farrowin", "glimmet", "quillot", "hesperel", "vantrel",
        "strakel", "lumivar"}},
      {"table name",
       ViewMode::Table,
       SortKey::Name,
       false,
       {"belmuth", "cobbren", "drefton", "farrowin", "glimmet", "hesperel", "lumivar", "quillot", "scrivane", "strakel",
        "tonquin", "vantrel"}},
      {"table status",
       ViewMode::Table,
       SortKey::Status,
       false,
       {"lumivar", "vantrel", "strakel", "scrivane", "hesperel", "drefton", "cobbren", "quillot", "tonquin", "glimmet",
        "belmuth", "farrowin"}},
      {"table latest descending",
       ViewMode::Table,
       SortKey::Latest,
       true,
       {"drefton", "cobbren", "lumivar", "strakel", "vantrel", "hesperel", "scrivane", "glimmet", "quillot", "farrowin",
        "belmuth", "tonquin"}},
      {"table latest",
       ViewMode::Table,
       SortKey::Latest,
       false,
       {"glimmet", "hesperel", "scrivane", "vantrel", "lumivar", "strakel", "drefton", "cobbren", "quillot", "farrowin",
        "belmuth", "tonquin"}},
      {"table installed descending",
       ViewMode::Table,
       SortKey::Installed,
       true,
       {"scrivane", "strakel", "lumivar", "vantrel", "hesperel", "quillot", "glimmet", "farrowin", "belmuth", "tonquin",
        "drefton", "cobbren"}},
      {"table released",
       ViewMode::Table,
       SortKey::Released,
       false,
       {"scrivane", "strakel", "hesperel", "vantrel", "glimmet", "lumivar", "drefton", "cobbren", "quillot", "farrowin",
        "belmuth", "tonquin"}},
      {"grid status is name, installed first",
       ViewMode::Grid,
       SortKey::Status,
       true,
       {"lumivar", "scrivane", "strakel", "vantrel", "belmuth", "cobbren", "drefton", "farrowin", "glimmet", "hesperel",
        "quillot", "tonquin"}},
      {"grid name descending",
       ViewMode::Grid,
       SortKey::Name,
       true,
       {"vantrel", "strakel", "scrivane", "lumivar", "tonquin", "quillot", "hesperel", "glimmet", "farrowin", "drefton",
        "cobbren", "belmuth"}},
      {"grid released is descending",
       ViewMode::Grid,
       SortKey::Released,
       false,
       {"lumivar", "vantrel", "strakel", "scrivane", "drefton", "cobbren", "glimmet", "hesperel", "quillot", "farrowin",
        "belmuth", "tonquin"}},
  };
  for (const auto& c : cases) EXPECT_EQ(listed(c.view, c.key, c.descending), c.ids) << c.name;
}

TEST_F(Scenario, FrequentUsesLaunchCountsWithTiesInCatalogOrder) {
  // The last id is not in the catalog, and its count must not add a row. Apps without an entry
  // count as zero launches.
  h.app.settings.launches = {{"lumivar", 3}, {"scrivane", 3}, {"hesperel", 5}, {"nonesuch", 9}};
  // In the grid hesperel comes fifth in spite of its 5 launches, because it is not installed; the
  // table has no such groups and puts it first.
  EXPECT_EQ(listed(ViewMode::Grid, SortKey::Frequent, false),
            (Ids{"lumivar", "scrivane", "strakel", "vantrel", "hesperel", "quillot", "glimmet", "farrowin", "belmuth",
                 "tonquin", "drefton", "cobbren"}));
  const auto table = listed(ViewMode::Table, SortKey::Frequent, true);
  EXPECT_EQ(Ids(table.begin(), table.begin() + 4), (Ids{"hesperel", "lumivar", "scrivane", "strakel"}));
}

TEST(DownloadLabels, SizesRoundToWholeKilobytesAndMegabytesAndOneDecimalGigabyte) {
  // The unit is chosen before rounding: 1,048,575 bytes are just below a megabyte and so read 1024
  // KB. Anything under one kilobyte, even 0, reads 1 KB, and 1,800 / 1024 = 1.76 rounds up to 2.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "1 KB"},         {512, "1 KB"},       {1'800, "2 KB"},           {1'048'575, "1024 KB"},
      {1'048'576, "1 MB"}, {1'800'000, "2 MB"}, {2'147'483'648, "2.0 GB"}, {1'610'612'736, "1.5 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(byte_size_text(bytes), text) << bytes;
}

TEST(DownloadLabels, OneOptionPerKindThatHasAnAsset) {
  auto r = release_of("lumivar", "1.2.0");
  // Added behind the installer that release_of already put in, so the portable archive is
  // assets[1].
  r.assets.push_back(
      {"lumivar-1.2.0-windows-x64-portable.zip",
       512,
       "https://github.com/quorvale/lumivar/releases/download/v1.2.0/lumivar-1.2.0-windows-x64-portable.zip",
       {}});
  // The options follow the order of the kinds given here, not the order of the assets: Dmg has no
  // asset and is passed over, then portable comes before the installer. An empty result marks the
  // end.
  auto it = download_option_labels_next(r, *catalog::catalog_entry("lumivar"), Os::Windows, Arch::X64,
                                        {PackageKind::Dmg, PackageKind::PortableZip, PackageKind::Msi});
  EXPECT_EQ(it.next(), (DownloadOption{"Portable (.zip) · 1 KB", r.assets[1].url}));
  EXPECT_EQ(it.next(), (DownloadOption{"Installer (.msi) · 5 MB", r.assets[0].url}));
  EXPECT_EQ(it.next(), std::nullopt);
}

}  // namespace
}  // namespace orvane::ui::app
