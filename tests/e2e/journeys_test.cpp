// The program as its user meets it, one test per journey. Each starts the real binary in the
// box (e2e_support.h) and watches it from outside: through X, the service's request log and
// the files it leaves on the machine.

#include <ctime>

#include "journey_steps.h"
#include "native/queue/execution.h"
#include "ui/gui/geometry.h"

namespace orvane::e2e {
namespace {

std::optional<std::int64_t> stored_check_time(const Home& home) {
  const auto stored = test::read_file_if_there(home.store());
  if (!stored) return std::nullopt;
  const auto& text = *stored;
  const auto at = text.find("last_check:Some(");
  if (at == std::string::npos) return std::nullopt;
  return std::stoll(text.substr(at + 16));
}

TEST(Journeys, FirstStartChecksEveryAppOnceAndASecondCheckIsAnswered304) {
  ORVANE_E2E_NEEDS_BOX();
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  CodeHost host;
  ASSERT_TRUE(host.ready()) << "the hosts file or the CA bundle could not be bind-mounted";
  Home home;
  const auto started = static_cast<std::int64_t>(std::time(nullptr));

  Program first(home, "first");
  const auto window = shown_window();
  ASSERT_TRUE(window) << first.err();
  EXPECT_EQ(x.place(*window).width, 1120);
  EXPECT_EQ(x.place(*window).height, 760);
  ASSERT_TRUE(every_app_checked(host, &first));
  const auto requests = host.latest_requests();
  ASSERT_EQ(requests.size(), 13u);
  for (const catalog::CatalogApp& app : catalog::catalog()) {
    const auto& list = requests.at(std::string(app.repo));
    ASSERT_EQ(list.size(), 1u) << app.repo;
    EXPECT_EQ(list[0].header("If-None-Match"), std::nullopt) << app.repo;
  }
  keep_picture(*window, "e2e-first-start");

  // The user asks again with the button: every app is asked with its entity tag, and the
  // service answers 304.
  WindowProbe probe;
  host.server().clear_requests();
  click_both(*window, probe, probe.with_id("refresh"), [&] { return host.latest_count() > 0; });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(every_app_checked(host));
  const auto asked = host.latest_requests();  // a copy: the server's log is taken once
  for (const catalog::CatalogApp& app : catalog::catalog()) {
    const auto& list = asked.at(std::string(app.repo));
    ASSERT_EQ(list.size(), 1u) << app.repo;
    EXPECT_EQ(list[0].header("If-None-Match"), release_etag(app.id)) << app.repo;
  }

  // Closing ends it (from the tray on Windows); the footer's "when" is kept with the settings.
  ASSERT_EQ(close_and_end(*window, first), 0) << first.err();
  const auto checked = stored_check_time(home);
  ASSERT_TRUE(checked) << test::read_file(home.store());
  EXPECT_GE(*checked, started);
  EXPECT_LE(*checked, static_cast<std::int64_t>(std::time(nullptr)));
  EXPECT_EQ(host.latest_count(), 13u);

  // Started again, the check asks with the entity tags kept on disk.
  host.server().clear_requests();
  Program again(home, "again");
  const auto window_again = shown_window();
  ASSERT_TRUE(window_again) << again.err();
  ASSERT_TRUE(every_app_checked(host, &again));
  const auto asked_again = host.latest_requests();
  for (const catalog::CatalogApp& app : catalog::catalog()) {
    const auto& list = asked_again.at(std::string(app.repo));
    ASSERT_EQ(list.size(), 1u) << app.repo;
    EXPECT_EQ(list[0].header("If-None-Match"), release_etag(app.id)) << app.repo;
  }
  keep_picture(*window_again, "e2e-second-check");
  ASSERT_EQ(close_and_end(*window_again, again), 0) << again.err();
  EXPECT_GE(stored_check_time(home).value_or(0), *checked);
  EXPECT_EQ(installed_traces(home), std::vector<std::string>{});
}

TEST(Journeys, InstallAPortableApp) {
  ORVANE_E2E_NEEDS_BOX();
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  CodeHost host;
  ASSERT_TRUE(host.ready());
  Home home;
  home.add_windows_components();
  const catalog::CatalogApp& app = *catalog::catalog_entry("cobbren");

  Program program(home, "install");
  const auto window = shown_window();
  ASSERT_TRUE(window) << program.err();
  ASSERT_TRUE(every_app_checked(host, &program));
  WindowProbe probe;
  ask_to_install(host, home, *window, probe, app, "e2e-install");
  if (HasFatalFailure()) return;
  host.server().clear_requests();
  confirm_review(
      *window, probe, "Install", "cobbren", [&] { return program_files(home, "cobbren").contains("cobbren.exe"); },
      "e2e-install-confirmed");
  if (HasFatalFailure()) return;
  // The package was downloaded once, through the redirect to the objects host.
  EXPECT_EQ(host.requests_to("github.com", "/v1.2.0/cobbren-1.2.0-windows-x64-portable.zip").size(), 1u);
  EXPECT_EQ(host.requests_to("objects.githubusercontent.com", "/cobbren-1.2.0-windows-x64-portable.zip").size(), 1u);
  // The files are the package's (the destination keeps its lock beside them), and the owned
  // inventory is there.
  EXPECT_EQ(program_files(home, "cobbren"),
            (std::set<std::string>{".orvane-operation-lock", "cobbren.exe", "resources/app.pak"}));
  const fs::path programs = home.profile() / "AppData/Local/Programs/cobbren";
  EXPECT_EQ(test::read_file(programs / "cobbren.exe"), windows_program("1.2.0"));
  EXPECT_TRUE(has_trace(home, [](const std::string& t) { return t.ends_with("/owned-inventory-v1.json"); }));

  // The card now opens the app: it starts through the machine's program runner, with the
  // program's path as its only argument and no shell between.
  probe.set_installed("cobbren", planning::InstalledApp{.location = windows_profile(home) +
                                                                    "\\AppData\\Local\\Programs\\cobbren\\cobbren.exe",
                                                        .version = ui::app::testing::version("1.2.0")});
  keep_picture(*window, "e2e-installed");
  const fs::path record = programs / "cobbren.exe.record";
  const auto started = [&] {
    if (on_windows()) return test::read_file_if_there(record).value_or("").ends_with("end\n");
    return home.runner_launches().find("end\n") != std::string::npos;
  };
  click_both(*window, probe, probe.card_button(app.name, "Open"), started);
  if (HasFatalFailure()) return;
  if (on_windows()) {
    // Windows starts it itself: in its own folder, its path in quotes and nothing else (the
    // app records its start beside itself).
    ASSERT_TRUE(test::wait_until(started)) << test::never_came("the app's record of its start", program.err());
    const std::string folder = windows_profile(home) + "\\AppData\\Local\\Programs\\cobbren";
    EXPECT_EQ(test::read_file(record), "cwd=" + folder + "\nline=\"" + folder + "\\cobbren.exe\"\nend\n");
  } else {
    ASSERT_TRUE(test::wait_until(started)) << test::never_came("the program runner's record of the start", program.err());
    const std::string launched = home.runner_launches();
    EXPECT_NE(launched.find("arg=" + (programs / "cobbren.exe").string() + "\n"), std::string::npos) << launched;
    EXPECT_NE(launched.find("prefix=" + home.machine().string() + "\n"), std::string::npos) << launched;
    EXPECT_EQ(launched.find("/bin/sh"), std::string::npos) << launched;
  }

  // Uninstall from the card's menu: a review of that one app, confirmed.
  click_both(*window, probe, probe.with_id("more-cobbren"));
  keep_picture(*window, "e2e-card-menu");
  host.server().clear_requests();
  click_both(*window, probe, probe.find([](const ui::gui::RecordedWidget& w) {
    return w.role == ui::gui::Role::MenuItem && w.label == "Uninstall\u2026";
  }));
  keep_picture(*window, "e2e-uninstall-review");
  planning::TargetSummary removal;
  removal.app_id = "cobbren";
  removal.tag = "v1.2.0";
  removal.operation = OperationKind::Uninstall;
  removal.webview2 = planning::WebView2Coverage::no_package();
  removal.findings = {planning::PlanFinding::OwnershipUnverified, planning::PlanFinding::RuntimePrerequisitesUnverified,
                      planning::PlanFinding::MaintenanceChecksNeeded};
  removal.effects.push_back({windows_profile(home) + "\\AppData\\Local\\Programs\\cobbren",
                             {},
                             {},
                             false,
                             3,
                             planning::EffectCategory::ApplicationFiles});
  probe.show_review({removal}, true);
  confirm_review(
      *window, probe, "Apply", "cobbren", [&] { return !program_files(home, "cobbren").contains("cobbren.exe"); },
      "e2e-uninstalled");
  if (HasFatalFailure()) return;
  EXPECT_EQ(host.server().requests().size(), 0u);  // an uninstall asks the service nothing
  // What stays is the destination's lock and the uninstall's journal, and on Windows the
  // record the app itself wrote there (an uninstall removes only what it installed).
  const auto left = program_files(home, "cobbren");
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](const std::string& f) {
    return f == ".orvane-operation-lock" || (f.starts_with(".orvane-transaction-") && f.ends_with("/journal.jsonl")) ||
           (on_windows() && f == "cobbren.exe.record");
  })) << ::testing::PrintToString(left);
  const auto inventory = home.profile() / "AppData/Local/Orvane/owned-inventory-v1.json";
  EXPECT_EQ(test::read_file(inventory).find("cobbren"), std::string::npos) << test::read_file(inventory);
  probe.set_installed("cobbren", std::nullopt);
  keep_picture(*window, "e2e-after-uninstall");
  ASSERT_EQ(close_and_end(*window, program), 0) << program.err();
  EXPECT_FALSE(has_trace(home, [](const std::string& t) { return t.ends_with(".exe"); }))
      << ::testing::PrintToString(installed_traces(home));
}

