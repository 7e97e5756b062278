// The confirmed-review worker on a private machine with recorded backend callbacks: one
// claim, the two roads and their refusals in order, the witness budget at its edges, and
// the one answer with its messages cut.

#include <gtest/gtest.h>

#include <map>

#include "native/transaction/budgets.h"
#include "native/queue/review_worker.h"
#include "tests/native/backend/fake_release_source.h"
#include "tests/native/queue/queue_test_support.h"

namespace orvane::queue::test {
namespace {

using planning::PlanFinding;

// Expected when the token has no review left in the store, as on a second run of the same token.
constexpr std::string_view kUsed = "This review was already used, cancelled or removed. Prepare and review it again.";

// The backend as the worker sees it: a store of reviews by token, the active slots and a
// log of the calls that end an execution.
struct RecordedHost {
  std::map<std::string, planning::PreparedReview> reviews;
  std::shared_ptr<planning::ActiveSlots> slots;
  std::vector<std::string> calls;
  std::vector<ExecutionOutcome> answers;
  // Starts at a value no test expects, so a run that never calls clear can't pass the check for 0.
  std::uint64_t active_at_clear = 99;

  // The callbacks capture this object by pointer, so it must stay in place for as long as the
  // returned host is used.
  ExecutionHost host() {
    ExecutionHost h;
    h.take_review = [this](std::string_view token) -> tl::expected<planning::PreparedReview, errors::ReviewError> {
      auto it = reviews.find(std::string(token));
      if (it == reviews.end()) return tl::make_unexpected(errors::ReviewError::Missing);
      auto review = std::move(it->second);
      // Erasing on the first take is what makes a claim single: the next lookup of the same token
      // answers Missing.
      reviews.erase(it);
      return review;
    };
    h.active_slots = slots;
    h.push_progress = [this](std::string_view app, const progress::OperationStage&) {
      calls.push_back("progress " + std::string(app));
    };
    h.mark_result_sent = [this] { calls.emplace_back("sent"); };
    h.clear_active_operation = [this] {
      calls.emplace_back("clear");
      // Sampled inside the callback, since only the count at this moment shows whether the slot
      // was given back before the answer went out.
      active_at_clear = slots->active.load();
    };
    h.emit_finished = [this](ExecutionOutcome outcome) {
      calls.emplace_back("emit");
      answers.push_back(std::move(outcome));
    };
    return h;
  }
};

// QueueBed comes first among the bases, so its slots, services and tag exist before the members
// and constructor here use them.
struct Worker : QueueBed, ::testing::Test {
  RecordedHost recorded;
  std::shared_ptr<release::ReleaseSource> source;  // set where the archive road should pass it
  catalog::BackendSettings settings;
  std::shared_ptr<const http::HttpClient> http;
  WorkerServices worker{services};

  Worker() { recorded.slots = slots; }

  // The review carries the same settings tag as the job that run builds. Leaving out the context
  // gives an uninstall that passes its earlier checks a known place to stop.
  planning::PreparedReview review(std::vector<planning::ReviewTarget> targets, bool with_context = true) {
    planning::PreparedReview r;
    r.settings_tag = tag;
    r.targets = std::move(targets);
    if (with_context) r.context = planning::CapturedContext{};
    return r;
  }

  // Runs one execution of `token` and answers its one result.
  ExecutionOutcome run(const std::string& token = std::string(64, 'a'), std::uint8_t control = 0) {
    // The call log covers one execution, while answers pile up over the whole test; that is why
    // the answer count is compared with the count before the run.
    recorded.calls.clear();
    ExecutionJob job;
    job.token = token;
    job.host = recorded.host();
    job.control = std::make_shared<std::atomic<std::uint8_t>>(control);
    job.request_id = 7;
    job.state_folder = "C:\\state";
    job.cache_folder = "C:\\cache";
    job.settings = settings;
    job.settings_tag = tag;
    job.http = http;
    job.source = source;
    const std::size_t before = recorded.answers.size();
    execute_review(worker, std::move(job));
    EXPECT_EQ(recorded.answers.size(), before + 1);
    return recorded.answers.empty() ? ExecutionOutcome{} : recorded.answers.back();
  }
  // Stores a copy under the token that run uses by default, so each call starts with a fresh,
  // unclaimed review even after an earlier one was consumed.
  std::string failure(const planning::PreparedReview& r) {
    recorded.reviews[std::string(64, 'a')] = r;
    auto outcome = run();
    // An unexpected success becomes a text that matches no refusal, so it shows up as an ordinary
    // mismatch.
    return outcome ? std::string("<results>") : outcome.error();
  }

  // Findings can hang on the target or on its effects, and the cases below try both places. Only
  // the first effect is changed, so the target must have at least one.
  ReviewTarget with_findings(ReviewTarget t, std::vector<PlanFinding> target, std::vector<PlanFinding> effect = {}) {
    t.findings = std::move(target);
    t.effects.front().findings = std::move(effect);
    return t;
  }

