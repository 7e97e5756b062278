// DesktopHost on a private machine: the Run value, the animation switch, notifications and
// the folder picker through recording fakes, and the community link.

#include "apps/belmuth-launcher/desktop_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "launcher_test_machine.h"
#include "native/core/log.h"
#include "tests/support/desktop_fakes.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;
using testing_support::TestMachine;

// Gives each test its own machine, registry view, fakes and logger, and builds hosts from them on
// demand. The helpers read the registry directly, so a test compares what was stored and not only
// what the host reports.
struct DesktopHostTest : ::testing::Test {
  TestMachine machine;
  platform::Registry registry{*machine};
  std::shared_ptr<test::RecordingNotifications> notifications = std::make_shared<test::RecordingNotifications>();
  std::shared_ptr<test::RecordingFolderPicker> picker = std::make_shared<test::RecordingFolderPicker>();
  DiscordProbe discord;
  std::shared_ptr<log::RecordingLogger> logger = std::make_shared<log::RecordingLogger>();

  void SetUp() override { log::set_logger(logger); }
  // The logger is set for the whole program, so it is taken out again before the next test.
  void TearDown() override { log::set_logger(nullptr); }

  DesktopHost host() { return host_on(*machine); }
  // The host gets the probe by address; the probe is a fixture member and so outlives the hosts
  // the tests create.
  DesktopHost host_on(const platform::Machine& m) { return DesktopHost(m, DesktopServices{notifications, picker, &discord}); }

  // A missing key and a missing value both give none, so callers cannot tell the two apart.
  std::optional<platform::RegistryValue> run_value() const {
    auto key = registry.open_key(RegistryRoot::CurrentUser, kRunKey);
    if (!key) return std::nullopt;
    auto value = key->query_value("app.orvane.manager");
    return value ? std::optional(*value) : std::nullopt;
  }
  std::string exe() const { return machine.windows(machine.exe_dir / "orvane"); }
};

TEST_F(DesktopHostTest, TheRunValueRoundTripsThroughTheRegistry) {
  // The whole key goes, not just the value, so that switching on has to create it.
  ASSERT_TRUE(registry.delete_tree(RegistryRoot::CurrentUser, kRunKey));
  auto h = host();
  EXPECT_EQ(h.start_with_system_enabled(), false);
  ASSERT_TRUE(h.set_start_with_system(true));  // creates the missing key
  const auto value = run_value();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, platform::reg_type::sz);
  // The stored string data includes its terminating NUL. It is appended as a one-character
  // std::string because a "\0" literal would be read as empty text.
  EXPECT_EQ(platform::utf16le_to_utf8(value->data), "\"" + exe() + "\" --hidden" + std::string(1, '\0'));
  EXPECT_EQ(h.start_with_system_enabled(), true);

  // Another program's path still counts as enabled; a number does not.
  auto key = *registry.open_key(RegistryRoot::CurrentUser, kRunKey);
  ASSERT_TRUE(key.set_string("app.orvane.manager", "\"C:\\elsewhere\\orvane.exe\" --hidden"));
  EXPECT_EQ(h.start_with_system_enabled(), true);
  // Replaces the string under the same name, so what changes the answer is the value's type and
  // not its absence.
  ASSERT_TRUE(key.set_dword("app.orvane.manager", 1));
  EXPECT_EQ(h.start_with_system_enabled(), false);

  ASSERT_TRUE(h.set_start_with_system(false));
  EXPECT_FALSE(run_value());
  EXPECT_TRUE(h.set_start_with_system(false));  // nothing to delete is fine
  EXPECT_EQ(h.start_with_system_enabled(), false);
}

TEST_F(DesktopHostTest, AppImageNamesTheProgramOnlyWhenItIsAnExistingFile) {
  fs::create_directories(machine->drive_c() / "Apps");
  const fs::path appimage = machine->drive_c() / "Apps" / "Orvane.AppImage";
  // An empty file is enough, since the cases differ only in whether the path exists and is a file.
  test::write_file(appimage, "");
  const fs::path folder = machine->drive_c() / "Apps" / "folder.AppImage";
  // A directory with the AppImage ending: it exists, yet must not be taken for the program.
  fs::create_directories(folder);
  const fs::path gone = machine->drive_c() / "Apps" / "gone.AppImage";
  struct Case {
    std::string value;
    std::string program;
  };
  std::vector<Case> cases = {
      {machine.windows(appimage), machine.windows(appimage)},
      {machine.windows(gone), exe()},
      {machine.windows(folder), exe()},
      {"relative.AppImage", exe()},
      {"", exe()},
  };
#ifndef _WIN32
  // An AppImage's runtime sets a host path, which is given its Windows name.
  cases.insert(cases.end(), {{appimage.string(), machine.windows(appimage)},
                             {gone.string(), exe()},
                             {folder.string(), exe()}});
#endif
  // Each case opens another machine over the same root, with its own APPIMAGE. They share the
  // fixture's registry, so run_value() sees what the new machine's host wrote, and each case
  // overwrites the value of the one before.
  for (const auto& c : cases) {
    platform::MachineOptions o;
    o.root = machine->root();
    o.user_name = "tester";
    o.executable = machine.exe_dir / "orvane";
    o.environment["APPIMAGE"] = c.value;
    auto m = platform::Machine::open(o);
    ASSERT_TRUE(m);
    // The choice of program is checked on its own first, then once more through the quoted command
    // line that ends up in the registry.
    EXPECT_EQ(start_with_system_program(*m), c.program) << c.value;
    ASSERT_TRUE(host_on(*m).set_start_with_system(true)) << c.value;
    EXPECT_EQ(platform::utf16le_to_utf8(run_value()->data), "\"" + c.program + "\" --hidden" + std::string(1, '\0'));
  }
}

