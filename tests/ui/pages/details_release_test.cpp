// The release facts per host, the fact grid and the feature cards; the page's measures.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/ui/fonts_present.h"
#include "tests/ui/pages/pages_fixture.h"
#include "ui/local_time/local_time.h"
#include "ui/pages/details_layout.h"
#include "ui/pages/details_release.h"

namespace orvane::ui::pages {
namespace {

// The catalogue must have this app, because the pointer is followed without a check.
const catalog::CatalogDetails& details() { return *catalog::catalog_details("lumivar"); }

// The name is copied, not moved, because the address later in the same list still reads it.
release::Asset asset(std::string name, std::uint64_t size) {
  return {name, size, "https://github.com/quorvale/lumivar/releases/download/v2.0.0/" + name, {}};
}

// The version is parsed from the tag, so a tag such as "nightly" gives an entry whose facts show
// the tag itself. The tag is copied for that reason: it is read again on the next line.
app::AppEntry entry_with(std::vector<release::Asset> assets, std::optional<std::int64_t> published = 1'700'000'000,
                         std::string tag = "v2.0.0") {
  app::AppEntry e;
  e.app = catalog::catalog_entry("lumivar");
  release::Release r;
  r.tag = tag;
  r.version = catalog::parse_tag_version(tag);
  r.published_at = published;
  r.assets = std::move(assets);
  e.release = app::ReleaseState{r};
  return e;
}

// Flattens the facts to "label=value" texts, so that one comparison covers labels, values and
// order.
std::vector<std::string> labels(const std::vector<ReleaseFact>& facts) {
  std::vector<std::string> out;
  for (const auto& f : facts) out.push_back(f.label + "=" + f.value);
  return out;
}

TEST(ReleaseFacts, PerHost) {
  // The sizes sit at the edges of the units. 1'048'576 bytes is "1 MB", while one byte less rounds
  // to "1024 KB" and doesn't move up to the next unit. The list order matters too: the small zip
  // stands before the msi and the deb before the tarball, so taking the first file of the right
  // system would give the wrong size.
  const std::vector<release::Asset> assets = {
      asset("lumivar-2.0.0-windows-x64-portable.zip", 1023),
      asset("lumivar-2.0.0-windows-x64.msi", 1'048'576),
      asset("lumivar-2.0.0-linux-x86_64.deb", 5'000'000),
      asset("lumivar-2.0.0-linux-x86_64.tar.gz", 1'048'575),
      asset("lumivar-2.0.0-macos-universal.dmg", 1'073'741'824),
  };
  // Made with the same formatter because the local date of this instant depends on the zone of the
  // machine running the test.
  const std::string date = local_time::format_local_date(1'700'000'000);
  const std::string platforms = "Platforms=" + std::string(details().platforms);
  struct Case {
    std::optional<Os> os;
    Arch arch;
    const char* download;  // nullptr: no Download fact
  };
  // The universal macOS image serves Arm64. Linux on Arm64 finds nothing, since both Linux files
  // are for x86_64, and an unknown or unlisted system gets no Download fact.
  for (const Case& c : {Case{Os::Windows, Arch::X64, "1 MB"}, Case{Os::MacOs, Arch::Arm64, "1.0 GB"},
                        Case{Os::Linux, Arch::X64, "1024 KB"}, Case{Os::FreeBsd, Arch::X64, nullptr},
                        Case{std::nullopt, Arch::X64, nullptr}, Case{Os::Linux, Arch::Arm64, nullptr}}) {
    SCOPED_TRACE(c.os ? static_cast<int>(*c.os) : -1);
    std::vector<std::string> want = {"Version=2.0.0", "Released=" + date};
    if (c.download) want.push_back(std::string("Download=") + c.download);
    want.push_back(platforms);
    EXPECT_EQ(labels(release_facts(entry_with(assets), details(), c.os, c.arch)), want);
  }
  // Linux counts only AppImage and tarballs here: a deb alone gives no Download fact.
  EXPECT_EQ(labels(release_facts(entry_with({asset("lumivar-2.0.0-linux-x86_64.deb", 9)}), details(), Os::Linux,
                                 Arch::X64)),
            (std::vector<std::string>{"Version=2.0.0", "Released=" + date, platforms}));
  // No publish time, a tag that is no version, an empty tag.
  EXPECT_EQ(labels(release_facts(entry_with({}, std::nullopt, "nightly"), details(), Os::Windows, Arch::X64)),
            (std::vector<std::string>{"Version=nightly", platforms}));
  // An empty tag still gives a Version fact, with an empty value.
  EXPECT_EQ(labels(release_facts(entry_with({}, std::nullopt, ""), details(), Os::Windows, Arch::X64)),
            (std::vector<std::string>{"Version=", platforms}));
  app::AppEntry none;
  none.app = catalog::catalog_entry("lumivar");
  // Without a release there are no facts at all, not even Platforms, which comes from the
  // catalogue.
  EXPECT_TRUE(release_facts(none, details(), Os::Windows, Arch::X64).empty());
}

TEST(DetailsMeasures, Tables) {
  // Three pictures leave two gaps of 8: (600 - 16) / 3 is 194.67, cut to 194, and the height is
  // 0.625 of that, 121.25. With a width of 5 the sum is negative, so the width is held at 1.
  EXPECT_EQ(thumbnail_size(600, 3), (ThumbnailSize{194, 121.25f}));
  EXPECT_EQ(thumbnail_size(5, 3), (ThumbnailSize{1, 0.625f}));
  EXPECT_EQ(thumbnail_size(600, 1), (ThumbnailSize{600, 375}));

  struct Area {
    ImVec2 area, content;
  };
  // The window keeps 64 of the width and 48 of the height free, up to 880 by 760: 600 by 400 gives
  // 536 by 352, while 1280 by 1024 reaches both limits. An area smaller than the margins gives 1
  // by 1, never a negative size.
  for (const Area& a : {Area{{1000, 700}, {880, 652}}, Area{{1280, 1024}, {880, 760}}, Area{{600, 400}, {536, 352}},
                        Area{{20, 30}, {1, 1}}}) {
    const ImVec2 s = notes_window_size(a.area);
    EXPECT_EQ(s.x, a.content.x) << a.area.x;
    EXPECT_EQ(s.y, a.content.y) << a.area.y;
  }
  // 652 less 100 less a fixed 68 is 484. The second case would be negative and is held at 0.
  EXPECT_EQ(notes_body_max_height(652, 100), 484);
  EXPECT_EQ(notes_body_max_height(100, 90), 0);

  // The title gives up 452 in the wide layout and 128 in the narrow one. The lower limits are 200
  // and 40, which the widths 500 and 100 run into.
  EXPECT_EQ(details_title_width(1200, true), 748);
  EXPECT_EQ(details_title_width(500, true), 200);
  EXPECT_EQ(details_title_width(600, false), 472);
  EXPECT_EQ(details_title_width(100, false), 40);
  // The columns add up to 968, which leaves 32 of the 1000 between them.
  EXPECT_EQ(details_body_columns(1000), (BodyColumns{561, 407}));
  EXPECT_FALSE(is_wide_drawer(899.9f));
  EXPECT_TRUE(is_wide_drawer(900));
}

class ReleasePanelDraw : public ::testing::Test {
 protected:
  void SetUp() override { ORVANE_SKIP_WITHOUT_FONTS(); }
  testing::Page page;
};

// The entry has no publish time, so there is no Released fact and three remain. Two columns put
// Platforms alone in a second row, under Version; four columns hold all three in one row.
TEST_F(ReleasePanelDraw, FactGridFillsRowsFromTheLeft) {
  const app::AppEntry e = entry_with({asset("lumivar-2.0.0-windows-x64.msi", 1'048'576)}, std::nullopt);
  for (int columns : {2, 4}) {
    SCOPED_TRACE(columns);
    auto body = [&](gui::Ui& ui) { release_panel(ui, page.app, e, details(), theme::DARK_PALETTE, columns); };
    page.frame(body);
    page.frame(body);
    const auto* version = page.find("Version");
    const auto* download = page.find("Download");
    const auto* platforms = page.find("Platforms");
    ASSERT_TRUE(version && download && platforms);
    EXPECT_EQ(version->rect.min.y, download->rect.min.y);
    EXPECT_LT(version->rect.min.x, download->rect.min.x);
    if (columns == 2) {
      EXPECT_GT(platforms->rect.min.y, version->rect.max.y);  // a second row, one cell
      EXPECT_EQ(platforms->rect.min.x, version->rect.min.x);
    } else {
      EXPECT_EQ(platforms->rect.min.y, version->rect.min.y);
    }
  }
  // The release is left unset, so the panel shows its notice in place of the grid.
  app::AppEntry unknown;
  unknown.app = catalog::catalog_entry("lumivar");
  page.frame([&](gui::Ui& ui) { release_panel(ui, page.app, unknown, details(), theme::DARK_PALETTE, 2); });
  EXPECT_TRUE(page.find("No release published yet"));
  EXPECT_FALSE(page.find("Version"));
}

TEST_F(ReleasePanelDraw, FeatureCardsAreNumbered) {
  page.frame([&](gui::Ui& ui) { features_list(ui, details(), *catalog::catalog_entry("lumivar"), theme::DARK_PALETTE); });
  // Stops the test before the first feature is read from an empty list.
  ASSERT_FALSE(details().features.empty());
  EXPECT_TRUE(page.find("01"));
  EXPECT_TRUE(page.find(details().features[0].title));
  EXPECT_TRUE(page.find(details().features[0].body));
  // Numbering starts at 1, so the last card carries the count of features, padded to two digits: 6
  // would be "06".
  EXPECT_TRUE(page.find(fmt::format("{:02}", details().features.size())));
}

}  // namespace
}  // namespace orvane::ui::pages