  // A witness holding `count` distinct directories (placeholders; nothing is opened).
  static SharedWitness wide_witness(std::size_t count) {
    tx::DestinationWitness w;
    w.destination = "C:\\apps";
    // Adds one ancestor fewer than asked, because nearest_existing below is the last handle: a
    // count of 478 means 477 ancestors plus one.
    for (std::size_t i = 0; i + 1 < count; ++i) w.held_ancestors.push_back(std::make_shared<tx::HeldDirectory>());
    w.nearest_existing = std::make_shared<tx::HeldDirectory>();
    return std::make_shared<const tx::DestinationWitness>(std::move(w));
  }
};

// The finding makes the uninstall fail, yet the claim is spent all the same. The second run finds
// nothing to claim and still makes the same three closing calls, so a caller gets an answer either
// way.
TEST_F(Worker, TheReviewIsClaimedOnceAndTheSlotIsFreeBeforeTheAnswer) {
  recorded.reviews[std::string(64, 'a')] =
      review({with_findings(target("lumivar", OperationKind::Uninstall, witness("C:\\apps")),
                            {PlanFinding::ForeignInstallation})});
  const auto first = run();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), sentences::kUnsupportedUninstall);
  EXPECT_EQ(recorded.calls, (std::vector<std::string>{"sent", "clear", "emit"}));
  EXPECT_EQ(recorded.active_at_clear, 0u);

  const auto second = run();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kUsed);
  EXPECT_EQ(recorded.calls, (std::vector<std::string>{"sent", "clear", "emit"}));
}

TEST_F(Worker, AllActiveSlotsTakenRefusesAfterTheClaim) {
  slots->active = slots->capacity;
  recorded.reviews[std::string(64, 'a')] = review({target("lumivar", OperationKind::Uninstall, witness("C:\\apps"))});
  const auto outcome = run();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "All active review slots are occupied. Wait for an active review to finish, then prepare a new review.");
  // The claim comes before the slot check, so the review is gone and has to be prepared anew.
  EXPECT_TRUE(recorded.reviews.empty());
  // A run that got no slot must not give one back; the count stays at capacity.
  EXPECT_EQ(slots->active.load(), slots->capacity);
}

// The refusal text shows how far a review got. The settings text means it passed the archive
// road's qualification, and the missing-context text means it passed the uninstall road's; the
// other two are the refusals of qualification itself. One install among the targets is enough to
// send the whole review down the archive road, as the mixed row shows.
TEST_F(Worker, EachRoadQualifiesItsTargets) {
  source = std::make_shared<backend::test::FakeReleaseSource>();
  settings.prereleases = true;  // the archive road's next refusal after qualification
  const std::string changed(sentences::kSettingsChanged);
  const std::string unsupported(sentences::kUnsupportedUninstall);
  const std::string separate(sentences::kSeparateRecipe);
  const std::string no_context = "Prepared plan has no captured context.";
  struct Case {
    const char* name;
    std::vector<ReviewTarget> targets;
    std::string expected;
  };
  const auto apps = witness("C:\\apps");
  const auto uninstall = [&](std::string app, PackageKind kind = PackageKind::PortableZip) {
    return target(std::move(app), OperationKind::Uninstall, apps, kind);
  };
  const auto install = [&](std::string app, PackageKind kind = PackageKind::PortableZip) {
    return target(std::move(app), OperationKind::Install, apps, kind);
  };
  const Case cases[] = {
      {"allowed findings", {with_findings(install("lumivar"), {PlanFinding::MaintenanceChecksNeeded,
                                                                PlanFinding::OwnershipUnverified},
                                          {PlanFinding::FileIdentitiesUnverified})},
       changed},
      {"installer package unverified", {with_findings(install("belmuth", PackageKind::Msi),
                                                      {PlanFinding::ProgramFilesUnverified},
                                                      {PlanFinding::PermissionsUnverified})},
       changed},
      {"portable unverified", {with_findings(install("lumivar"), {PlanFinding::ProgramFilesUnverified})}, separate},
      {"zip of the installer app", {install("belmuth")}, separate},
      {"installer of a portable app", {install("lumivar", PackageKind::Msi)}, separate},
      {"mixed review takes the archive road",
       {install("lumivar"), with_findings(uninstall("tonquin"), {}, {PlanFinding::UnrecognizedFiles})}, separate},
      {"foreign installation", {with_findings(uninstall("tonquin"), {PlanFinding::ForeignInstallation})}, unsupported},
      {"changed destination", {with_findings(uninstall("tonquin"), {}, {PlanFinding::RecordedDestinationChanged})},
       unsupported},
      {"unexpected file type", {with_findings(uninstall("tonquin"), {PlanFinding::UnexpectedFileType})}, unsupported},
      {"portable permissions", {with_findings(uninstall("tonquin"), {PlanFinding::PermissionsUnverified})},
       unsupported},
      {"installer permissions", {with_findings(uninstall("belmuth", PackageKind::Msi), {PlanFinding::PermissionsUnverified})},
       no_context},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built without a context, so an uninstall that qualifies ends at the context check instead of
    // going on to real work.
    EXPECT_EQ(failure(review(c.targets, false)), c.expected);
  }
}

