#include <gtest/gtest.h>

#include <set>

#include "native/catalog/backend_settings.h"
#include "native/release/history_page.h"
#include "native/backend/record_names.h"
#include "native/errors/request_error.h"
#include "native/errors/review_errors.h"

namespace orvane::backend {
namespace {

TEST(RequestErrorText, NamesVariantsAndQuotesUnavailableFields) {
  EXPECT_EQ(errors::request_error_text(errors::RequestError::invalid_request()), "InvalidRequest");
  EXPECT_EQ(errors::request_error_text(errors::RequestError::busy()), "Busy");
  EXPECT_EQ(errors::request_error_text(errors::RequestError::cancelled()), "Cancelled");
  EXPECT_EQ(errors::request_error_text(errors::RequestError::settings_changed()), "SettingsChanged");
  EXPECT_EQ(errors::request_error_text(errors::RequestError::unavailable("lumivar", "Enable prereleases before selecting one.")),
            R"(Unavailable { app: "lumivar", message: "Enable prereleases before selecting one." })");
  EXPECT_EQ(errors::request_error_text(errors::RequestError::unavailable("", "say \"hi\" C:\\x")),
            R"(Unavailable { app: "", message: "say \"hi\" C:\\x" })");
  EXPECT_EQ(errors::request_error_text(errors::RequestError::unavailable("a", std::string("l1\nl2\t\r\0\x1b\x7f", 10))),
            R"(Unavailable { app: "a", message: "l1\nl2\t\r\0\u{1b}\u{7f}" })");
  // C1 controls are escaped; other non-ASCII text stays as it is.
  EXPECT_EQ(errors::quoted_literal("\xC2\x85\xC3\xA9"), "\"\\u{85}\xC3\xA9\"");
}

TEST(RequestErrorText, CutsMessagesAtFiveHundredTwelveCharacters) {
  const std::string long_ascii(600, 'x');
  EXPECT_EQ(errors::RequestError::unavailable("", long_ascii).message.size(), 512u);
  // Characters, not bytes: 600 two-byte characters keep 512 characters (1024 bytes).
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(errors::cut_chars(wide, 512).size(), 1024u);
  EXPECT_EQ(errors::cut_chars("short", 512), "short");
  EXPECT_EQ(errors::cut_chars("", 512), "");
  EXPECT_EQ(errors::cut_chars("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
}

TEST(ReviewErrorText, EveryCodeHasItsSentence) {
  std::set<std::string_view> texts;
  for (std::uint8_t code = 0; code < errors::kReviewErrorCount; ++code) {
    const auto text = errors::review_error_text(static_cast<errors::ReviewError>(code));
    EXPECT_TRUE(text.ends_with(".")) << int(code);
    EXPECT_LT(text.size(), 512u);
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), errors::kReviewErrorCount);
  const auto error = errors::review_error_to_request_error(errors::ReviewError::OptionsChanged);
  EXPECT_EQ(error, errors::RequestError::unavailable(
                       "", "Settings changed after review. Prepare again; the reviewed settings were not replaced."));
  EXPECT_EQ(error.app, "");
  EXPECT_EQ(errors::review_error_text(errors::ReviewError::Capacity),
            "All prepared-review slots are occupied. Cancel an existing review or wait for it to expire.");
  EXPECT_EQ(errors::review_error_text(errors::ReviewError::InvalidLimits),
            "Review limits must be positive and within 16 stored plans, 16 claimed plans, 32 apps and 15 minutes.");
}

TEST(SelectedVersionErrorText, PrefixesDetailsWithoutAddingAnything) {
  using K = errors::SelectedVersionError::Kind;
  EXPECT_EQ(errors::selected_version_error_text({K::Read, "timed out", {}}),
            "Couldn't verify the selected version on GitHub: timed out");
  EXPECT_EQ(errors::selected_version_error_text({K::Invalid, "", {}}), "Invalid version selection: ");
  EXPECT_EQ(errors::selected_version_error_text({K::Validation, "bad asset", {}}),
            "Selected-version metadata couldn't be validated: bad asset");
  EXPECT_EQ(errors::selected_version_error_text({K::RateLimited, "", 1234}),
            "GitHub is rate-limiting version verification. Try again later.");
  EXPECT_EQ(errors::selected_version_error_text({K::Unsupported, "", {}}), "This source cannot verify selected versions.");
  EXPECT_EQ(errors::selected_version_error_text({K::Changed, "", {}}),
            "The selected GitHub release or package changed. Review it again; no replacement was selected.");
  // A long detail, cut as review preparation cuts it, keeps the prefix.
  const auto message = errors::RequestError::unavailable("lumivar", errors::selected_version_error_text({K::Read, std::string(600, 'd'), {}})).message;
  EXPECT_EQ(message.size(), 512u);
  EXPECT_TRUE(message.starts_with("Couldn't verify the selected version on GitHub: ddd"));
}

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
  EXPECT_EQ(release::check_history_request("quorvale/lumivar", 4'000'000'000u, 100), std::nullopt);
  EXPECT_EQ(release::check_history_request("quorvale/lumivar", 0, 20),
            "release history requires page >= 1 and per_page between 1 and 100");
  EXPECT_TRUE(release::check_history_request("quorvale/lumivar", 1, 101));
  EXPECT_EQ(release::check_history_request("other/lumivar", 1, 20), "release history repository must be under quorvale");
  for (std::string_view repo : {"quorvale/", "quorvale/..", "quorvale/a/b", "quorvale/a b"}) {
    EXPECT_EQ(release::check_history_request(repo, 1, 20),
              "release history repository must have one valid repository component")
        << repo;
  }
}

TEST(SettingsRevision, IncreasesByOneAndSaturates) {
  std::atomic<std::uint64_t> revision{catalog::kFirstSettingsRevision};
  EXPECT_EQ(catalog::increase_settings_revision(revision), 2u);
  revision = catalog::kMaxSettingsRevision - 1;
  EXPECT_EQ(catalog::increase_settings_revision(revision), catalog::kMaxSettingsRevision);
  EXPECT_EQ(catalog::increase_settings_revision(revision), catalog::kMaxSettingsRevision);
  EXPECT_EQ(catalog::settings_label(42), "options-42");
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
  a.install_locations.root = "c:\\apps";
  EXPECT_NE(a, b);  // texts compare byte for byte
}

TEST(RecordNames, FiftyFiveDistinctTexts) {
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
