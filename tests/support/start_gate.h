// A gate that lets threads start together: each arrives and waits until all have arrived.
//
// std::latch would do, but the mingw-w64 build's libstdc++ 12 has no futex to wait on and
// falls back to a pool of condition variables whose waiter checks the count before it takes
// the pool's lock and is woken without it: an arrival in between is lost, and that thread
// sleeps for ever (seen under Wine: seven of eight racers ran, one stayed in latch::wait).
// A mutex and a condition variable over the one count have no such gap.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace orvane::test {

class StartGate {
 public:
  explicit StartGate(std::size_t expected) : waiting_for_(expected) {}

  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (waiting_for_ > 0 && --waiting_for_ == 0) {
      all_here_.notify_all();
      return;
    }
    all_here_.wait(lock, [this] { return waiting_for_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_here_;
  std::size_t waiting_for_;
};

}  // namespace orvane::test
