// Launching and revealing with a recording stand-in program on a machine of the test's own.
// The waiting thread runs inline, so every started child has ended when the call returns.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "native/backend/launch.h"
#include "native/backend/native_workers.h"
#include "tests/native/backend/backend_fixture.h"
#include "tests/support/pe/pe_builder.h"
#include "tests/support/test_support.h"

namespace orvane::backend::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

constexpr std::string_view kExe = "C:\\Apps\\Lumivar\\lumivar.exe";

struct Launching : ::testing::Test {
  orvane::test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});
  LaunchServices services{machine};
  const catalog::CatalogApp& lumivar = *catalog::catalog_entry("lumivar");
  int reaper_refusals = 0;

  Launching() {
    services.start_thread = [](const std::string&, std::function<void()> body) -> std::optional<std::string> {
      body();
      return std::nullopt;
    };
    services.in_flatpak = [] { return false; };
    install(kExe);
  }
  // Puts the stand-in at a Windows path; answers its host path.
  fs::path install(std::string_view windows_path) {
    const fs::path host = *machine.to_host_path(windows_path);
    fs::create_directories(host.parent_path());
    fs::copy_file(ORVANE_RECORD_STANDIN, host, fs::copy_options::overwrite_existing);
    return host;
  }
  std::string host_program(std::string_view name) {
    const fs::path host = dir.path() / "tools" / name;
    fs::create_directories(host.parent_path());
    fs::copy_file(ORVANE_RECORD_STANDIN, host, fs::copy_options::overwrite_existing);
    return *machine.to_windows_path(host);
  }
  // The recorded lines of a stand-in, or nothing when it never ran.
  std::vector<std::string> record(std::string_view windows_path) {
    const fs::path file = fs::path(machine.to_host_path(windows_path)->string() + ".record");
    if (!fs::exists(file)) return {};
    std::vector<std::string> lines;
    std::istringstream in(orvane::test::read_file(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  InstalledApp at(std::string location, std::uint8_t kind = kInstalledOwned) {
    return InstalledApp{std::move(location), std::nullopt, std::nullopt, kind};
  }
};

TEST_F(Launching, StartsTheExecutableInItsOwnFolderWithoutArguments) {
  EXPECT_EQ(launch_installed_app(services, lumivar, at(std::string(kExe))), std::nullopt);
  const std::string folder = machine.to_host_path("C:\\Apps\\Lumivar")->string();
  EXPECT_THAT(record(kExe), ElementsAre("cwd=" + folder, "end"));

  // Registry finds are started the same way.
  EXPECT_EQ(launch_installed_app(services, lumivar, at(std::string(kExe), kInstalledRegistry)), std::nullopt);
  EXPECT_EQ(record(kExe).size(), 4u);
}

TEST_F(Launching, InsideASandboxTheHostSpawnToolStartsIt) {
  services.flatpak_spawn = host_program("flatpak-spawn");
  services.in_flatpak = [] { return true; };
  EXPECT_EQ(launch_installed_app(services, lumivar, at(std::string(kExe))), std::nullopt);
  const auto lines = record(services.flatpak_spawn);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "arg=--host");
  EXPECT_EQ(lines[2], "arg=" + std::string(kExe));
  EXPECT_TRUE(record(kExe).empty());
}

TEST_F(Launching, MissingBareOrRelativeTargetsAreNeverStarted) {
  // A program named like the app in the working folder must not be found through it.
  install("C:\\Lumivar");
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
  EXPECT_TRUE(record(kExe).empty());
  EXPECT_TRUE(record("C:\\Lumivar").empty());
}

TEST_F(Launching, AProgramThatCannotStartIsReportedWithTheSystemText) {
  const fs::path host = *machine.to_host_path("C:\\Apps\\Lumivar\\notes.exe");
  orvane::test::write_file(host, "not a program");
  const auto message = launch_installed_app(services, lumivar, at("C:\\Apps\\Lumivar\\notes.exe"));
  ASSERT_TRUE(message);
  EXPECT_THAT(*message, ::testing::StartsWith("Couldn't open Lumivar: couldn't start it ("));
}

TEST_F(Launching, AnInstalledWindowsProgramStartsThroughTheMachinesRunner) {
  const fs::path host = *machine.to_host_path("C:\\Apps\\Lumivar\\lumivar.exe");
  const auto pe = orvane::test::pe::build_pe(std::nullopt).bytes;
  orvane::test::write_file(host, std::string(pe.begin(), pe.end()));
  const auto refused = launch_installed_app(services, lumivar, at(std::string(kExe)));
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "Couldn't open Lumivar: couldn't start it (" + host.string() +
                          " is a Windows program and no program runner is named in " +
                          (dir.path() / "program-runner.txt").string() + " (os error 193))");

  orvane::test::write_file(dir.path() / "program-runner.txt", ORVANE_PROGRAM_RUNNER_STANDIN);
  EXPECT_EQ(launch_installed_app(services, lumivar, at(std::string(kExe))), std::nullopt);
  EXPECT_EQ(orvane::test::read_file(dir.path() / "runner-launches.txt"),
            "launch\narg=" + std::string(ORVANE_PROGRAM_RUNNER_STANDIN) + "\narg=" + host.string() + "\ncwd=" +
                host.parent_path().string() + "\nprefix=" + dir.path().string() + "\nline=\"" + std::string(kExe) +
                "\"\nend\n");
}

