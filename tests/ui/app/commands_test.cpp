/*
 * Runs the app's command functions on a test harness and compares by value the backend commands
 * they queue and the state they leave in the app. A test arranges h.app, calls a function such as
 * request_install or start_selection_review, then reads the queue with take_commands. Taking also
 * empties the queue, so a later check sees only what was sent since the last take. Review ids come
 * from a counter kept in the app: the first review of a new harness gets 1, and later cancel
 * commands must name the id that was sent.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tests/ui/app/app_fixture.h"
#include "ui/app/app_commands.h"

namespace orvane::ui::app {
namespace {

using testing::BackendCommand;
using testing::Harness;
using C = BackendCommand;

// Sixty-four characters, the same sixteen hex digits four times over. The tests put it into app
// state by hand, so no backend answer is needed to have a prepared or running review.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The review commands of a list (settings updates left out).
std::vector<BackendCommand> without_settings(std::vector<BackendCommand> commands) {
  // The order of the remaining commands is kept, so comparing the result with a vector still
  // checks the order in which they were sent.
  std::erase_if(commands, [](const BackendCommand& c) { return std::holds_alternative<C::UpdateSettings>(c.value); });
  return commands;
}

C release_review(std::vector<backend::ReleaseRequest> requests, std::uint64_t id) {
  return C{C::ReviewReleaseRequests{std::move(requests), id}};
}

// An installed app is not installed again: it is put into the selection and that selection goes to
// review. The Settings dialog opened beforehand shows that the review dialog replaces whatever
// modal is open.
TEST(Commands, InstallOfAnInstalledAppBecomesASelectionReview) {
  for (const bool prereleases : {false, true}) {
    Harness h;
    h.app.settings.prereleases = prereleases;
    h.entry("strakel").installed = testing::installed_at("1.0.0");
    h.app.modal = ModalKind{ModalKind::Settings{}};
    request_install(h.app, "strakel");
    // No tag was chosen for the app, so the prerelease setting alone decides which kind of release
    // is asked for.
    const auto selection = prereleases ? release::ReleaseSelection::prereleases() : release::ReleaseSelection::latest();
    EXPECT_EQ(without_settings(h.take_commands()), (std::vector{release_review({{"strakel", selection, false}}, 1)}));
    EXPECT_EQ(h.app.selection, (std::set<std::string>{"strakel"}));
    ASSERT_TRUE(h.app.preparing_review);
    EXPECT_EQ(h.app.preparing_review->request_id, 1u);
    EXPECT_TRUE(h.app.modal && h.app.modal->is<ModalKind::InstallReview>());
  }
}

// The folder comes from the app's own entry in per_app. Without such an entry the dialog gets an
// empty folder, and a second request replaces the first dialog.
TEST(Commands, InstallOfAMissingAppOpensTheInstallDialogWithItsFolder) {
  Harness h;
  h.app.settings.install_locations.per_app["lumivar"] = "D:\\Apps\\Lumivar";
  request_install(h.app, "lumivar");
  EXPECT_EQ(h.app.modal, (ModalKind{ModalKind::Install{"lumivar", "D:\\Apps\\Lumivar"}}));
  request_install(h.app, "strakel");
  EXPECT_EQ(h.app.modal, (ModalKind{ModalKind::Install{"strakel", ""}}));
  EXPECT_TRUE(h.take_commands().empty());
}

// Choosing a version also selects the app: vantrel is never selected by hand here, yet it is in
// the review. The requests follow the order of the ids, not of the clicks, so belmuth comes before
// vantrel.
TEST(Commands, TheReviewUsesChosenTagsDowngradeFlagsAndAscendingIds) {
  Harness h;
  set_selected_version(h.app, "vantrel", std::string("v2.0.0"));
  set_app_selected(h.app, "belmuth", true);
  set_app_selected(h.app, "nonesuch", true);  // not a catalog id: ignored
  h.app.allow_downgrade.insert("vantrel");
  start_selection_review(h.app);
  EXPECT_EQ(without_settings(h.take_commands()),
            (std::vector{release_review({{"belmuth", release::ReleaseSelection::latest(), false},
                                         {"vantrel", release::ReleaseSelection::tag("v2.0.0"), true}},
                                        1)}));
  auto versions = selected_versions_next(h.app);
  EXPECT_EQ(versions.next(), (std::pair<std::string, std::string>{"vantrel", "v2.0.0"}));
  EXPECT_EQ(versions.next(), std::nullopt);

  // Back to the newest release: the entry goes and the preparing review is withdrawn.
  set_selected_version(h.app, "vantrel", std::nullopt);
  // The withdrawal names id 1, the review sent above. vantrel stays selected and keeps its
  // downgrade flag, so the next review asks for its latest release with the flag still true, under
  // id 2.
  EXPECT_EQ(h.take_commands(), (std::vector{C{C::CancelReviewPreparation{1}}}));
  EXPECT_FALSE(h.app.chosen_versions.contains("vantrel"));
  start_selection_review(h.app);
  EXPECT_EQ(without_settings(h.take_commands()),
            (std::vector{release_review({{"belmuth", release::ReleaseSelection::latest(), false},
                                         {"vantrel", release::ReleaseSelection::latest(), true}},
                                        2)}));
}

// A review can be in preparation and another already prepared at the same time. Both must be
// withdrawn, the first by its request id and the second by its token, and the old error and failed
// execution go with them.
TEST(Commands, TakeBackCancelsThePreparationThenDiscardsThePreparedReview) {
  Harness h;
  h.app.preparing_review = ReviewRequests{std::vector<backend::ReleaseRequest>{}, 4};
  h.app.prepared_review = PreparedReview{std::string(kToken), {}};
  h.app.review_error = errors::RequestError::busy();
  h.app.execution = ExecutionState{ExecutionState::Failed{"x"}};
  EXPECT_EQ(take_pending_requests(h.app),
            (std::vector{C{C::CancelReviewPreparation{4}}, C{C::DiscardReview{std::string(kToken)}}}));
  EXPECT_FALSE(h.app.preparing_review || h.app.prepared_review || h.app.review_error);
  EXPECT_EQ(h.app.execution, ExecutionState{});
  EXPECT_TRUE(h.take_commands().empty());  // taking sends nothing
}

TEST(Commands, RepairFromACardDiscardsTheOtherReviewFirst) {
  Harness h;
  h.app.prepared_review = PreparedReview{std::string(kToken), {}};
  h.app.synced_settings.emplace();
  sync_install_settings(h.app);  // the settings as they are, so only review commands follow
  // Empties the queue of whatever the sync sent, so the comparison below starts from nothing.
  h.take_commands();
  select_single_app(h.app, "tonquin", BulkAction::Repair);
  EXPECT_EQ(h.take_commands(),
            (std::vector{C{C::DiscardReview{std::string(kToken)}}, C{C::ReviewAppRequests{{{"tonquin", false}}, 1}}}));
  EXPECT_EQ(h.app.bulk_action, BulkAction::Repair);

  // An install request leaves the maintenance action first.
  request_install(h.app, "tonquin");
  // tonquin is not installed, so the request opens the install dialog instead of starting a new
  // review. The cancel of repair review 1 is therefore the only command.
  EXPECT_EQ(h.take_commands(), (std::vector{C{C::CancelReviewPreparation{1}}}));
  EXPECT_EQ(h.app.bulk_action, BulkAction::Install);
}

TEST(Commands, RefusedSelectionsRecordAnInvalidRequestAndSendNoReview) {
  const auto all_ids = catalog::catalog_ids();
  struct Case {
    const char* name;
    std::function<void(App&)> arrange;
  } cases[] = {
      {"empty", [](App&) {}},
      {"33 apps",
       [&](App& a) {
         // The index wraps after 13 ids and later rounds add the number, so i = 13 gives the first
         // id followed by 13. Without the suffix the set would drop the repeats and hold only 13
         // names instead of 33.
         for (int i = 0; i < 33; ++i)
           a.selection.insert(std::string(all_ids[i % 13]) + (i < 13 ? "" : std::to_string(i)));
       }},
      {"not a catalog id", [](App& a) { a.selection.insert("lumivar-old"); }},
      {"exhausted counter",
       [](App& a) {
         a.selection.insert("lumivar");
         // At the largest value there is no next id left to give. The request is refused and the
         // counter stays where it is, since going back to 0 could repeat an id already used.
         a.last_request_id = std::numeric_limits<std::uint64_t>::max();
       }},
  };
  // A refusal still opens the review dialog, because that is where review_error is shown to the
  // user.
  for (const auto& c : cases) {
    Harness h;
    c.arrange(h.app);
    const auto before = h.app.last_request_id;
    start_selection_review(h.app);
    EXPECT_EQ(without_settings(h.take_commands()), std::vector<BackendCommand>{}) << c.name;
    EXPECT_EQ(h.app.review_error, errors::RequestError::invalid_request()) << c.name;
    EXPECT_TRUE(h.app.modal && h.app.modal->is<ModalKind::InstallReview>()) << c.name;
    EXPECT_EQ(h.app.last_request_id, before) << c.name;  // never wraps
    EXPECT_FALSE(h.app.preparing_review) << c.name;
  }
}

// Selecting and deselecting still change the selection during an execution, but they leave the
// prepared review and the running state alone. Starting a review then only opens the dialog and
// sends nothing.
TEST(Commands, NothingIsWithdrawnWhileAnExecutionRuns) {
  Harness h;
  h.app.execution = ExecutionState{ExecutionState::Running{std::string(kToken), 3, {"lumivar"}, {}}};
  h.app.prepared_review = PreparedReview{std::string(kToken), {}};
  set_app_selected(h.app, "lumivar", true);
  set_app_selected(h.app, "strakel", true);
  set_app_selected(h.app, "strakel", false);
  EXPECT_EQ(h.app.selection, (std::set<std::string>{"lumivar"}));
  start_selection_review(h.app);
  EXPECT_TRUE(h.take_commands().empty());
  EXPECT_TRUE(h.app.prepared_review);
  EXPECT_TRUE(h.app.execution.running());
  EXPECT_TRUE(h.app.modal && h.app.modal->is<ModalKind::InstallReview>());
}

TEST(Commands, ASecondReviewWhilePreparingDoesNothing) {
  Harness h;
  set_app_selected(h.app, "lumivar", true);
  start_selection_review(h.app);
  h.take_commands();
  // Closing the dialog does not end the preparation, so the second start finds it still pending.
  // The modal staying empty proves that this start returned without reopening it.
  h.app.modal.reset();
  start_selection_review(h.app);
  EXPECT_TRUE(h.take_commands().empty());
  EXPECT_FALSE(h.app.modal);
}

TEST(Commands, LaunchesCountAndSaturate) {
  Harness h;
  open_app(h.app, "cobbren");
  open_app(h.app, "cobbren");
  EXPECT_EQ(h.app.settings.launches["cobbren"], 2u);
  EXPECT_EQ(h.take_commands(), (std::vector{C{C::LaunchApp{"cobbren"}}, C{C::LaunchApp{"cobbren"}}}));
  // One more launch would turn 4294967295 into 0 and lose the count, so the counter stops at its
  // largest value.
  h.app.settings.launches["cobbren"] = std::numeric_limits<std::uint32_t>::max();
  open_app(h.app, "cobbren");
  EXPECT_EQ(h.app.settings.launches["cobbren"], std::numeric_limits<std::uint32_t>::max());
}

TEST(Commands, WithoutReviewedPlansAnInstallGoesStraightToTheBackend) {
  Harness h;
  // With this flag off the backend takes no reviews, so even an installed app skips the selection
  // and is sent as one direct install or update.
  h.backend->reviewed = false;
  h.entry("drefton").installed = testing::installed_at("1.0.0");
  request_install(h.app, "drefton");
  EXPECT_EQ(h.take_commands(), (std::vector{C{C::InstallOrUpdateApp{"drefton"}}}));
  EXPECT_TRUE(h.app.selection.empty());
}

}  // namespace
}  // namespace orvane::ui::app
