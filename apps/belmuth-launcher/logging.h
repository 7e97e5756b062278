#pragma once
// The process logger behind native/core/log.h: a filter over targets, the one-line record
// format, a writer that echoes every record to standard error and hands it to the shared
// LogSink, which holds early records back until the log file exists, then writes them to the
// file under a size cap. Also the terminate handler that turns an internal failure into a
// record.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/belmuth-launcher/launcher_dirs.h"
#include "native/core/log.h"
#include "platform/error.h"
#include "platform/machine.h"

namespace orvane::launcher {

inline constexpr std::string_view kLauncherTarget = "orvane";
inline constexpr std::string_view kLoggingTarget = "orvane::logging";
inline constexpr std::string_view kBackendTarget = "belmuth_launcher_native::backend";

// The environment variables of the logging facility.
inline constexpr const char* kLogFilterVariable = "ORVANE_LOG";
inline constexpr const char* kLogStyleVariable = "ORVANE_LOG_STYLE";
inline constexpr std::string_view kDefaultLogFilter = "warn,belmuth_launcher=info";

inline constexpr std::size_t kEarlyLineLimit = 512;
inline constexpr std::uint64_t kLogByteCap = 16'777'216;

// ---- filter ----

// Comma-separated directives: a bare level for every target, "name=level" for every target
// that begins with name; the longest matching name decides. "off" admits nothing.
class LogFilter {
 public:
  static LogFilter parse(std::string_view text);
  bool admits(log::Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string name;                // "" for every target
    std::optional<log::Level> most;  // none: off
  };
  std::vector<Directive> directives_;
};

enum class LogStyle { Plain, Colored };
// "always" colours; "never", anything else and absence are plain for this writer.
LogStyle parse_log_style(std::optional<std::string_view> value);

// "[2025-03-04T05:06:07Z WARN  orvane] message\n"; line breaks in the message are followed by
// four spaces.
std::string format_log_record(std::chrono::system_clock::time_point time, log::Level level,
                              std::string_view target, std::string_view message, LogStyle style = LogStyle::Plain);

// ---- sink and file ----

// The open log file as the sink needs it; tests put in files that fail.
class LogFile {
 public:
  virtual ~LogFile() = default;
  // Writes some of the bytes and answers how many (0: no progress).
  virtual platform::Result<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
};

struct LogSink {
  struct Fields {
    std::unique_ptr<LogFile> file;
    std::vector<std::string> early_lines;
    std::uint64_t dropped_lines = 0;
    std::uint64_t bytes_written = 0;
    std::uint64_t byte_cap = kLogByteCap;
    bool closed = false;
  };
  std::mutex mutex;
  Fields fields;
};

struct LogWriter {
  std::shared_ptr<LogSink> sink;
  bool echo_to_stderr = true;
};

// One record line into the sink (and first to standard error); always all bytes accepted.
std::size_t write_log_record(const LogWriter& writer, std::string_view bytes);
void flush_log_writer(const LogWriter& writer);
// Appends one text to the attached file under the cap; called with the sink's lock held.
void write_log_file(LogSink::Fields& fields, std::string_view text);
void abandon_log_file(LogSink& sink);
// "belmuth-launcher.log" for 0, "belmuth-launcher.{n}.log" otherwise.
std::string log_file_path(std::string_view folder, unsigned index);

// Resolves the folders, rotates the two older copies, opens and attaches the file and replays
// the early records; on failure gives the file up and logs "no log file: {}".
void open_log_file(LogSink& sink, const platform::Machine& machine);
// The same with the folders already resolved (or their error).
void open_log_file(LogSink& sink, const platform::Machine& machine, const tl::expected<AppDirs, std::string>& dirs);

// ---- logger ----

struct LoggingOptions {
  std::optional<std::string> filter;  // the filter variable; none: the default filter
  std::optional<std::string> style;
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
  bool echo_to_stderr = true;
};

// The options from the process environment.
LoggingOptions logging_options_from_environment();

class ProcessLogger final : public log::Logger {
 public:
  ProcessLogger(LogFilter filter, LogStyle style, LogWriter writer,
                std::function<std::chrono::system_clock::time_point()> clock);
  bool enabled(log::Level level, std::string_view target) const override;
  void write(log::Level level, std::string_view target, std::string_view message) override;

 private:
  LogFilter filter_;
  LogStyle style_;
  std::mutex write_mutex_;  // one complete record at a time through the writer
  LogWriter writer_;
  std::function<std::chrono::system_clock::time_point()> clock_;
};

// Builds the sink, the logger and its writer and installs the logger; none when a logger
// was already installed. The terminate handler is installed either way.
std::shared_ptr<LogSink> init_logging();
std::shared_ptr<LogSink> init_logging(LoggingOptions options);

// ---- internal failures ----

struct PanicInfo {
  std::string description;
  std::optional<std::string> backtrace;
};

// "internal error: {}" as an ERROR record of "orvane::logging", or "belmuth-launcher: {}" on
// standard error when such records are not admitted.
void log_panic(const PanicInfo& info);
// What the terminate handler reports for the exception in flight (if any).
PanicInfo describe_termination();

}  // namespace orvane::launcher
