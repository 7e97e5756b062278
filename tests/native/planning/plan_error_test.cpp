/*
 * Pins the exact wording of planning failures, so a change to a name, a sentence or a cut length
 * fails here first. Review errors are checked as an ordered table against their name and sentence
 * functions. Planning errors are checked in two stages: the debug text of a kind with its detail,
 * and then the request error that embeds this text in a sentence, limits its length and carries
 * the app beside it. Inventory errors take a shorter path and keep their own sentence unchanged.
 */
#include "native/planning/plan_error.h"

#include <gtest/gtest.h>

namespace orvane::planning {
namespace {

using errors::ReviewError;

TEST(ReviewErrors, NamesAndSentences) {
  struct Case {
    ReviewError error;
    std::string_view name;
    std::string_view text;
  };
  // Rows stand in the numeric order of the enumerators, because the loop compares each row's
  // position with its value. A new enumerator needs its row at the same position: InvalidLimits is
  // 0 and PriorInstallationChanged, the last of the fifteen rows, is 14.
  const Case cases[] = {
      {ReviewError::InvalidLimits, "InvalidLimits",
       "Review limits must be positive and within 16 stored plans, 16 claimed plans, 32 apps and 15 minutes."},
      {ReviewError::InvalidPlan, "InvalidPlan",
       "Review data is missing or inconsistent. Resolve the exact app targets and prepare again."},
      {ReviewError::ItemLimit, "ItemLimit", "Too many apps in this review. Prepare a smaller selection."},
      {ReviewError::MetadataLimit, "MetadataLimit",
       "Review metadata exceeds the storage limit. Reduce the selection or path metadata."},
      {ReviewError::HandleLimit, "HandleLimit",
       "Review destinations require too many held directory handles. Prepare a smaller selection."},
      {ReviewError::Capacity, "Capacity",
       "All prepared-review slots are occupied. Cancel an existing review or wait for it to expire."},
      {ReviewError::ClaimCapacity, "ClaimCapacity",
       "All active review slots are occupied. Wait for an active review to finish, then prepare a new review."},
      {ReviewError::InvalidId, "InvalidId", "The review identifier is invalid. Prepare and review the operation again."},
      {ReviewError::Missing, "Missing",
       "This review was already used, cancelled or removed. Prepare and review it again."},
      {ReviewError::Expired, "Expired", "This review expired. Prepare and review it again."},
      {ReviewError::EntropyUnavailable, "EntropyUnavailable",
       "A secure review identifier could not be generated. Retry preparation."},
      {ReviewError::IdCollision, "IdCollision", "A unique review identifier could not be generated. Retry preparation."},
      {ReviewError::StoreUnavailable, "StoreUnavailable",
       "Prepared-review storage is unavailable. Restart and prepare a new review."},
      {ReviewError::OptionsChanged, "OptionsChanged",
       "Settings changed after review. Prepare again; the reviewed settings were not replaced."},
      {ReviewError::PriorInstallationChanged, "PriorInstallationChanged",
       "Installation records changed after review. Prepare again before proceeding."},
  };
  // A fatal check, since with a missing last row the loop below would pass and leave an enumerator
  // untested.
  ASSERT_EQ(std::size(cases), errors::kReviewErrorCount);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].error), i);
    EXPECT_EQ(errors::review_error_name(cases[i].error), cases[i].name);
    EXPECT_EQ(errors::review_error_text(cases[i].error), cases[i].text);
  }
}

TEST(PlanErrorText, DebugTextsOfEveryShape) {
  struct Case {
    PlanError error;
    std::string_view text;
  };
  // Kinds built with a detail print it in quotes, with inner quotes, backslashes and newlines
  // escaped, so the text stays on one line. An empty detail still prints its quotes, which keeps
  // it apart from a kind that has none. Prepared wraps the bare name of the review error, without
  // quotes.
  const Case cases[] = {
      {PlanError::invalid_input("duplicate app request"), "InvalidInput(\"duplicate app request\")"},
      {PlanError::with(PlanErrorKind::InvalidPath, "a \"b\" \\ c\n"), "InvalidPath(\"a \\\"b\\\" \\\\ c\\n\")"},
      {PlanError::of(PlanErrorKind::ScopeMismatch), "ScopeMismatch"},
      {PlanError::with(PlanErrorKind::MigrationRequired, "m"), "MigrationRequired(\"m\")"},
      {PlanError::of(PlanErrorKind::FormatUnavailable), "FormatUnavailable"},
      {PlanError::of(PlanErrorKind::MissingDefault), "MissingDefault"},
      {PlanError::with(PlanErrorKind::NeedsPackageMetadata, "belmuth"), "NeedsPackageMetadata(\"belmuth\")"},
      {PlanError::of(PlanErrorKind::ForeignPlatform), "ForeignPlatform"},
      {PlanError::resource_limit(), "ResourceLimit"},
      {PlanError::with(PlanErrorKind::Capture, ""), "Capture(\"\")"},
      {PlanError::prepared(ReviewError::ItemLimit), "Prepared(ItemLimit)"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_plan_error_kind(c.error), c.text);
}

TEST(PlanErrorText, AttentionSentenceIsCutButNotTheApp) {
  const auto short_error = target_attention_error(PlanError::prepared(ReviewError::ItemLimit));
  EXPECT_EQ(short_error, errors::RequestError::unavailable(
                             "", "Target preparation needs attention: Prepared(ItemLimit). No operation was authorized; "
                                 "review the inputs and prepare again."));

  // A long detail of two-byte characters: 512 characters, never half of one.
  const std::string app(600, 'a');
  // Each of these characters takes two bytes in UTF-8, so the detail is 600 characters but 1,200
  // bytes, and a limit counted in bytes would cut at a different place.
  std::string detail;
  for (int i = 0; i < 600; ++i) detail += "\u00e9";
  const auto cut = target_attention_error_for(app, PlanError::with(PlanErrorKind::InvalidPath, detail));
  EXPECT_EQ(cut.kind, errors::RequestError::Kind::Unavailable);
  EXPECT_EQ(cut.app, app);
  const std::string prefix = "Target preparation needs attention: InvalidPath(\"";
  ASSERT_TRUE(cut.message.starts_with(prefix));
  // The prefix is ASCII, 49 bytes and 49 characters, which leaves 463 two-byte characters: 49 +
  // 926 = 975 bytes in all. The closing quote and the advice to prepare again are cut off.
  const std::size_t chars_left = 512 - prefix.size();
  EXPECT_EQ(cut.message.size(), prefix.size() + 2 * chars_left);

  const auto inv = inventory_unavailable(inventory::InventoryError::limit_exceeded(inventory::labels::kPathBytes));
  EXPECT_EQ(inv.app, "");
  EXPECT_EQ(inv.message, inventory::inventory_error_text(inventory::InventoryError::limit_exceeded(inventory::labels::kPathBytes)));
}

}  // namespace
}  // namespace orvane::planning