// What the review shows for a portable install or update of one app to `version` by this user.
backend::TargetSummary portable_change(const CodeHost& host, const Home& home, const catalog::CatalogApp& app,
                                       const std::string& version, OperationKind operation) {
  backend::TargetSummary target = portable_install(host, home, app);
  target.tag = "v" + version;
  target.size = host.fixture(app.id, version).zip.size();
  target.operation = operation;
  if (operation == OperationKind::Update) target.effects.back().kind = 2;
  return target;
}

// The review bar's "Review selected" for the apps selected; leaves the review on screen.
void review_selected(CodeHost& host, Window window, WindowProbe& probe, const std::string& picture) {
  host.server().clear_requests();
  click_both(window, probe, probe.button("Review selected"));
  ASSERT_TRUE(test::wait_until([&] { return !host.requests_to("github.com", "/SHA256SUMS.txt").empty(); }))
      << test::never_came("the request for the checksum document", host.requests_text());
  keep_picture(window, picture + "-review");
}

// The same after a check that found `version`.
void review_selected_after_check(CodeHost& host, Window window, WindowProbe& probe, const std::string& version,
                                 const std::string& picture) {
  host.set_latest(version);
  probe.set_latest(version);
  host.server().clear_requests();
  click_both(window, probe, probe.with_id("refresh"));
  ASSERT_TRUE(every_app_checked(host));
  keep_picture(window, picture + "-checked");
  review_selected(host, window, probe, picture);
}