TEST_F(DesktopHostTest, FailuresCarryTheSystemErrorsDescription) {
  platform::MachineOptions o;
  o.root = machine->root();
  o.user_name = "tester";
  o.executable = machine.exe_dir / "bad:name";  // no Windows name
  auto nameless = platform::Machine::open(o);
  ASSERT_TRUE(nameless);
  auto nameless_result = host_on(*nameless).set_start_with_system(true);
  ASSERT_FALSE(nameless_result);
  // The error is a finished text: the host's own words, then the system's description and code in
  // parentheses.
  EXPECT_EQ(nameless_result.error(),
            "couldn't find this program (The filename, directory name, or volume label syntax is incorrect. (os "
            "error 123))");

#ifndef _WIN32
  // A registry file the Linux model cannot read. (On Windows a test machine's registry is a key
  // of the user's own registry, which a test cannot spoil that way.)
  test::write_file(machine->root() / "registry.txt", "not a registry\n");
  auto h = host();
  // Switching off must fail as well: an unreadable registry is not the same as a value that is
  // already absent.
  for (bool enabled : {true, false}) {
    auto result = h.set_start_with_system(enabled);
    ASSERT_FALSE(result);
    // Only the code 1009 and the surrounding words are fixed; the description between them may
    // vary.
    EXPECT_THAT(result.error(), ::testing::MatchesRegex("couldn't change the startup list \\(.* \\(os error 1009\\)\\)"));
  }
  // The two queries have no way to report an error, so with an unreadable registry both answer
  // false.
  EXPECT_EQ(h.start_with_system_enabled(), false);
  EXPECT_FALSE(h.os_animations_disabled());
#endif
}

