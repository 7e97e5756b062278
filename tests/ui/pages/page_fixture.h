#pragma once
// Thirteen catalog apps in every state the list page shows, drawn headless with the real
// fonts, with helpers that move the pointer and click what the recorder saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/ui/app/app_fixture.h"
#include "ui/gui/ui.h"
#include "ui/pages/app_list_page.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"

namespace orvane::ui::pages::testing {

using app::ReleaseState;
using app::testing::installed_at;
using app::testing::release_of;
using backend::AppActivity;

// The thirteen entries: every status, a download in flight, a paused one, a kept package and a
// hidden app.
inline void fill_thirteen(app::App& a) {
  for (auto& e : a.apps) e.installed_known = true;
  const auto set = [&](std::string_view id, std::optional<backend::InstalledApp> installed, ReleaseState release) {
    a.entry(id)->installed = std::move(installed);
    a.entry(id)->release = std::move(release);
  };
  const std::int64_t day = 86400;
  set("lumivar", installed_at("1.0.0"), {release_of("lumivar", "1.2.0", 20000 * day)});    // update
  set("strakel", installed_at("1.2.0"), {release_of("strakel", "1.2.0", 19990 * day)});    // up to date
  set("vantrel", installed_at(std::nullopt), {release_of("vantrel", "1.1.0", 19980 * day)});  // installed
  set("hesperel", std::nullopt, {release_of("hesperel", "1.0.0", 19970 * day)});           // available
  a.entry("hesperel")->download_ready = true;                                               // kept package
  set("quillot", std::nullopt, {});                                                         // checking
  a.entry("quillot")->installed_known = false;
  set("glimmet", std::nullopt, {release_of("glimmet", "0.9.0", 19960 * day, false)});  // not here
  set("farrowin", std::nullopt, {ReleaseState::NoRelease{}});                          // coming soon
  set("belmuth", std::nullopt, {ReleaseState::Failed{"the service did not answer"}});  // offline
  set("scrivane", installed_at("2.0.0"), {release_of("scrivane", "2.0.0", 19950 * day)});
  a.entry("scrivane")->activity = AppActivity{AppActivity::Installing{}};
  set("tonquin", std::nullopt, {release_of("tonquin", "3.1.0", 19940 * day)});
  a.entry("tonquin")->activity = AppActivity{AppActivity::Downloading{40u << 20, 120u << 20}};
  set("omberlin", installed_at("1.0.0"), {release_of("omberlin", "3.0.0", 19930 * day)});  // hidden update
  a.settings.hidden.insert("omberlin");
  set("drefton", installed_at("1.0.0"), {release_of("drefton", "2.0.0", 19920 * day)});  // paused update
  a.entry("drefton")->kept_download = backend::KeptPartial{30u << 20, 90u << 20};
  set("cobbren", std::nullopt, {release_of("cobbren", "2.0.0", 19910 * day)});
  a.entry("cobbren")->activity = AppActivity{AppActivity::Reconnecting{10u << 20, 0}};
}

struct Page {
  app::testing::Harness h;
  gui::FrameInput input;
  gui::FrameOutput out;

  explicit Page(theme::ThemeChoice theme = theme::ThemeChoice::Dark) {
    theme::install_fonts(*h.ctx, std::nullopt);
    theme::apply_theme(*h.ctx, theme);
    h.app.settings.theme = theme;
    fill_thirteen(h.app);
    input.screen_size = ImVec2(1120, 760);
  }
  // One frame of the page in the central panel.
  const gui::FrameOutput& frame() {
    h.ctx->begin_frame(input);
    const theme::Palette& p = theme::active_palette(*h.ctx);
    gui::central_panel(*h.ctx, gui::Frame::with_margins(p.background, 20, 20, 18, 0),
                       [&](gui::Ui& ui) { central_panel(ui, h.app, p.text_muted); });
    out = h.ctx->end_frame();
    *h.clock += 0.016;
    return out;
  }
  // Frames until the font atlas holds everything (nothing is clicked meanwhile).
  const gui::FrameOutput& settle() {
    for (int i = 0; i < 4; ++i) {
      frame();
      if (!h.ctx->fonts().needs_rebuild()) break;
    }
    return frame();
  }
  std::vector<gui::RecordedWidget> all(gui::Role role, std::string_view label) const {
    std::vector<gui::RecordedWidget> found;
    for (const auto& w : out.widgets)
      if (w.role == role && (w.label == label || w.id == label)) found.push_back(w);
    return found;
  }
  std::optional<gui::RecordedWidget> find(gui::Role role, std::string_view label) const {
    auto f = all(role, label);
    if (f.empty()) return std::nullopt;
    return f.front();
  }
  // Hover, press and release over the widget's centre.
  void click_at(ImVec2 at) {
    input.pointer = at;
    frame();
    input.primary_down = true;
    frame();
    input.primary_down = false;
    frame();
  }
  void click(gui::Role role, std::string_view label) {
    const auto w = find(role, label);
    ASSERT_TRUE(w) << "no " << gui::role_name(role) << " " << label;
    click_at(w->rect.center());
  }
  std::vector<std::string> labels(gui::Role role) const {
    std::vector<std::string> l;
    for (const auto& w : out.widgets)
      if (w.role == role) l.push_back(w.label);
    return l;
  }
};

}  // namespace orvane::ui::pages::testing
