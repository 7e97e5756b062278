#pragma once
// A machine with a folder C:\work (a file "file.txt" holding "hello" and a folder "sub")
// held open as `dir`.

#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "platform/files.h"
#include "platform_test_support.h"

namespace orvane::platform::test {

inline std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct FilesTest : MachineFixture {
  std::filesystem::path host = machine.drive_c() / "work";
  std::string windows = "C:\\work";
  FileHandle dir;

  void SetUp() override {
    std::filesystem::create_directories(host / "sub");
    orvane::test::write_file(host / "file.txt", "hello");
    // A held folder as the transaction core holds one: shared for reading and writing only.
    OpenOptions o;
    o.directory = true;
    o.share_mode = file_share::read | file_share::write;
    auto d = open_path(machine, windows, o);
    ASSERT_TRUE(d) << d.error().message;
    dir = std::move(*d);
  }

  static OpenOptions reading() { return OpenOptions{}; }
  static OpenOptions deleting() {
    OpenOptions o;
    o.delete_access = true;
    return o;
  }
};

}  // namespace orvane::platform::test