TEST_F(DesktopHostTest, TheAnimationSwitchIsBitTwoOfByteFour) {
  auto key = *registry.create_key(RegistryRoot::CurrentUser, kDesktopKey);
  auto h = host();
  EXPECT_FALSE(h.os_animations_disabled());  // the standard mask: animations on
  // The tested bit is 0x02 of the byte at index 4. 0x10 has it clear, so animations are disabled;
  // 0x12 has it set. 0xfd is every bit but that one, which shows that the other bits do not count.
  // Data of fewer than five bytes has no such byte and leaves animations on.
  const struct {
    platform::RegistryValue mask;
    bool disabled;
  } cases[] = {
      {platform::RegistryValue::binary({0x9e, 0x1e, 0x07, 0x80, 0x10, 0x00, 0x00, 0x00}), true},
      {platform::RegistryValue::binary({0x9e, 0x1e, 0x07, 0x80, 0x12, 0x00, 0x00, 0x00}), false},
      {platform::RegistryValue::binary({0x00, 0x00, 0x00, 0x00, 0xfd}), true},
      {platform::RegistryValue::binary({0x00, 0x00, 0x00, 0x00}), false},  // too short
      {platform::RegistryValue::dword(0), false},                         // 4 bytes
      {platform::RegistryValue::qword(0), true},                          // any type, 8 bytes
      {platform::RegistryValue::binary({}), false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(key.set_value("UserPreferencesMask", c.mask));
    EXPECT_EQ(h.os_animations_disabled(), c.disabled) << ::testing::PrintToString(c.mask.data);
  }
  // A missing value must answer like one that is too short, even after other masks have been read.
  ASSERT_TRUE(key.delete_value("UserPreferencesMask"));
  EXPECT_FALSE(h.os_animations_disabled());
}

TEST_F(DesktopHostTest, NotificationsShowOnTheirOwnThreadAndFailuresAreLogged) {
  auto h = host();
  h.notify("2 updates", "Belmuth and Vectra have new releases.");
  // notify() hands the work to another thread, so the test waits for the fake to record the call
  // before looking at it.
  auto shown = notifications->wait_for(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "2 updates");
  EXPECT_EQ(shown[0].body, "Belmuth and Vectra have new releases.");
  EXPECT_EQ(shown[0].app_name, "Orvane");
  EXPECT_EQ(shown[0].app_id, "app.orvane.manager");
  EXPECT_THAT(logger->records(), ::testing::IsEmpty());

  // From here on the fake reports this text as its failure; it still records the call, which is
  // why two are awaited below.
  notifications->failure = "org.freedesktop.Notifications was not provided by any .service files";
  h.notify("1 update", "Belmuth has a new release.");
  ASSERT_EQ(notifications->wait_for(2).size(), 2u);
  // The warning is written after the fake has been called, so seeing the second call is not
  // enough. The log is polled for up to 200 times 5 ms, one second.
  for (int i = 0; i < 200 && logger->records().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto records = logger->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(records[0].target, "orvane");
  EXPECT_EQ(records[0].message, "notification: org.freedesktop.Notifications was not provided by any .service files");
}

TEST_F(DesktopHostTest, TheFolderPickerStartsOnlyInAnExistingFolderAndBelongsToTheWindow) {
  const fs::path file = machine->drive_c() / "a file";
  test::write_file(file, "");
  const std::string folder = machine.windows(machine.exe_dir);
  picker->answer = "C:\\Users\\tester\\Apps";
  auto h = host();
  // Without a window the dialog has no owner; with one, it is the window's.
  EXPECT_EQ(h.pick_folder(std::nullopt), "C:\\Users\\tester\\Apps");
  EXPECT_EQ(picker->owners.back(), nullptr);
  // Any address can stand for a window, as it is only compared and never used as one.
  int window = 0;
  h.set_dialog_owner(&window);
  // A start that is not an existing folder is left out, but the dialog still opens and its answer
  // is still returned.
  const struct {
    std::optional<std::string> start;
    std::optional<std::string> passed;
  } cases[] = {
      {folder, folder},
      {machine.windows(file), std::nullopt},
      {folder + "\\missing", std::nullopt},
      {"not a path", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.pick_folder(c.start), "C:\\Users\\tester\\Apps");
    EXPECT_EQ(picker->starts.back(), c.passed) << c.start.value_or("(none)");
    EXPECT_EQ(picker->owners.back(), &window);
  }
  // The byte 0xff never occurs in UTF-8, so this answer is discarded as if nothing had been
  // picked.
  picker->answer = "C:\\\xff";
  EXPECT_EQ(h.pick_folder(std::nullopt), std::nullopt);
  // The fake now answers as a cancelled dialog would, and the start folder must not be returned in
  // its place.
  picker->answer = std::nullopt;
  EXPECT_EQ(h.pick_folder(folder), std::nullopt);
}

TEST_F(DesktopHostTest, FixedAnswersFlagsAndTheCommunityLink) {
  auto h = host();
  EXPECT_EQ(h.title_bar_mode(), 1);
  EXPECT_FALSE(h.current_desktop_supported());
  EXPECT_FALSE(h.tray_available());
  // The answer follows this flag directly, with no new host needed.
  h.tray_exists = true;
  EXPECT_TRUE(h.tray_available());
  EXPECT_FALSE(h.quit_requested);
  h.request_quit();
  EXPECT_TRUE(h.quit_requested);

  // No handler: the web link, before and after the probe.
  EXPECT_EQ(h.community_link(), "https://discord.gg/belmuth0");
  // The wait is bounded at 400 times 5 ms, two seconds; the assertion after it keeps an unfinished
  // probe from passing as the "after" case.
  for (int i = 0; i < 400 && !discord.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(discord.finished());
  EXPECT_EQ(h.community_link(), "https://discord.gg/belmuth0");

  // A handler registered: the application link once the (new process's) probe has run.
  auto key = *registry.create_key(RegistryRoot::CurrentUser, "Software\\Classes\\discord\\shell\\open\\command");
  // The empty name is the key's default value, where Windows keeps the command that opens a link
  // of this scheme.
  ASSERT_TRUE(key.set_string("", "\"C:\\Discord\\Update.exe\" --url -- \"%1\""));
  DiscordProbe fresh;
  DesktopHost later(*machine, DesktopServices{notifications, picker, &fresh});
  (void)later.community_link();
  for (int i = 0; i < 400 && !fresh.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // If the probe had not finished in time, this would still be the web link and the comparison
  // would fail.
  EXPECT_EQ(later.community_link(), "discord://-/invite/belmuth0");
}

}  // namespace
}  // namespace orvane::launcher
