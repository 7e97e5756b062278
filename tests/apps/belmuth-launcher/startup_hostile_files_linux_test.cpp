// The executable's start-up with hostile things planted where its own files go: links,
// FIFOs (with and without a writer), folders, huge files and links to /dev/zero. Every start
// ends within the time limit, keeps every planted file and says why it ignored one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "instance_peer.h"
#include "tests/support/test_support.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;

// Bounds a hang, not a speed: a sanitizer build on a loaded machine takes seconds to start.
constexpr auto kTimeLimit = std::chrono::seconds(60);

enum class Planted { Link, Fifo, FifoWithWriter, Folder, Huge, LinkToZero };

const char* kind_name(Planted kind) {
  switch (kind) {
    case Planted::Link: return "link";
    case Planted::Fifo: return "FIFO";
    case Planted::FifoWithWriter: return "FIFO with a writer";
    case Planted::Folder: return "folder";
    case Planted::Huge: return "200 MB file";
    case Planted::LinkToZero: return "link to /dev/zero";
  }
  return "";
}

// What a path holds, links not followed: enough to see that nothing was replaced or changed.
std::string snapshot(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISFIFO(st.st_mode)) return "fifo " + std::to_string(st.st_ino);
  if (S_ISDIR(st.st_mode)) {
    std::string out = "folder:";
    for (const auto& entry : fs::directory_iterator(path)) out += " " + entry.path().filename().string();
    return out;
  }
  if (st.st_size > 1024) return "file of " + std::to_string(st.st_size) + " bytes";
  return "file: " + test::read_file(path);
}

struct Place {
  const char* name;
  fs::path (*where)(const fs::path& root, const fs::path& profile);
  // The warning each kind gives ("" where the start needs no word), with {path} for the
  // Windows path and {host} for the host path of the planted thing.
  std::map<Planted, std::string> warnings;
};

