/*
 * Tests what a prepared review may contain and how much it may hold: its structure, its bytes of
 * text and its directory handles. The limit tests start from a valid fixture, alter it and compare
 * the name of the resulting error. The remaining tests call the helpers for effects, handles and
 * scopes directly. Witnesses can share directories through shared pointers, so handles are counted
 * by object and not by mention.
 */
#include "native/planning/review_record.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/native/planning/review_fixtures.h"

namespace orvane::planning {
namespace {

using namespace test;
using errors::ReviewError;

// Turns success and refusal into one comparable string, so a failing row prints the name of the
// error it got.
std::string outcome(const ReviewResult& r) { return r ? "ok" : std::string(errors::review_error_name(r.error())); }

TEST(ReviewLimits, RulesOfTheRecord) {
  struct Case {
    const char* name;
    std::function<void(PreparedReview&)> change;
    const char* expected;
  };
  // Some rows break two rules and so fix which one is reported: 33 copies of one target also
  // repeat the app, yet the count comes first and gives ItemLimit. A missing scope is accepted
  // when there is no context to hold it against.
  const Case cases[] = {
      {"portable install", [](PreparedReview&) {}, "ok"},
      {"no targets", [](PreparedReview& r) { r.targets.clear(); }, "InvalidPlan"},
      {"33 targets", [](PreparedReview& r) { r.targets.assign(33, r.targets[0]); }, "ItemLimit"},
      {"findings without 5",
       [](PreparedReview& r) { r.targets[0].findings = {PlanFinding::OwnershipUnverified}; }, "InvalidPlan"},
      {"nine findings",
       [](PreparedReview& r) { r.targets[0].findings.resize(9, PlanFinding::OwnershipUnverified); }, "InvalidPlan"},
      {"same app twice", [](PreparedReview& r) { r.targets.push_back(r.targets[0]); }, "InvalidPlan"},
      {"second app", [](PreparedReview& r) { r.targets.push_back(portable_install("tonquin")); },
       "InvalidPlan"},  // the artifact's repository is lumivar's
      {"update without record pair",
       [](PreparedReview& r) {
         // A revision is supplied as well, so that the missing record pair is what is at fault; an
         // update has to name the installed record.
         r.targets[0].operation.variant = PlannedOperation::Update{verified(fx::portable_artifact())};
         r.targets[0].revision = RevisionBinding{fx::digest(5), std::nullopt, 7};
       },
       "InvalidPlan"},
      {"install with record pair",
       [](PreparedReview& r) { r.targets[0].revision = RevisionBinding{fx::digest(5), RecordPair{fx::token(1), fx::token(2)}, 7}; },
       "InvalidPlan"},
      {"install with a revision", [](PreparedReview& r) { r.targets[0].revision = RevisionBinding{fx::digest(5), {}, 7}; }, "ok"},
      {"uppercase snapshot revision",
       [](PreparedReview& r) {
         // One uppercase digit is enough for a refusal; the same digest in lowercase is accepted
         // in the row above.
         auto rev = fx::digest(5);
         rev[0] = 'A';
         r.targets[0].revision = RevisionBinding{rev, {}, 7};
       },
       "InvalidPlan"},
      {"stamp 0", [](PreparedReview& r) { r.targets[0].revision = RevisionBinding{fx::digest(5), {}, 0}; }, "InvalidPlan"},
      {"no scope with a context", [](PreparedReview& r) { r.targets[0].scope.reset(); }, "InvalidPlan"},
      {"no scope without a context",
       [](PreparedReview& r) {
         r.targets[0].scope.reset();
         r.context.reset();
       },
       "ok"},
      {"relative path", [](PreparedReview& r) { r.targets[0].effects[0] = file_effect("Programs\\lumivar", EffectKind::Create); },
       "InvalidPlan"},
      {"no effects", [](PreparedReview& r) { r.targets[0].effects.clear(); }, "InvalidPlan"},
      {"seventeen effects", [](PreparedReview& r) { r.targets[0].effects.resize(17, r.targets[0].effects[0]); }, "InvalidPlan"},
      {"context for another platform", [](PreparedReview& r) { r.context->os = Os::Linux; }, "InvalidPlan"},
      {"seventeen scoped defaults",
       [](PreparedReview& r) { r.context->defaults.assign(17, ScopedDefault{"C:\\x", ScopeInput::machine(), {}}); },
       "MetadataLimit"},
      {"empty settings tag", [](PreparedReview& r) { r.settings_tag.clear(); }, "InvalidPlan"},
      {"registration integration in an install",
       [](PreparedReview& r) {
         PlanEffect::RegistrationIntegration i{fx::sid_scope(kSid), "ns", "key", fx::token(9)};
         r.targets[0].effects.push_back(ObservedEffect{{i}, nullptr, {}, EffectKind::Keep,
                                                       EffectCategory::SystemIntegration, 0, {}});
       },
       "InvalidPlan"},
  };
  for (const auto& c : cases) {
    auto review = portable_review();
    c.change(review);
    EXPECT_EQ(outcome(check_review_limits(review, 32)), c.expected) << c.name;
  }
}

// Without a context and with no witness the texts are: the settings tag, the identity's five
// texts and its API digest, the scope's SID, the app id and the effect's path; plus the 296 and
// 176 charges.
TEST(ReviewLimits, TheTextBudgetEndsAtExactly262144Bytes) {
  auto review = portable_review();
  review.context.reset();
  const auto a = fx::portable_artifact();
  // The literals are lengths: 9 for options-1, 7 for lumivar, and 8 for the backslash and folder
  // name added to kPrograms. The two 64s are the digests.
  const std::uint64_t used = 9 + 296 + 176 + a.repo.size() + a.tag.size() + a.name.size() + a.url.size() + 64 + 64 +
                             7 + (kPrograms.size() + 8) + kSid.size();
  // The root folder text fills what is left, so the total is exactly 262,144 and the one character
  // added below tips it over.
  review.settings.install_locations.root = std::string(262144 - used, 'r');
  EXPECT_EQ(outcome(check_review_limits(review, 32)), "ok");
  review.settings.install_locations.root->push_back('r');
  EXPECT_EQ(outcome(check_review_limits(review, 32)), "MetadataLimit");
}

TEST(ReviewLimits, HandlesCountEachWitnessOnceUpTo512) {
  const auto lumivar = kPrograms + "\\lumivar";
  // The first witness holds 256 handles. A second with 255 ancestors adds 256 and reaches 512,
  // which passes; one with 256 ancestors adds 257 and gives 513. The first is attached three
  // times, so counting by mention would give 1,024 in the row that must pass.
  for (const auto& [second_ancestors, expected] : {std::pair{255u, "ok"}, std::pair{256u, "HandleLimit"}}) {
    auto review = portable_review();
    const auto first = fake_witness(kPrograms, 255);  // 256 handles
    auto& effects = review.targets[0].effects;
    effects = {file_effect(lumivar, EffectKind::Create, first), file_effect(lumivar + "\\a", EffectKind::Create, first)};
    effects[1].extra_witnesses = {fake_witness(kPrograms, second_ancestors), first};
    EXPECT_EQ(outcome(check_review_limits(review, 32)), expected) << second_ancestors;
  }
}

TEST(ReviewRecord, ObservedEffectsStayUnderTheirWitness) {
  const auto w = fake_witness(kPrograms, 0);
  const auto effect = [](std::string path) {
    return PlanEffect{PlanEffect::File{InstallShape::Tree, fx::sid_scope(kSid), {}, std::move(path)}};
  };
  // The same witness is repeated as an extra, since here only the number of extras matters: four
  // are accepted and five refused, as are eight and nine findings.
  const auto observe = [&](std::string path, std::size_t extras, std::size_t findings) {
    return observe_effect(effect(std::move(path)), w, std::vector<SharedWitness>(extras, w), EffectKind::Create,
                          EffectCategory::ApplicationFiles, 1, std::vector<PlanFinding>(findings)).has_value();
  };
  EXPECT_TRUE(observe(kPrograms + "\\lumivar", 4, 8));
  EXPECT_TRUE(observe(kPrograms, 0, 0));
  EXPECT_FALSE(observe(kPrograms + "x\\lumivar", 0, 0));  // a sibling sharing the prefix text
  EXPECT_FALSE(observe(R"(C:\Users\ada)", 0, 0));
  EXPECT_FALSE(observe(kPrograms + "\\lumivar", 5, 0));
  EXPECT_FALSE(observe(kPrograms + "\\lumivar", 0, 9));
  // The byte 0xFF cannot occur in UTF-8, so the path is refused although it lies below the
  // witness.
  EXPECT_FALSE(observe(kPrograms + "\\\xff", 0, 0));
}

TEST(ReviewRecord, DistinctHandlesAreCountedByObject) {
  auto a = fake_witness(kPrograms, 2);
  // Copying the witness copies its shared pointers, not the directories, so both hold the same two
  // ancestors. Once the nearest directory is replaced, six pointers lead to four objects.
  auto b = std::make_shared<transaction::DestinationWitness>(*a);  // another witness, same directories
  b->nearest_existing = std::make_shared<transaction::HeldDirectory>();
  auto review = portable_review();
  review.targets[0].effects = {file_effect(kPrograms + "\\x", EffectKind::Create, a),
                               file_effect(kPrograms + "\\y", EffectKind::Create, b)};
  EXPECT_EQ(distinct_witness_handles(review.targets).size(), 4u);  // two ancestors + two nearest
}

TEST(ReviewRecord, ScopePrincipals) {
  // A machine scope matches the absence of a principal. An absent scope does not, so missing data
  // cannot pass as machine scope.
  EXPECT_TRUE(scope_principal_matches(std::nullopt, ScopeInput::machine()));
  EXPECT_TRUE(scope_principal_matches(kSid, fx::sid_scope(kSid)));
  EXPECT_TRUE(scope_principal_matches(std::string("uid:1000"), fx::uid_scope(1000)));
  EXPECT_FALSE(scope_principal_matches(std::string("1000"), fx::uid_scope(1000)));
  EXPECT_FALSE(scope_principal_matches(kSid, ScopeInput::machine()));
  EXPECT_FALSE(scope_principal_matches(std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace orvane::planning
