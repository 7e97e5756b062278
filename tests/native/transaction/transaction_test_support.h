#pragma once
// A private machine per test with a work folder C:\work, held open, and small helpers on
// host paths for planting files, links, FIFOs and hard links.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/machine.h"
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

  platform::FileHandle open_dir(const std::string& path) {
    platform::OpenOptions o;
    o.directory = true;
    auto d = platform::open_path(machine, path, o);
    if (!d) throw std::runtime_error("open " + path + ": " + d.error().message);
    return std::move(*d);
  }

  void write(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories((host / relative).parent_path());
    orvane::test::write_file(host / relative, bytes);
  }
#ifndef _WIN32
  void fifo(const std::string& relative) { ASSERT_EQ(::mkfifo((host / relative).c_str(), 0600), 0); }
#endif
};

}  // namespace orvane::transaction::test