TEST(Journeys, UpdateKeepsUserDataDowngradeNeedsApprovalDigestMismatchChangesNothing) {
  ORVANE_E2E_NEEDS_BOX();
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  CodeHost host;
  ASSERT_TRUE(host.ready());
  Home home;
  home.add_windows_components();
  const catalog::CatalogApp& app = *catalog::catalog_entry("cobbren");
  const auto program_is = [&](const std::string& version) {
    return file_is(home.profile() / "AppData/Local/Programs/cobbren/cobbren.exe", windows_program(version));
  };

  Program program(home, "update");
  const auto window = shown_window();
  ASSERT_TRUE(window) << program.err();
  ASSERT_TRUE(every_app_checked(host, &program));
  WindowProbe probe;
  ask_to_install(host, home, *window, probe, app, "e2e-update-install");
  if (HasFatalFailure()) return;
  confirm_review(*window, probe, "Install", "cobbren", [&] { return program_is("1.2.0"); }, "e2e-update-installed");
  if (HasFatalFailure()) return;
  const std::string location = windows_profile(home) + "\\AppData\\Local\\Programs\\cobbren";
  probe.set_installed("cobbren", planning::InstalledApp{.location = location + "\\cobbren.exe",
                                                        .version = ui::app::testing::version("1.2.0")});
  // What the app keeps of its user: its settings in the roaming profile.
  const fs::path data = home.profile() / "AppData/Roaming/Cobbren/settings.json";
  fs::create_directories(data.parent_path());
  test::write_file(data, R"({"grid":true})");

  // A newer release: the selected app's review is an update, confirmed.
  review_selected_after_check(host, *window, probe, "1.3.0", "e2e-update");
  if (HasFatalFailure()) return;
  probe.show_review({portable_change(host, home, app, "1.3.0", OperationKind::Update)}, true);
  confirm_review(*window, probe, "Install", "cobbren", [&] { return program_is("1.3.0"); }, "e2e-updated");
  if (HasFatalFailure()) return;
  EXPECT_EQ(test::read_file(data), R"({"grid":true})");
  probe.set_installed("cobbren", planning::InstalledApp{.location = location + "\\cobbren.exe",
                                                        .version = ui::app::testing::version("1.3.0")});

  // An older release: the review says so and needs the downgrade allowed.
  review_selected_after_check(host, *window, probe, "1.1.0", "e2e-downgrade");
  if (HasFatalFailure()) return;
  // Confirmed as it is, the run is refused before anything is downloaded.
  constexpr std::string_view kNeedsApproval = "A downgrade needs explicit approval.";
  probe.show_review({portable_change(host, home, app, "1.1.0", OperationKind::Update)}, true);
  confirm_review(*window, probe, "Install",
                 ui::app::ExecutionState{ui::app::ExecutionState::Failed{std::string(kNeedsApproval)}},
                 [] { return true; }, "e2e-downgrade-refused");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(program_is("1.3.0"));

  // Allowed, the downgrade is reviewed again and goes through.
  review_selected(host, *window, probe, "e2e-downgrade-again");
  if (HasFatalFailure()) return;
  probe.show_review({portable_change(host, home, app, "1.1.0", OperationKind::Update)}, true);
  click_both(*window, probe, probe.with_id("allow-downgrade"));
  host.server().clear_requests();
  click_both(*window, probe, probe.button("Review again"));
  ASSERT_TRUE(test::wait_until([&] { return !host.requests_to("github.com", "/SHA256SUMS.txt").empty(); }))
      << test::never_came("the request for the checksum document", host.requests_text());
  keep_picture(*window, "e2e-downgrade-allowed");
  auto downgrade = portable_change(host, home, app, "1.1.0", OperationKind::Update);
  downgrade.allow_downgrade = true;
  probe.show_review({downgrade}, true);
  confirm_review(*window, probe, "Install", "cobbren", [&] { return program_is("1.1.0"); }, "e2e-downgraded");
  if (HasFatalFailure()) return;
  EXPECT_EQ(test::read_file(data), R"({"grid":true})");
  probe.set_installed("cobbren", planning::InstalledApp{.location = location + "\\cobbren.exe",
                                                        .version = ui::app::testing::version("1.1.0")});

  // A package whose bytes are not the reviewed ones: the update fails and changes nothing.
  host.corrupt_downloads(true);
  review_selected_after_check(host, *window, probe, "1.3.0", "e2e-digest");
  if (HasFatalFailure()) return;
  probe.show_review({portable_change(host, home, app, "1.3.0", OperationKind::Update)}, true);
  const auto before = program_files(home, "cobbren");
  const auto inventory = home.profile() / "AppData/Local/Orvane/owned-inventory-v1.json";
  const std::string inventory_before = test::read_file(inventory);
  constexpr std::string_view kMismatch = "The download does not match its selected size or checksum.";
  confirm_review(*window, probe, "Install",
                 ui::app::ExecutionState{ui::app::ExecutionState::Finished{
                     {{.outcome = progress::QueueOutcome::Failed, .message = std::string(kMismatch), .app = "cobbren"}}}},
                 [&] { return !host.requests_to("objects.githubusercontent.com").empty(); }, "e2e-digest-mismatch");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(program_is("1.1.0"));
  EXPECT_EQ(program_files(home, "cobbren"), before);
  EXPECT_EQ(test::read_file(inventory), inventory_before);
  EXPECT_EQ(test::read_file(data), R"({"grid":true})");
  ASSERT_EQ(close_and_end(*window, program), 0) << program.err();
}

