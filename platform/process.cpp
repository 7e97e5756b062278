// The process service's part that both systems share: a Process moves its hold on the child;
// the replacements an end of the process waits for.
#include "platform/process.h"
#include "platform/process_shared.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace orvane::platform {

Process::Process(Process&& other) noexcept
    : child_(std::move(other.child_)), exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    detach();
    child_ = std::move(other.child_);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
  }
  return *this;
}

Process::~Process() { detach(); }

namespace {

// Never destroyed: threads that are never joined take holds until the very end.
struct Replacements {
  std::mutex mutex;
  std::condition_variable changed;
  int in_flight = 0;
  bool ending = false;
};

Replacements& replacements() {
  static auto* const kept = new Replacements;
  return *kept;
}

}  // namespace

ReplacementHold::ReplacementHold() {
  auto& r = replacements();
  std::unique_lock lock(r.mutex);
  r.changed.wait(lock, [&] { return !r.ending; });
  ++r.in_flight;
}

ReplacementHold::~ReplacementHold() {
  auto& r = replacements();
  {
    std::lock_guard lock(r.mutex);
    --r.in_flight;
  }
  r.changed.notify_all();
}

void end_process_now(std::uint32_t code) {
  {
    auto& r = replacements();
    std::unique_lock lock(r.mutex);
    r.ending = true;
    // A replacement takes milliseconds; one stuck on a hung disk must not keep the process.
    r.changed.wait_for(lock, std::chrono::seconds(1), [&] { return r.in_flight == 0; });
  }
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  end_without_teardown(code);
}

}  // namespace orvane::platform
