// The token file in states only the Linux model plants: its mode, links and a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "instance_fixture.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using testing_support::counting_random;
using testing_support::SingleInstance;
using testing_support::token_file;

TEST_F(SingleInstance, TheTokenFileIsOwnerOnly) {
  ASSERT_TRUE(load_instance_token(*machine, counting_random()));
  struct stat st{};
  // The stat result carries the file type too, so the 0777 mask leaves just the permission bits,
  // which must equal 0600 exactly.
  ASSERT_EQ(::stat(token_file(machine).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SingleInstance, ALinkOrOtherThingInPlaceOfTheTokenIsNeverRead) {
  // counting_random fills the 32 bytes with 0, 1, 2 and so on up to 31, written here as 64 hex
  // digits.
  const std::string fresh = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const fs::path outside = machine.temp.path() / "outside.txt";
  const fs::path file = token_file(machine);
  const std::string shown = "C:\\Users\\tester\\AppData\\Local\\Belmuth Launcher\\.instance-token";
  const struct {
    std::string name;
    // Needs the parent folder to exist and nothing at the token's path. A failed ASSERT in the
    // FIFO case leaves only the lambda, not the test.
    std::function<void()> plant;
    // Empty when no token can be made: the folder is not replaced, so that start has none.
    std::optional<std::string> token;
    std::string why;
  } cases[] = {
      {"a link to another file", [&] { fs::create_symlink(outside, file); }, fresh, "a symbolic link"},
      {"a dangling link", [&] { fs::create_symlink(outside.string() + ".gone", file); }, fresh, "a symbolic link"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, fresh, "not a plain file"},
      {"a folder", [&] { fs::create_directory(file); }, std::nullopt, "not a plain file"},
      {"a large file", [&] { test::write_file(file, std::string(5000, 'k')); }, fresh, "larger than 4096 bytes"},
  };
  for (const auto& c : cases) {
    // remove_all deletes a link itself and not its target, so one case's leftovers can't reach the
    // next.
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    test::write_file(outside, "a key someone else knows");
    c.plant();
    // A new logger per case keeps earlier warnings out of the exact comparison below.
    logger = std::make_shared<log::RecordingLogger>();
    log::set_logger(logger);
    EXPECT_EQ(load_instance_token(*machine, counting_random()), c.token) << c.name;
    EXPECT_EQ(warnings(), std::vector<std::string>{"the instance token file " + shown + " is " + c.why +
                                                   "; not reading it, and making a new one"})
        << c.name;
    // What a link led to is untouched; a new token took the link's place, and a folder stayed.
    EXPECT_EQ(test::read_file(outside), "a key someone else knows") << c.name;
    if (c.token) {
      // symlink_status doesn't follow links; with status, a link left in place to a regular file
      // would pass too.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << c.name;
      EXPECT_EQ(test::read_file(file), *c.token) << c.name;
    } else {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(file))) << c.name;
    }
  }
}

}  // namespace
}  // namespace orvane::launcher
