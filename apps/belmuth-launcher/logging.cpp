/*
 * Filters, formats and stores log records. ProcessLogger::write checks the filter, builds one line
 * and passes it to write_log_record, which stores it in the sink that the logger shares with the
 * caller of init_logging. open_log_file later attaches a file to that sink. A sink moves one way,
 * from buffering to attached to closed, or straight to closed when no file can be opened.
 * write_mutex_ is taken before the sink's mutex, so nothing may log while it holds the latter.
 * Uncaught exceptions join the same path through the terminate handler.
 */
#include "apps/belmuth-launcher/logging.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fmt/format.h>

#include "native/core/ascii_case.h"
#include "native/core/utf8.h"
#include "native/storage/file_helpers.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/windows_path.h"

namespace orvane::launcher {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A level name, or "off" (an empty optional inside the optional).
std::optional<std::optional<log::Level>> parse_level(std::string_view text) {
  const auto name = ascii_lowercase(trim(text));
  if (name == "off") return std::optional<log::Level>{};
  if (name == "error") return log::Level::Error;
  if (name == "warn") return log::Level::Warn;
  if (name == "info") return log::Level::Info;
  if (name == "debug") return log::Level::Debug;
  if (name == "trace") return log::Level::Trace;
  // An empty outer optional means the text is no level at all. LogFilter::parse then takes a bare
  // word as a target name, but drops a "name=level" directive.
  return std::nullopt;
}

// The sum sticks at the maximum instead of wrapping to a small number, which would let a full file
// pass the cap test.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

void echo_to_stderr(std::string_view bytes) {
  if (bytes.empty()) return;
  (void)std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

// The write-all procedure of the file stage: a failure or a write without progress ends it.
void write_all_to_file(LogSink::Fields& fields, std::string_view text) {
  std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  while (!rest.empty()) {
    auto wrote = fields.file->write(rest);
    if (!wrote || *wrote == 0) {
      // Dropping the file alone would send later records back to the early buffer; closed stops
      // that.
      fields.file.reset();
      fields.closed = true;
      return;
    }
    // A reported count larger than the remainder is clipped, since subspan past the end is
    // undefined.
    rest = rest.subspan(std::min(*wrote, rest.size()));
  }
}

class PlatformLogFile final : public LogFile {
 public:
  explicit PlatformLogFile(platform::FileHandle handle) : handle_(std::move(handle)) {}
  platform::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override { return handle_.write(bytes); }

 private:
  platform::FileHandle handle_;
};

bool is_not_found(const platform::Error& error) {
  return error.code == platform::win32::file_not_found || error.code == platform::win32::path_not_found;
}

[[noreturn]] void on_terminate() {
  // A terminate handler must not return, so abort follows the record.
  log_panic(describe_termination());
  std::abort();
}

}  // namespace

// ---- filter ----

LogFilter LogFilter::parse(std::string_view text) {
  LogFilter filter;
  std::size_t start = 0;
  // With the default text of 26 characters, the first comma is at 4 and start becomes 5. The
  // second search finds none, comma becomes 26 and start 27, which ends the loop.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const auto directive = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (directive.empty()) continue;
    const auto equals = directive.find('=');
    if (equals == std::string_view::npos) {
      if (auto level = parse_level(directive)) {
        filter.directives_.push_back({"", *level});
      } else {
        // A bare name admits everything of its targets.
        filter.directives_.push_back({std::string(directive), log::Level::Trace});
      }
      continue;
    }
    const auto name = trim(directive.substr(0, equals));
    const auto level = parse_level(directive.substr(equals + 1));
    if (!level) continue;  // a directive that names no level is ignored
    filter.directives_.push_back({std::string(name), *level});
  }
  // Text without a usable directive, such as "" or "a=b", admits errors only. The default filter
  // isn't used here; init_logging applies it only when no text was given.
  if (filter.directives_.empty()) filter.directives_.push_back({"", log::Level::Error});
  return filter;
}

bool LogFilter::admits(log::Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    // This is a plain prefix test with no regard for "::", so "orvane" also matches "orvanex". A
    // target shorter than the name never matches.
    if (target.substr(0, d.name.size()) != d.name) continue;
    // The longest name decides; of equal ones the later.
    if (!best || d.name.size() >= best->name.size()) best = &d;
  }
  // For "belmuth_launcher_native::backend" the default filter matches both "" and
  // "belmuth_launcher"; the longer name wins, so info passes and debug doesn't. No matching
  // directive, or "off", rejects the record.
  return best && best->most && level <= *best->most;
}

LogStyle parse_log_style(std::optional<std::string_view> value) {
  return value && *value == "always" ? LogStyle::Colored : LogStyle::Plain;
}

