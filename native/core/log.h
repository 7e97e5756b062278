#pragma once
// The logging facade every module logs through: leveled records with a target per module
// (e.g. "belmuth_launcher_native::http"). The entry point installs the one logger; until then
// (and in tests that install none) records go nowhere.

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <string_view>
#include <utility>

#include "native/core/error.h"

namespace orvane::log {

enum class Level : unsigned char { Error = 1, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void write(Level level, std::string_view target, std::string_view message) = 0;
};

// Installs the process-wide logger (thread-safe; replaces any earlier one).
void set_logger(std::shared_ptr<Logger> logger);
// Installs the logger only when none is installed yet; false (and nothing changes) otherwise.
bool install_logger(std::shared_ptr<Logger> logger);
std::shared_ptr<Logger> logger();

void write(Level level, std::string_view target, std::string_view message);

// What failed beneath a logged failure, on a line of its own after the failure's line
// ("caused by: <cause>; caused by: <its cause>"); nothing when the error has no cause.
void write_causes(Level level, std::string_view target, const Error& error);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  auto current = logger();
  if (!current || !current->enabled(level, target)) return;
  current->write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Error, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Info, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Debug, target, f, std::forward<Args>(a)...);
}

// For tests: records every message written while it is installed.
class RecordingLogger : public Logger {
 public:
  struct Record {
    Level level;
    std::string target;
    std::string message;
  };
  bool enabled(Level, std::string_view) const override { return true; }
  void write(Level level, std::string_view target, std::string_view message) override;
  std::vector<Record> records() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace orvane::log
