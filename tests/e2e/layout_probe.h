#pragma once
// Where a widget sits in the program's window: the same user-interface code runs here
// without a window, at the window's size and in the state the program shows, and the
// recorder tells each widget's rectangle. The layout is deterministic, so the program draws
// it at the same place.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "native/catalog/catalog.h"
#include "tests/ui/app/app_fixture.h"
#include "ui/app/app_tick.h"
#include "ui/app/frame.h"
#include "ui/dialogs/modal.h"
#include "ui/gui/window.h"
#include "ui/theme/theme.h"
#include "ui/pages/details_page.h"
#include "ui/pages/app_list_page.h"

namespace orvane::e2e {

struct Point {
  int x = 0, y = 0;
};

// The program's window run headless: the list page after a check that found v1.2.0 of every
// app, nothing installed; clicks go where the real pointer goes.
class WindowProbe {
 public:
  explicit WindowProbe(float width = 1120, float height = 760) : size_(width, height) {
    h_.all_known();
    for (const catalog::CatalogApp& app : catalog::catalog()) {
      h_.entry(app.id).release = {ui::app::testing::release_of(app.id, "1.2.0", 1714557600)};
    }
    ui::pages::install_list_page(h_.app.seams);
    ui::pages::install_details_page(h_.app.seams);
    ui::dialogs::install_dialogs(h_.app.seams);
    settle();
  }

  const std::vector<ui::gui::RecordedWidget>& widgets() const { return out_.widgets; }
  float width() const { return size_.x; }
  float height() const { return size_.y; }

  // The window as the probe draws it now: RGBA rows, top row first, at the probe's size; empty
  // when no OpenGL context could be had (no display).
  const std::vector<std::uint8_t>& picture() {
    static const std::vector<std::uint8_t> none;
    if (!renderer_) {
      auto made = ui::gui::OffscreenRenderer::create(*h_.ctx, static_cast<int>(size_.x), static_cast<int>(size_.y));
      if (!made) return none;
      renderer_ = std::move(*made);
      settle();  // frames drawn for this renderer, its atlas uploaded
    }
    renderer_->render(out_, ui::theme::active_palette(*h_.ctx).background);
    return renderer_->pixels();
  }
  // The topmost widget drawn at a point that is not a panel or an area, if any.
  const ui::gui::RecordedWidget* widget_at(Point at) const {
    const ImVec2 p(static_cast<float>(at.x), static_cast<float>(at.y));
    const ui::gui::RecordedWidget* found = nullptr;
    for (const auto& w : widgets()) {
      if (w.role != ui::gui::Role::Area && w.role != ui::gui::Role::Panel && w.rect.contains(p)) found = &w;
    }
    return found;
  }

  // The review dialog as the program shows it once its backend has prepared `targets`.
  void show_review(std::vector<backend::TargetSummary> targets, bool qualified) {
    for (const auto& t : targets) h_.app.selection.insert(t.app_id);
    h_.app.preparing_review.reset();
    h_.app.prepared_review = ui::app::PreparedReview{std::string(64, 'c'), std::move(targets), qualified};
    h_.app.modal = ui::app::ModalKind{ui::app::ModalKind::InstallReview{}};
    settle();
  }

  // How the run of the confirmed review ended.
  void end_review(ui::app::ExecutionState state) {
    h_.app.execution = std::move(state);
    settle();
  }
  // What the program's inventory now says of an app (nothing: not installed).
  void set_installed(std::string_view id, std::optional<backend::InstalledApp> installed) {
    h_.entry(id).installed = std::move(installed);
    settle();
  }
  // The view the program opens in: the one its settings file kept.
  void set_view(storage::ViewMode view) {
    h_.app.settings.view = view;
    settle();
  }
  // The latest release the check found for every app.
  void set_latest(std::string_view version) {
    for (const catalog::CatalogApp& app : catalog::catalog()) {
      h_.entry(app.id).release = {ui::app::testing::release_of(app.id, version, 1714557600)};
    }
    settle();
  }

  // The latest release the check found for one app.
  void set_latest(std::string_view id, std::string_view version) {
    h_.entry(id).release = {ui::app::testing::release_of(id, version, 1714557600)};
    settle();
  }
  // The program's answer when the confirmed review could not run at all.
  void fail_review(std::string message) {
    end_review(ui::app::ExecutionState{ui::app::ExecutionState::Failed{std::move(message)}});
    settle();
  }

  // Moves there, presses and releases, as the XTest pointer does, then lets the window settle.
  void click(Point at) {
    const ImVec2 p(static_cast<float>(at.x), static_cast<float>(at.y));
    frame(p, false);
    frame(p, true);
    frame(p, false);
    settle();
  }

  // The last widget (the topmost: dialogs draw after the page) that matches.
  template <class Match>
  std::optional<Point> find(Match match) const {
    std::optional<Point> found;
    for (const auto& w : widgets()) {
      if (match(w)) found = centre(w);
    }
    return found;
  }
  std::optional<Point> with_id(std::string_view id) const {
    return find([&](const ui::gui::RecordedWidget& w) { return w.id == id; });
  }
  std::optional<Point> button(std::string_view label) const {
    return find([&](const ui::gui::RecordedWidget& w) { return w.role == ui::gui::Role::Button && w.label == label; });
  }
  // A button of one app's card, by its label.
  std::optional<Point> card_button(std::string_view app_name, std::string_view label) const {
    const std::string card = std::string(app_name) + " details";
    for (const auto& c : widgets()) {
      if (c.id != "card-open" || c.label != card) continue;
      for (const auto& w : widgets()) {
        if (w.role == ui::gui::Role::Button && w.label == label && c.rect.contains(w.rect.center())) return centre(w);
      }
    }
    return std::nullopt;
  }

  // A button in one app's row of the table view, by its label.
  std::optional<Point> row_button(std::string_view app_name, std::string_view label) const {
    const std::string row = std::string(app_name) + " details";
    for (const auto& r : widgets()) {
      if (r.id != "row-open" || r.label != row) continue;
      for (const auto& w : widgets()) {
        const float y = w.rect.center().y;
        if (w.role == ui::gui::Role::Button && w.label == label && y >= r.rect.min.y && y <= r.rect.max.y) {
          return centre(w);
        }
      }
    }
    return std::nullopt;
  }

  static Point centre(const ui::gui::RecordedWidget& w) {
    return Point{static_cast<int>(w.rect.center().x), static_cast<int>(w.rect.center().y)};
  }

 private:
  void frame(std::optional<ImVec2> pointer, bool down) {
    if (renderer_) renderer_->make_current();
    ui::gui::FrameInput input;
    input.screen_size = size_;
    input.window.focused = true;
    input.pointer = pointer;
    input.primary_down = down;
    h_.ctx->begin_frame(input);
    ui::app::app_tick(h_.app, *h_.ctx, h_.host);
    ui::app::app_frame(h_.app, *h_.ctx, h_.host);
    out_ = h_.ctx->end_frame();
    *h_.clock += 0.05;
  }
  void settle() {
    for (int i = 0; i < 4; ++i) frame(std::nullopt, false);
  }

  ImVec2 size_;
  ui::app::testing::Harness h_;
  ui::gui::FrameOutput out_;
  std::unique_ptr<ui::gui::OffscreenRenderer> renderer_;  // made at the first picture
};

inline std::optional<Point> list_page_widget(std::string_view id) { return WindowProbe().with_id(id); }

}  // namespace orvane::e2e
