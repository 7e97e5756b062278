#pragma once
// Steps the journeys share: what the user does in the window (in the real one through X and
// in the probe, so both show the same state) and what the machine's files then say.

#include <algorithm>
#include <functional>
#include <set>

// The layout probe first: the X headers in the box's helpers define macros it would trip on.
#include "layout_probe.h"

#include "e2e_support.h"

namespace orvane::e2e {

// Nothing is installed: no program and no owned inventory anywhere on the machine. A
// transaction's folder stays after it, with its journal and the empty rehearsal of the
// package's tree.
inline std::vector<std::string> installed_traces(const Home& home) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(home.machine())) {
    const auto name = e.path().filename().string();
    if (on_windows() && home.wine_brought(e.path())) continue;  // Wine's own programs
    if (e.path().string().find("/Microsoft/EdgeWebView/") != std::string::npos) continue;  // the runtime given
    if (e.path().string().find("/.orvane-transaction-") != std::string::npos && e.is_regular_file() &&
        e.file_size() == 0) {
      continue;
    }
    if (name == "owned-inventory-v1.json" || name.ends_with(".exe")) found.push_back(e.path().string());
  }
  return found;
}

// The profile as the program names it (Wine's folder is "users").
inline std::string windows_profile(const Home& home) {
  return "C:\\" + home.users().filename().string() + "\\" + home.profile().filename().string();
}

// What the review dialog shows for a first portable install of one app by this user.
inline backend::TargetSummary portable_install(const CodeHost& host, const Home& home, const catalog::CatalogApp& app) {
  backend::TargetSummary target;
  target.app_id = std::string(app.id);
  target.tag = "v1.2.0";
  target.size = host.fixture(app.id).zip.size();
  target.webview2 = planning::WebView2Coverage::not_verified();
  target.findings = {planning::PlanFinding::OwnershipUnverified, planning::PlanFinding::RuntimePrerequisitesUnverified};
  target.effects.push_back(
      {windows_profile(home) + "\\AppData\\Local\\Programs\\" + std::string(app.id),
       {},
       {},
       false,
       1,
       planning::EffectCategory::ApplicationFiles});
  return target;
}

// Clicks at one point of the real window and of the probe, which then shows the same state.
inline void click_both(Window window, WindowProbe& probe, std::optional<Point> at) {
  ASSERT_TRUE(at);
  ASSERT_TRUE(click(window, at->x, at->y));
  probe.click(*at);
}


// The confirmed review: waits for `done` (what the program leaves on disk), keeps the dialog's
// answer, gives the probe the same end and closes the dialog. A failure's details are opened
// first, so the picture shows its sentence.
inline void confirm_review(Window window, WindowProbe& probe, std::string_view label, ui::app::ExecutionState end,
                           const std::function<bool()>& done, const std::string& picture) {
  const auto confirm = probe.button(label);
  ASSERT_TRUE(confirm) << label;
  click_both(window, probe, confirm);
  if (!test::wait_until(done)) {
    keep_picture(window, picture + "-not-done");  // what the window said instead
    FAIL() << picture;
  }
  const auto* finished = std::get_if<ui::app::ExecutionState::Finished>(&end.value);
  const bool failed = !finished || std::any_of(finished->results.begin(), finished->results.end(), [](const auto& r) {
    return r.outcome == queue::QueueOutcome::Failed;
  });
  probe.end_review(std::move(end));
  if (failed) {
    keep_picture(window, picture + "-settled");
    click_both(window, probe, probe.find([](const ui::gui::RecordedWidget& w) { return w.label == "Error details"; }));
  }
  keep_picture(window, picture);
  click_both(window, probe, probe.button("Cancel"));
}
inline void confirm_review(Window window, WindowProbe& probe, std::string_view label, const std::string& app,
                           const std::function<bool()>& done, const std::string& picture) {
  confirm_review(window, probe, label,
                 ui::app::ExecutionState{ui::app::ExecutionState::Finished{
                     {{.outcome = queue::QueueOutcome::Completed, .app = app}}}},
                 done, picture);
}

inline bool has_trace(const Home& home, const std::function<bool(const std::string&)>& pred) {
  const auto traces = installed_traces(home);
  return std::any_of(traces.begin(), traces.end(), pred);
}

// Every file under the app's program folder, relative to it.
inline std::set<std::string> program_files(const Home& home, std::string_view id) {
  std::set<std::string> out;
  const fs::path folder = home.profile() / "AppData/Local/Programs" / std::string(id);
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), folder).string());
  }
  return out;
}

// An Install button the probe found (a table row's, a card's), the folder dialog's Install (the
// default folder), then the review: the service is asked for the release and its checksum
// document. Leaves the review on screen.
inline void ask_to_install_at(CodeHost& host, const Home& home, Window window, WindowProbe& probe,
                              const catalog::CatalogApp& app, std::optional<Point> install,
                              const std::string& picture) {
  ASSERT_TRUE(install);
  host.server().clear_requests();
  click_both(window, probe, install);
  keep_picture(window, picture + "-folder");
  const auto folder_install = probe.button("Install");
  ASSERT_TRUE(folder_install);
  ASSERT_TRUE(click(window, folder_install->x, folder_install->y));
  ASSERT_TRUE(test::wait_until([&] { return !host.requests_to("github.com", "/SHA256SUMS.txt").empty(); }));
  keep_picture(window, picture + "-review");
  const std::string repo(app.repo);
  EXPECT_EQ(host.requests_to("api.github.com", repo + "/releases/latest").size(), 1u);
  EXPECT_EQ(host.requests_to("objects.githubusercontent.com").size(), 0u);  // nothing downloaded before consent
  probe.show_review({portable_install(host, home, app)}, false);
}

// The same from the app's card, asking for the latest release's checksum document once.
inline void ask_to_install(CodeHost& host, const Home& home, Window window, WindowProbe& probe,
                           const catalog::CatalogApp& app, const std::string& picture) {
  ask_to_install_at(host, home, window, probe, app, probe.card_button(app.name, "Install"), picture);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(host.requests_to("github.com", std::string(app.repo) + "/releases/download/v1.2.0/SHA256SUMS.txt").size(),
            1u);
}

}  // namespace orvane::e2e
