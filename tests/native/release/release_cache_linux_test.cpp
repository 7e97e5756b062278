// The release cache's file in states the Linux host plants: links and a FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/native/release/release_cache_test_support.h"
#include "tests/support/log_capture.h"

namespace orvane::release {
namespace {

// The warning must name what was found, and the link is refused although its target is a valid
// cache.
TEST(ReleaseCacheOnLinux, LinksAndFifosAreNoCache) {
  cache_test::TestMachine m;
  test::LogCapture logger;
  const std::string folder = std::string(cache_test::kLocal) + "\\Orvane";
  std::filesystem::create_directories(m.host(folder));
  const auto outside = m.dir.path() / "outside.json";
  test::write_file(outside, "{\"entries\":{}}");
  std::filesystem::create_symlink(outside, m.host(folder + "\\link"));
  // This device delivers zeros without end, so a reader that followed the link would not reach an
  // end of file.
  std::filesystem::create_symlink("/dev/zero", m.host(folder + "\\zero"));
  ASSERT_EQ(::mkfifo(m.host(folder + "\\fifo").c_str(), 0600), 0);
  // Opening for reading and writing does not wait for a partner on Linux. With the write end held
  // open, a blocking read of the FIFO would hang instead of seeing its end.
  const int writer = ::open(m.host(folder + "\\fifo").c_str(), O_RDWR | O_NONBLOCK);  // writes nothing
  ASSERT_GE(writer, 0);
  const std::pair<const char*, const char*> cases[] = {
      {"link", "a symbolic link"},
      {"zero", "a symbolic link"},
      {"fifo", "not a plain file"},
  };
  for (const auto& [name, why] : cases) cache_test::expect_no_cache(*m.io, logger, folder + "\\" + name, why);
  ::close(writer);
  EXPECT_EQ(logger.records().size(), std::size(cases));
  // The link's target must come through unchanged.
  EXPECT_EQ(test::read_file(outside), "{\"entries\":{}}");
}

}  // namespace
}  // namespace orvane::release