TEST(Journeys, CloseEndsTheProgramASecondStartHandsOverSettingsSurvive) {
  ORVANE_E2E_NEEDS_BOX();
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  CodeHost host;
  ASSERT_TRUE(host.ready());
  Home home;

  Program first(home, "first");
  const auto window = shown_window();
  ASSERT_TRUE(window) << first.err();
  ASSERT_TRUE(every_app_checked(host));

  // A second start on the default instance port shows the first window and ends. Its window
  // is out of sight first: hidden as a window manager hides it on Linux; on Windows closed,
  // which leaves the program in the tray.
  if (on_windows()) {
    x.request_close(*window);
    ASSERT_TRUE(test::wait_until([&] { return !x.viewable(*window); }));
    std::this_thread::sleep_for(test::kStillRunningAfterClose);
    ASSERT_TRUE(first.running()) << "closing ended the program: " << first.err();
  } else {
    x.unmap(*window);
    ASSERT_TRUE(test::wait_until([&] { return !x.viewable(*window); }));
  }
  Program second(home, "second");
  EXPECT_EQ(second.wait(), 0) << second.err();
  EXPECT_EQ(second.err(), "");
  EXPECT_TRUE(test::wait_until([&] { return x.viewable(*window); }));
  EXPECT_EQ(x.find("Orvane", window_class()).size(), 1u);

  // Linux has no tray: closing ends it and saves. Windows: closed to the tray, then quit there.
  ASSERT_EQ(close_and_end(*window, first), 0) << first.err();
  if (!on_windows()) {
    EXPECT_NE(first.err().find("no tray icon: this build has no system tray on Linux"), std::string::npos);
  }
  auto stored = test::read_file(home.store());
  ASSERT_NE(stored.find("theme:System"), std::string::npos);
  stored.replace(stored.find("theme:System"), 12, "theme:Light");
  test::write_file(home.store(), stored);

  // What the user chose comes back and is saved again as it was.
  Program again(home, "again");
  const auto window_again = shown_window();
  ASSERT_TRUE(window_again);
  keep_picture(*window_again, "e2e-settings-survive");
  ASSERT_EQ(close_and_end(*window_again, again), 0) << again.err();
  EXPECT_NE(test::read_file(home.store()).find("theme:Light"), std::string::npos);
}

