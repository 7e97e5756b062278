/*
 * Checks where the launcher keeps its files and what it settles at startup, each time on a fresh
 * simulated machine. The folder tests get the data and cache folders from app_dirs, by way of the
 * portable marker or the per-user folders, and build the other paths from them; where that fails,
 * temporary_dirs gives the substitute. The startup tests read the architecture from the
 * environment, take a self-update report out of the logs folder, and compare the log records that
 * reporting and falling back leave behind.
 */
#include <gtest/gtest.h>

#include "apps/belmuth-launcher/launcher_dirs.h"
#include "apps/belmuth-launcher/startup.h"
#include "tests/apps/belmuth-launcher/launcher_test_machine.h"
#include "native/core/log.h"
#include "tests/support/host_files.h"
#include "tests/support/test_support.h"
#include "tests/support/log_capture.h"

namespace orvane::launcher {
namespace {

using testing_support::TestMachine;

TEST(LauncherDirs, PerUserFolders) {
  TestMachine m;
  const auto dirs = app_dirs(*m);
  ASSERT_TRUE(dirs) << dirs.error();
  EXPECT_EQ(dirs->data, "C:\\Users\\tester\\AppData\\Local\\Orvane");
  // Without the portable marker both names lead to one folder; portable mode splits them, so code
  // must not rely on them being equal or different.
  EXPECT_EQ(dirs->cache, dirs->data);
  EXPECT_FALSE(portable_data_root(*m));
  EXPECT_EQ(logs_dir(*dirs), "C:\\Users\\tester\\AppData\\Local\\Orvane\\logs");
  EXPECT_EQ(manifest_path(*dirs), "C:\\Users\\tester\\AppData\\Local\\Orvane\\installed.json");
  EXPECT_EQ(release_cache_path(*dirs), "C:\\Users\\tester\\AppData\\Local\\Orvane\\releases.json");
  EXPECT_EQ(screenshot_cache_path(*dirs, "lumivar", "hero"),
            "C:\\Users\\tester\\AppData\\Local\\Orvane\\screenshots\\v1\\lumivar\\hero.jpg");
  EXPECT_EQ(settings_file_path(*m).value(), "C:\\Users\\tester\\AppData\\Roaming\\app.orvane.manager\\data\\app.ron");
  // Nothing is created by asking.
  EXPECT_FALSE(std::filesystem::exists(m.local_app_data() / "Orvane"));
}

TEST(LauncherDirs, PortableMarker) {
  TestMachine m;
  const auto exe_folder = m.windows(m.exe_dir);
  // A folder of that name does not count.
  std::filesystem::create_directories(m.exe_dir / "portable.txt");
  EXPECT_FALSE(portable_data_root(*m));
  EXPECT_EQ(app_dirs(*m)->data, "C:\\Users\\tester\\AppData\\Local\\Orvane");
  // An empty file does; its content is never read.
  std::filesystem::remove(m.exe_dir / "portable.txt");
  test::write_file(m.exe_dir / "portable.txt", "");
  // The root lies beside the executable. Data and cache are separate folders below it, and the
  // settings file moves there from Roaming too, so nothing checked here stays in the user's
  // profile.
  EXPECT_EQ(portable_data_root(*m).value(), exe_folder + "\\OrvaneData");
  const auto dirs = app_dirs(*m).value();
  EXPECT_EQ(dirs.data, exe_folder + "\\OrvaneData\\data");
  EXPECT_EQ(dirs.cache, exe_folder + "\\OrvaneData\\cache");
  EXPECT_EQ(settings_file_path(*m).value(), exe_folder + "\\OrvaneData\\data\\app.ron");
}

TEST(LauncherDirs, NoKnownFolderFallsBackToTheTemporaryFolder) {
  TestMachine m;
  // With Local gone app_dirs returns an error and does not switch folders by itself: the caller
  // has to ask temporary_dirs, as resolve_backend_dirs does.
  std::filesystem::remove_all(m.local_app_data());
  const auto dirs = app_dirs(*m);
  ASSERT_FALSE(dirs);
  EXPECT_EQ(dirs.error(), "no per-user data folder on this system");
  const auto temp = temporary_dirs(*m).value();
  EXPECT_EQ(temp.data, "C:\\Users\\tester\\AppData\\Local\\Temp\\orvane\\data");
  EXPECT_EQ(temp.cache, "C:\\Users\\tester\\AppData\\Local\\Temp\\orvane\\cache");

  // The settings file gets no temporary substitute: without Roaming there is simply no path for
  // it.
  std::filesystem::remove_all(m.host("C:\\Users\\tester\\AppData\\Roaming"));
  EXPECT_FALSE(settings_file_path(*m));
}

TEST(Startup, HostPlatform) {
  const struct {
    std::optional<std::string> wow64;
    std::optional<std::string> arch;
    Arch expected;
  } cases[] = {
      {std::nullopt, "AMD64", Arch::X64},
      {std::nullopt, "ARM64", Arch::Arm64},
      {std::nullopt, "arm64", Arch::Arm64},
      {std::nullopt, "x86", Arch::X64},
      {"AMD64", "ARM64", Arch::X64},  // the first variable wins
      {"Arm64", "x86", Arch::Arm64},
      {"\xff", "ARM64", Arch::Arm64},  // not text: as if absent
      {std::nullopt, std::nullopt, Arch::X64},
  };
  for (const auto& c : cases) {
    // The environment is handed over when the machine is opened, so each case needs a machine of
    // its own. Windows sets PROCESSOR_ARCHITEW6432 for a 32-bit process on a 64-bit system, where
    // the other variable names the process's own architecture; that is why it wins when both are
    // present.
    platform::MachineOptions options;
    options.environment["PROCESSOR_ARCHITEW6432"] = c.wow64;
    options.environment["PROCESSOR_ARCHITECTURE"] = c.arch;
    TestMachine m(options);
    const auto [os, arch] = detect_host_platform(*m);
    EXPECT_EQ(os, Os::Windows);
    EXPECT_EQ(arch, c.expected) << c.wow64.value_or("-") << " " << c.arch.value_or("-");
  }
}

TEST(Startup, SelfUpdateError) {
  TestMachine m;
  const auto dirs = app_dirs(*m).value();
  const auto file = m.local_app_data() / "Orvane/logs/self-update-error.txt";
  EXPECT_FALSE(take_self_update_error(*m, dirs));

  std::filesystem::create_directories(file.parent_path());
  // The file's presence is the report, not its content: an empty one is still taken and removed,
  // so callers must tell empty text from no report.
  test::write_file(file, "");
  auto taken = take_self_update_error(*m, dirs);
  ASSERT_TRUE(taken);
  EXPECT_EQ(self_update_error_text(*taken), "");
  EXPECT_FALSE(std::filesystem::exists(file));

  test::write_file(file, " the installer said no \n");
  EXPECT_EQ(take_self_update_error(*m, dirs)->text, " the installer said no \n");  // not trimmed

  // The byte 0xFF never occurs in UTF-8. A report that is not text is refused and, unlike one that
  // was taken, stays on disk.
  test::write_file(file, "bad \xff text");
  EXPECT_FALSE(take_self_update_error(*m, dirs));
  EXPECT_TRUE(std::filesystem::exists(file));

  // Through a logs folder that is a link, nothing is read or removed.
  const auto logs = file.parent_path();
  const auto elsewhere = m.temp.path() / "elsewhere";
  // The real folder moves outside the machine's root and the link takes its place, so the report
  // could still be reached through the usual path.
  std::filesystem::rename(logs, elsewhere);
  const auto link = test::make_folder_link(logs, elsewhere);
  if (link) {
    test::write_file(elsewhere / "self-update-error.txt", "not ours");
    EXPECT_FALSE(take_self_update_error(*m, dirs));
    EXPECT_EQ(test::read_file(elsewhere / "self-update-error.txt"), "not ours");
    std::filesystem::remove(logs);
  }
  // Runs whether or not the link was made, so the length check below always has a real logs
  // folder.
  std::filesystem::rename(elsewhere, logs);

  // Longer than the limit: its beginning, cut on a character boundary, and a note.
  std::string big(kSelfUpdateErrorLimit - 1, 'a');
  big += "\u00e9 and more";
  test::write_file(file, big);
  taken = take_self_update_error(*m, dirs);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->cut);
  EXPECT_EQ(taken->text, std::string(kSelfUpdateErrorLimit - 1, 'a'));
  // The note gives the limit, not the length kept, which is 4095 here.
  EXPECT_EQ(self_update_error_text(*taken), taken->text + " [cut after 4096 bytes]");
  EXPECT_FALSE(std::filesystem::exists(file));
  // Skipping comes last, so a system without folder links still runs every other check.
  if (!link) GTEST_SKIP() << "the logs folder as a link: this system cannot make a folder link: " << link.why;
}

TEST(Startup, ReportsAndFallsBackWithTheirLogLines) {
  test::LogCapture recording;
  TestMachine m;
  std::filesystem::create_directories(m.local_app_data() / "Orvane/logs");
  test::write_file(m.local_app_data() / "Orvane/logs/self-update-error.txt", "oops\nsecond line");
  report_self_update_error(*m);
  EXPECT_EQ(resolve_backend_dirs(*m).value().data, "C:\\Users\\tester\\AppData\\Local\\Orvane");
  std::filesystem::remove_all(m.local_app_data());
  report_self_update_error(*m);  // no folders: nothing to say here
  // The same missing folder is logged here, at Error, and not by the call above; the count of two
  // records below proves it was reported once.
  const auto fallback = resolve_backend_dirs(*m);
  EXPECT_EQ(fallback.value().data, "C:\\Users\\tester\\AppData\\Local\\Temp\\orvane\\data");

  const auto records = recording.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(records[0].target, "orvane");
  EXPECT_EQ(records[0].message, "the last self-update didn't install: oops\nsecond line");
  EXPECT_EQ(records[1].level, log::Level::Error);
  EXPECT_EQ(records[1].target, "belmuth_launcher_native::backend");
  EXPECT_EQ(records[1].message, "no per-user data folder on this system; keeping files in the temporary folder");
}

}  // namespace
}  // namespace orvane::launcher