TEST_F(Worker, TheArchiveRoadNeedsASourceFirstAndAClientAfterItsFolders) {
  const auto install = target("lumivar", OperationKind::Install, witness("C:\\apps"));
  EXPECT_EQ(failure(review({target("belmuth", OperationKind::Install, witness("C:\\apps"))})),
            sentences::kNoReleaseSource);
  // The source is checked before the cache is touched, so the first refusal leaves no folder
  // behind.
  EXPECT_FALSE(fs::exists(machine.drive_c() / "cache"));

  source = std::make_shared<backend::test::FakeReleaseSource>();
  // The source is now set but http is still null. The run creates its archive folder, then stops
  // for want of a client, leaving the folder empty and no lock file.
  EXPECT_EQ(failure(review({install})), sentences::kNoSecureDownloads);
  EXPECT_TRUE(fs::is_directory(machine.drive_c() / "cache" / "prepared-archives"));
  EXPECT_TRUE(fs::is_empty(machine.drive_c() / "cache" / "prepared-archives"));
  EXPECT_FALSE(lock_file_anywhere());
}

// Each side gets half of what the witness leaves of 480 handles. With 478 held, (480 - 478) / 2
// gives 1, too few for the two folders; with 476 held, 4 / 2 gives 2, which is just enough. With
// 481 held the budget is already overrun.
TEST_F(Worker, TheUninstallRoadSharesWhatTheWitnessesLeaveOfTheBudget) {
  const std::string budget(transaction::kWitnessBudgetText);
  const struct {
    std::size_t held;
    std::string expected;
  } rows[] = {
      {481, budget},
      {479, budget},  // (480 - 479) / 2 == 0
      {478, std::string(tx::kWitnessHandleBudgetText)},  // one handle for C:\ and C:\state
      {476, "Prepared plan has no captured context."},  // two: captured, admission goes on
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.held);
    // No context here either, so the row that fits the budget still ends in a fixed refusal.
    EXPECT_EQ(failure(review({target("lumivar", OperationKind::Uninstall, wide_witness(row.held))}, false)),
              row.expected);
  }
}

TEST_F(Worker, ALongFailureReachesTheAnswerCutTo512Characters) {
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += "\xc3\xa9";  // é, two bytes each
  // The probe's complaint becomes the failure of the whole run, which is how a text of chosen
  // length gets into the answer.
  msi.probe = [&](const auto&, auto, auto) { return std::optional<std::string>(long_text); };
  const std::string answer = failure(review({target("lumivar", OperationKind::Uninstall, witness("C:\\apps"))}));
  // The limit counts characters, not bytes: 600 two-byte characters make 1200 bytes, and 512 of
  // them are 1024. A cut at 512 bytes would keep only 256 characters.
  EXPECT_EQ(answer, long_text.substr(0, 1024));
}

TEST(FinishedMessages, CutFailuresOnly) {
  const std::string long_text(600, 'x');
  const std::string cut(512, 'x');
  std::vector<progress::QueueItemResult> results;
  for (auto outcome : {progress::QueueOutcome::Completed, progress::QueueOutcome::Failed, progress::QueueOutcome::Cancelled, progress::QueueOutcome::Blocked,
                       progress::QueueOutcome::RecoveryRequired}) {
    results.push_back(progress::QueueItemResult{outcome, long_text, "lumivar", {}, std::nullopt});
  }
  ExecutionOutcome outcome = results;
  cut_finished_messages(outcome);
  ASSERT_TRUE(outcome);
  // In the order of the loop above: Completed and Cancelled keep all 600 characters, while Failed,
  // Blocked and RecoveryRequired are cut to 512.
  const std::vector<std::string> messages{long_text, cut, long_text, cut, cut};
  for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ((*outcome)[i].message, messages[i]) << i;

  // A run that failed as a whole carries one error text instead of results, and the same limit
  // applies to it.
  ExecutionOutcome failed = tl::make_unexpected(long_text);
  cut_finished_messages(failed);
  EXPECT_EQ(failed.error(), cut);
}

TEST(ExecutionStopReason, PauseAndCancelStop) {
  auto flag = std::make_shared<std::atomic<std::uint8_t>>(0);
  // The returned function reads the shared flag at every call and remembers nothing: both 1 and 2
  // stop, and going back to 0 lets work continue.
  const auto stop = execution_stop_reason(flag);
  EXPECT_FALSE(stop());
  flag->store(1);
  EXPECT_TRUE(stop());
  flag->store(2);
  EXPECT_TRUE(stop());
  flag->store(0);
  EXPECT_FALSE(stop());
}

}  // namespace
}  // namespace orvane::queue::test
