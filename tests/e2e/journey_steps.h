#pragma once
// Steps the journeys share: what the user does in the window (in the real one through X and
// in the probe, so both show the same state) and what the machine's files then say.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>

// The layout probe first: the X headers in the box's helpers define macros it would trip on.
#include "layout_probe.h"

#include "e2e_support.h"

namespace orvane::e2e {

// Every entry below a folder as it stands now, never throwing: a poll runs while an install
// publishes, so a name listed and gone when looked at again, or a folder not there yet, is
// passed over ("not yet") and the next look sees the final state.
template <class Visit>
inline void walk_now(const fs::path& folder, Visit visit) {
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) visit(*it);
}

// Nothing is installed: no program and no owned inventory anywhere on the machine. A
// transaction's folder stays after it, with its journal and the empty rehearsal of the
// package's tree.
inline std::vector<std::string> installed_traces(const Home& home) {
  std::vector<std::string> found;
  walk_now(home.machine(), [&](const fs::directory_entry& e) {
    const auto name = e.path().filename().string();
    if (on_windows() && home.wine_brought(e.path())) return;  // Wine's own programs
    if (e.path().string().find("/Microsoft/EdgeWebView/") != std::string::npos) return;  // the runtime given
    std::error_code error;
    if (e.path().string().find("/.orvane-transaction-") != std::string::npos && e.is_regular_file(error) &&
        e.file_size(error) == 0 && !error) {
      return;
    }
    if (name == "owned-inventory-v1.json" || name.ends_with(".exe")) found.push_back(e.path().string());
  });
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

// Whether the window shows a widget as the probe draws it: inside the widget's rectangle
// (less a pixel at its edges) nearly every pixel is the probe's. Both draw with the same code,
// fonts and renderer; a few pixels may still differ, at the edge of a glyph or a shape.
inline bool shows_as_probe(const Picture& real, const std::vector<std::uint8_t>& drawn, int width, int height,
                           const ui::gui::Rect& rect) {
  if (real.width != width || real.height != height || drawn.size() != real.rgba.size()) return false;
  const int x0 = std::max(0, static_cast<int>(std::ceil(rect.min.x)) + 1);
  const int y0 = std::max(0, static_cast<int>(std::ceil(rect.min.y)) + 1);
  const int x1 = std::min(width, static_cast<int>(std::floor(rect.max.x)) - 1);
  const int y1 = std::min(height, static_cast<int>(std::floor(rect.max.y)) - 1);
  if (x1 <= x0 || y1 <= y0) return true;
  std::size_t off = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int{real.rgba[at + c]} - int{drawn[at + c]}) > 40) {
          ++off;
          break;
        }
      }
    }
  }
  const auto area = static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0);
  return off * 100 <= area * 2;
}

// Clicks at one point of the real window and of the probe, which then shows the same state.
// The real click is made once the window draws the widget there as the probe draws it, and
// followed until the program takes it (`reacted`, by default a new picture).
inline void click_both(Window window, WindowProbe& probe, std::optional<Point> at,
                       std::function<bool()> reacted = {}) {
  ASSERT_TRUE(at);
  // The probe's picture first: its first one draws frames, which record the widgets anew.
  auto drawn = std::make_shared<const std::vector<std::uint8_t>>(probe.picture());
  ASSERT_FALSE(drawn->empty()) << "the probe could not draw the window (no OpenGL context in this process)";
  const auto* target = probe.widget_at(*at);
  Aim aim;
  aim.what = target ? fmt::format("\"{}\" at ({}, {})", target->label.empty() ? target->id : target->label, at->x, at->y)
                    : fmt::format("({}, {})", at->x, at->y);
  const int width = static_cast<int>(probe.width()), height = static_cast<int>(probe.height());
  // A window the probe cannot stand for (another size: a scaled display) is clicked unchecked.
  if (target && x_server().place(window).width == width) {
    const ui::gui::Rect rect = target->rect;
    aim.shows_target = [drawn, width, height, rect](const Picture& real) {
      return shows_as_probe(real, *drawn, width, height, rect);
    };
    aim.expected = Picture{width, height, *drawn};
  }
  aim.reacted = std::move(reacted);
  ASSERT_TRUE(click(window, at->x, at->y, aim));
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
    FAIL() << test::never_came("the end of the confirmed review " + picture, "artifacts/" + picture + "-not-done.png");
  }
  const auto* finished = std::get_if<ui::app::ExecutionState::Finished>(&end.value);
  const bool failed = !finished || std::any_of(finished->results.begin(), finished->results.end(), [](const auto& r) {
    return r.outcome == progress::QueueOutcome::Failed;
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
                     {{.outcome = progress::QueueOutcome::Completed, .app = app}}}},
                 done, picture);
}

inline bool has_trace(const Home& home, const std::function<bool(const std::string&)>& pred) {
  const auto traces = installed_traces(home);
  return std::any_of(traces.begin(), traces.end(), pred);
}

// Every file under the app's program folder, relative to it, as it stands now (never throws).
inline std::set<std::string> program_files(const Home& home, std::string_view id) {
  std::set<std::string> out;
  const fs::path folder = home.profile() / "AppData/Local/Programs" / std::string(id);
  walk_now(folder, [&](const fs::directory_entry& e) {
    std::error_code error;
    if (e.is_regular_file(error)) out.insert(e.path().lexically_relative(folder).string());
  });
  return out;
}

// Whether a file holds these bytes now: a file not there yet, gone or being replaced is "not yet".
inline bool file_is(const fs::path& path, const std::string& bytes) {
  const auto now = test::read_file_if_there(path);
  return now && *now == bytes;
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
  const auto asked_for_checksums = [&] { return !host.requests_to("github.com", "/SHA256SUMS.txt").empty(); };
  click_both(window, probe, probe.button("Install"), asked_for_checksums);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(test::wait_until(asked_for_checksums))
      << test::never_came("the request for the checksum document", host.requests_text());
  keep_picture(window, picture + "-review");
  const std::string repo(app.repo);
  EXPECT_EQ(host.requests_to("api.github.com", repo + "/releases/latest").size(), 1u);
  EXPECT_EQ(host.requests_to("objects.githubusercontent.com").size(), 0u);  // nothing downloaded before consent
  probe.show_review({portable_install(host, home, app)}, true);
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
