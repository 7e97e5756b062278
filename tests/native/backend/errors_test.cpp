/*
 * Pins the wording and small rules that other backend code relies on: version-history error
 * messages, the checks on a history request, the settings revision counter, equality of settings
 * and the table of record names. The tests call free functions or compare plain values, so no
 * backend, thread or shared state links them and they can run in any order. Most texts are
 * compared whole, so rewording a message means changing it here too.
 */
#include <gtest/gtest.h>

#include <set>

#include "native/catalog/backend_settings.h"
#include "native/release/history_page.h"
#include "native/backend/record_names.h"

namespace orvane::backend {
namespace {

// The kinds built by invalid, read and validation carry a detail that is put after a fixed prefix.
// Those built by of() have no detail, so their whole sentence is fixed.
TEST(VersionHistoryErrorText, ShowsEachKindsMessage) {
  using K = release::VersionHistoryError::Kind;
  EXPECT_EQ(version_history_error_text(release::VersionHistoryError::invalid("A positive request ID and valid page are required.")),
            "Invalid version-history request: A positive request ID and valid page are required.");
  EXPECT_EQ(version_history_error_text(release::VersionHistoryError::read("x")), "Couldn't read GitHub version history: x");
  EXPECT_EQ(version_history_error_text(release::VersionHistoryError::validation("y")), "GitHub version history couldn't be validated: y");
  EXPECT_EQ(version_history_error_text(release::VersionHistoryError::of(K::NotFound)), "The GitHub repository couldn't be found.");
  EXPECT_EQ(version_history_error_text(release::VersionHistoryError::of(K::RateLimited)), "GitHub is rate-limiting version checks. Try again later.");
  EXPECT_EQ(version_history_error_text(release::VersionHistoryError::of(K::NoData)), "GitHub returned no history data for an unconditional request.");
  EXPECT_EQ(version_history_error_text(release::VersionHistoryError::of(K::Unsupported)), "This source doesn't provide version history.");
  EXPECT_EQ(version_history_error_text(release::VersionHistoryError::of(K::Busy)),
            "Another version-history request is still running. Try again shortly.");
}

TEST(HistoryRequestCheck, RefusesWhatThePageParserRefuses) {
  EXPECT_EQ(release::check_history_request("quorvale/lumivar", 1, 20), std::nullopt);
  // The page has no low ceiling: 4,000,000,000 fits an unsigned 32-bit number but not a signed
  // one, so narrowing it to int would break this case. A per_page of 100 is the highest value
  // accepted.
  EXPECT_EQ(release::check_history_request("quorvale/lumivar", 4'000'000'000u, 100), std::nullopt);
  EXPECT_EQ(release::check_history_request("quorvale/lumivar", 0, 20),
            "release history requires page >= 1 and per_page between 1 and 100");
  // One past the upper limit. The check is only that some error text comes back, not what it says.
  EXPECT_TRUE(release::check_history_request("quorvale/lumivar", 1, 101));
  EXPECT_EQ(release::check_history_request("other/lumivar", 1, 20), "release history repository must be under quorvale");
  // The owner is right in these four, but the second part is empty, a step to the parent folder,
  // split by another slash, or holds a space.
  for (std::string_view repo : {"quorvale/", "quorvale/..", "quorvale/a/b", "quorvale/a b"}) {
    EXPECT_EQ(release::check_history_request(repo, 1, 20),
              "release history repository must have one valid repository component")
        << repo;
  }
}

TEST(SettingsRevision, IncreasesByOneAndSaturates) {
  std::atomic<std::uint64_t> revision{catalog::kFirstSettingsRevision};
  EXPECT_EQ(catalog::increase_settings_revision(revision), 2u);
  // From one below the maximum the first increase reaches it and the second stays there. Wrapping
  // to 0 would make a newer revision look older than those before it.
  revision = catalog::kMaxSettingsRevision - 1;
  EXPECT_EQ(catalog::increase_settings_revision(revision), catalog::kMaxSettingsRevision);
  EXPECT_EQ(catalog::increase_settings_revision(revision), catalog::kMaxSettingsRevision);
  EXPECT_EQ(catalog::settings_label(42), "options-42");
  // This is 2^64 - 1, so the label must print the revision as an unsigned number.
  EXPECT_EQ(catalog::settings_label(catalog::kMaxSettingsRevision), "options-18446744073709551615");
}

TEST(BackendSettingsEquality, ComparesEveryFieldInOrder) {
  catalog::BackendSettings a;
  a.preferred_kinds = {PackageKind::Msi, PackageKind::PortableZip};
  catalog::BackendSettings b = a;
  EXPECT_EQ(a, b);
  b.preferred_kinds = {PackageKind::PortableZip, PackageKind::Msi};
  EXPECT_NE(a, b);  // order of kinds counts
  b = a;
  b.install_locations.root = "C:\\Apps";
  EXPECT_NE(a, b);
  // b was reset from a before its root changed, so the letter case of the root is now the only
  // difference between them.
  a.install_locations.root = "c:\\apps";
  EXPECT_NE(a, b);  // texts compare byte for byte
}

TEST(RecordNames, FiftyFiveDistinctTexts) {
  // A set drops duplicates, so a text listed twice would lower the count. Adding a record name
  // means raising 55 as well.
  std::set<std::string_view> unique(record_names::kAll.begin(), record_names::kAll.end());
  EXPECT_EQ(unique.size(), 55u);
  for (auto text : record_names::kAll) {
    EXPECT_TRUE(text.starts_with("struct ") || text == "adjacently tagged enum PrincipalInput") << text;
  }
  EXPECT_EQ(record_names::kEventFileIntent, "struct variant Event::FileIntent");
  EXPECT_EQ(record_names::record_with_elements(record_names::kEntry, 5), "struct Entry with 5 elements");
}

}  // namespace
}  // namespace orvane::backend
