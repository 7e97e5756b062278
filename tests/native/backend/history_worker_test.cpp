// Version-history pages end to end through the dispatcher, with real threads and a source
// that holds its answers until told.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "native/backend/native_workers.h"
#include "tests/native/backend/backend_fixture.h"
#include "tests/native/backend/fake_release_source.h"
#include "tests/support/test_support.h"

namespace orvane::backend::test {
namespace {

using E = BackendEvent;
using K = release::VersionHistoryError::Kind;

// Drives the dispatcher with real threads over a machine rooted in a temporary folder. Members are
// destroyed in reverse order, so the backend goes first, while the source and the folder still
// exist.
struct HistoryPages : ::testing::Test {
  orvane::test::TempDir dir;
  std::shared_ptr<FakeReleaseSource> source = std::make_shared<FakeReleaseSource>();
  std::unique_ptr<TestBackend> t;

  HistoryPages() {
    BackendWorkers workers;
    fill_native_workers(workers, WorkerServices{*platform::Machine::open({.root = dir.path()})});
    // The source is shared with the backend, which lets a test script answers and read counters
    // from outside.
    t = std::make_unique<TestBackend>(true, Threads::Real, std::move(workers), Os::Windows, source);
  }
  void load(std::string_view app, std::uint64_t id, std::uint32_t page) {
    t->send(BackendCommand::LoadHistoryPage{std::string(app), id, page});
  }
  // Takes the whole pending batch and drops events of other kinds, so a second call returns only
  // what came later.
  std::vector<E::HistoryPageLoaded> answers() {
    std::vector<E::HistoryPageLoaded> out;
    for (auto& e : t->events()) {
      if (const auto* h = e.as<E::HistoryPageLoaded>()) out.push_back(*h);
    }
    return out;
  }
};

TEST_F(HistoryPages, AtMostFourRunAtOnceAndEachAnswersOnce) {
  // Closed before the first request; otherwise workers could finish before the limit is reached.
  source->hold_history = true;
  const auto& apps = catalog::catalog();
  for (int i = 0; i < 4; ++i) load(apps[i].id, 10 + i, 1);
  // Going on before all four are inside the source would make the refusals below depend on timing.
  ASSERT_TRUE(source->wait_history_in_flight(4));
  load(apps[4].id, 20, 1);  // a fifth app
  load(apps[0].id, 30, 2);  // another page of a running app
  load(apps[1].id, 11, 1);  // a repeat: no second worker
  auto refused = answers();
  // Three requests bring two refusals. The third repeats app, request ID and page of one still
  // running, so it gets no answer of its own.
  ASSERT_EQ(refused.size(), 2u);
  for (const auto& r : refused) EXPECT_EQ(r.result.error().kind, K::Busy);

  source->release_history();
  // Once the workers have ended, the batch read next is complete.
  t->join();
  const auto done = answers();
  ASSERT_EQ(done.size(), 4u);
  for (const auto& d : done) {
    ASSERT_TRUE(d.result) << d.app;
    EXPECT_EQ(d.result->history.page, 1u);
  }
  EXPECT_TRUE(t->shared->history_requests.lock()->empty());
  // The refused and repeated requests didn't reach the source. The page size of 20 checked next
  // comes from the backend, as load() passes none.
  EXPECT_EQ(source->history_calls.size(), 4u);
  for (const auto& call : source->history_calls) EXPECT_EQ(call.per_page, 20u);
  EXPECT_THAT(t->thread_names, ::testing::Contains(fmt::format("history-{}", apps[0].id)));

  // Forgotten before the answer: the next request starts a new worker.
  load(apps[0].id, 40, 2);
  t->join();
  EXPECT_TRUE(answers().at(0).result);
}

TEST_F(HistoryPages, StaleOrIndirectPagesAreRefusedAndFailuresPassThrough) {
  const auto& apps = catalog::catalog();
  // Two pages that must not be shown: one is page 3 when page 1 was asked for, the other has the
  // right number but isn't direct. Both end in the same validation error, while the source's own
  // NotFound is passed on unchanged.
  release::FetchedHistoryPage other_page;
  other_page.history.page = 3;
  other_page.direct = true;
  release::FetchedHistoryPage indirect;
  indirect.history.page = 1;
  indirect.direct = false;
  // Answers are found by repository, whereas requests and results name the app ID.
  source->history[std::string(apps[0].repo)] = other_page;
  source->history[std::string(apps[1].repo)] = indirect;
  source->history[std::string(apps[2].repo)] = tl::make_unexpected(release::VersionHistoryError::of(K::NotFound));

  load(apps[0].id, 1, 1);
  load(apps[1].id, 2, 1);
  load(apps[2].id, 3, 1);
  t->join();
  // The workers may finish in any order, so errors are collected by app and not compared by
  // position.
  std::map<std::string, release::VersionHistoryError> errors;
  for (const auto& a : answers()) {
    ASSERT_FALSE(a.result) << a.app;
    errors.emplace(a.app, a.result.error());
  }
  const auto mismatch = release::VersionHistoryError::validation("History did not match its direct GitHub request.");
  EXPECT_EQ(errors.at(std::string(apps[0].id)), mismatch);
  EXPECT_EQ(errors.at(std::string(apps[1].id)), mismatch);
  EXPECT_EQ(errors.at(std::string(apps[2].id)), release::VersionHistoryError::of(K::NotFound));
}

// An exception in the source must still produce one answer and remove the request's entry. An
// entry left behind would keep counting as a running request.
TEST_F(HistoryPages, SourceThatBreaksIsAnsweredByTheGuard) {
  source->history_throws = true;
  load("lumivar", 5, 1);
  t->join();
  const auto a = answers();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].result.error(), release::VersionHistoryError::read("The version-history request stopped unexpectedly. Try again."));
  EXPECT_TRUE(t->shared->history_requests.lock()->empty());
}

}  // namespace
}  // namespace orvane::backend::test
