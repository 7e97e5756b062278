/*
 * Builds history pages in memory and merges them into a version history, checking the order of
 * pages, the limits on what is retained and the uniqueness of releases and assets. The page
 * builders number releases and assets so that pages with separate release ranges do not collide,
 * and a test then spoils one value to provoke one refusal. A rule that runs through the tests is
 * that a merge is all or nothing: after an error the history equals its earlier copy. The last
 * test checks the messages of the history's error type.
 */
#include <gtest/gtest.h>

#include <limits>

#include "native/release/history_page.h"

namespace orvane::release {
namespace {

// A release with `assets` identities numbered from `first_asset_id`.
HistoryRelease make_release(std::uint64_t id, std::string tag, std::size_t assets = 1,
                            std::uint64_t first_asset_id = 0) {
  // The same assets go into two parallel lists, the plain release and the list with identities. By
  // default asset ids start at the release id times 100,000, so release 2 gets 200000, 200001 and
  // so on; they stay apart as long as a release has no more than 100,000 assets.
  HistoryRelease r;
  r.id = id;
  r.release.tag = std::move(tag);
  for (std::size_t i = 0; i < assets; ++i) {
    HistoryAsset a;
    a.id = (first_asset_id ? first_asset_id : id * 100000) + i;
    a.asset.name = "a" + std::to_string(i) + ".zip";
    // The plain copy must be taken first, because the next line moves the asset away.
    r.release.assets.push_back(a.asset);
    r.assets.push_back(std::move(a));
  }
  return r;
}

HistoryPage make_page(std::uint32_t page, std::optional<std::uint32_t> next, std::uint64_t first_id,
                      std::size_t count, std::size_t assets_each = 1) {
  HistoryPage p;
  p.page = page;
  p.next_page = next;
  // Ids run upwards from `first_id` and each tag is derived from its id. Two pages clash exactly
  // when their id ranges overlap.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t id = first_id + i;
    p.releases.push_back(make_release(id, "v" + std::to_string(id), assets_each));
  }
  return p;
}

// The merge's error sentence, or "" when it succeeded.
std::string merge(VersionHistory& h, HistoryPage p) {
  auto r = merge_history_page(h, std::move(p));
  return r ? std::string() : r.error();
}

constexpr const char* kOutOfOrder = "Version history arrived out of order; reload the version list.";
constexpr const char* kBadNext = "Version history has an invalid next page; reload the version list.";
constexpr const char* kReleaseLimit = "Version history exceeds the retained release limit.";
constexpr const char* kAssetLimit = "Version history exceeds the retained asset limit.";
constexpr const char* kChanged = "GitHub version history changed while loading; reload the version list.";
constexpr const char* kConflict =
    "GitHub version history has conflicting asset identities; reload the version list.";

TEST(HistoryMergeTest, PagesAppendInOrderUntilComplete) {
  VersionHistory h;
  ASSERT_TRUE(merge_history_page(h, make_page(1, 2, 1, 20)));
  ASSERT_TRUE(merge_history_page(h, make_page(2, std::nullopt, 21, 5)));
  EXPECT_EQ(h.releases.size(), 25u);
  EXPECT_EQ(h.releases.front().id, 1u);
  EXPECT_EQ(h.releases.back().id, 25u);
  EXPECT_EQ(h.next_page, std::nullopt);
  // A complete history takes no further page.
  const VersionHistory before = h;
  // The page has the natural next number and new ids, so the refusal comes from the history being
  // complete.
  EXPECT_EQ(merge(h, make_page(3, std::nullopt, 100, 1)), kOutOfOrder);
  EXPECT_EQ(h, before);
}

TEST(HistoryMergeTest, RefusalsLeaveTheHistoryUnchanged) {
  // Holds ids 1 to 3, tags v1 to v3 and asset ids 100000, 200000 and 300000, and expects page 2.
  VersionHistory seeded;
  ASSERT_TRUE(merge_history_page(seeded, make_page(1, 2, 1, 3)));
  // The largest page number has no successor; adding one would wrap round to 0.
  const std::uint32_t kLast = std::numeric_limits<std::uint32_t>::max();

  // Several cases break more than one rule and so fix the order of the checks. Release 3 repeats
  // its id, its tag and its asset id, and release id 0 also yields asset id 0, yet both report the
  // release fault. The repeated tag sits on the second release of its page, so a merge that
  // appended release by release would leave the first one behind.
  const struct {
    const char* what;
    VersionHistory history;
    HistoryPage page;
    const char* error;
  } cases[] = {
      {"page 2 into a fresh history", VersionHistory{}, make_page(2, std::nullopt, 1, 1), kOutOfOrder},
      {"next page 0", VersionHistory{{}, 0}, make_page(0, std::nullopt, 1, 1), kOutOfOrder},
      {"page 1 with next page 3", VersionHistory{}, make_page(1, 3, 1, 1), kBadNext},
      {"last page with a next page", VersionHistory{{}, kLast}, make_page(kLast, 0, 1, 1), kBadNext},
      {"101 releases on one page", VersionHistory{}, make_page(1, 2, 1, 101, 0), kReleaseLimit},
      {"a tag seen before", seeded, [] {
         HistoryPage p = make_page(2, std::nullopt, 10, 2);
         p.releases[1].release.tag = "v2";
         return p;
       }(), kChanged},
      {"a release id seen before", seeded, make_page(2, std::nullopt, 3, 1), kChanged},
      {"release id 0", VersionHistory{}, make_page(1, std::nullopt, 0, 1), kChanged},
      {"an asset id seen before", seeded, [] {
         HistoryPage p = make_page(2, std::nullopt, 10, 1);
         p.releases[0].assets[0].id = 200000;  // release 2 of the seeded page
         return p;
       }(), kConflict},
      {"asset id 0", VersionHistory{}, [] {
         HistoryPage p = make_page(1, std::nullopt, 1, 1);
         p.releases[0].assets[0].id = 0;
         return p;
       }(), kConflict},
  };
  for (const auto& c : cases) {
    // Each case works on its own copy, since `seeded` is used by several and the original is
    // needed for the comparison.
    VersionHistory h = c.history;
    EXPECT_EQ(merge(h, c.page), c.error) << c.what;
    EXPECT_EQ(h, c.history) << c.what;
  }
}

TEST(HistoryMergeTest, RetainedLimits) {
  // Ten full pages reach 1,000 releases; page 11 is refused and the 1,000 stay.
  VersionHistory h;
  for (std::uint32_t p = 1; p <= 10; ++p) {
    // Page 10 starts at id 901 and ends at 1000. The releases carry no assets, which keeps the
    // asset limit out of this part.
    ASSERT_TRUE(merge_history_page(h, make_page(p, p + 1, (p - 1) * 100 + 1, 100, 0))) << p;
  }
  ASSERT_EQ(h.releases.size(), 1000u);
  const VersionHistory full = h;
  // Page number and ids are in order, with ids well beyond those used, so the limit is the one
  // rule broken.
  EXPECT_EQ(merge(h, make_page(11, 12, 5001, 100, 0)), kReleaseLimit);
  EXPECT_EQ(h, full);

  // 20,000 assets in all pass; one more is refused.
  VersionHistory a;
  // 100 releases with 150 assets make 15,000, and the next page adds 50 * 100 = 5,000, which is
  // exactly the limit.
  ASSERT_TRUE(merge_history_page(a, make_page(1, 2, 1, 100, 150)));
  ASSERT_TRUE(merge_history_page(a, make_page(2, 3, 101, 50, 100)));
  EXPECT_EQ(merge(a, make_page(3, 4, 151, 1, 1)), kAssetLimit);
  VersionHistory b;
  ASSERT_TRUE(merge_history_page(b, make_page(1, 2, 1, 100, 150)));
  // This history stands at 15,000 + 50 * 99 = 19,950, so the following page with 50 assets just
  // fits.
  EXPECT_TRUE(merge_history_page(b, make_page(2, 3, 101, 50, 99)));
  EXPECT_TRUE(merge_history_page(b, make_page(3, 4, 151, 1, 50)));
}

// Identity across releases rests on the asset id, as the same file name is usual in release after
// release.
TEST(HistoryMergeTest, AssetNamesMayRepeatAcrossReleases) {
  VersionHistory h;
  // Every release has an asset named "a0.zip" with its own id.
  EXPECT_TRUE(merge_history_page(h, make_page(1, std::nullopt, 1, 3)));
}

TEST(VersionHistoryErrorTest, Messages) {
  EXPECT_EQ(VersionHistoryError::invalid("x y").message(), "Invalid version-history request: x y");
  EXPECT_EQ(VersionHistoryError::read("timed out").message(), "Couldn't read GitHub version history: timed out");
  EXPECT_EQ(VersionHistoryError::validation("bad").message(), "GitHub version history couldn't be validated: bad");
  EXPECT_EQ(VersionHistoryError::of(VersionHistoryError::Kind::NotFound).message(), "The GitHub repository couldn't be found.");
  // The reset time travels in its own field and is not part of the message, so a caller must read
  // it from there.
  const auto limited = VersionHistoryError::rate_limited(1700000000);
  EXPECT_EQ(limited.message(), "GitHub is rate-limiting version checks. Try again later.");
  EXPECT_EQ(limited.reset_at, 1700000000);
  EXPECT_EQ(VersionHistoryError::of(VersionHistoryError::Kind::NoData).message(), "GitHub returned no history data for an unconditional request.");
  EXPECT_EQ(VersionHistoryError::of(VersionHistoryError::Kind::Unsupported).message(), "This source doesn't provide version history.");
  EXPECT_EQ(VersionHistoryError::of(VersionHistoryError::Kind::Busy).message(),
            "Another version-history request is still running. Try again shortly.");
}

}  // namespace
}  // namespace orvane::release