std::string format_log_record(std::chrono::system_clock::time_point time, log::Level level, std::string_view target,
                              std::string_view message, LogStyle style) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(time);
  // Whole days give the date and the rest gives the UTC time: 90061 seconds after the epoch are
  // day 1 and 3661 seconds, printed as 1970-01-02T01:01:01Z.
  const auto day = floor<days>(secs);
  const year_month_day date{day};
  const hh_mm_ss clock{secs - day};
  std::string out;
  out.reserve(message.size() + target.size() + 40);
  const bool color = style == LogStyle::Colored;
  out += color ? "\x1b[2m[\x1b[0m" : "[";
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z ", static_cast<int>(date.year()),
                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                 clock.minutes().count(), clock.seconds().count());
  if (color) {
    static constexpr const char* kColors[] = {"", "\x1b[31m", "\x1b[33m", "\x1b[32m", "\x1b[34m", "\x1b[36m"};
    // The level's numeric value is the index, so the table must follow the enum's order, and a
    // value above 5 would read past its end.
    out += kColors[static_cast<int>(level)];
  }
  fmt::format_to(std::back_inserter(out), "{:<5}", log::level_name(level));
  if (color) out += "\x1b[0m";
  out += ' ';
  out += target;
  out += color ? "\x1b[2m]\x1b[0m " : "] ";
  for (const char c : message) {
    out += c;
    if (c == '\n') out += "    ";
  }
  out += '\n';
  return out;
}

// ---- sink and file ----

std::size_t write_log_record(const LogWriter& writer, std::string_view bytes) {
  if (writer.echo_to_stderr) echo_to_stderr(bytes);
  std::lock_guard lock(writer.sink->mutex);
  auto& f = writer.sink->fields;
  // The file receives repaired UTF-8, while standard error has already received the bytes
  // unchanged.
  const auto text = lossy_utf8(bytes);
  // Closed sinks take this branch too, where write_log_file returns at once; otherwise their
  // records would fill the early buffer for nothing.
  if (f.file || f.closed) {
    write_log_file(f, text);
  } else if (f.early_lines.size() < kEarlyLineLimit) {
    f.early_lines.push_back(text);
  } else {
    // The first 512 lines are kept and later ones only counted, so the start of the run survives.
    f.dropped_lines = saturating_add(f.dropped_lines, 1);
  }
  return bytes.size();
}

void flush_log_writer(const LogWriter& writer) {
  if (writer.echo_to_stderr) (void)std::fflush(stderr);
}

void write_log_file(LogSink::Fields& f, std::string_view text) {
  if (f.closed || !f.file) return;
  const std::uint64_t total = saturating_add(f.bytes_written, text.size());
  // The record that would cross the cap is left out whole: at 16,777,200 bytes, a 20-byte line
  // makes 16,777,220 and closes the log.
  if (total > f.byte_cap) {
    f.closed = true;
    // The notice bypasses write_log_file, which would refuse it now that closed is set. It isn't
    // counted, so the file can end slightly above the cap.
    write_all_to_file(f, fmt::format("log file reached {} bytes; later records go to standard error only\n", f.byte_cap));
    return;
  }
  f.bytes_written = total;
  write_all_to_file(f, text);
}

void abandon_log_file(LogSink& sink) {
  std::lock_guard lock(sink.mutex);
  sink.fields.early_lines.clear();
  sink.fields.early_lines.shrink_to_fit();
  sink.fields.dropped_lines = 0;
  sink.fields.closed = true;
}

std::string log_file_path(std::string_view folder, unsigned index) {
  if (index == 0) return platform::join_windows_path(folder, "belmuth-launcher.log");
  return platform::join_windows_path(folder, fmt::format("belmuth-launcher.{}.log", index));
}

void open_log_file(LogSink& sink, const platform::Machine& machine) { open_log_file(sink, machine, app_dirs(machine)); }

