// Launching and revealing: what the started program saw (its working folder, its exact command
// line, its arguments), on both systems.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "native/backend/native_workers.h"
#include "tests/native/backend/backend_fixture.h"
#include "tests/native/backend/launch_test_support.h"
#include "platform/windows_path.h"

namespace orvane::backend::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The program in quotes and nothing else: no shell, no arguments, in its own folder; names
// that a shell would read (spaces, &, ^, %, parentheses) reach the system as they are.
TEST_F(Launching, StartsTheExecutableInItsOwnFolderWithoutArguments) {
  const std::string locations[] = {
      std::string(kLumivarExe),
      "C:\\Program Files\\Lumivar 2\\lumivar.exe",
      "C:\\Apps\\R&D ^tools^ (x86) %PATH%\\lumivar.exe",
  };
  for (const std::string& location : locations) {
    SCOPED_TRACE(location);
    install(location);
    // An empty result means the program was started; a text would be the error to show.
    EXPECT_EQ(launch_installed_app(services, lumivar, at(location)), std::nullopt);
    const std::string folder = *platform::windows_parent(location);
    // For the second location the folder is "C:\Program Files\Lumivar 2", compared in its host
    // form. Matching a single element also proves that the program was started just once.
    EXPECT_THAT(starts(location), ElementsAre(Start{host_folder(folder), "\"" + location + "\"", {}}));
  }

  // Registry finds are started the same way.
  EXPECT_EQ(launch_installed_app(services, lumivar, at(std::string(kLumivarExe), kInstalledRegistry)), std::nullopt);
  // One start comes from the first round of the loop and one from the call above.
  EXPECT_EQ(starts(kLumivarExe).size(), 2u);
}

TEST_F(Launching, InsideASandboxTheHostSpawnToolStartsIt) {
  services.flatpak_spawn = tool("flatpak-spawn");
  // Replacing the check lets the test take the sandbox path on any system.
  services.in_flatpak = [] { return true; };
  EXPECT_EQ(launch_installed_app(services, lumivar, at(std::string(kLumivarExe))), std::nullopt);
  const auto spawned = starts(services.flatpak_spawn);
  ASSERT_EQ(spawned.size(), 1u);
  // --host makes flatpak-spawn run the command outside the sandbox. The program follows as an
  // argument of its own and is not started directly as well.
  EXPECT_THAT(spawned[0].args, ElementsAre("--host", std::string(kLumivarExe)));
  EXPECT_EQ(spawned[0].cwd, host_folder("C:\\Apps\\Lumivar"));
  EXPECT_TRUE(starts(kLumivarExe).empty());
}

TEST_F(Launching, MissingBareOrRelativeTargetsAreNeverStarted) {
  // A program named like the app in the working folder must not be found through it.
  install("C:\\Lumivar");
  // In order: an absolute path with no file, a bare name, a relative path, a path without a drive,
  // and one with a parent step. The last would lead to the installed program if it were resolved,
  // so it must be refused as written.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Apps\\Gone\\lumivar.exe", "Lumivar isn't where it was installed (C:\\Apps\\Gone\\lumivar.exe)"},
      {"Lumivar", "Lumivar isn't where it was installed (Lumivar)"},
      {"Apps\\Lumivar\\lumivar.exe", "Lumivar isn't where it was installed (Apps\\Lumivar\\lumivar.exe)"},
      {"\\Apps\\Lumivar\\lumivar.exe", "Lumivar isn't where it was installed (\\Apps\\Lumivar\\lumivar.exe)"},
      {"C:\\Apps\\Lumivar\\..\\Lumivar\\lumivar.exe",
       "Lumivar isn't where it was installed (C:\\Apps\\Lumivar\\..\\Lumivar\\lumivar.exe)"},
  };
  for (const auto& [location, message] : cases) {
    EXPECT_EQ(launch_installed_app(services, lumivar, at(location, kInstalledRegistry)), message) << location;
  }
  // Neither the installed program nor the one named like the app may have run.
  EXPECT_TRUE(starts(kLumivarExe).empty());
  EXPECT_TRUE(starts("C:\\Lumivar").empty());
}

TEST_F(Launching, AProgramThatCannotStartIsReportedWithTheSystemText) {
  const fs::path host = *machine.to_host_path("C:\\Apps\\Lumivar\\notes.exe");
  // The file exists, so the launch gets past the check for a missing program and fails when the
  // system tries to start it. Only the start of the message is compared because the rest is the
  // system's own text.
  orvane::test::write_file(host, "not a program");
  const auto message = launch_installed_app(services, lumivar, at("C:\\Apps\\Lumivar\\notes.exe"));
  ASSERT_TRUE(message);
  EXPECT_THAT(*message, ::testing::StartsWith("Couldn't open Lumivar: couldn't start it ("));
}

