#pragma once
// How long the tests that drive the real program wait for it. A wait watches for the program's
// own answer (a request in the service's log, a window drawn, a process ended, a file in its
// final state) and ends as soon as it comes; the limit only bounds a failure. A sanitizer build
// on a busy two-core machine is slow, and no verdict rests on how fast a step is.

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace orvane::test {

// The one limit every wait for an answer takes, whatever it watches.
inline constexpr std::chrono::seconds kAnswerLimit{180};

// The two short waits that have nothing to watch, named so no one takes them for a wait on
// the program: how long a pointer button is held between its press and its release, and how
// long a program that should stay in the tray is left before it is seen to be still running.
inline constexpr std::chrono::milliseconds kPressHold{300};
inline constexpr std::chrono::seconds kStillRunningAfterClose{1};

// True once `done` is, false when the limit passed first. `done` must not throw: a poll of
// files takes a file gone or replaced under it as "not yet".
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = kAnswerLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The failure text of a wait whose answer never came: what it waited for and what it saw.
inline std::string never_came(const std::string& answer, const std::string& seen) {
  return answer + " never came within " + std::to_string(kAnswerLimit.count()) + " s; saw instead: " + seen;
}

}  // namespace orvane::test
