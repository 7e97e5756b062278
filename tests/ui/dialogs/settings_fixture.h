#pragma once
// The settings window drawn on its own into a windowless frame, with the recording backend
// and host; `close` is the window's close request of the last frame.
#include <string>
#include <string_view>
#include <vector>

#include "tests/ui/pages/pages_fixture.h"
#include "ui/dialogs/settings_window.h"

namespace orvane::ui::dialogs::testing {

struct Settings : pages::testing::Page {
  bool close = false;
  Settings() { input.screen_size = ImVec2(1200, 900); }

  std::function<void(gui::Ui&)> body() {
    return [this](gui::Ui& ui) {
      close = false;
      settings_window(ui, close, app, host);
    };
  }
  void draw() {
    install_settings_seams(app.seams);
    frame(body());
    frame(body());
  }
  void press(std::string_view label) {
    install_settings_seams(app.seams);
    click(label, body());
  }
  // Hover, press and release over `label`; the last frame drawn is the frame of the click.
  void click_frame(std::string_view label, std::string_view id = {}) {
    const gui::RecordedWidget* w = nullptr;
    for (const auto& r : last.widgets)
      if (r.label == label && (id.empty() || r.id == id)) w = w ? w : &r;
    if (!w) ADD_FAILURE() << "no widget " << label << " " << id;
    if (!w) return;
    input.pointer = w->rect.center();
    frame(body());
    input.primary_down = true;
    frame(body());
    input.primary_down = false;
    frame(body());
    input.pointer.reset();
  }
  // The section titles drawn, top to bottom then left to right.
  std::vector<std::string> titles() const {
    static const std::vector<std::string> names{"Language",
                                                "Updates",
                                                "Appearance",
                                                "Default install folder",
                                                "Installing on Windows",
                                                "Installing on Linux",
                                                "Running in the background",
                                                "Community"};
    std::vector<const gui::RecordedWidget*> found;
    for (const auto& w : last.widgets)
      for (const auto& n : names)
        if (w.role == gui::Role::Label && w.label == n) found.push_back(&w);
    std::stable_sort(found.begin(), found.end(), [](auto* a, auto* b) {
      return a->rect.min.x + 1 < b->rect.min.x || (std::abs(a->rect.min.x - b->rect.min.x) <= 1 && a->rect.min.y < b->rect.min.y);
    });
    std::vector<std::string> out;
    for (auto* w : found) out.push_back(w->label);
    return out;
  }
};

}  // namespace orvane::ui::dialogs::testing
