/*
 * Wires a NativeBackend to parts that a test can steer and inspect. TestBackend creates the shared
 * state and a review store, fills NativeBackendParts and builds the backend from them; send()
 * dispatches a command and events() takes what it produced. The Threads value decides what becomes
 * of a worker: it runs inside send(), is refused with a text, or runs on a real thread that join()
 * waits for. Lambdas given to the backend capture the fixture, so it has to outlive the backend's
 * use of them.
 */
#pragma once
// A backend built for tests: counted wakes, a recording review store, threads that are either
// run at once, refused, or real and joined at the end.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "native/backend/backend.h"

namespace orvane::backend::test {

class RecordingReviewStore : public ReviewStore {
 public:
  tl::expected<planning::ReviewReceipt, errors::ReviewError> store_review(planning::PreparedReview) override {
    return tl::make_unexpected(errors::ReviewError::StoreUnavailable);
  }
  tl::expected<planning::PreparedReview, errors::ReviewError> take_review(std::string_view id) override {
    // Never hands out a review: an id that was stored is removed and answered with
    // StoreUnavailable, an unknown one with Missing. The mutex is not taken here because
    // discard_review locks it, and locking it twice on one thread would hang.
    if (discard_review(id)) return tl::make_unexpected(errors::ReviewError::StoreUnavailable);
    return tl::make_unexpected(errors::ReviewError::Missing);
  }
  std::shared_ptr<planning::ActiveSlots> active_slots() override { return slots; }
  tl::expected<void, errors::ReviewError> discard_review(std::string_view id) override {
    std::lock_guard lock(mutex);
    // Recorded before the lookup, so attempts with unknown ids count too. cancel_review removes an
    // id without a record, which lets tests tell the two apart.
    discarded.emplace_back(id);
    if (stored.erase(std::string(id)) == 0) return tl::make_unexpected(errors::ReviewError::Missing);
    return {};
  }
  void cancel_review(std::string_view id) override {
    std::lock_guard lock(mutex);
    stored.erase(std::string(id));
  }
  void prune_expired_reviews() override { ++prunes; }

  std::mutex mutex;
  std::set<std::string> stored;
  std::vector<std::string> discarded;
  std::atomic<int> prunes{0};
  std::shared_ptr<planning::ActiveSlots> slots = std::make_shared<planning::ActiveSlots>(16);
};

enum class Threads { Inline, Refuse, Real };

// A non-null handle to an object the backend only hands on.
template <typename T>
std::shared_ptr<T> opaque_handle() {
  // The pointer shares ownership of an int but has type T, so it is non-null and releasing it
  // frees the int without running a T destructor. It must never be dereferenced.
  auto owner = std::make_shared<int>(0);
  return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

struct TestBackend {
  explicit TestBackend(bool with_source = true, Threads threads = Threads::Inline, BackendWorkers workers = {},
                       Os os = Os::Windows, ReleaseSourceHandle source = nullptr,
                       BackendFolders folders = BackendFolders{"/data", "/cache"},
                       std::shared_ptr<ReviewStore> real_store = nullptr, HttpClientHandle http = nullptr) {
    store = std::make_shared<RecordingReviewStore>();
    // store is created even when real_store replaces it; the backend then doesn't touch it, and
    // its records stay empty.
    shared = std::make_shared<BackendShared>([this] { ++wakes; }, InstallManifest{},
                                             real_store ? std::move(real_store) : store);
    NativeBackendParts parts;
    parts.folders = std::move(folders);
    parts.shared = shared;
    if (with_source) {
      parts.http_client = http ? std::move(http) : opaque_handle<const http::HttpClient>();
      parts.source = source ? std::move(source) : opaque_handle<release::ReleaseSource>();
    }
    parts.host_os = os;
    parts.host_arch = Arch::X64;
    parts.workers = std::move(workers);
    parts.clock = [this] { return now.load(); };
    parts.start_thread = [this, threads](const std::string& name,
                                         std::function<void()> body) -> std::optional<std::string> {
      {
        // The name is recorded for refused threads as well. The lock ends before body() runs,
        // because an inline body may start another thread and come back here.
        std::lock_guard lock(names_mutex);
        thread_names.push_back(name);
      }
      switch (threads) {
        case Threads::Inline: body(); return std::nullopt;
        case Threads::Refuse: return std::string("Resource temporarily unavailable");
        case Threads::Real: {
          std::lock_guard lock(names_mutex);
          running.emplace_back(std::move(body));
          return std::nullopt;
        }
      }
      return std::nullopt;
    };
    backend = std::make_unique<NativeBackend>(std::move(parts));
  }
  ~TestBackend() { join(); }

  void join() {
    // The threads are swapped out under the lock and joined without it, so a running worker can
    // still take names_mutex. A second join(), such as the one in the destructor, finds an empty
    // list.
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(names_mutex);
      threads.swap(running);
    }
    for (auto& t : threads) t.join();
  }

  template <typename C>
  void send(C c) {
    backend->dispatch_command(BackendCommand{std::move(c)});
  }
  std::vector<BackendEvent> events() { return backend->take_events(); }

  std::atomic<int> wakes{0};
  std::atomic<std::uint64_t> now{1'700'000'000};
  std::shared_ptr<RecordingReviewStore> store;
  std::shared_ptr<BackendShared> shared;
  std::unique_ptr<NativeBackend> backend;
  std::mutex names_mutex;
  std::vector<std::string> thread_names;
  std::vector<std::thread> running;
};

// 64 lowercase hexadecimal digits, the shape ExecuteReview accepts; tests use a and b for two
// different reviews.
inline std::string token(char c = 'a') { return std::string(64, c); }

}  // namespace orvane::backend::test