std::string fill(std::string text, const std::string& windows_path, const std::string& host_path) {
  for (const auto& [key, value] : {std::pair{std::string("{path}"), windows_path}, {std::string("{host}"), host_path}}) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

TEST(StartupHostileFiles, EveryStartEndsInTimeAndKeepsEveryPlantedFile) {
  const std::string no_log = "no log file: {path}: Cannot create a file when that file already exists. (os error 183)";
  const std::string cache = "release cache: {path} is ";
  const std::string registry = "the registry file {host} is damaged (";
  const std::vector<Place> places = {
      {"logs",
       [](const fs::path&, const fs::path& profile) { return profile / "AppData/Local/Orvane/logs"; },
       {{Planted::Link,
         "no log file: {path}: The create operation stopped after reaching a symbolic link. (os error 681)"},
        {Planted::Fifo, no_log},
        {Planted::FifoWithWriter, no_log},
        {Planted::Huge, no_log},
        {Planted::LinkToZero, no_log}}},
      {"releases.json",
       [](const fs::path&, const fs::path& profile) { return profile / "AppData/Local/Orvane/releases.json"; },
       {{Planted::Link, cache + "a symbolic link; starting without it"},
        {Planted::Fifo, cache + "not a plain file; starting without it"},
        {Planted::FifoWithWriter, cache + "not a plain file; starting without it"},
        {Planted::Folder, cache + "not a plain file; starting without it"},
        {Planted::Huge, cache + "larger than 64 MiB; starting without it"},
        {Planted::LinkToZero, cache + "a symbolic link; starting without it"}}},
      {"registry.txt",
       [](const fs::path& root, const fs::path&) { return root / "registry.txt"; },
       {{Planted::Link, registry + "a symbolic link); it is left as it is"},
        {Planted::Fifo, registry + "not a plain file); it is left as it is"},
        {Planted::FifoWithWriter, registry + "not a plain file); it is left as it is"},
        {Planted::Folder, registry + "not a plain file); it is left as it is"},
        {Planted::Huge, registry + "larger than 64 MiB); it is left as it is"},
        {Planted::LinkToZero, registry + "a symbolic link); it is left as it is"}}},
      // The start-up does not read the settings store; it must still leave it alone.
      {"app.ron",
       [](const fs::path&, const fs::path& profile) { return profile / "AppData/Roaming/app.orvane.manager/data/app.ron"; },
       {{Planted::Link, ""}, {Planted::Fifo, ""}, {Planted::FifoWithWriter, ""}, {Planted::Folder, ""}, {Planted::Huge, ""},
        {Planted::LinkToZero, ""}}},
      // The downloads folder's rows join this table with the sweep on a held folder.
  };

  int n = 0;
  for (const auto& place : places) {
    for (const auto& [kind, warning] : place.warnings) {
      SCOPED_TRACE(std::string(place.name) + " as a " + kind_name(kind));
      test::TempDir temp;
      const fs::path root = temp.path() / "machine";
      // No display: start-up runs whole, then the window can't be made.
      const std::vector<std::string> env{"ORVANE_MACHINE_ROOT=" + root.string(),
                                         "ORVANE_INSTANCE_PORT=" + std::to_string(testing_support::free_port()),
                                         "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"};
      // A first start makes the machine and its profile.
      ASSERT_EQ(test::run_program(ORVANE_BINARY, {}, env, kTimeLimit).exit_code, 1);
      const fs::path profile = fs::directory_iterator(root / "drive_c/Users")->path();
      const fs::path target = place.where(root, profile);
      fs::create_directories(target.parent_path());
      fs::remove_all(target);

      // What a link leads to lies outside every folder of ours.
      const fs::path outside = temp.path() / "outside";
      fs::create_directories(outside / "folder");
      for (const char* name : {"belmuth-launcher.log", "belmuth-launcher.1.log", "belmuth-launcher.2.log",
                               "self-update-error.txt"}) {
        test::write_file(outside / "folder" / name, name);
      }
      test::write_file(outside / "file", "{\"entries\":{}}");
      int writer = -1;
      switch (kind) {
        case Planted::Link:
          if (std::string_view(place.name) == "logs") {
            fs::create_directory_symlink(outside / "folder", target);
          } else {
            fs::create_symlink(outside / "file", target);
          }
          break;
        case Planted::Fifo: ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); break;
        case Planted::FifoWithWriter:
          ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
          writer = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // holds it open, writes nothing
          ASSERT_GE(writer, 0);
          break;
        case Planted::Folder:
          fs::create_directories(target / "inside");
          break;
        case Planted::Huge:
          test::write_file(target, "");
          fs::resize_file(target, 200ull * 1024 * 1024);  // sparse: costs no disk
          break;
        case Planted::LinkToZero: fs::create_symlink("/dev/zero", target); break;
      }
      const std::string before = snapshot(target);
      const std::string outside_before = snapshot(outside / "folder") + snapshot(outside / "file");

      const auto started = std::chrono::steady_clock::now();
      const auto run = test::run_program(ORVANE_BINARY, {}, env, kTimeLimit);
      const auto took = std::chrono::steady_clock::now() - started;
      if (writer >= 0) ::close(writer);

      EXPECT_FALSE(run.timed_out) << "still running after " << kTimeLimit.count() << " s";
      EXPECT_EQ(run.exit_code, 1) << run.err;
      EXPECT_LT(took, kTimeLimit);
      EXPECT_EQ(snapshot(target), before);
      EXPECT_EQ(snapshot(outside / "folder") + snapshot(outside / "file"), outside_before);
      // The program's own name for the planted thing.
      std::string windows = "C:\\" + target.lexically_relative(root / "drive_c").string();
      std::replace(windows.begin(), windows.end(), '/', '\\');
      if (warning.empty()) {
        EXPECT_EQ(run.err.find(" WARN "), std::string::npos) << run.err;
      } else {
        const std::string expected = fill(warning, windows, target.string());
        EXPECT_NE(run.err.find(expected), std::string::npos) << "wanted: " << expected << "\ngot:\n" << run.err;
      }
      ++n;
    }
  }
  EXPECT_EQ(n, 23);
}

}  // namespace
}  // namespace orvane::launcher
