// The backend's execution slot as the queue's worker fills it: a worker that stops with an
// exception still answers once, through its guard, and frees the running operation.

#include <gtest/gtest.h>

#include "native/backend/review_execution.h"
#include "tests/support/queue/recorded_msi_services.h"
#include "tests/native/backend/backend_fixture.h"
#include "tests/support/test_support.h"

namespace orvane::backend::test {
namespace {

// Throws on the first take_review only; later calls reach the recording store. The flag is set
// before the throw, since nothing after it would run.
struct ThrowingStore : RecordingReviewStore {
  tl::expected<planning::PreparedReview, errors::ReviewError> take_review(std::string_view id) override {
    if (!thrown) {
      thrown = true;
      throw std::runtime_error("store broke");
    }
    return RecordingReviewStore::take_review(id);
  }
  bool thrown = false;
};

TEST(ExecutionAdapter, AWorkerThatThrowsIsAnsweredByItsGuard) {
  orvane::test::TempDir dir;
  auto machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});
  BackendWorkers workers;
  // The execution worker has to be in place before workers is moved into the backend below.
  fill_review_execution(workers, ExecutionServices{machine, std::make_shared<orvane::testing::RecordedMsiServices>()});
  auto store = std::make_shared<ThrowingStore>();
  TestBackend t(true, Threads::Inline, std::move(workers), Os::Windows, nullptr, BackendFolders{"C:\\Data", "C:\\Cache"},
                store);
  // With inline threads the work runs inside this call, so the events can be read right after it
  // without waiting.
  t.send(BackendCommand::ExecuteReview{token(), 4});
  std::vector<BackendEvent::ExecutionFinished> answers;
  for (const auto& e : t.events()) {
    if (const auto* f = e.as<BackendEvent::ExecutionFinished>()) answers.push_back(*f);
  }
  // Exactly one answer: neither silence after the exception nor a second event from the guard.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].token, token());
  EXPECT_EQ(answers[0].request_id, 4u);
  ASSERT_FALSE(answers[0].outcome);
  EXPECT_EQ(answers[0].outcome.error(), "The operation could not finish. Review again; keep any recovery files.");
  // The guard must also leave no running operation and no job behind; either would outlive the
  // failed request.
  EXPECT_FALSE(t.shared->operation.lock()->has_value());
  EXPECT_TRUE(t.shared->jobs.lock()->empty());
  // The review is discarded once although taking it threw, so its token does not stay in the
  // store.
  EXPECT_EQ(store->discarded, std::vector<std::string>{token()});
}

}  // namespace
}  // namespace orvane::backend::test