TEST_F(Launching, AWaitingThreadThatCannotStartLeavesTheProgramRunning) {
  // Returning a text means the thread wasn't started. The launch must still report success, since
  // the program is already running; the counter shows that a thread was asked for once.
  services.start_thread = [this](const std::string&, std::function<void()>) -> std::optional<std::string> {
    ++reaper_refusals;
    return std::string("Resource temporarily unavailable");
  };
  EXPECT_EQ(launch_installed_app(services, lumivar, at(std::string(kLumivarExe))), std::nullopt);
  EXPECT_EQ(reaper_refusals, 1);
}

TEST_F(Launching, RevealPassesTheFileManagerOneArgumentAsBuilt) {
  // Forward slashes become backslashes, and only the path is quoted, not the /select, in front of
  // it.
  EXPECT_EQ(reveal_argument("C:/Apps/Lumivar/lumivar.exe"), "/select,\"C:\\Apps\\Lumivar\\lumivar.exe\"");
  // A quote inside the path would end the quoted part early, and the byte in the next case isn't
  // valid UTF-8, so both give no argument.
  EXPECT_EQ(reveal_argument("C:\\a\"b"), std::nullopt);
  EXPECT_EQ(reveal_argument("C:\\\xff"), std::nullopt);

  services.file_manager = tool("explorer");
  EXPECT_EQ(reveal_in_explorer(services, "C:/Apps/Lumivar/lumivar.exe"), std::nullopt);
  const auto shown = starts(services.file_manager);
  ASSERT_EQ(shown.size(), 1u);
  // The raw line keeps the quotes around the path; splitting it into arguments removes them.
  EXPECT_EQ(shown[0].line, "\"C:\\Tools\\explorer\" /select,\"C:\\Apps\\Lumivar\\lumivar.exe\"");
  EXPECT_THAT(shown[0].args, ElementsAre("/select,C:\\Apps\\Lumivar\\lumivar.exe"));  // one argument, as split

  EXPECT_EQ(reveal_in_explorer(services, "C:\\a\"b"), "C:\\a\"b isn't a usable path");
  // The unusable path was refused before anything was started, so the count stays at one.
  EXPECT_EQ(starts(services.file_manager).size(), 1u);
}

TEST_F(Launching, LinksOpenWithTheFileManagerAndFallBackOnlyWhenItCannotStart) {
  EXPECT_THAT(open_in_explorer(services, "https://example.test/a b"),
              ::testing::Optional(::testing::StartsWith("couldn't start it (")));  // no explorer here
  services.file_manager = tool("explorer");
  open_with_fallback(services, "app://primary", "https://fallback.test/");
  // A single start with the primary link shows that the fallback isn't opened when the first
  // attempt works.
  const auto opened = starts(services.file_manager);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_THAT(opened[0].args, ElementsAre("app://primary"));
}

TEST_F(Launching, DispatcherLaunchesAndRevealsThroughTheSlots) {
  BackendWorkers workers;
  fill_launch_workers(workers, services);
  // Inline threads finish the work within send(), so events can be read right after it without a
  // join.
  TestBackend t(true, Threads::Inline, std::move(workers));
  t.send(BackendCommand::LaunchApp{"lumivar"});
  EXPECT_EQ(t.events(), (std::vector<BackendEvent>{BackendEvent{
                            BackendEvent::AppNotice{"lumivar", "Lumivar isn't installed", true}}}));

  (*t.shared->installed.lock())["lumivar"] = at(std::string(kLumivarExe));
  t.send(BackendCommand::LaunchApp{"lumivar"});
  // A successful launch is silent; only failures send a notice.
  EXPECT_TRUE(t.events().empty());
  EXPECT_EQ(starts(kLumivarExe).size(), 1u);
  // The finished launch must leave no job entry behind.
  EXPECT_TRUE(t.shared->jobs.lock()->empty());

  (*t.shared->installed.lock())["lumivar"] = at("C:\\Apps\\Gone\\lumivar.exe");
  // The recorded location has no file, so revealing it ends in a notice with its own wording,
  // different from that of a failed launch.
  t.send(BackendCommand::RevealApp{"lumivar"});
  EXPECT_EQ(t.events(), (std::vector<BackendEvent>{BackendEvent{BackendEvent::AppNotice{
                            "lumivar", "Couldn't show it: it isn't a file on this computer", true}}}));
}

}  // namespace
}  // namespace orvane::backend::test
