/*
 * Checks the launcher's log from filter to file. A ProcessLogger drops what its LogFilter does not
 * admit, formats the rest and passes it to a LogWriter, whose LogSink holds early lines in memory
 * until open_log_file replays them into the file. Once the sink is closed, by the byte cap, a
 * failed write or a file that cannot be opened, it neither writes nor buffers again. The logger
 * itself is process-wide, so each test that sets one has to clear it for the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "apps/belmuth-launcher/logging.h"
#include "tests/apps/belmuth-launcher/launcher_test_machine.h"
#include "tests/support/host_files.h"
#include "tests/support/test_support.h"

namespace orvane::launcher {
namespace {

using log::Level;
using testing_support::TestMachine;

// The 890 milliseconds are there to be lost: the expected lines below end in 05:06:07Z, cut to
// whole seconds and not rounded up.
constexpr auto kTime = std::chrono::sys_days{std::chrono::year{2025} / 3 / 4} + std::chrono::hours{5} +
                       std::chrono::minutes{6} + std::chrono::seconds{7} + std::chrono::milliseconds{890};

// A log file in memory; it can be told to fail after some bytes or to stop making progress.
class MemoryLogFile final : public LogFile {
 public:
  // The bytes go to a string the test owns, because the sink destroys its file when a write fails
  // and the content must still be readable. The string has to outlive the sink.
  explicit MemoryLogFile(std::string* bytes, std::size_t fail_after = SIZE_MAX, bool zero = false)
      : bytes_(bytes), fail_after_(fail_after), zero_(zero) {}
  platform::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
    if (bytes_->size() >= fail_after_) {
      // Zero bytes without an error is the treacherous case: a write-all loop that only looked for
      // errors would never end.
      if (zero_) return std::size_t{0};
      return platform::fail(platform::win32::disk_full);
    }
    // Short writes, to exercise the write-all loop.
    const std::size_t n = std::min<std::size_t>({bytes.size(), 7, fail_after_ - bytes_->size()});
    bytes_->append(reinterpret_cast<const char*>(bytes.data()), n);
    return n;
  }

 private:
  std::string* bytes_;
  std::size_t fail_after_;
  bool zero_;
};

LogWriter quiet_writer(std::shared_ptr<LogSink> sink) { return LogWriter{std::move(sink), false}; }

TEST(LogFilter, DefaultAndDirectives) {
  // The default lets Info through for targets that begin with belmuth_launcher and asks at least
  // Warn of the others, such as orvane.
  const auto filter = LogFilter::parse(kDefaultLogFilter);
  EXPECT_TRUE(filter.admits(Level::Info, "belmuth_launcher_native::backend"));
  EXPECT_TRUE(filter.admits(Level::Info, "belmuth_launcher_ui"));
  EXPECT_FALSE(filter.admits(Level::Debug, "belmuth_launcher_native::backend"));
  EXPECT_FALSE(filter.admits(Level::Info, "orvane"));
  EXPECT_TRUE(filter.admits(Level::Warn, "orvane"));
  EXPECT_TRUE(filter.admits(Level::Error, "orvane::logging"));

  const struct {
    const char* filter;
    Level level;
    const char* target;
    bool admitted;
  } cases[] = {
      {"debug", Level::Debug, "anything", true},
      {"DEBUG", Level::Trace, "anything", false},
      {"orvane=info", Level::Info, "orvane::settings_file", true},
      {"orvane=info", Level::Error, "other", false},  // nothing matches: nothing passes
      {"info,orvane::logging=off", Level::Error, "orvane::logging", false},
      {"info,orvane::logging=off", Level::Info, "orvane", true},
      {"trace,orvane=warn,orvane::settings=trace", Level::Debug, "orvane::settings_file", true},
      {"trace,orvane=warn,orvane::settings=trace", Level::Debug, "orvane::logging", false},
      {"orvane=bogus,warn", Level::Info, "orvane", false},  // a directive without a level is dropped
      {"orvane", Level::Trace, "orvane", true},             // a bare name admits everything
      {"", Level::Error, "x", true},                       // nothing given: errors only
      {"", Level::Warn, "x", false},
      {" warn , belmuth_launcher = info ", Level::Info, "belmuth_launcher_native", true},
  };
  for (const auto& c : cases) {
    // Targets match by plain prefix, not by whole :: parts, so orvane::settings covers
    // orvane::settings_file. The longest match decides: that target gets trace although
    // orvane=warn matches too, while orvane::logging falls back to warn.
    EXPECT_EQ(LogFilter::parse(c.filter).admits(c.level, c.target), c.admitted) << c.filter << " / " << c.target;
  }
}

TEST(LogRecord, LineFormat) {
  // The level is padded to five characters so the targets line up: WARN gets two spaces after it,
  // ERROR one.
  EXPECT_EQ(format_log_record(kTime, Level::Warn, "orvane", "no log file: x"),
            "[2025-03-04T05:06:07Z WARN  orvane] no log file: x\n");
  // Continuation lines are indented by four spaces, so a line that starts with a bracket is always
  // a new record, even when a message holds line breaks.
  EXPECT_EQ(format_log_record(kTime, Level::Error, "orvane::logging", "internal error: a\nb\nc"),
            "[2025-03-04T05:06:07Z ERROR orvane::logging] internal error: a\n    b\n    c\n");
  EXPECT_EQ(format_log_record(kTime, Level::Info, "belmuth_launcher_native::backend", ""),
            "[2025-03-04T05:06:07Z INFO  belmuth_launcher_native::backend] \n");
  const auto colored = format_log_record(kTime, Level::Error, "orvane", "m", LogStyle::Colored);
  EXPECT_NE(colored.find("\x1b["), std::string::npos);
  EXPECT_NE(colored.find("ERROR"), std::string::npos);
  EXPECT_EQ(parse_log_style("always"), LogStyle::Colored);
  // The comparison is exact, so ALWAYS in capitals does not turn colour on.
  for (const auto* value : {"never", "auto", "ALWAYS"}) EXPECT_EQ(parse_log_style(value), LogStyle::Plain) << value;
  EXPECT_EQ(parse_log_style(std::nullopt), LogStyle::Plain);
}

TEST(LogSink, EarlyRecordsAreBufferedThenReplayed) {
  TestMachine m;
  auto sink = std::make_shared<LogSink>();
  const auto writer = quiet_writer(sink);
  // The buffer keeps the oldest 512 lines and only counts the rest: 600 - 512 = 88. What happened
  // first at startup is what survives.
  for (int i = 0; i < 600; ++i) write_log_record(writer, fmt::format("early {}\n", i));
  EXPECT_EQ(sink->fields.early_lines.size(), 512u);
  EXPECT_EQ(sink->fields.dropped_lines, 88u);

  open_log_file(*sink, *m);
  write_log_record(writer, "later\n");
  std::string expected;
  for (int i = 0; i < 512; ++i) expected += fmt::format("early {}\n", i);
  // The count of dropped lines comes after the replayed ones, where the gap really is, and before
  // any later record. It is counted in bytes_written like the others.
  expected += "88 earlier log lines were dropped before the log file was opened\n";
  expected += "later\n";
  EXPECT_EQ(test::read_file(m.local_app_data() / "Orvane/logs/belmuth-launcher.log"), expected);
  EXPECT_EQ(sink->fields.bytes_written, expected.size());
  EXPECT_TRUE(sink->fields.early_lines.empty());
}

TEST(LogSink, CapIsExactAndFinal) {
  std::string file;
  LogSink sink;
  sink.fields.file = std::make_unique<MemoryLogFile>(&file);
  sink.fields.byte_cap = 20;
  write_log_file(sink.fields, "0123456789");
  // 10 + 10 = 20 does not pass the cap, so the record is written; one byte more would make 21 and
  // closes the file.
  write_log_file(sink.fields, "0123456789");  // exactly at the cap: written
  EXPECT_EQ(sink.fields.bytes_written, 20u);
  write_log_file(sink.fields, "x");  // would pass it: the notice instead
  write_log_file(sink.fields, "y");
  EXPECT_EQ(file, "01234567890123456789log file reached 20 bytes; later records go to standard error only\n");
  EXPECT_TRUE(sink.fields.closed);
  // The notice is written beyond the cap and is not counted, so the file may end up larger than
  // the cap by that one line.
  EXPECT_EQ(sink.fields.bytes_written, 20u);

  // One record larger than the room left is not written in part.
  std::string second;
  LogSink big;
  big.fields.file = std::make_unique<MemoryLogFile>(&second);
  big.fields.byte_cap = kLogByteCap;
  // Three bytes are left for a four-byte record. It is refused whole, so the file never ends in a
  // broken record.
  big.fields.bytes_written = kLogByteCap - 3;
  write_log_file(big.fields, "four");
  EXPECT_EQ(second, "log file reached 16777216 bytes; later records go to standard error only\n");
}

TEST(LogSink, WriteFailureEndsTheFileStage) {
  // An error and a write without progress must have the same outcome: the part already written
  // stays, the file is released and the sink is closed.
  for (const bool zero : {false, true}) {
    std::string file;
    auto sink = std::make_shared<LogSink>();
    sink->fields.file = std::make_unique<MemoryLogFile>(&file, 10, zero);
    const auto writer = quiet_writer(sink);
    write_log_record(writer, "first record\n");
    write_log_record(writer, "second\n");
    EXPECT_EQ(file, "first reco");
    EXPECT_TRUE(sink->fields.closed);
    EXPECT_FALSE(sink->fields.file);
    // The second record is not put back into the early buffer: with no file to come, that would
    // only hold memory.
    EXPECT_TRUE(sink->fields.early_lines.empty());
  }
}

TEST(LogSink, InvalidUtf8IsReplaced) {
  auto sink = std::make_shared<LogSink>();
  // The literal is split because a hex escape would otherwise take the b as a further digit. The
  // result counts the 4 bytes given, not the 6 stored once 0xFF has become the three-byte
  // replacement character.
  EXPECT_EQ(write_log_record(quiet_writer(sink), "a\xff" "b\n"), 4u);
  EXPECT_EQ(sink->fields.early_lines.at(0), "a\xEF\xBF\xBD" "b\n");
}

TEST(LogFile, RotatesTwoOlderCopies) {
  TestMachine m;
  const auto logs = m.local_app_data() / "Orvane/logs";
  std::filesystem::create_directories(logs);
  {  // Only the current file: it becomes copy 1.
    test::write_file(logs / "belmuth-launcher.log", "run 1\n");
    // Each sink lives only in its block, so it has let go of the log file before the next block
    // rewrites it.
    LogSink sink;
    open_log_file(sink, *m);
    EXPECT_EQ(test::read_file(logs / "belmuth-launcher.1.log"), "run 1\n");
    EXPECT_EQ(test::read_file(logs / "belmuth-launcher.log"), "");
    EXPECT_FALSE(std::filesystem::exists(logs / "belmuth-launcher.2.log"));
    EXPECT_FALSE(sink.fields.closed);
  }
  {  // All three: the oldest is lost.
    // Numbered by age, so a wrong order shows: run 2 has to move to copy 2 before run 3 takes copy
    // 1, or run 2 would be overwritten.
    test::write_file(logs / "belmuth-launcher.log", "run 3\n");
    test::write_file(logs / "belmuth-launcher.1.log", "run 2\n");
    test::write_file(logs / "belmuth-launcher.2.log", "run 1\n");
    LogSink sink;
    open_log_file(sink, *m);
    EXPECT_EQ(test::read_file(logs / "belmuth-launcher.2.log"), "run 2\n");
    EXPECT_EQ(test::read_file(logs / "belmuth-launcher.1.log"), "run 3\n");
    EXPECT_EQ(test::read_file(logs / "belmuth-launcher.log"), "");
  }
  EXPECT_EQ(log_file_path("C:\\logs", 0), "C:\\logs\\belmuth-launcher.log");
  EXPECT_EQ(log_file_path("C:\\logs", 2), "C:\\logs\\belmuth-launcher.2.log");
}

TEST(LogFile, FailuresGiveTheFileUp) {
  // Failing to open the file is reported through the process-wide logger, so a recorder stands in
  // for it across all three blocks.
  auto recording = std::make_shared<log::RecordingLogger>();
  log::set_logger(recording);
  {  // The logs folder is a file.
    TestMachine m;
    std::filesystem::create_directories(m.local_app_data() / "Orvane");
    test::write_file(m.local_app_data() / "Orvane/logs", "not a folder");
    LogSink sink;
    // Pretends that records came before the file was tried. Giving up must drop both the lines and
    // the count, as no file will ever take them.
    sink.fields.early_lines = {"kept until now\n"};
    sink.fields.dropped_lines = 3;
    open_log_file(sink, *m);
    EXPECT_TRUE(sink.fields.closed);
    EXPECT_TRUE(sink.fields.early_lines.empty());
    EXPECT_EQ(sink.fields.dropped_lines, 0u);
  }
  std::string unlinked;  // why the system could not make the link
  {  // The logs folder is a link: the linked folder's logs are neither moved nor overwritten.
    TestMachine m;
    const auto elsewhere = m.temp.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(m.local_app_data() / "Orvane");
    const auto link = test::make_folder_link(m.local_app_data() / "Orvane/logs", elsewhere);
    if (link) {
      for (const char* name : {"belmuth-launcher.log", "belmuth-launcher.1.log", "belmuth-launcher.2.log"}) {
        // Each file holds its own name, so a rotation through the link would show as a name and
        // content that no longer agree.
        test::write_file(elsewhere / name, name);
      }
      LogSink sink;
      open_log_file(sink, *m);
      EXPECT_TRUE(sink.fields.closed);
      for (const char* name : {"belmuth-launcher.log", "belmuth-launcher.1.log", "belmuth-launcher.2.log"}) {
        EXPECT_EQ(test::read_file(elsewhere / name), name);
      }
    } else {
      unlinked = link.why;
    }
  }
  {  // No folders at all.
    TestMachine m;
    LogSink sink;
    // The folders can be passed in ready-made, here as a failure, whose text becomes the end of
    // the warning.
    open_log_file(sink, *m, tl::unexpected(std::string("no per-user data folder on this system")));
    EXPECT_TRUE(sink.fields.closed);
  }
  log::set_logger(nullptr);
  std::vector<std::string> expected = {
      "no log file: C:\\Users\\tester\\AppData\\Local\\Orvane\\logs: "
      "Cannot create a file when that file already exists. (os error 183)",
      "no log file: C:\\Users\\tester\\AppData\\Local\\Orvane\\logs: "
      "The create operation stopped after reaching a symbolic link. (os error 681)",
      "no log file: no per-user data folder on this system"};
  // Where no link could be made that block logged nothing, so its message, the second, is taken
  // out to keep the others paired by index.
  if (!unlinked.empty()) expected.erase(expected.begin() + 1);
  const auto records = recording->records();
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].level, Level::Warn);
    EXPECT_EQ(records[i].target, "orvane");
    EXPECT_EQ(records[i].message, expected[i]);
  }
  if (!unlinked.empty()) GTEST_SKIP() << "the logs folder as a link: this system cannot make a folder link: " << unlinked;
}

TEST(Logger, FiltersFormatsAndWrites) {
  auto sink = std::make_shared<LogSink>();
  ProcessLogger logger(LogFilter::parse(kDefaultLogFilter), LogStyle::Plain, quiet_writer(sink), [] { return kTime; });
  EXPECT_FALSE(logger.enabled(Level::Info, "orvane"));
  // Filtering happens in write too, not just in enabled: a caller that skips the question still
  // gets this Info record dropped.
  logger.write(Level::Info, "orvane", "Belmuth Launcher 0.1.0, log file x");
  logger.write(Level::Info, "belmuth_launcher_native::backend", "shown");
  ASSERT_EQ(sink->fields.early_lines.size(), 1u);
  EXPECT_EQ(sink->fields.early_lines[0], "[2025-03-04T05:06:07Z INFO  belmuth_launcher_native::backend] shown\n");
}

TEST(Logger, PanicReport) {
  auto sink = std::make_shared<LogSink>();
  log::set_logger(std::make_shared<ProcessLogger>(LogFilter::parse(kDefaultLogFilter), LogStyle::Plain,
                                                  quiet_writer(sink), [] { return kTime; }));
  log_panic(PanicInfo{"uncaught exception:\nboom", std::nullopt});
  // The backtrace follows the message as further lines of one record, so it gets the same
  // four-space indent.
  log_panic(PanicInfo{"x", "frame 1\nframe 2"});
  log::set_logger(nullptr);
  ASSERT_EQ(sink->fields.early_lines.size(), 2u);
  EXPECT_EQ(sink->fields.early_lines[0], "[2025-03-04T05:06:07Z ERROR orvane::logging] internal error: uncaught exception:\n    boom\n");
  EXPECT_EQ(sink->fields.early_lines[1], "[2025-03-04T05:06:07Z ERROR orvane::logging] internal error: x\n    frame 1\n    frame 2\n");
}

TEST(Logger, DescribesTheTermination) {
  // Outside a catch block there is no current exception, which is how a plain terminate looks.
  // Inside one, the exception's own text is added on a second line.
  EXPECT_EQ(describe_termination().description, "terminate called without an active exception");
  try {
    throw std::runtime_error("boom");
  } catch (...) {
    EXPECT_EQ(describe_termination().description, "uncaught exception:\nboom");
  }
  // Without an admitting logger the report goes to standard error.
  ::testing::internal::CaptureStderr();
  // Relies on no logger being set at this point; one that admits errors would take the report and
  // leave standard error empty.
  log_panic(PanicInfo{"x", std::nullopt});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "belmuth-launcher: internal error: x\n");
}

TEST(Logger, InstallsOnlyOnce) {
  LoggingOptions options;
  options.echo_to_stderr = false;
  // Succeeds only while no logger is set, so a test that left its own behind would make this one
  // fail.
  const auto first = init_logging(options);
  EXPECT_TRUE(first);
  EXPECT_FALSE(init_logging(options));  // a logger is already there: no sink, no file this run
  // Clears the process-wide logger again, so tests that run afterwards can install theirs.
  log::set_logger(nullptr);
}

}  // namespace
}  // namespace orvane::launcher
