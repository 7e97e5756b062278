#pragma once
// Records every log line written while it lives; afterwards the process has no logger again.

#include <memory>
#include <string_view>
#include <vector>

#include "native/core/log.h"

namespace orvane::test {

class LogCapture {
 public:
  LogCapture() { log::set_logger(logger_); }
  ~LogCapture() { log::set_logger(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<log::RecordingLogger::Record> records() const { return logger_->records(); }
  // True when a line with exactly this target and message was written.
  bool has(std::string_view target, std::string_view message) const {
    for (const auto& r : logger_->records()) {
      if (r.target == target && r.message == message) return true;
    }
    return false;
  }

 private:
  std::shared_ptr<log::RecordingLogger> logger_ = std::make_shared<log::RecordingLogger>();
};

}  // namespace orvane::test
