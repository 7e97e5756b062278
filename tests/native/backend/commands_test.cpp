/*
 * Sends commands to a TestBackend and checks the events that come back, together with the slots in
 * BackendShared: operation, jobs, preparation, history_requests and the running flags. A recurring
 * rule is that a worker which throws or never starts must not leave its slot taken. Inline workers
 * keep a test sequential; tests that need a second command during a running one use real threads,
 * with one promise to report the start and another to hold the worker. Events are taken out when
 * read, so each check sees just what came since the last one.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "backend_fixture.h"
#include "native/core/log.h"
#include "tests/support/log_capture.h"

namespace orvane::backend {
namespace {

using test::TestBackend;
using test::Threads;
using test::token;
using C = BackendCommand;
using E = BackendEvent;
namespace text = sentences;

// Copies the events of one type in their order and drops the rest. As the events have already been
// taken from the backend, the dropped ones can't be checked later; tests that must rule out other
// events compare the full list.
template <typename T>
std::vector<T> only(const std::vector<BackendEvent>& events) {
  std::vector<T> out;
  for (const auto& e : events) {
    if (const auto* x = e.as<T>()) out.push_back(*x);
  }
  return out;
}

E::ExecutionFinished failed_execution(std::string tok, std::uint64_t id, std::string_view message) {
  return {std::move(tok), id, tl::make_unexpected(std::string(message))};
}

// A success turns into a text that equals none of the expected sentences, so a comparison fails
// with a readable message instead of reading an error that isn't there.
std::string failure_of(const E::ExecutionFinished& e) { return e.outcome ? "<items>" : e.outcome.error(); }

using orvane::test::LogCapture;

// A prepared execution occupies two places, the operation slot and an entry in jobs, and both have
// to be given back. This demands that jobs is empty, so it fits only where the test left no other
// job there.
void expect_execution_slot_free(TestBackend& t) {
  EXPECT_FALSE(t.shared->operation.lock()->has_value());
  EXPECT_TRUE(t.shared->jobs.lock()->empty());
}

// ExecuteReview

TEST(ExecuteReview, WithoutAnExecutorTheGuardAnswersAndFreesTheSlot) {
  LogCapture logs;
  TestBackend t;
  // The store must hold the review first; otherwise the check that it was discarded would pass
  // without anything having happened.
  t.store->stored.insert(token());
  t.send(C::ExecuteReview{token(), 5});
  const auto events = t.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (E{failed_execution(token(), 5, text::kCouldNotFinish)}));
  EXPECT_TRUE(t.store->stored.empty());  // the review is discarded
  expect_execution_slot_free(t);
  EXPECT_TRUE(logs.has("belmuth_launcher_native::backend::prepared_execution",
                       "Could not start prepared execution: no execution worker is available"));
}

TEST(ExecuteReview, ThrowingWorkerGetsExactlyOneAnswer) {
  LogCapture logs;
  BackendWorkers workers;
  int calls = 0;
  // The worker receives the input by value, and the guard travels inside it. When the exception
  // unwinds, the guard is destroyed and has to give the one answer and free the slot.
  workers.execute_review = [&](ExecutionInput input) {
    ++calls;
    EXPECT_EQ(input.guard.request_id(), 9u);
    EXPECT_EQ(input.settings_label, "options-1");
    throw std::runtime_error("disk on fire");
  };
  TestBackend t(true, Threads::Inline, std::move(workers));
  t.send(C::ExecuteReview{token(), 9});
  EXPECT_EQ(calls, 1);
  const auto events = t.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(failure_of(*events[0].as<E::ExecutionFinished>()), text::kCouldNotFinish);
  expect_execution_slot_free(t);
  EXPECT_EQ(t.thread_names, (std::vector<std::string>{"prepared-uninstall"}));
  EXPECT_TRUE(logs.has("belmuth_launcher_native::backend", "internal error: disk on fire (thread prepared-uninstall)"));
}

TEST(ExecuteReview, WorkerThatAnswersItselfIsNotAnsweredAgain) {
  BackendWorkers workers;
  workers.execute_review = [](ExecutionInput input) {
    auto& shared = *input.guard.shared();
    // The order a worker follows when it answers itself: free the slot, send the event, then mark
    // the guard finished. Whoever reacts to the event finds the slot free, and without the last
    // step the guard would send a second answer when the input is destroyed.
    clear_active_operation(shared, input.guard.request_id(), input.guard.token(), input.guard.control());
    emit_event(shared, E{E::ExecutionFinished{input.guard.token(), input.guard.request_id(),
                                              std::vector<QueueItemResult>{}}});
    input.guard.mark_finished();
  };
  TestBackend t(true, Threads::Inline, std::move(workers));
  catalog::BackendSettings settings;
  // A changed prerelease setting asks for an update check, so whatever that produces is taken out
  // before the execution is looked at.
  settings.prereleases = true;
  t.send(C::UpdateSettings{settings});
  (void)t.events();
  t.send(C::ExecuteReview{token(), 3});
  const auto finished = only<E::ExecutionFinished>(t.events());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_TRUE(finished[0].outcome.has_value());
  expect_execution_slot_free(t);
}

TEST(ExecuteReview, ThreadThatCannotStartIsAnsweredByTheGuard) {
  LogCapture logs;
  BackendWorkers workers;
  workers.execute_review = [](ExecutionInput) { FAIL() << "must not run"; };
  TestBackend t(true, Threads::Refuse, std::move(workers));
  // The review was never handed to a worker, yet it must not stay behind: a failed start uses it
  // up like a failed run.
  t.store->stored.insert(token());
  t.send(C::ExecuteReview{token(), 4});
  const auto finished = only<E::ExecutionFinished>(t.events());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(failure_of(finished[0]), text::kCouldNotFinish);
  EXPECT_TRUE(t.store->stored.empty());
  expect_execution_slot_free(t);
  EXPECT_TRUE(logs.has("belmuth_launcher_native::backend::prepared_execution",
                       "Could not start prepared execution: Resource temporarily unavailable"));
}

TEST(ExecuteReview, RefusesBadRequestsAndDiscardsTheirReviews) {
  TestBackend t;
  struct Case {
    std::string tok;
    std::uint64_t id;
  };
  // One thing is wrong in each row: request id 0, then a token of 63 or 65 characters, one with a
  // capital letter, one with a letter beyond f, and an empty one.
  const std::vector<Case> cases{
      {token(), 0},
      {std::string(63, 'a'), 1},
      {std::string(65, 'a'), 1},
      {std::string(63, 'a') + "A", 1},  // uppercase is refused
      {std::string(63, 'a') + "g", 1},
      {"", 1},
  };
  for (const auto& c : cases) {
    // Even a malformed token is put into the store, to show that the refusal passes it on for
    // discarding. The answer repeats token and id unchanged, so the sender can match it to its
    // request.
    t.store->stored.insert(c.tok);
    t.send(C::ExecuteReview{c.tok, c.id});
    const auto events = t.events();
    ASSERT_EQ(events.size(), 1u) << c.tok;
    EXPECT_EQ(events[0], (E{failed_execution(c.tok, c.id, text::kInvalidExecution)}));
    EXPECT_FALSE(t.store->stored.contains(c.tok)) << c.tok;  // taken out and dropped
  }
  expect_execution_slot_free(t);
}

TEST(ExecuteReview, RefusedWhileAJobRunsOrTheRevisionIsExhausted) {
  TestBackend t;
  (*t.shared->jobs.lock())["lumivar"] = new_job_control();
  // A job of any kind blocks an execution, here one that belongs to a single app.
  t.send(C::ExecuteReview{token(), 2});
  EXPECT_EQ(failure_of(only<E::ExecutionFinished>(t.events()).at(0)), text::kPrevented);
  t.shared->jobs.lock()->clear();
  // jobs was cleared just before, so the exhausted revision is the one reason left for this
  // refusal.
  t.shared->settings_revision = catalog::kMaxSettingsRevision;
  t.send(C::ExecuteReview{token(), 2});
  EXPECT_EQ(failure_of(only<E::ExecutionFinished>(t.events()).at(0)), text::kPrevented);
  EXPECT_EQ(t.store->discarded.size(), 2u);
  EXPECT_FALSE(t.shared->operation.lock()->has_value());
}

TEST(ExecuteReview, OneOperationAtATime) {
  // started tells the test that the worker holds the slot, and released keeps it there while more
  // commands are sent. Without the first wait the repeated commands could arrive before the worker
  // has begun.
  std::promise<void> release_worker;
  std::shared_future<void> released = release_worker.get_future().share();
  std::promise<void> started;
  BackendWorkers workers;
  catalog::BackendSettings seen_settings;
  workers.execute_review = [&](ExecutionInput input) {
    // Written on the worker thread and read by the test only after join(), which orders the two
    // accesses.
    seen_settings = input.settings;
    EXPECT_EQ(input.folders.data_dir, "/data");
    EXPECT_NE(input.source, nullptr);
    EXPECT_NE(input.http, nullptr);
    started.set_value();
    released.wait();
    // The test sends the cancel before it releases the worker, so the signal must be visible here.
    // The control is shared: the command sets it and the worker polls it.
    EXPECT_EQ(input.guard.control()->load(), static_cast<std::uint8_t>(JobSignal::Cancel));
  };
  TestBackend t(true, Threads::Real, std::move(workers));
  catalog::BackendSettings settings;
  settings.preferred_kinds = {PackageKind::Msi};
  t.send(C::UpdateSettings{settings});
  (void)t.events();

  t.send(C::ExecuteReview{token('a'), 1});
  started.get_future().wait();
  t.send(C::ExecuteReview{token('a'), 1});  // a repeat: ignored
  EXPECT_TRUE(t.events().empty());

  // Both requests are refused, but their reviews fare differently. Token a belongs to the running
  // execution and discarding it would pull the review from under it; token b belongs to nobody and
  // is dropped.
  t.send(C::ExecuteReview{token('a'), 2});  // the running token: not discarded
  t.send(C::ExecuteReview{token('b'), 3});  // another review: discarded
  auto finished = only<E::ExecutionFinished>(t.events());
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[0], failed_execution(token('a'), 2, text::kAnotherOperation));
  EXPECT_EQ(finished[1], failed_execution(token('b'), 3, text::kAnotherOperation));
  EXPECT_EQ(t.store->discarded, (std::vector<std::string>{token('b')}));

  // No launch while a confirmed review executes.
  (*t.shared->installed.lock())["lumivar"] = InstalledApp{"C:\\l.exe", {}, {}, 0};
  // The app is installed, so the silence comes from the running execution and not from a missing
  // installation.
  t.send(C::LaunchApp{"lumivar"});
  EXPECT_TRUE(t.events().empty());

  // Token and request id both have to match. The control stays at 0, which means no signal was
  // given.
  t.send(C::CancelExecution{token('a'), 99});  // other request id: no effect
  EXPECT_EQ(t.shared->operation.lock()->value().control->load(), 0u);
  t.send(C::CancelExecution{token('a'), 1});
  release_worker.set_value();
  t.join();
  EXPECT_EQ(seen_settings, settings);
  // The worker ended without its own answer: the guard answers once and frees the slot.
  finished = only<E::ExecutionFinished>(t.events());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], failed_execution(token('a'), 1, text::kCouldNotFinish));
  expect_execution_slot_free(t);
}

// The control pointer identifies the holder. Id and token can be equal for a later reservation, so
// a late clean-up that compared only those would free a slot it no longer owns.
TEST(ClearActiveOperation, LeavesAnotherHoldersReservationAlone) {
  TestBackend t;
  auto mine = new_job_control();
  auto theirs = new_job_control();
  *t.shared->operation.lock() = RunningOperation{token(), theirs, 1};
  (*t.shared->jobs.lock())[std::string(kPreparedExecutionJob)] = theirs;
  clear_active_operation(*t.shared, 1, token(), mine);  // same id and token, other control
  EXPECT_TRUE(t.shared->operation.lock()->has_value());
  EXPECT_EQ(t.shared->jobs.lock()->size(), 1u);
  clear_active_operation(*t.shared, 1, token(), theirs);
  expect_execution_slot_free(t);
}

// Review requests

std::vector<ReleaseRequest> release_items(std::initializer_list<std::string_view> apps) {
  std::vector<ReleaseRequest> out;
  for (auto a : apps) out.push_back({std::string(a), release::ReleaseSelection::latest(), false});
  return out;
}

// Takes the events and expects exactly one refused review with this id. If that fails, the failure
// is already recorded, and the returned value only lets the test carry on without reading an
// absent error.
errors::RequestError review_error_of(TestBackend& t, std::uint64_t id) {
  const auto finished = only<E::ReviewFinished>(t.events());
  EXPECT_EQ(finished.size(), 1u);
  if (finished.size() != 1u) return errors::RequestError::invalid_request();
  EXPECT_EQ(finished[0].request_id, id);
  EXPECT_FALSE(finished[0].outcome.has_value());
  return finished[0].outcome ? errors::RequestError::invalid_request() : finished[0].outcome.error();
}

TEST(ReviewRequests, InvalidRequestsAreRefusedWithoutAThread) {
  BackendWorkers workers;
  // FAIL() inside the worker turns any start into a test failure, so the refusals below are shown
  // to happen before a worker is involved.
  workers.prepare_review = [](PreparationJob, ReviewTask&) { FAIL() << "must not run"; };
  TestBackend t(true, Threads::Inline, std::move(workers));
  t.send(C::ReviewReleaseRequests{release_items({"lumivar"}), 0});
  EXPECT_EQ(review_error_of(t, 0), errors::RequestError::invalid_request());

  std::vector<ReleaseRequest> too_many;
  for (int i = 0; i < 33; ++i) too_many.push_back({"lumivar", release::ReleaseSelection::latest(), false});
  auto tagged = [](std::string tag) {
    return std::vector<ReleaseRequest>{{"lumivar", release::ReleaseSelection::tag(std::move(tag)), false}};
  };
  // Bad lists are empty, too long, name an app twice, or name an app that can't be requested. Bad
  // tags are empty, a single or double dot, longer than 64 characters, or contain control
  // characters or bytes that aren't UTF-8.
  const std::vector<std::vector<ReleaseRequest>> bad{
      {},
      too_many,
      release_items({"lumivar", "lumivar"}),
      release_items({"marlowen"}),
      release_items({"belmuth-launcher"}),
      tagged(""),
      tagged("."),
      tagged(".."),
      tagged(std::string(65, 'v')),
      tagged("v1\n"),
      tagged("v1\x7f"),
      tagged("v1\xC2\x85"),  // U+0085
      tagged("v1\xFF"),      // not UTF-8
  };
  for (const auto& items : bad) {
    t.send(C::ReviewReleaseRequests{items, 7});
    EXPECT_EQ(review_error_of(t, 7), errors::RequestError::invalid_request());
  }
  t.send(C::ReviewAppRequests{{}, 8});
  EXPECT_EQ(review_error_of(t, 8), errors::RequestError::invalid_request());
  // The second field marks an uninstall. Naming an app twice is refused even when the two entries
  // ask for different things.
  t.send(C::ReviewAppRequests{{{"lumivar", false}, {"lumivar", true}}, 8});
  EXPECT_EQ(review_error_of(t, 8), errors::RequestError::invalid_request());
  EXPECT_TRUE(t.thread_names.empty());
  EXPECT_FALSE(t.shared->preparation.lock()->has_value());
}

TEST(ReviewRequests, WithoutAReleaseSourceOnlyUninstallsPassTheSourceCheck) {
  TestBackend t(false);
  const auto no_source = errors::RequestError::unavailable("", text::kNoReleaseVerification);
  t.send(C::ReviewReleaseRequests{release_items({"lumivar"}), 1});
  EXPECT_EQ(review_error_of(t, 1), no_source);
  // One entry that isn't an uninstall is enough to need a release source, so the whole request is
  // refused and not just that entry.
  t.send(C::ReviewAppRequests{{{"lumivar", true}, {"strakel", false}}, 2});
  EXPECT_EQ(review_error_of(t, 2), no_source);
  // All uninstalls pass; without a preparation worker the check cannot start.
  t.send(C::ReviewAppRequests{{{"lumivar", true}, {"strakel", true}}, 3});
  EXPECT_EQ(review_error_of(t, 3), errors::RequestError::unavailable("", text::kCheckNotStarted));
  EXPECT_FALSE(t.shared->preparation.lock()->has_value());
}

TEST(ReviewRequests, SaturatedRevisionAndUnstartableThreadsAreRefused) {
  BackendWorkers workers;
  workers.prepare_review = [](PreparationJob, ReviewTask&) { FAIL() << "must not run"; };
  TestBackend t(true, Threads::Refuse, std::move(workers));
  t.send(C::ReviewReleaseRequests{release_items({"lumivar"}), 1});
  EXPECT_EQ(review_error_of(t, 1), errors::RequestError::unavailable("", text::kCheckNotStarted));
  // The slot is reserved before the thread starts, so a refused start has to release it again or
  // every later review would be answered as busy.
  EXPECT_FALSE(t.shared->preparation.lock()->has_value());
  t.shared->settings_revision = catalog::kMaxSettingsRevision;
  t.send(C::ReviewReleaseRequests{release_items({"lumivar"}), 2});
  EXPECT_EQ(review_error_of(t, 2), errors::RequestError::unavailable("", text::kRevisionLimit));
}

TEST(ReviewRequests, WorkerThatStopsUnexpectedlyIsAnsweredByItsTask) {
  bool cancel_first = false;
  BackendWorkers workers;
  workers.prepare_review = [&](PreparationJob job, ReviewTask&) {
    // cancel_first is captured by reference and changes between the two runs. A worker that stops
    // after its cancel flag was set is reported as cancelled; the same stop without the flag is
    // reported as a check that stopped.
    if (cancel_first) job.cancel->store(true);
    throw std::runtime_error("boom");
  };
  TestBackend t(true, Threads::Inline, std::move(workers));
  t.send(C::ReviewReleaseRequests{release_items({"lumivar"}), 1});
  EXPECT_EQ(review_error_of(t, 1), errors::RequestError::unavailable("", text::kCheckStopped));
  EXPECT_FALSE(t.shared->preparation.lock()->has_value());
  cancel_first = true;
  t.send(C::ReviewReleaseRequests{release_items({"lumivar"}), 2});
  EXPECT_EQ(review_error_of(t, 2), errors::RequestError::cancelled());
  EXPECT_EQ(t.thread_names, (std::vector<std::string>{"install-prepare", "install-prepare"}));
}

TEST(ReviewRequests, OnePreparationAtATimeWithCancelAndSettingsChange) {
  std::promise<void> release_worker;
  std::shared_future<void> released = release_worker.get_future().share();
  std::promise<void> started;
  BackendWorkers workers;
  workers.prepare_review = [&](PreparationJob job, ReviewTask& task) {
    EXPECT_EQ(job.settings_revision, 1u);
    EXPECT_EQ(job.request_id, 10u);
    started.set_value();
    released.wait();
    // The flag is read after the release, when the settings change has already set it, so the
    // answer must be settings_changed. Had the change not cancelled the preparation, the event
    // would carry busy and the comparison at the end would fail.
    finish_review_task(task, tl::make_unexpected(job.cancel->load() ? errors::RequestError::settings_changed()
                                                                      : errors::RequestError::busy()));
    finish_review_task(task, tl::make_unexpected(errors::RequestError::busy()));  // only the first answer counts
  };
  TestBackend t(true, Threads::Real, std::move(workers));
  const auto items = release_items({"lumivar", "strakel"});
  t.send(C::ReviewReleaseRequests{items, 10});
  started.get_future().wait();

  // Repeating a request in full is silent, because its answer is still to come. The same id with
  // other items is a different request and gets busy, as does another id.
  t.send(C::ReviewReleaseRequests{items, 10});  // the same request: silence
  EXPECT_TRUE(t.events().empty());
  t.send(C::ReviewReleaseRequests{release_items({"lumivar"}), 10});  // same id, other items
  EXPECT_EQ(review_error_of(t, 10), errors::RequestError::busy());
  t.send(C::ReviewAppRequests{{{"lumivar", true}}, 11});
  EXPECT_EQ(review_error_of(t, 11), errors::RequestError::busy());

  t.send(C::CancelReviewPreparation{11});  // not the running one
  // The shared flag is copied out of the slot, so it stays readable after the worker has finished
  // and the slot was emptied.
  auto slot_cancel = (*t.shared->preparation.lock())->cancel;
  EXPECT_FALSE(slot_cancel->load());
  catalog::BackendSettings changed;
  changed.prereleases = true;
  // A review is prepared for one settings revision. Changing the settings raises the revision from
  // 1 to 2 and cancels the preparation, as its result would rest on the old values.
  t.send(C::UpdateSettings{changed});
  EXPECT_TRUE(slot_cancel->load());
  EXPECT_EQ(t.shared->settings_revision.load(), 2u);

  release_worker.set_value();
  t.join();
  const auto finished = only<E::ReviewFinished>(t.events());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].outcome.error(), errors::RequestError::settings_changed());
  EXPECT_FALSE(t.shared->preparation.lock()->has_value());
}

TEST(CancelReviewPreparation, SetsTheRunningPreparationsFlag) {
  TestBackend t;
  // The slot is filled by hand, with request id 4 and no thread behind it, so nothing but the
  // command can change the flag.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  *t.shared->preparation.lock() = ReviewPreparation{ReviewRequest::apps({{"lumivar", true}}), flag, 4, 1};
  t.send(C::CancelReviewPreparation{3});
  EXPECT_FALSE(flag->load());
  t.send(C::CancelReviewPreparation{4});
  EXPECT_TRUE(flag->load());
  EXPECT_TRUE(t.events().empty());
}

TEST(DiscardReview, DropsTheReviewSilently) {
  TestBackend t;
  t.store->stored.insert(token());
  t.send(C::DiscardReview{token()});
  // Text that isn't a token goes to the store as well and is simply not found. The sender hears
  // nothing in either case.
  t.send(C::DiscardReview{"not-a-token"});
  EXPECT_TRUE(t.store->stored.empty());
  EXPECT_EQ(t.store->discarded.size(), 2u);
  EXPECT_TRUE(t.events().empty());
}

// LoadHistoryPage

release::VersionHistoryError history_error_of(TestBackend& t) {
  const auto loaded = only<E::HistoryPageLoaded>(t.events());
  EXPECT_EQ(loaded.size(), 1u);
  if (loaded.size() != 1u || loaded[0].result) return release::VersionHistoryError::of(release::VersionHistoryError::Kind::NoData);
  return loaded[0].result.error();
}

TEST(LoadHistoryPage, RefusesInvalidRequests) {
  TestBackend t;
  // The fields are app, request id and page; each of the first three requests has one bad field,
  // and both numbers start at 1.
  t.send(C::LoadHistoryPage{"marlowen", 1, 1});
  EXPECT_EQ(history_error_of(t), release::VersionHistoryError::invalid(std::string(text::kChooseCatalogApp)));
  t.send(C::LoadHistoryPage{"lumivar", 0, 1});
  EXPECT_EQ(history_error_of(t), release::VersionHistoryError::invalid(std::string(text::kPositiveRequest)));
  t.send(C::LoadHistoryPage{"lumivar", 1, 0});
  EXPECT_EQ(history_error_of(t), release::VersionHistoryError::invalid(std::string(text::kPositiveRequest)));
  TestBackend offline(false);
  offline.send(C::LoadHistoryPage{"lumivar", 1, 1});
  EXPECT_EQ(history_error_of(offline), release::VersionHistoryError::read(std::string(text::kNoSecureConnections)));
  EXPECT_TRUE(t.thread_names.empty());
}

TEST(LoadHistoryPage, WorkerChecksThePageAndForgetsTheRequest) {
  // The worker returns this object by reference capture, so the test changes the answer between
  // requests without building a new backend.
  release::FetchedHistoryPage answer;
  BackendWorkers workers;
  std::vector<std::pair<std::string, std::uint32_t>> asked;
  workers.release_history_page = [&](const ReleaseSourceHandle& source, const std::string& repo, std::uint32_t page,
                                     std::uint32_t per_page) -> tl::expected<release::FetchedHistoryPage, release::VersionHistoryError> {
    EXPECT_NE(source, nullptr);
    EXPECT_EQ(per_page, 20u);
    asked.emplace_back(repo, page);
    return answer;
  };
  TestBackend t(true, Threads::Inline, std::move(workers));
  answer.history.page = 2;
  answer.direct = true;
  t.send(C::LoadHistoryPage{"lumivar", 5, 2});
  auto loaded = only<E::HistoryPageLoaded>(t.events());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].app, "lumivar");
  EXPECT_EQ(loaded[0].request_id, 5u);
  EXPECT_EQ(loaded[0].page, 2u);
  EXPECT_EQ(loaded[0].result, answer);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::uint32_t>>{{"quorvale/lumivar", 2}}));
  EXPECT_EQ(t.thread_names, (std::vector<std::string>{"history-lumivar"}));
  // The in-flight entry must be gone once the answer is sent, or the next request for this app
  // would be refused as busy.
  EXPECT_TRUE(t.shared->history_requests.lock()->empty());

  // Page 3 comes back for a request for page 2. A page that doesn't match must not be shown under
  // the requested number, so it becomes a validation error.
  answer.history.page = 3;  // not the page asked for
  t.send(C::LoadHistoryPage{"lumivar", 6, 2});
  EXPECT_EQ(history_error_of(t), release::VersionHistoryError::validation(std::string(text::kHistoryMismatch)));
  answer.history.page = 2;
  answer.direct = false;  // not a direct answer
  t.send(C::LoadHistoryPage{"lumivar", 7, 2});
  EXPECT_EQ(history_error_of(t), release::VersionHistoryError::validation(std::string(text::kHistoryMismatch)));
}

TEST(LoadHistoryPage, StoppedWorkerAndMissingFetchAreAnswered) {
  BackendWorkers workers;
  workers.release_history_page = [](const ReleaseSourceHandle&, const std::string&, std::uint32_t,
                                    std::uint32_t) -> tl::expected<release::FetchedHistoryPage, release::VersionHistoryError> {
    throw std::runtime_error("parser crashed");
  };
  TestBackend t(true, Threads::Inline, std::move(workers));
  t.send(C::LoadHistoryPage{"strakel", 1, 1});
  EXPECT_EQ(history_error_of(t), release::VersionHistoryError::read(std::string(text::kHistoryStopped)));
  EXPECT_TRUE(t.shared->history_requests.lock()->empty());

  // The thread starts here and only then finds no fetch function, which gives Unsupported. The
  // refused backend below lacks the function too but answers that the history stopped, because its
  // thread never gets that far.
  TestBackend no_fetch;
  no_fetch.send(C::LoadHistoryPage{"strakel", 1, 1});
  EXPECT_EQ(history_error_of(no_fetch), release::VersionHistoryError::of(release::VersionHistoryError::Kind::Unsupported));

  LogCapture logs;
  TestBackend refused(true, Threads::Refuse);
  refused.send(C::LoadHistoryPage{"strakel", 1, 1});
  EXPECT_EQ(history_error_of(refused), release::VersionHistoryError::read(std::string(text::kHistoryStopped)));
  EXPECT_TRUE(refused.shared->history_requests.lock()->empty());
  EXPECT_TRUE(logs.has("belmuth_launcher_native::backend",
                       "Couldn't start version-history worker: Resource temporarily unavailable"));
}

TEST(LoadHistoryPage, AtMostOnePerAppAndFourInFlight) {
  std::promise<void> release_workers;
  // A shared future lets four workers wait for one release and stays ready afterwards, so the
  // later quillot fetch passes straight through.
  std::shared_future<void> released = release_workers.get_future().share();
  BackendWorkers workers;
  std::atomic<int> fetches{0};
  workers.release_history_page = [&](const ReleaseSourceHandle&, const std::string&, std::uint32_t page,
                                     std::uint32_t) -> tl::expected<release::FetchedHistoryPage, release::VersionHistoryError> {
    ++fetches;
    released.wait();
    release::FetchedHistoryPage p;
    p.history.page = page;
    p.direct = true;
    return p;
  };
  TestBackend t(true, Threads::Real, std::move(workers));
  // All four requests use id 1, so ids are compared within an app and not across apps.
  for (std::string app : {"lumivar", "strakel", "vantrel", "hesperel"}) t.send(C::LoadHistoryPage{app, 1, 1});
  t.send(C::LoadHistoryPage{"lumivar", 1, 1});  // repeated: no second worker
  EXPECT_TRUE(t.events().empty());
  // A new id for an app whose fetch is still running is busy; it neither replaces nor queues
  // behind the running one.
  t.send(C::LoadHistoryPage{"lumivar", 2, 1});  // another request for the app
  EXPECT_EQ(history_error_of(t), release::VersionHistoryError::of(release::VersionHistoryError::Kind::Busy));
  t.send(C::LoadHistoryPage{"quillot", 1, 1});  // a fifth app
  EXPECT_EQ(history_error_of(t), release::VersionHistoryError::of(release::VersionHistoryError::Kind::Busy));
  release_workers.set_value();
  t.join();
  // Four fetches for seven requests: the repeat was ignored and the two busy ones never reached a
  // worker.
  EXPECT_EQ(fetches, 4);
  EXPECT_EQ(only<E::HistoryPageLoaded>(t.events()).size(), 4u);
  EXPECT_TRUE(t.shared->history_requests.lock()->empty());
  t.send(C::LoadHistoryPage{"quillot", 1, 1});  // accepted again
  t.join();
  EXPECT_TRUE(only<E::HistoryPageLoaded>(t.events()).at(0).result.has_value());
}

// CheckForUpdates and RefreshInstalled

TEST(CheckForUpdates, WithoutAReleaseSourceEveryAppIsReportedAtOnce) {
  TestBackend t(false);
  t.now = 1'800'000'000;
  // The hourly limit doesn't apply here: the second unforced request must report everything again,
  // although the clock hasn't moved.
  for (bool force : {false, true, false}) {
    t.send(C::CheckForUpdates{force});
    const auto events = t.events();
    // One start event, two events for each of 13 apps and one finish event: 1 + 26 + 1 = 28. The
    // app events are therefore at 1 to 26, with the last app's release at 26.
    ASSERT_EQ(events.size(), 28u);
    EXPECT_EQ(events.front(), E{E::UpdateCheckStarted{}});
    EXPECT_EQ(events.back(), (E{E::UpdateCheckFinished{std::nullopt, 1'800'000'000, ReleaseOrigin::Cache}}));
    EXPECT_EQ(events[1], (E{E::ReleaseCheckInfo{"lumivar", std::nullopt, false, ReleaseOrigin::Cache}}));
    EXPECT_EQ(events[2],
              (E{E::AppRelease{ReleaseLookup::error("secure connections aren't available"), "lumivar", true}}));
    EXPECT_EQ(events[26].as<E::AppRelease>()->app, "cobbren");
  }
  EXPECT_TRUE(t.shared->releases.lock()->empty());
  EXPECT_TRUE(t.thread_names.empty());
}

TEST(CheckForUpdates, HourlyGateRunningFlagAndForce) {
  BackendWorkers workers;
  std::vector<UpdateCheckJob> jobs;
  workers.run_update_check = [&](UpdateCheckJob job) {
    // The coordinator clears the running flag itself when it is done. If it stayed set, each later
    // request in this test would be ignored for that reason and the hourly limit would go
    // untested.
    job.shared->update_check_running = false;
    jobs.push_back(std::move(job));
  };
  TestBackend t(true, Threads::Inline, std::move(workers));
  t.send(C::CheckForUpdates{false});  // first request always runs
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(jobs[0].force);
  EXPECT_FALSE(jobs[0].prereleases);
  *t.shared->update_check.lock() = t.now - 3599;
  // 3599 seconds after the last check is still within the hour, while exactly 3600 is enough for a
  // new one.
  t.send(C::CheckForUpdates{false});
  EXPECT_EQ(jobs.size(), 1u);
  *t.shared->update_check.lock() = t.now - 3600;
  t.send(C::CheckForUpdates{false});
  EXPECT_EQ(jobs.size(), 2u);
  *t.shared->update_check.lock() = t.now + 100;  // later than the clock: recent
  t.send(C::CheckForUpdates{false});
  EXPECT_EQ(jobs.size(), 2u);
  // Force passes the time limit, here with a stored time that lies in the future, but it doesn't
  // pass the running flag tested next.
  t.send(C::CheckForUpdates{true});
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_TRUE(jobs[2].force);
  t.shared->update_check_running = true;  // a check runs: even forced requests do nothing
  t.send(C::CheckForUpdates{true});
  EXPECT_EQ(jobs.size(), 3u);
  EXPECT_TRUE(t.events().empty());
}

TEST(CheckForUpdates, ARunningFlagNeverOutlivesACoordinatorThatDidNotRun) {
  LogCapture logs;
  TestBackend no_coordinator;
  no_coordinator.send(C::CheckForUpdates{true});
  EXPECT_FALSE(no_coordinator.shared->update_check_running);
  EXPECT_TRUE(logs.has("belmuth_launcher_native::backend", "Couldn't start the update check: no update check is available"));

  BackendWorkers workers;
  int runs = 0;
  workers.run_update_check = [&](UpdateCheckJob) {
    ++runs;
    throw std::runtime_error("worker died");
  };
  TestBackend throwing(true, Threads::Inline, workers);
  throwing.send(C::CheckForUpdates{true});
  // The second run can start only if the first one's exception cleared the flag, so a count of 2
  // shows more than the flag alone.
  throwing.send(C::CheckForUpdates{true});
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(throwing.shared->update_check_running);

  TestBackend refused(true, Threads::Refuse, workers);
  refused.send(C::CheckForUpdates{true});
  EXPECT_FALSE(refused.shared->update_check_running);
  // The count is shared with the throwing backend, so an unchanged 2 means that the refused start
  // ran nothing.
  EXPECT_EQ(runs, 2);
}

TEST(RefreshInstalled, StartsOneDetectionAtATime) {
  BackendWorkers workers;
  std::vector<DetectionJob> jobs;
  workers.detect_installed_apps = [&](DetectionJob job) { jobs.push_back(std::move(job)); };  // leaves the flag set
  TestBackend t(true, Threads::Inline, std::move(workers));
  t.send(C::RefreshInstalled{});
  // The worker returned but left detection_running set, so to the backend a detection is still
  // under way and this request is dropped.
  t.send(C::RefreshInstalled{});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].sweep_stale_downloads);
  EXPECT_EQ(jobs[0].folders.cache_dir, "/cache");
  t.shared->detection_running = false;
  t.send(C::RefreshInstalled{});
  EXPECT_EQ(jobs.size(), 2u);

  TestBackend none;
  // A missing worker and a throwing one both have to clear the flag, or the installed apps could
  // never be refreshed again.
  none.send(C::RefreshInstalled{});
  EXPECT_FALSE(none.shared->detection_running);
  BackendWorkers throwing;
  throwing.detect_installed_apps = [](DetectionJob) { throw std::runtime_error("registry gone"); };
  TestBackend failed(true, Threads::Inline, std::move(throwing));
  failed.send(C::RefreshInstalled{});
  EXPECT_FALSE(failed.shared->detection_running);
}

// Direct maintenance, launching, revealing, downloads, launcher update, screenshots

TEST(DirectMaintenance, AlwaysRefused) {
  TestBackend t;
  t.send(C::InstallOrUpdateApp{"lumivar"});
  t.send(C::ReplaceApp{"belmuth"});
  // An unknown app gets the same notice as a known one, so the refusal comes before any lookup of
  // the name.
  t.send(C::UninstallApp{"no-such-app"});
  const auto notices = only<E::AppNotice>(t.events());
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0], (E::AppNotice{"lumivar", std::string(text::kReviewedMaintenance), true}));
  EXPECT_EQ(notices[2].app, "no-such-app");
}

TEST(CheckLauncherUpdate, AnswersThatThereIsNoChannel) {
  TestBackend t;
  t.send(C::CheckLauncherUpdate{});
  EXPECT_EQ(t.events(), (std::vector<E>{E{E::AppNotice{"belmuth-launcher", std::string(text::kNoSelfUpdate), true}}}));
}

TEST(LaunchApp, ChecksTheAppTheInstallationAndTheJobs) {
  BackendWorkers workers;
  // An empty answer means the app was started and produces no event; a text is passed on unchanged
  // as the notice.
  std::optional<std::string> launch_answer;
  std::vector<std::string> launched;
  workers.launch_installed_app = [&](const catalog::CatalogApp& app, const InstalledApp& installation) {
    launched.push_back(std::string(app.id) + ":" + installation.location);
    return launch_answer;
  };
  TestBackend t(true, Threads::Inline, std::move(workers));
  // An unknown id is ignored without an event, while a known app that isn't installed gets a
  // notice.
  t.send(C::LaunchApp{"marlowen"});
  EXPECT_TRUE(t.events().empty());
  t.send(C::LaunchApp{"lumivar"});
  EXPECT_EQ(only<E::AppNotice>(t.events()).at(0), (E::AppNotice{"lumivar", "Lumivar isn't installed", true}));

  (*t.shared->installed.lock())["lumivar"] = InstalledApp{"C:\\Apps\\lumivar.exe", {}, {}, 0};
  t.send(C::LaunchApp{"lumivar"});
  EXPECT_TRUE(t.events().empty());
  launch_answer = "Couldn't open Lumivar: couldn't start it (access denied)";
  t.send(C::LaunchApp{"lumivar"});
  EXPECT_EQ(only<E::AppNotice>(t.events()).at(0).message, *launch_answer);
  EXPECT_EQ(launched.size(), 2u);
  // A launch occupies a job for the app while it runs. Left behind, it would block each later
  // launch the way the job inserted next does.
  EXPECT_TRUE(t.shared->jobs.lock()->empty());  // the launch job is gone again

  (*t.shared->jobs.lock())["lumivar"] = new_job_control();  // the app has a job
  t.send(C::LaunchApp{"lumivar"});
  EXPECT_EQ(launched.size(), 2u);
  EXPECT_TRUE(t.events().empty());
}

TEST(LaunchApp, WithoutALauncherTheFailureIsReported) {
  TestBackend t;
  (*t.shared->installed.lock())["strakel"] = InstalledApp{"C:\\Apps\\strakel.exe", {}, {}, 0};
  // With no launch worker set, the reason is built into the same sentence that a failed start
  // uses.
  t.send(C::LaunchApp{"strakel"});
  EXPECT_EQ(only<E::AppNotice>(t.events()).at(0).message,
            "Couldn't open Strakel: couldn't start it (no app launcher is available)");
}

TEST(RevealApp, ReportsTheReason) {
  BackendWorkers workers;
  // The worker gives back only the reason, and the backend puts its own words in front of it; no
  // reason means the location was shown.
  std::optional<std::string> reason;
  workers.reveal_location = [&](const std::string& location) {
    EXPECT_EQ(location, "C:\\Apps\\lumivar.exe");
    return reason;
  };
  TestBackend t(true, Threads::Inline, std::move(workers));
  t.send(C::RevealApp{"lumivar"});  // not installed: nothing
  EXPECT_TRUE(t.events().empty());
  (*t.shared->installed.lock())["lumivar"] = InstalledApp{"C:\\Apps\\lumivar.exe", {}, {}, 0};
  t.send(C::RevealApp{"lumivar"});
  EXPECT_TRUE(t.events().empty());
  reason = std::string(text::kNotAFile);
  t.send(C::RevealApp{"lumivar"});
  EXPECT_EQ(only<E::AppNotice>(t.events()).at(0).message, "Couldn't show it: it isn't a file on this computer");
}

// A cancel is final: turning it into a pause would keep files that were meant to be discarded. A
// name without a job is ignored.
TEST(PauseDownload, PausesARunningJobButNeverUncancels) {
  TestBackend t;
  auto running = new_job_control();
  auto cancelled = new_job_control();
  cancelled->store(static_cast<std::uint8_t>(JobSignal::Cancel));
  (*t.shared->jobs.lock())["lumivar"] = running;
  (*t.shared->jobs.lock())["belmuth-launcher"] = cancelled;
  t.send(C::PauseDownload{"lumivar"});
  t.send(C::PauseDownload{"belmuth-launcher"});
  t.send(C::PauseDownload{"nothing"});
  EXPECT_EQ(running->load(), static_cast<std::uint8_t>(JobSignal::Pause));
  EXPECT_EQ(cancelled->load(), static_cast<std::uint8_t>(JobSignal::Cancel));
  EXPECT_TRUE(t.events().empty());
  // The cancel check answers true for a pause as well, so a worker stops in both cases and has to
  // read the control to learn which one it was.
  EXPECT_TRUE(cancel_check_for(running)());
}

TEST(DiscardDownload, CancelsAJobOrRemovesTheKeptFiles) {
  BackendWorkers workers;
  std::vector<std::string> removed;
  workers.discard_kept_download = [&](const KeptDownloadContext& context, const catalog::CatalogApp& app,
                                      const catalog::BackendSettings&) {
    EXPECT_EQ(context.host_os, Os::Windows);
    removed.emplace_back(app.id);
  };
  TestBackend t(true, Threads::Inline, std::move(workers));
  auto job = new_job_control();
  (*t.shared->jobs.lock())["lumivar"] = job;
  // While a job runs, the command only signals it. Removing files or reporting them gone here
  // would get ahead of a worker that may still be writing them.
  t.send(C::DiscardDownload{"lumivar"});
  EXPECT_EQ(job->load(), static_cast<std::uint8_t>(JobSignal::Cancel));
  EXPECT_TRUE(t.events().empty());
  EXPECT_TRUE(removed.empty());

  t.send(C::DiscardDownload{"strakel"});
  // The launcher gets both events but no call to the worker, whereas an unknown name gets neither.
  t.send(C::DiscardDownload{"belmuth-launcher"});
  t.send(C::DiscardDownload{"unknown"});
  EXPECT_EQ(removed, (std::vector<std::string>{"strakel"}));
  EXPECT_EQ(t.events(), (std::vector<E>{E{E::KeptDownloadProgress{"strakel", std::nullopt}},
                                        E{E::KeptDownloadReady{"strakel", false}},
                                        E{E::KeptDownloadProgress{"belmuth-launcher", std::nullopt}},
                                        E{E::KeptDownloadReady{"belmuth-launcher", false}}}));
}

TEST(LoadScreenshots, OneFetcherPerAppAndRun) {
  BackendWorkers workers;
  std::vector<std::string> fetched;
  workers.fetch_screenshots = [&](ScreenshotJob job) {
    fetched.push_back(job.context.app);
    for (const auto& shot : job.details->screenshots) {
      emit_screenshot_result(job.context, shot.stem, tl::make_unexpected(std::string("offline")));
    }
  };
  TestBackend t(true, Threads::Inline, std::move(workers));
  t.send(C::LoadScreenshots{"lumivar"});
  // The app stays marked as requested after its fetcher ended, so a second request starts nothing,
  // even though these results were errors.
  t.send(C::LoadScreenshots{"lumivar"});
  t.send(C::LoadScreenshots{"marlowen"});
  EXPECT_EQ(fetched, (std::vector<std::string>{"lumivar"}));
  // One result for each screenshot listed in the app's details, four for this app, sent by the
  // worker and not by the backend.
  EXPECT_EQ(only<E::ScreenshotResult>(t.events()).size(), 4u);
  EXPECT_EQ(t.thread_names, (std::vector<std::string>{""}));
}

TEST(LoadScreenshots, AFetcherThatDidNotStartIsForgotten) {
  LogCapture logs;
  TestBackend t;
  t.send(C::LoadScreenshots{"strakel"});
  // The mark is taken back when no fetcher started, so a later request can try again; after a
  // fetcher that ran, it stays.
  EXPECT_FALSE(t.shared->screenshots_requested.lock()->contains("strakel"));
  EXPECT_TRUE(logs.has("belmuth_launcher_native::backend",
                       "Couldn't start the screenshot fetcher: no screenshot fetcher is available"));
}

// UpdateSettings

TEST(UpdateSettings, CountsRealChangesAndReportsKeptDownloads) {
  BackendWorkers workers;
  std::vector<std::string> reported;
  workers.report_kept_download = [&](const KeptDownloadContext&, const catalog::CatalogApp& app, const catalog::BackendSettings& s) {
    EXPECT_EQ(s.preferred_kinds.size(), 2u);
    reported.emplace_back(app.id);
  };
  TestBackend t(true, Threads::Inline, std::move(workers));
  catalog::BackendSettings s;
  s.preferred_kinds = {PackageKind::Msi, PackageKind::PortableZip};
  // The revision goes from 1 to 2 with the first call and stays there with the second. The kept
  // downloads are reported both times, 13 apps twice, which makes 26, with the last app of the
  // first round at index 12.
  t.send(C::UpdateSettings{s});
  t.send(C::UpdateSettings{s});
  EXPECT_EQ(t.shared->settings_revision.load(), 2u);  // the same settings twice count once
  EXPECT_EQ(reported.size(), 26u);
  EXPECT_EQ(reported.front(), "lumivar");
  EXPECT_EQ(reported[12], "cobbren");
  // The same two kinds in another order are a real change, since the order expresses the
  // preference, so the revision rises to 3.
  s.preferred_kinds = {PackageKind::PortableZip, PackageKind::Msi};
  t.send(C::UpdateSettings{s});
  EXPECT_EQ(t.shared->settings_revision.load(), 3u);
  EXPECT_EQ(current_backend_settings(*t.shared), s);
  EXPECT_TRUE(t.events().empty());

  // At its maximum the revision stays put instead of wrapping round to a value already used, but
  // the new settings are stored all the same.
  t.shared->settings_revision = catalog::kMaxSettingsRevision;
  s.install_locations.root = "D:\\Apps";
  t.send(C::UpdateSettings{s});
  EXPECT_EQ(t.shared->settings_revision.load(), catalog::kMaxSettingsRevision);
  EXPECT_EQ(current_backend_settings(*t.shared), s);
}

TEST(UpdateSettings, APrereleaseChangeForcesAnUpdateCheck) {
  TestBackend t(false);
  catalog::BackendSettings s;
  s.prereleases = true;
  t.send(C::UpdateSettings{s});
  EXPECT_EQ(t.events().size(), 28u);  // the check without a release source
  // Only the prerelease setting affects which release is newest, so a new install location must
  // not start a check.
  s.install_locations.root = "D:\\";
  t.send(C::UpdateSettings{s});
  EXPECT_TRUE(t.events().empty());
}

}  // namespace
}  // namespace orvane::backend
