// Under a private X server: the whole window with the install-review dialog over the list
// page: a three-app plan with the WebView2 consent, a run and its results, light and dark, in
// German, Japanese and Thai, kept as build/.../artifacts/review-{state}-{theme}-{lang}.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/machine.h"
#include "tests/support/cjk_test_font.h"
#include "tests/support/test_support.h"
#include "tests/ui/fonts_present.h"
#include "tests/ui/pages/page_fixture.h"
#include "ui/app/frame.h"
#include "ui/dialogs/modal.h"
#include "ui/gui/window.h"
#include "ui/pages/app_list_page.h"

namespace orvane::ui::dialogs {
namespace {

using app::ExecutionState;
using planning::EffectCategory;
using planning::TargetSummary;

// Which part of a run the picture shows. Plan leaves the execution untouched; the other two write
// a Running or Finished state over the same three-app plan.
enum class State { Plan, Running, Results };

struct Shot {
  const char* name;
  State state;
  theme::ThemeChoice theme;
  const char* language;
};

TargetSummary target(std::string id, OperationKind op, PackageKind kind, std::uint64_t size) {
  TargetSummary t;
  t.app_id = std::move(id);
  t.tag = "v2.4.1";
  t.operation = op;
  t.package_kind = kind;
  t.size = size;
  // Unverified to begin with, so the consent section comes from the one target that is given a
  // status afterwards.
  t.webview2 = planning::WebView2Coverage::not_verified();
  t.effects.push_back({"C:\\Users\\ada\\AppData\\Local\\Programs\\" + t.app_id, {}, {}, false, 1,
                       EffectCategory::ApplicationFiles});
  t.effects.push_back({"C:\\Users\\ada\\Desktop\\" + t.app_id + ".lnk", {}, {}, false, 1,
                       EffectCategory::DesktopShortcut});
  return t;
}

// Builds the app state by hand, draws the window until it is still and saves the last frame. The
// font cache is shared by the shots and kept by address, so it must outlive the harness made here.
void shoot(const Shot& s, theme::CjkFontCache& cjk) {
  app::testing::Harness h;
  pages::testing::fill_thirteen(h.app);
  h.app.settings.theme = s.theme;
  h.app.settings.language = s.language;
  h.app.cjk_fonts = &cjk;
  // The page and the dialogs are reached through these seams, so both go in before the first
  // frame.
  pages::install_list_page(h.app.seams);
  install_dialogs(h.app.seams);
  TargetSummary msi = target("belmuth", OperationKind::Install, PackageKind::Msi, 148'000'000);
  planning::WebView2Status status;
  status.bundle = planning::RuntimeBundleStatus::Verified;
  status.registered.variant = planning::RegisteredRuntime::Found{"120.0.2210.91", true};
  msi.webview2 = planning::WebView2Coverage::status(status);
  msi.all_users = true;
  TargetSummary update = target("lumivar", OperationKind::Update, PackageKind::PortableZip, 52'400'000);
  update.findings = {planning::PlanFinding::ProgramFilesChanged};
  const std::string token(64, 'e');
  h.app.prepared_review = app::PreparedReview{
      token, {msi, update, target("strakel", OperationKind::Install, PackageKind::PortableZip, 3'500'000)}, true};
  h.app.modal = app::ModalKind{app::ModalKind::InstallReview{}};
  if (s.state == State::Running) {
    // strakel gets no progress entry below, so the picture also covers an app still waiting for
    // its turn.
    ExecutionState::Running run{token, 3, {"belmuth", "lumivar", "strakel"}, {}, false};
    // 20 of 50 MiB, so the transfer is caught part-way, at 40 percent.
    run.progress["lumivar"] = {backend::StageCode::Transferring, 20u << 20, 50u << 20};
    run.progress["belmuth"] = {backend::StageCode::WaitingForInstaller, 0, 0};
    h.app.execution = ExecutionState{run};
  } else if (s.state == State::Results) {
    std::vector<backend::QueueItemResult> results(3);
    results[0] = {backend::QueueOutcome::Completed, "", "lumivar",
                  {{"C:\\Users\\ada\\AppData\\Local\\Programs\\lumivar\\settings.ini",
                    "C:\\Users\\ada\\AppData\\Local\\Programs\\lumivar\\settings.ini.orvane-kept"}},
                  {}};
    results[1] = {backend::QueueOutcome::RestartRequired, "", "belmuth", {}, {}};
    results[2] = {backend::QueueOutcome::Failed, "The archive is damaged.", "strakel", {}, {}};
    h.app.execution = ExecutionState{ExecutionState::Finished{results}};
  }
  auto renderer = gui::OffscreenRenderer::create(*h.ctx, 1180, 860);
  ASSERT_TRUE(renderer) << renderer.error();
  gui::FrameInput input;
  input.screen_size = ImVec2(1180, 860);
  gui::FrameOutput out;
  // 14 frames of 0.05 s move the clock on by 0.7 s, which gives fonts and transitions time to
  // settle. Each frame replaces the output of the one before, and the last is rendered.
  for (int i = 0; i < 14; ++i) {
    h.ctx->begin_frame(input);
    app::app_frame(h.app, *h.ctx, h.host);
    out = h.ctx->end_frame();
    *h.clock += 0.05;
  }
  // The render below uses the fonts as they stand, so no rebuild may still be waiting.
  EXPECT_FALSE(h.ctx->fonts().needs_rebuild());
  (*renderer)->render(out, theme::active_palette(*h.ctx).background);
  // Without the variable the pictures go to artifacts under the working directory.
  const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
  const std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "artifacts";
  std::filesystem::create_directories(dir);
  const auto encoded = (*renderer)->png_bytes();
  ASSERT_TRUE(encoded);
  orvane::test::write_file(dir / s.name, std::string(encoded->begin(), encoded->end()));
  // A coarse guard against an empty picture, since a flat window would compress to far less.
  EXPECT_GT(std::filesystem::file_size(dir / s.name), 20000u);
}

TEST(Screenshot, ReviewDialogStatesThemesAndScripts) {
  ORVANE_SKIP_WITHOUT_FONTS();
  orvane::test::TempDir root;
  // An empty string means the font was installed. A failure here does not stop the test, so the
  // pictures are still made.
  const std::string font = orvane::test::install_japanese_test_font(root.path());
  EXPECT_EQ(font, "") << "the ja pictures show English";
  theme::CjkSearchPlaces places;
  // Rooted in the temporary directory, so the search looks there and not at the fonts of the host.
  places.machine = *platform::Machine::open({.root = root.path(), .user_name = std::string("tester")});
  // Declared after root, so it is destroyed before the directory it searches.
  theme::CjkFontCache cjk(places);
  using T = theme::ThemeChoice;
  // Each state comes once dark and once light, and each language in two different states.
  const Shot shots[] = {
      {"review-plan-dark-de.png", State::Plan, T::Dark, "de"},
      {"review-plan-light-ja.png", State::Plan, T::Light, "ja"},
      {"review-running-light-de.png", State::Running, T::Light, "de"},
      {"review-running-dark-th.png", State::Running, T::Dark, "th"},
      {"review-results-dark-ja.png", State::Results, T::Dark, "ja"},
      {"review-results-light-th.png", State::Results, T::Light, "th"},
  };
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.name);
    shoot(s, cjk);
  }
}

}  // namespace
}  // namespace orvane::ui::dialogs
