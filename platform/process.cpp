// The process service's part that both systems share: a Process moves its hold on the child.
#include "platform/process.h"

#include <utility>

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

}  // namespace orvane::platform
