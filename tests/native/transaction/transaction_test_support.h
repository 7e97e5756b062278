#pragma once
// A private machine per test with a work folder C:\work, held open, and small helpers on
// host paths for planting files. States only one system can make live elsewhere: FIFOs in
// transaction_linux_test_support.h, links through tests/support/host_files.h (which may fail
// to make one: `no_link_reason` says why a test then skips).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/machine.h"
#include "tests/support/host_files.h"
#include "tests/support/test_support.h"

namespace orvane::transaction::test {

struct WorkFolder : ::testing::Test {
  orvane::test::TempDir temp;
  platform::Machine machine = make_machine();
  std::filesystem::path host = machine.drive_c() / "work";
  std::string windows = "C:\\work";
  platform::FileHandle dir;

  platform::Machine make_machine() {
    platform::MachineOptions options;
    options.root = temp.path() / "windows";
    options.user_name = "alice";
    auto m = platform::Machine::open(std::move(options));
    if (!m) throw std::runtime_error("machine: " + m.error().message);
    return *m;
  }

  void SetUp() override {
    std::filesystem::create_directories(host);
    dir = open_dir(windows);
  }

  // Held as the transaction core holds its folders (shared for reading and writing), so that
  // on Windows names inside may still be made, renamed and removed.
  platform::FileHandle open_dir(const std::string& path) {
    platform::OpenOptions o;
    o.directory = true;
    o.share_mode = platform::file_share::read | platform::file_share::write;
    auto d = platform::open_path(machine, path, o);
    if (!d) throw std::runtime_error("open " + path + ": " + d.error().message);
    return std::move(*d);
  }

  void write(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories((host / relative).parent_path());
    orvane::test::write_file(host / relative, bytes);
  }
};

// What another holder shares when it keeps nobody out.
inline constexpr std::uint32_t kShareAll =
    platform::file_share::read | platform::file_share::write | platform::file_share::del;

// The reason a test skips when the system made no link it needs.
inline std::string no_link_reason(const orvane::test::LinkMade& made) {
  return "this system made no link (" + made.why +
         "); Wine 8: CreateSymbolicLinkW reports success and creates nothing, setting a junction fails with error 50";
}

}  // namespace orvane::transaction::test