TEST(Journeys, RateLimitAndServerErrorsReachTheUserAndNothingIsInstalled) {
  ORVANE_E2E_NEEDS_BOX();
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  CodeHost host;
  ASSERT_TRUE(host.ready());
  // What the service answers every latest-release request with, and what the user then sees:
  // the rate limit sends the check to the release pages and their checksum documents; a
  // failing service leaves every card offline. Either way each app is asked once.
  struct Case {
    const char* name;
    test::Reply reply;
    std::size_t web_pages;  // release pages and checksum documents asked for
  };
  const std::vector<Case> cases = {
      {"e2e-rate-limited",
       {.status = 403,
        .body = R"({"message":"API rate limit exceeded for 127.0.0.1."})",
        .content_type = "application/json"},
       26},
      {"e2e-server-error", {.status = 500, .body = "", .content_type = "text/plain"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.server().clear_requests();
    host.answer_latest_with(c.reply);
    Home home;
    Program program(home, c.name);
    const auto window = shown_window();
    ASSERT_TRUE(window) << program.err();
    const auto web = [&] {
      std::map<std::string, int> asked;
      for (const auto& r : host.server().requests()) {
        if (r.host == "github.com") ++asked[r.path];
      }
      return asked;
    };
    ASSERT_TRUE(test::wait_until([&] {
      return host.latest_count() >= (c.web_pages ? 1 : 13) && web().size() >= c.web_pages;
    })) << host.latest_count();
    keep_picture(*window, c.name);
    for (const auto& [repo, list] : host.latest_requests()) EXPECT_EQ(list.size(), 1u) << repo;
    for (const auto& [path, count] : web()) EXPECT_EQ(count, 1) << path;
    EXPECT_EQ(web().size(), c.web_pages);
    ASSERT_EQ(close_and_end(*window, program), 0) << program.err();
    EXPECT_EQ(installed_traces(home), std::vector<std::string>{});
  }

  // A checksum document that names another digest than the release's: the review says so,
  // nothing is downloaded or installed.
  SCOPED_TRACE("e2e-wrong-checksum");
  host.answer_latest_with_release();
  host.wrong_checksums(true);
  host.server().clear_requests();
  Home home;
  home.add_windows_components();
  Program program(home, "wrong-checksum");
  const auto window = shown_window();
  ASSERT_TRUE(window) << program.err();
  ASSERT_TRUE(every_app_checked(host, &program));
  WindowProbe probe;
  ask_to_install(host, home, *window, probe, *catalog::catalog_entry("cobbren"), "e2e-wrong-checksum");
  ASSERT_EQ(close_and_end(*window, program), 0) << program.err();
  EXPECT_EQ(host.requests_to("objects.githubusercontent.com").size(), 0u);
  EXPECT_EQ(installed_traces(home), std::vector<std::string>{});
}

// An owned inventory cut short: the window stops waiting on the installations and says why,
// offers no install over the file, and leaves it as it was for recovery.
TEST(Journeys, AnUnreadableInventoryReachesTheUserAndIsKept) {
  ORVANE_E2E_NEEDS_BOX();
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  CodeHost host;
  ASSERT_TRUE(host.ready());
  Home home;
  // The account's profile as the program finds it (the same login name names it; Wine's
  // prefix has it already).
  fs::path profile;
  if (on_windows()) {
    profile = home.profile();
  } else {
    const auto windows = platform::Machine::open({.root = home.machine()});
    ASSERT_TRUE(windows) << windows.error().message;
    profile = home.users() / windows->user_name();
  }
  const fs::path inventory = profile / "AppData/Local/Orvane/owned-inventory-v1.json";
  const std::string cut = R"({"schema_version":1,"records":[)";
  fs::create_directories(inventory.parent_path());
  test::write_file(inventory, cut);

  Program program(home, "unreadable");
  const auto window = shown_window();
  ASSERT_TRUE(window) << program.err();
  ASSERT_TRUE(every_app_checked(host, &program));
  keep_picture(*window, "e2e-unreadable-inventory");
  ASSERT_EQ(close_and_end(*window, program), 0) << program.err();
  EXPECT_NE(program.err().find("Owned installation detection failed: Owned inventory is invalid JSON"),
            std::string::npos)
      << program.err();
  EXPECT_EQ(test::read_file(inventory), cut);
  EXPECT_EQ(installed_traces(home), std::vector<std::string>{inventory.string()});  // only the file planted
}

TEST(Journeys, TruncatedDownloadReachesTheUserAndNothingIsInstalled) {
  ORVANE_E2E_NEEDS_BOX();
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  CodeHost host;
  ASSERT_TRUE(host.ready());
  host.truncate_downloads(true);
  Home home;
  home.add_windows_components();
  const catalog::CatalogApp& app = *catalog::catalog_entry("cobbren");
  Program program(home, "truncated");
  const auto window = shown_window();
  ASSERT_TRUE(window) << program.err();
  ASSERT_TRUE(every_app_checked(host, &program));
  WindowProbe probe;
  ask_to_install(host, home, *window, probe, app, "e2e-truncated");
  if (HasFatalFailure()) return;
  host.server().clear_requests();
  confirm_review(*window, probe, "Install",
                 ui::app::ExecutionState{ui::app::ExecutionState::Finished{
                     {{.outcome = progress::QueueOutcome::Failed,
                       .message = std::string(queue::kDownloadIncompleteText),
                       .app = "cobbren",
                       .code = ErrorCode::Paused}}}},
                 // Eight attempts, resuming by byte range, with pauses of 1 to 30 seconds between.
                 [&] { return host.requests_to("objects.githubusercontent.com").size() >= 8; },
                 "e2e-truncated-failed");
  if (HasFatalFailure()) return;
  ASSERT_EQ(close_and_end(*window, program), 0) << program.err();
  EXPECT_EQ(installed_traces(home), std::vector<std::string>{});
  EXPECT_EQ(host.requests_to("objects.githubusercontent.com").size(), 8u);
  // The first attempt got half of the package; every later one asked for the rest.
  const auto asked = host.requests_to("objects.githubusercontent.com");
  for (std::size_t i = 1; i < asked.size(); ++i) {
    EXPECT_EQ(asked[i].header("Range"), fmt::format("bytes={}-", host.fixture("cobbren").zip.size() / 2)) << i;
  }

}

// At 150 % (Windows' "LogPixels" 144 in the prefix, read by the program as it starts) the
// window of 1120 x 760 points has 1680 x 1140 pixels, its text drawn for them (kept in the
// pictures), and a click at the probe's point of a widget times the scale lands on it: the
// refresh button asks every app again. The screen is larger than the window then is
// (tests/e2e/CMakeLists.txt). Linux draws at the scale X gives, 1, as the other journeys show.
TEST(Journeys, AtOneHundredFiftyPercentTheWindowIsDrawnForItsPixelsAndClicksLand) {
  ORVANE_E2E_NEEDS_BOX();
  if (!on_windows()) GTEST_SKIP() << "the Windows program's journey: X11 gives Linux no scale but 1";
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  CodeHost host;
  ASSERT_TRUE(host.ready());
  Home home;
  ASSERT_EQ(run_wine_tool(home.machine(), {"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                                           "/t", "REG_DWORD", "/d", "144", "/f"}),
            0);
  const float pixels_per_point = 1.5f;

  Program program(home, "scaled");
  const auto window = shown_window();
  ASSERT_TRUE(window) << program.err();
  EXPECT_EQ(x.place(*window).width, 1680);
  EXPECT_EQ(x.place(*window).height, 1140);
  ASSERT_TRUE(test::wait_until([&] { return host.latest_count() >= 13; })) << program.err();
  keep_picture(*window, "e2e-150-first-start");

  const auto refresh = list_page_widget("refresh");
  ASSERT_TRUE(refresh);
  const ImVec2 at = ui::gui::to_window_pixels(ImVec2(static_cast<float>(refresh->x), static_cast<float>(refresh->y)),
                                              pixels_per_point);
  host.server().clear_requests();
  ASSERT_TRUE(click(*window, static_cast<int>(at.x), static_cast<int>(at.y))) << "no XTest on this X server";
  ASSERT_TRUE(test::wait_until([&] { return host.latest_count() >= 13; })) << host.latest_count();
  const auto asked = host.latest_requests();
  for (const catalog::CatalogApp& app : catalog::catalog()) {
    const auto& list = asked.at(std::string(app.repo));
    ASSERT_EQ(list.size(), 1u) << app.repo;
    EXPECT_EQ(list[0].header("If-None-Match"), release_etag(app.id)) << app.repo;
  }
  keep_picture(*window, "e2e-150-second-check");
  ASSERT_EQ(close_and_end(*window, program), 0) << program.err();
}

}  // namespace
}  // namespace orvane::e2e