void open_log_file(LogSink& sink, const platform::Machine& machine, const tl::expected<AppDirs, std::string>& dirs) {
  const auto give_up = [&](std::string_view reason) {
    // The sink is abandoned first, and its lock released, because the warning may come back
    // through the same sink and lock its mutex again.
    abandon_log_file(sink);
    log::warn(kLauncherTarget, "no log file: {}", reason);
  };
  if (!dirs) return give_up(dirs.error());
  const auto folder = logs_dir(*dirs);
  const auto reason = [&](const platform::Error& e) { return fmt::format("{}: {}", folder, platform::os_error_text(e)); };

  if (auto made = storage::create_directories(machine, folder); !made) return give_up(reason(made.error()));
  // The folder is held as itself: through a link in its place, the rotation would move and
  // overwrite files in some other folder.
  platform::OpenOptions as_folder;
  as_folder.directory = true;
  auto held = platform::open_path(machine, folder, as_folder);
  if (!held) return give_up(reason(held.error()));
  const auto name = [&](unsigned index) { return *platform::windows_file_name(log_file_path(folder, index)); };
  // The older copy moves first: .1 becomes .2, then the current log becomes .1. In the other order
  // the current log would replace .1 before it was saved. A missing file is normal on early runs
  // and is skipped.
  for (unsigned n = 2; n >= 1; --n) {
    auto moved = platform::rename_at(*held, name(n - 1), *held, name(n), true);
    if (!moved && !is_not_found(moved.error())) return give_up(reason(moved.error()));
  }
  platform::OpenOptions options;
  options.read = false;
  options.write = true;
  options.creation = platform::Creation::CreateAlways;
  // Full sharing lets another process read, rename or delete the log while it is open here.
  options.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  const auto path = log_file_path(folder, 0);
  auto opened = platform::open_at(*held, name(0), options);
  if (!opened) return give_up(reason(opened.error()));

  {
    std::lock_guard lock(sink.mutex);
    auto& f = sink.fields;
    f.file = std::make_unique<PlatformLogFile>(std::move(*opened));
    auto early = std::move(f.early_lines);
    f.early_lines = {};
    // The replay runs under the lock, so records from other threads wait and land after the early
    // ones.
    for (const auto& line : early) write_log_file(f, line);
    // The note follows the replayed lines because the dropped records came after them.
    if (f.dropped_lines > 0) {
      const auto dropped = f.dropped_lines;
      f.dropped_lines = 0;
      write_log_file(f, fmt::format("{} earlier log lines were dropped before the log file was opened\n", dropped));
    }
  }
  // This must stay outside the locked block: the record may take the sink's mutex, which isn't
  // recursive.
  log::info(kLauncherTarget, "Belmuth Launcher 0.1.0, log file {}", path);
}

// ---- logger ----

LoggingOptions logging_options_from_environment() {
  LoggingOptions options;
  options.filter = platform::host_environment_variable(kLogFilterVariable);
  options.style = platform::host_environment_variable(kLogStyleVariable);
  return options;
}

ProcessLogger::ProcessLogger(LogFilter filter, LogStyle style, LogWriter writer,
                             std::function<std::chrono::system_clock::time_point()> clock)
    : filter_(std::move(filter)), style_(style), writer_(std::move(writer)), clock_(std::move(clock)) {}

bool ProcessLogger::enabled(log::Level level, std::string_view target) const { return filter_.admits(level, target); }

void ProcessLogger::write(log::Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  // The time is read before the lock is taken, so lines from two threads can land slightly out of
  // time order.
  const auto line = format_log_record(clock_(), level, target, message, style_);
  std::lock_guard lock(write_mutex_);
  write_log_record(writer_, line);
}

std::shared_ptr<LogSink> init_logging() { return init_logging(logging_options_from_environment()); }

std::shared_ptr<LogSink> init_logging(LoggingOptions options) {
  auto sink = std::make_shared<LogSink>();
  auto filter = LogFilter::parse(options.filter ? std::string_view(*options.filter) : kDefaultLogFilter);
  const auto style = parse_log_style(options.style ? std::optional<std::string_view>(*options.style) : std::nullopt);
  auto logger = std::make_shared<ProcessLogger>(std::move(filter), style, LogWriter{sink, options.echo_to_stderr},
                                                std::move(options.clock));
  const bool installed = log::install_logger(std::move(logger));
  std::set_terminate(on_terminate);
  // The new sink isn't connected to the logger already in place, so there is nothing to hand out.
  if (!installed) return nullptr;
  return sink;
}

// ---- internal failures ----

void log_panic(const PanicInfo& info) {
  auto message = fmt::format("internal error: {}", info.description);
  if (info.backtrace) message += fmt::format("\n{}", *info.backtrace);
  const auto current = log::logger();
  // The check comes first because write() drops a rejected record silently, and the failure would
  // then leave no trace.
  if (current && current->enabled(log::Level::Error, kLoggingTarget)) {
    current->write(log::Level::Error, kLoggingTarget, message);
    return;
  }
  const auto line = fmt::format("belmuth-launcher: {}\n", message);
  echo_to_stderr(line);
}

PanicInfo describe_termination() {
  PanicInfo info;
  if (const auto in_flight = std::current_exception()) {
    try {
      // Rethrowing is how the exception's type is recovered; both handlers keep it from leaving
      // this function.
      std::rethrow_exception(in_flight);
    } catch (const std::exception& e) {
      info.description = fmt::format("uncaught exception:\n{}", e.what());
    } catch (...) {
      info.description = "uncaught exception:\nan exception of unknown type";
    }
  } else {
    info.description = "terminate called without an active exception";
  }
  return info;
}

}  // namespace orvane::launcher
