/*
 * Checks the log facade by installing a recording logger, sending records before, during and after
 * its installation, and reading back what it kept.
 */
#include "native/core/log.h"

#include <gtest/gtest.h>

namespace orvane::log {
namespace {

class OnlyWarnings : public RecordingLogger {
 public:
  bool enabled(Level level, std::string_view) const override { return level <= Level::Warn; }
};

TEST(LogFacade, RecordsGoToTheInstalledLoggerOnly) {
  info("t", "dropped {}", 1);  // no logger yet: nowhere, no crash
  auto sink = std::make_shared<OnlyWarnings>();
  set_logger(sink);
  warn("belmuth_launcher_native::http", "couldn't reach {} ({})", "host", 7);
  debug("x", "filtered out");
  set_logger(nullptr);
  error("x", "after uninstall");
  const auto records = sink->records();
  // One record in all: the info before installation, the filtered debug and the error after
  // removal must each be lost.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Level::Warn);
  EXPECT_EQ(records[0].target, "belmuth_launcher_native::http");
  EXPECT_EQ(records[0].message, "couldn't reach host (7)");
  EXPECT_EQ(level_name(Level::Warn), "WARN");
}

}  // namespace
}  // namespace orvane::log