TEST_F(Launching, AWaitingThreadThatCannotStartLeavesTheProgramRunning) {
  services.start_thread = [this](const std::string&, std::function<void()>) -> std::optional<std::string> {
    ++reaper_refusals;
    return std::string("Resource temporarily unavailable");
  };
  EXPECT_EQ(launch_installed_app(services, lumivar, at(std::string(kExe))), std::nullopt);
  EXPECT_EQ(reaper_refusals, 1);
}

TEST_F(Launching, RevealPassesTheFileManagerOneArgumentAsBuilt) {
  EXPECT_EQ(reveal_argument("C:/Apps/Lumivar/lumivar.exe"), "/select,\"C:\\Apps\\Lumivar\\lumivar.exe\"");
  EXPECT_EQ(reveal_argument("C:\\a\"b"), std::nullopt);
  EXPECT_EQ(reveal_argument("C:\\\xff"), std::nullopt);

  services.file_manager = host_program("explorer");
  EXPECT_EQ(reveal_in_explorer(services, "C:/Apps/Lumivar/lumivar.exe"), std::nullopt);
  const auto lines = record(services.file_manager);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "arg=/select,C:\\Apps\\Lumivar\\lumivar.exe");  // one argument, as split by the rules

  EXPECT_EQ(reveal_in_explorer(services, "C:\\a\"b"), "C:\\a\"b isn't a usable path");
  EXPECT_EQ(record(services.file_manager).size(), 3u);
}

TEST_F(Launching, LinksOpenWithTheFileManagerAndFallBackOnlyWhenItCannotStart) {
  EXPECT_THAT(open_in_explorer(services, "https://example.test/a b"),
              ::testing::Optional(::testing::StartsWith("couldn't start it (")));  // no explorer here
  services.file_manager = host_program("explorer");
  open_with_fallback(services, "app://primary", "https://fallback.test/");
  const auto lines = record(services.file_manager);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "arg=app://primary");
}

TEST_F(Launching, DispatcherLaunchesAndRevealsThroughTheSlots) {
  BackendWorkers workers;
  fill_launch_workers(workers, services);
  TestBackend t(true, Threads::Inline, std::move(workers));
  t.send(BackendCommand::LaunchApp{"lumivar"});
  EXPECT_EQ(t.events(), (std::vector<BackendEvent>{BackendEvent{
                            BackendEvent::AppNotice{"lumivar", "Lumivar isn't installed", true}}}));

  (*t.shared->installed.lock())["lumivar"] = at(std::string(kExe));
  t.send(BackendCommand::LaunchApp{"lumivar"});
  EXPECT_TRUE(t.events().empty());
  EXPECT_EQ(record(kExe).size(), 2u);
  EXPECT_TRUE(t.shared->jobs.lock()->empty());

  (*t.shared->installed.lock())["lumivar"] = at("C:\\Apps\\Gone\\lumivar.exe");
  t.send(BackendCommand::RevealApp{"lumivar"});
  EXPECT_EQ(t.events(), (std::vector<BackendEvent>{BackendEvent{BackendEvent::AppNotice{
                            "lumivar", "Couldn't show it: it isn't a file on this computer", true}}}));
}

}  // namespace
}  // namespace orvane::backend::test
