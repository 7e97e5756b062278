/*
 * Keeps one process-wide logger behind a mutex and passes records to it. A write takes a shared
 * reference under the lock and calls the logger after releasing it, so a logger replaced meanwhile
 * stays alive until that call ends.
 */
#include "native/core/log.h"

#include <atomic>

namespace orvane::log {
namespace {

// Function-local statics are built on first use, so logging also works during the start-up of
// other static objects.
std::mutex& logger_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<Logger>& logger_slot() {
  static std::shared_ptr<Logger> slot;
  return slot;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

void set_logger(std::shared_ptr<Logger> l) {
  std::lock_guard lock(logger_mutex());
  logger_slot() = std::move(l);
}

bool install_logger(std::shared_ptr<Logger> l) {
  std::lock_guard lock(logger_mutex());
  // The check and the store share one lock, so of two concurrent callers only one can succeed.
  if (logger_slot()) return false;
  logger_slot() = std::move(l);
  return true;
}

std::shared_ptr<Logger> logger() {
  std::lock_guard lock(logger_mutex());
  return logger_slot();
}

void write(Level level, std::string_view target, std::string_view message) {
  auto current = logger();
  if (current && current->enabled(level, target)) current->write(level, target, message);
}

void write_causes(Level level, std::string_view target, const Error& error) {
  if (error.cause() == nullptr) return;
  auto current = logger();
  if (current && current->enabled(level, target)) current->write(level, target, "caused by: " + cause_text(error));
}

void RecordingLogger::write(Level level, std::string_view target, std::string_view message) {
  std::lock_guard lock(mutex_);
  records_.push_back({level, std::string(target), std::string(message)});
}

std::vector<RecordingLogger::Record> RecordingLogger::records() const {
  // The copy is made under the lock because other threads may still be appending.
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace orvane::log
