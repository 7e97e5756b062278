/*
 * Feeds backend events to apply_backend_event and checks the app state, toasts, modal and
 * follow-up commands that result. The common thread is matching an answer to what the app is
 * waiting for: reviews, executions and history pages carry an id, and an answer with another id
 * must not replace the pending state. Answers that do match are still checked against the request
 * before they are kept. Table tests build a new Harness for each case, so nothing carries over
 * from one case to the next.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/ui/app/app_fixture.h"
#include "ui/app/app_commands.h"
#include "ui/app/app_events.h"
#include "ui/app/app_list.h"

namespace orvane::ui::app {
namespace {

using testing::BackendCommand;
using testing::BackendEvent;
using testing::Harness;
using C = BackendCommand;
using E = BackendEvent;
using Item = backend::QueueItemResult;
using Outcome = backend::QueueOutcome;

const std::string kEventsToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// gtest creates a new fixture for each test, so h starts fresh every time. apply hands on the
// return value of apply_backend_event, which the tests check next to the state.
struct Events : ::testing::Test {
  Harness h;
  bool apply(E event) { return apply_backend_event(h.app, *h.ctx, std::move(event)); }
};

// A failed lookup may only fill a gap. lumivar has a loaded release and keeps it together with its
// origin, while strakel (no release) and vantrel (not looked up yet) both turn to Failed.
TEST_F(Events, AFailedCheckNeverErasesAKnownRelease) {
  const auto failed = [](std::string app) {
    return E{E::AppRelease{backend::ReleaseLookup::error("offline"), std::move(app), false}};
  };
  const auto known = testing::release_of("lumivar", "1.2.0");
  h.entry("lumivar").release = ReleaseState{known};
  h.entry("lumivar").release_origin = true;
  h.entry("strakel").release = ReleaseState{ReleaseState::NoRelease{}};
  EXPECT_TRUE(apply(failed("lumivar")));
  EXPECT_TRUE(apply(failed("strakel")));
  EXPECT_TRUE(apply(failed("vantrel")));
  EXPECT_EQ(h.entry("lumivar").release, ReleaseState{known});
  // The event carries false as its origin. That true survives here shows the origin is left alone
  // together with the release, while strakel below reads false.
  EXPECT_EQ(h.entry("lumivar").release_origin, true);
  EXPECT_EQ(h.entry("strakel").release, ReleaseState{ReleaseState::Failed{"offline"}});
  EXPECT_EQ(h.entry("strakel").release_origin, false);
  EXPECT_TRUE(h.entry("vantrel").release.failed());
  EXPECT_TRUE(apply(failed("nonesuch")));  // no entry: nothing changes
}

// Fills only the fields that the request check looks at in these cases; the rest keep their
// defaults.
backend::TargetSummary item(std::string app, std::string tag, bool allow_downgrade, OperationKind operation) {
  backend::TargetSummary t;
  t.app_id = std::move(app);
  t.tag = std::move(tag);
  t.allow_downgrade = allow_downgrade;
  t.operation = operation;
  return t;
}

// A release review of `requests` (id 8) that the backend answers with `items`.
struct ReviewCase {
  const char* name;
  // The alternative held tells the two kinds of review apart and limits the operations an answer
  // may contain: installs and updates for releases, repair or uninstall for maintenance.
  std::variant<std::vector<backend::ReleaseRequest>, std::vector<backend::MaintenanceRequest>> requests;
  std::string token;
  std::vector<backend::TargetSummary> items;
  // True when the answer becomes the prepared review, false when it must be refused and handed
  // back.
  bool accepted;
};

// An answer is kept only as a whole. The token must have the right form, the items must cover the
// requested apps once each, and every item must agree with its request in tag, downgrade flag and
// operation.
TEST_F(Events, PreparedReviewsAreCheckedAgainstTheirRequest) {
  using release::ReleaseSelection;
  using Rel = std::vector<backend::ReleaseRequest>;
  using Mnt = std::vector<backend::MaintenanceRequest>;
  // Differs from kEventsToken in the last character alone, a capital F, so a refusal can only come
  // from the letter case.
  const std::string upper = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeF";
  // A latest or prerelease request accepts whichever tag the backend found, as long as it is not
  // empty; a chosen tag must come back exactly, so v2.0.1 for v2.0.0 is refused. "same app twice"
  // has the right number of items, two for two requests, and fails only because strakel is not
  // among them. In a maintenance request the flag means uninstall: true expects Uninstall, false
  // expects Repair, and a downgrade is refused.
  const ReviewCase cases[] = {
      {"latest",
       Rel{{"lumivar", ReleaseSelection::latest(), false}},
       kEventsToken,
       {item("lumivar", "v1.2.0", false, OperationKind::Install)},
       true},
      {"upper-case token",
       Rel{{"lumivar", ReleaseSelection::latest(), false}},
       upper,
       {item("lumivar", "v1.2.0", false, OperationKind::Install)},
       false},
      {"short token",
       Rel{{"lumivar", ReleaseSelection::latest(), false}},
       kEventsToken.substr(1),
       {item("lumivar", "v1.2.0", false, OperationKind::Install)},
       false},
      {"empty tag for latest",
       Rel{{"lumivar", ReleaseSelection::latest(), false}},
       kEventsToken,
       {item("lumivar", "", false, OperationKind::Update)},
       false},
      {"chosen tag",
       Rel{{"lumivar", ReleaseSelection::tag("v2.0.0"), true}},
       kEventsToken,
       {item("lumivar", "v2.0.0", true, OperationKind::Update)},
       true},
      {"other tag",
       Rel{{"lumivar", ReleaseSelection::tag("v2.0.0"), false}},
       kEventsToken,
       {item("lumivar", "v2.0.1", false, OperationKind::Update)},
       false},
      {"downgrade flag differs",
       Rel{{"lumivar", ReleaseSelection::prereleases(), false}},
       kEventsToken,
       {item("lumivar", "v1.3.0-rc.1", true, OperationKind::Install)},
       false},
      {"repair in a release review",
       Rel{{"lumivar", ReleaseSelection::latest(), false}},
       kEventsToken,
       {item("lumivar", "v1.2.0", false, OperationKind::Repair)},
       false},
      {"missing item",
       Rel{{"lumivar", ReleaseSelection::latest(), false}, {"strakel", ReleaseSelection::latest(), false}},
       kEventsToken,
       {item("lumivar", "v1.2.0", false, OperationKind::Install)},
       false},
      {"same app twice",
       Rel{{"lumivar", ReleaseSelection::latest(), false}, {"strakel", ReleaseSelection::latest(), false}},
       kEventsToken,
       {item("lumivar", "v1.2.0", false, OperationKind::Install),
        item("lumivar", "v1.2.0", false, OperationKind::Install)},
       false},
      {"repair", Mnt{{"tonquin", false}}, kEventsToken, {item("tonquin", "v1.0.0", false, OperationKind::Repair)}, true},
      {"uninstall for repair",
       Mnt{{"tonquin", false}},
       kEventsToken,
       {item("tonquin", "v1.0.0", false, OperationKind::Uninstall)},
       false},
      {"uninstall", Mnt{{"tonquin", true}}, kEventsToken, {item("tonquin", "v1.0.0", false, OperationKind::Uninstall)}, true},
      {"maintenance without tag",
       Mnt{{"tonquin", true}},
       kEventsToken,
       {item("tonquin", "", false, OperationKind::Uninstall)},
       false},
      {"maintenance with downgrade",
       Mnt{{"tonquin", false}},
       kEventsToken,
       {item("tonquin", "v1.0.0", true, OperationKind::Repair)},
       false},
  };
  for (const auto& c : cases) {
    Harness h;
    // An earlier prepared review without items. It shows whether a refused answer leaves the
    // existing one in place.
    const PreparedReview old{kEventsToken, {}};
    h.app.prepared_review = old;
    h.app.preparing_review = ReviewRequests{c.requests, 8};
    // The id 8 matches the pending request, so the outcome depends on the token and items alone.
    // The pending request ends either way, and the dialog opens to show the review or the error.
    EXPECT_FALSE(apply_backend_event(h.app, *h.ctx, E{E::ReviewFinished{8, backend::ReviewSummary{c.token, c.items, 900, true}}}));
    EXPECT_FALSE(h.app.preparing_review) << c.name;
    EXPECT_TRUE(h.app.modal && h.app.modal->is<ModalKind::InstallReview>()) << c.name;
    if (c.accepted) {
      // The new review takes the place of the old one. Both carry the same token here, and no
      // discard is sent.
      EXPECT_EQ(h.app.prepared_review, (PreparedReview{c.token, c.items, true})) << c.name;
      EXPECT_FALSE(h.app.review_error) << c.name;
      EXPECT_TRUE(h.take_commands().empty()) << c.name;
    } else {
      EXPECT_EQ(h.app.prepared_review, old) << c.name;
      EXPECT_EQ(h.app.review_error, errors::RequestError::invalid_request()) << c.name;
      // The backend still holds the refused review, so it is told to drop it. The token goes back
      // exactly as it came, even when its form was the reason for the refusal.
      EXPECT_EQ(h.take_commands(), (std::vector{C{C::DiscardReview{c.token}}})) << c.name;
    }
  }
}

// Review 8 is pending, so an answer for 7 is too late. Its token is discarded, but the pending
// request stays and no dialog opens.
TEST_F(Events, AStaleReviewIsDiscardedAndAnErrorAnswerIsKept) {
  h.app.preparing_review = ReviewRequests{std::vector<backend::MaintenanceRequest>{{"tonquin", false}}, 8};
  EXPECT_FALSE(apply(E{E::ReviewFinished{7, backend::ReviewSummary{kEventsToken, {}, 900, true}}}));
  EXPECT_EQ(h.take_commands(), (std::vector{C{C::DiscardReview{kEventsToken}}}));
  EXPECT_TRUE(h.app.preparing_review);
  EXPECT_FALSE(h.app.modal);
  // A late error carries no token, so there is nothing to discard and the answer is simply
  // dropped.
  EXPECT_FALSE(apply(E{E::ReviewFinished{7, tl::make_unexpected(errors::RequestError::busy())}}));
  EXPECT_TRUE(h.take_commands().empty());

  // The same error under the pending id is kept: it ends the preparation and opens the dialog that
  // shows it.
  EXPECT_FALSE(apply(E{E::ReviewFinished{8, tl::make_unexpected(errors::RequestError::busy())}}));
  EXPECT_EQ(h.app.review_error, errors::RequestError::busy());
  EXPECT_FALSE(h.app.preparing_review);
  EXPECT_TRUE(h.app.modal && h.app.modal->is<ModalKind::InstallReview>());
}

// A result counts only if its items name the running apps exactly once each and the list of
// preserved files is not too long. Otherwise the execution ends as Failed with kIncompleteResult.
TEST_F(Events, ExecutionResultsMustMatchTheRunningReview) {
  const auto item = [](std::string app, Outcome outcome, std::size_t copies = 0) {
    Item i;
    i.app = std::move(app);
    i.outcome = outcome;
    // Repeats one and the same pair of paths, since only the number of copies matters to these
    // cases.
    i.preserved_prior_files.assign(copies, {"C:\\app\\a.dll", "C:\\backup"});
    return i;
  };
  const struct {
    const char* name;
    std::vector<Item> items;
    // Whether the items are accepted and stored as the Finished state.
    bool complete;
    // Whether a new read of the installations is expected. One item with Completed or
    // RestartInitiated is enough; Failed and RecoveryRequired together do not cause it.
    bool refresh;
  } cases[] = {
      {"done", {item("lumivar", Outcome::Completed), item("strakel", Outcome::Failed)}, true, true},
      {"restart",
       {item("lumivar", Outcome::RestartInitiated), item("strakel", Outcome::Cancelled)},
       true,
       true},
      {"none changed",
       {item("lumivar", Outcome::Failed), item("strakel", Outcome::RecoveryRequired)},
       true,
       false},
      {"128 copies",
       {item("lumivar", Outcome::Failed, 128), item("strakel", Outcome::Failed)},
       true,
       false},
      {"129 copies", {item("lumivar", Outcome::Completed, 129), item("strakel", Outcome::Completed)}, false, false},
      {"missing app", {item("lumivar", Outcome::Completed)}, false, false},
      {"app twice", {item("lumivar", Outcome::Completed), item("lumivar", Outcome::Completed)}, false, false},
      {"other app", {item("lumivar", Outcome::Completed), item("tonquin", Outcome::Completed)}, false, false},
  };
  for (const auto& c : cases) {
    Harness h;
    // Execution 5 covers lumivar and strakel, the set that the items of each case are compared
    // with. A result for id 6 is sent first, with the same token, to show that the token alone is
    // not enough.
    h.app.execution = ExecutionState{ExecutionState::Running{kEventsToken, 5, {"lumivar", "strakel"}, {}}};
    // Another review's result changes nothing.
    apply_backend_event(h.app, *h.ctx, E{E::ExecutionFinished{kEventsToken, 6, c.items}});
    EXPECT_TRUE(h.app.execution.running()) << c.name;
    apply_backend_event(h.app, *h.ctx, E{E::ExecutionFinished{kEventsToken, 5, c.items}});
    const auto commands = h.take_commands();
    if (c.complete) {
      EXPECT_EQ(h.app.execution, (ExecutionState{ExecutionState::Finished{c.items}})) << c.name;
      EXPECT_TRUE(h.app.modal && h.app.modal->is<ModalKind::InstallReview>()) << c.name;
    } else {
      EXPECT_EQ(h.app.execution, (ExecutionState{ExecutionState::Failed{std::string(kIncompleteResult)}})) << c.name;
      // An incomplete result records the failure without opening the dialog, unlike a complete
      // one.
      EXPECT_FALSE(h.app.modal) << c.name;
    }
    // "app twice" and "other app" both contain Completed items and still expect no refresh,
    // because a refused result is not used for anything.
    EXPECT_EQ(commands, c.refresh ? std::vector{C{C::RefreshInstalled{}}} : std::vector<BackendCommand>{}) << c.name;
  }
}

// Three progress events arrive and one is kept. strakel is not part of the execution and id 4
// belongs to another one, so the map ends with lumivar alone at 10 of 100.
TEST_F(Events, ProgressIsKeptOnlyForTheRunningReviewsApps) {
  h.app.execution = ExecutionState{ExecutionState::Running{kEventsToken, 5, {"lumivar"}, {}}};
  backend::OperationStage stage{backend::StageCode::Transferring, 10, 100};
  apply(E{E::OperationProgress{kEventsToken, 5, "lumivar", stage}});
  apply(E{E::OperationProgress{kEventsToken, 5, "strakel", stage}});
  apply(E{E::OperationProgress{kEventsToken, 4, "lumivar", {}}});
  const auto& running = std::get<ExecutionState::Running>(h.app.execution.value);
  EXPECT_EQ(running.progress, (std::map<std::string, backend::OperationStage>{{"lumivar", stage}}));
  // An execution that ends with an error keeps the backend's own text instead of
  // kIncompleteResult.
  apply(E{E::ExecutionFinished{kEventsToken, 5, tl::make_unexpected(std::string("disk full"))}});
  EXPECT_EQ(h.app.execution, (ExecutionState{ExecutionState::Failed{"disk full"}}));
}

TEST_F(Events, ToastsKeepTheNewestFourAndExpireByInputTime) {
  h.frame();  // input time 10.0
  // The fifth toast pushes out the oldest, "0", which leaves "1" at the front.
  for (int i = 0; i < 5; ++i) push_info_toast(h.app, *h.ctx, std::to_string(i));
  ASSERT_EQ(h.app.toasts.size(), 4u);
  EXPECT_EQ(h.app.toasts.front().text, "1");
  push_toast(h.app, *h.ctx, "failed", true);
  // Expiry is input time plus a duration that depends on the kind: 10.0 + 8 = 18.0 for an error
  // and 10.0 + 4.5 = 14.5 for information. The failure also pushes out "1", so the front is now
  // "2".
  EXPECT_EQ(h.app.toasts.back(), (Toast{"failed", 18.0, true}));
  EXPECT_DOUBLE_EQ(h.app.toasts.front().expires_at, 14.5);
}

// A notice ends the activity of its app whatever the message is. The toast then depends on the
// failure flag, on the message text and on what the app was doing before.
TEST_F(Events, NoticesClearTheActivityAndChooseTheirToast) {
  const auto uninstall_stage = AppActivity{AppActivity::Removing{}};
  const struct {
    const char* name;
    std::string app;
    // The wording needs the activity from before the notice, so it has to be read before it is
    // cleared. A bare "cancelled" becomes "Uninstall cancelled" after Removing or Waiting,
    // "Download cancelled" when idle, and "Update cancelled" for the launcher.
    AppActivity before;
    bool failure;
    std::string message;
    // Set when a finished download is kept. A cancelled install then tells the user that the next
    // try can use it.
    bool download_ready;
    // Empty when no toast may appear, as for a paused download, which is flagged as a failure but
    // is not shown as one.
    std::optional<Toast> toast;
  } cases[] = {
      {"info", "lumivar", {}, false, "Lumivar is up to date", false, Toast{"Lumivar is up to date", 14.5, false}},
      {"paused", "lumivar", AppActivity{AppActivity::Downloading{1, 2}}, true, "paused", false, std::nullopt},
      {"cancelled download", "lumivar", {}, true, "cancelled", false, Toast{"Download cancelled", 14.5, false}},
      {"cancelled uninstall", "lumivar", uninstall_stage, true, "cancelled", false,
       Toast{"Uninstall cancelled", 14.5, false}},
      {"cancelled waiting", "lumivar", AppActivity{AppActivity::Waiting{}}, true, "cancelled", false,
       Toast{"Uninstall cancelled", 14.5, false}},
      {"cancelled update",
       std::string(kLauncherId),
       {},
       true,
       "cancelled",
       false,
       Toast{"Update cancelled", 14.5, false}},
      {"install kept",
       "lumivar",
       {},
       true,
       "install cancelled",
       true,
       Toast{"Install cancelled. The download is kept for the next try.", 14.5, false}},
      {"install", "lumivar", {}, true, "install cancelled", false, Toast{"Install cancelled", 14.5, false}},
      {"failure", "lumivar", {}, true, "Couldn't reach GitHub", false, Toast{"Couldn't reach GitHub", 18.0, true}},
  };
  for (const auto& c : cases) {
    Harness h;
    h.frame();
    // The launcher has no entry in the app list, so its activity is stored on the app itself.
    if (auto* entry = h.app.entry(c.app)) {
      entry->activity = c.before;
      entry->download_ready = c.download_ready;
    } else {
      h.app.launcher_activity = c.before;
    }
    EXPECT_TRUE(apply_backend_event(h.app, *h.ctx, E{E::AppNotice{c.app, c.message, c.failure}}));
    EXPECT_EQ(h.app.toasts.empty() ? std::nullopt : std::optional(h.app.toasts.back()), c.toast) << c.name;
    EXPECT_TRUE(c.app == kLauncherId ? h.app.launcher_activity.idle() : h.entry(c.app).activity.idle()) << c.name;
  }

  // A failure about the app whose replace question is open shows no toast.
  h.app.modal = ModalKind{ModalKind::Replace{"C:\\Apps\\Lumivar", "lumivar"}};
  apply(E{E::AppNotice{"lumivar", "Couldn't replace", true}});
  EXPECT_TRUE(h.app.toasts.empty());
}

TEST_F(Events, HistoryPagesCompleteOnlyTheirPendingLoad) {
  // Builds a page whose versions follow from the ids, so id 9 becomes 1.9.0. An empty next marks
  // the last page.
  const auto page = [](std::uint32_t number, std::vector<std::uint64_t> ids, std::optional<std::uint32_t> next) {
    release::HistoryPage p;
    p.page = number;
    p.next_page = next;
    for (auto id : ids) {
      release::HistoryRelease r;
      r.id = id;
      r.release = testing::release_of("lumivar", fmt::format("1.{}.0", id), 0, false);
      p.releases.push_back(std::move(r));
    }
    return p;
  };
  auto& state = h.app.histories["lumivar"];
  // The app waits for request 4, a reload of page 1. An answer has to carry this id before its
  // content is looked at.
  state.pending = PendingHistoryLoad{HistoryLoad::Reload, 4, 1};
  state.selected_release = 99;

  apply(E{E::HistoryPageLoaded{"lumivar", 3, 1, release::FetchedHistoryPage{page(1, {9}, 2), 500, true}}});
  EXPECT_TRUE(state.pending);  // another request: nothing changes

  // The id matches but the last field says that the page was not fetched directly, so its releases
  // are not used. The load still ends, and failed_load remembers which kind it was.
  apply(E{E::HistoryPageLoaded{"lumivar", 4, 1, release::FetchedHistoryPage{page(1, {9}, 2), 500, false}}});
  EXPECT_FALSE(state.pending);
  EXPECT_EQ(state.error, release::VersionHistoryError::validation(std::string(kHistoryNotDirect)));
  EXPECT_EQ(state.failed_load, HistoryLoad::Reload);
  EXPECT_TRUE(state.history.releases.empty());

  state.pending = PendingHistoryLoad{HistoryLoad::Reload, 5, 1};
  // A good reload clears the error and the failed load left by the answer before it.
  apply(E{E::HistoryPageLoaded{"lumivar", 5, 1, release::FetchedHistoryPage{page(1, {9, 8}, 2), 500, true}}});
  EXPECT_FALSE(state.error);
  EXPECT_FALSE(state.failed_load);
  EXPECT_EQ(state.history.releases.size(), 2u);
  EXPECT_EQ(state.checked_at, 500);
  EXPECT_FALSE(state.selected_release);  // 99 is not in the history

  // A page out of order keeps what was loaded and shows the merge's sentence.
  state.pending = PendingHistoryLoad{HistoryLoad::NextPage, 6, 3};
  apply(E{E::HistoryPageLoaded{"lumivar", 6, 3, release::FetchedHistoryPage{page(3, {7}, 4), 400, true}}});
  EXPECT_EQ(state.history.releases.size(), 2u);
  ASSERT_TRUE(state.error);
  EXPECT_EQ(state.error->kind, release::VersionHistoryError::Kind::Validation);
  EXPECT_FALSE(state.error->detail.empty());

  // Page 2 continues the history, so its one release joins the two already there. The selection 8
  // is among them and survives, where 99 was dropped earlier.
  state.pending = PendingHistoryLoad{HistoryLoad::NextPage, 7, 2};
  state.selected_release = 8;
  apply(E{E::HistoryPageLoaded{"lumivar", 7, 2, release::FetchedHistoryPage{page(2, {7}, std::nullopt), 400, true}}});
  EXPECT_FALSE(state.error);
  EXPECT_EQ(state.history.releases.size(), 3u);
  EXPECT_EQ(state.checked_at, 400);  // the earlier of the two
  EXPECT_EQ(state.selected_release, 8u);

  state.pending = PendingHistoryLoad{HistoryLoad::Reload, 8, 1};
  apply(E{E::HistoryPageLoaded{
      "lumivar", 8, 1,
      tl::make_unexpected(release::VersionHistoryError::of(release::VersionHistoryError::Kind::Busy))}});
  // A failed reload keeps the three loaded releases, so the user does not lose the list over a
  // busy backend.
  EXPECT_EQ(state.error->kind, release::VersionHistoryError::Kind::Busy);
  EXPECT_EQ(state.history.releases.size(), 3u);
}

// Writes just enough of a picture for its size to be read. The height comes before the width, each
// with its high byte first, so 8192 is stored as 0x20, 0x00 and 8193 as 0x20, 0x01.
std::vector<std::uint8_t> jpeg(std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint8_t> b{0xFF,
                              0xD8,
                              0xFF,
                              0xC0,
                              0x00,
                              0x11,
                              0x08,
                              static_cast<std::uint8_t>(height >> 8),
                              static_cast<std::uint8_t>(height),
                              static_cast<std::uint8_t>(width >> 8),
                              static_cast<std::uint8_t>(width)};
  // The zeros stand in for the rest of the header, which the size check does not depend on here.
  b.resize(b.size() + 10, 0);
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// The size is read from the bytes before a picture is stored. A side of 8192 is still accepted and
// 8193 is not; a width of 0 and bytes that are not a JPEG are refused with the same sentence.
TEST_F(Events, PicturesAreMeasuredBeforeTheyAreKept) {
  const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const struct {
    std::vector<std::uint8_t> bytes;
    bool ready;
  } cases[] = {{jpeg(8192, 8192), true}, {jpeg(8193, 8192), false}, {jpeg(0, 10), false}, {png, false}};
  for (const auto& c : cases) {
    // Each result goes to the same app and picture name, so it replaces the one before. The
    // refused cases thereby also show that an earlier Ready picture does not stay.
    EXPECT_TRUE(apply(E{E::ScreenshotResult{"lumivar", "editor", c.bytes}}));
    const auto& image = h.app.screenshot_images.at({"lumivar", "editor"});
    if (c.ready) {
      EXPECT_EQ(image.state, ScreenshotImage::State::Ready);
      EXPECT_EQ(*image.bytes, c.bytes);
    } else {
      EXPECT_EQ(image.state, ScreenshotImage::State::Failed);
      EXPECT_EQ(image.failure, kPictureTooLarge);
    }
  }
  // A fetch that failed keeps its own reason, since there were no bytes to measure.
  apply(E{E::ScreenshotResult{"lumivar", "editor", tl::make_unexpected(std::string("timed out"))}});
  EXPECT_EQ(h.app.screenshot_images.at({"lumivar", "editor"}).failure, "timed out");
}

// Walks one app state through a whole check and then through the events that set a single field of
// an entry or of the app.
TEST_F(Events, UpdateChecksAndEntryKinds) {
  h.entry("lumivar").check_info = CheckInfo{100, true, backend::ReleaseOrigin::Api};
  h.app.rate_limited_until = 5;
  EXPECT_FALSE(apply(E{E::UpdateCheckStarted{}}));
  EXPECT_TRUE(h.app.checking);
  // Starting a check keeps the old check info but marks it as no longer fresh, so it does not pass
  // for the result of the new check.
  EXPECT_FALSE(h.entry("lumivar").check_info->fresh);
  // The finish stores 777 as the time of the last check in the settings and removes the earlier
  // rate limit of 5.
  EXPECT_TRUE(apply(E{E::UpdateCheckFinished{std::nullopt, 777, {}}}));
  EXPECT_FALSE(h.app.checking);
  EXPECT_EQ(h.app.settings.last_check, 777);
  EXPECT_FALSE(h.app.rate_limited_until);

  // An empty installation is an answer too: the app is known not to be installed, which differs
  // from not having looked yet.
  EXPECT_TRUE(apply(E{E::InstalledState{"strakel", std::nullopt}}));
  EXPECT_TRUE(h.entry("strakel").installed_known);
  apply(E{E::KeptDownloadReady{"strakel", true}});
  // The partial download is kept beside download_ready; neither event resets the field set by the
  // other.
  apply(E{E::KeptDownloadProgress{"strakel", backend::KeptPartial{3, 9}}});
  EXPECT_TRUE(h.entry("strakel").download_ready);
  EXPECT_EQ(h.entry("strakel").kept_download, (backend::KeptPartial{3, 9}));
  apply(E{E::ActivityChanged{"strakel", AppActivity{AppActivity::Installing{}}}});
  EXPECT_FALSE(h.entry("strakel").activity.idle());

  apply(E{E::FeedNotices{{feed::FeedNotice{1, "a", "A", "", {}}}, {}}});
  EXPECT_EQ(h.app.feed_announcements.size(), 1u);
  apply(E{E::ReplacePrompt{"lumivar", "C:\\Lumivar"}});
  // The event names the app first and the folder second, while the modal holds them the other way
  // round. Both are strings, so a mix-up would compile.
  EXPECT_EQ(h.app.modal, (ModalKind{ModalKind::Replace{"C:\\Lumivar", "lumivar"}}));
}

// A detection that could not read the installations ends every card's wait without offering
// anything over them, says why once, and a later run that reads them takes the failure back.
TEST_F(Events, AFailedDetectionEndsTheWaitAndOffersNothingOverIt) {
  // A long text with details, as the toast must show the backend's reason word for word.
  const std::string why =
      "Owned inventory is invalid JSON: EOF while parsing a value at line 1 column 31. Preserve it for recovery; do "
      "not treat it as empty.";
  // The five apps cover the combinations that matter: a release without a known installation, a
  // release over an older installed version, no release, a failed lookup, and vantrel, for which
  // nothing is known yet.
  h.entry("lumivar").release = ReleaseState{testing::release_of("lumivar", "1.2.0")};
  h.entry("strakel").release = ReleaseState{testing::release_of("strakel", "2.0.0")};
  h.entry("strakel").installed = testing::installed_at("1.0.0");  // from an earlier run
  h.entry("strakel").installed_known = true;
  h.entry("farrowin").release = ReleaseState{ReleaseState::NoRelease{}};
  h.entry("belmuth").release = ReleaseState{ReleaseState::Failed{"offline"}};
  EXPECT_EQ(entry_status(h.app, h.entry("lumivar")), AppStatus::Checking);

  EXPECT_FALSE(apply(E{E::DetectionFailed{why}}));
  // The release alone speaks; an app whose release is not checked yet waits for that only.
  EXPECT_EQ(entry_status(h.app, h.entry("lumivar")), AppStatus::NotAvailableHere);
  // Version 1.0.0 from the earlier run is still stored, but after the failure it may be out of
  // date. No update to 2.0.0 is offered, and the Updates filter leaves the app out as well.
  EXPECT_EQ(entry_status(h.app, h.entry("strakel")), AppStatus::NotAvailableHere);
  EXPECT_EQ(entry_status(h.app, h.entry("farrowin")), AppStatus::ComingSoon);
  EXPECT_EQ(entry_status(h.app, h.entry("belmuth")), AppStatus::NotAvailableHere);
  EXPECT_EQ(entry_status(h.app, h.entry("vantrel")), AppStatus::Checking);
  EXPECT_FALSE(passes_filter(h.app, h.entry("strakel"), storage::Filter::Updates));
  ASSERT_EQ(h.app.toasts.size(), 1u);
  EXPECT_EQ(h.app.toasts[0].text, why);
  EXPECT_TRUE(h.app.toasts[0].error);
  apply(E{E::DetectionFailed{why}});  // the next refresh fails alike
  EXPECT_EQ(h.app.toasts.size(), 1u);

  EXPECT_TRUE(apply(E{E::InstalledState{"lumivar", std::nullopt}}));
  // One readable installation is enough to clear the failure for the whole app list. strakel got
  // no event of its own, yet its stored 1.0.0 counts again and the update to 2.0.0 is back.
  EXPECT_EQ(h.app.detection_failure, std::nullopt);
  EXPECT_EQ(entry_status(h.app, h.entry("lumivar")), AppStatus::Available);
  EXPECT_EQ(entry_status(h.app, h.entry("strakel")), AppStatus::UpdateAvailable);
  // The installation is no longer the obstacle for vantrel; its release has still not been looked
  // up.
  EXPECT_EQ(entry_status(h.app, h.entry("vantrel")), AppStatus::Checking);
  apply(E{E::DetectionFailed{why}});  // failing again after a good run is news again
  EXPECT_EQ(h.app.toasts.size(), 2u);
}

// The dialog opens once per new version and only over an empty screen, so a repeated check cannot
// bring back a dialog the user has closed.
TEST_F(Events, ANewLauncherReleaseOpensItsModalWhenNothingElseIsOpen) {
  const auto launcher = [](std::string_view v) {
    return E{E::LauncherRelease{backend::ReleaseLookup::found(testing::release_of("belmuth-launcher", v))}};
  };
  // Taken as a starting value because setting up the harness may already have asked for the info.
  // The new release must add exactly one call.
  const int asked = h.backend->info_calls;
  EXPECT_TRUE(apply(launcher("2.0.0")));
  EXPECT_EQ(h.backend->info_calls, asked + 1);
  EXPECT_TRUE(h.app.modal && h.app.modal->is<ModalKind::LauncherUpdate>());
  h.app.modal.reset();
  EXPECT_FALSE(apply(launcher("2.0.0")));
  EXPECT_FALSE(h.app.modal);
  h.app.modal = ModalKind{ModalKind::Settings{}};
  // A newer version is still taken in while Settings is open, but the open dialog is not replaced.
  EXPECT_TRUE(apply(launcher("2.0.1")));
  EXPECT_TRUE(h.app.modal->is<ModalKind::Settings>());
  h.app.modal = ModalKind{ModalKind::LauncherUpdate{}};
  // Once the launcher starts downloading, its update dialog has done its work and closes. The
  // launcher's activity is stored on the app, as it has no list entry.
  apply(E{E::ActivityChanged{std::string(kLauncherId), AppActivity{AppActivity::Downloading{}}}});
  EXPECT_FALSE(h.app.modal);
  EXPECT_FALSE(h.app.launcher_activity.idle());
}

}  // namespace
}  // namespace orvane::ui::app
