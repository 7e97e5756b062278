#pragma once
// The bodies the window frame draws but does not own: the list page, the details page, the
// modal host, the settings window's two groups of sections and the launcher's update notice.
// They live in modules above this one, so the program fills them in at start-up (App::seams);
// an empty one draws nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "native/catalog/catalog.h"
#include "native/release/release.h"
#include "ui/app/host_services.h"
#include "ui/gui/context.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

namespace orvane::ui::app {

struct App;
struct AppEntry;

// What the drawer hands to the details page with the app it shows.
struct DetailsPageView {
  theme::AccentScrollStyle card;             // the drawer's scroll look (content: the look to put back)
  const AppEntry* entry = nullptr;           // a copy kept by the drawer for this frame
  const catalog::CatalogDetails* details = nullptr;
  theme::Palette palette;
  std::optional<std::string> previous_app, next_app;
  bool wide = false;  // the drawer is at least 900 points wide
};

struct FrameSeams {
  // The app list page in the central panel; `palette` is the frame's (the page passes its
  // text_muted on to the list body); `now` is the backend's Unix time.
  std::function<void(gui::Ui& ui, App& app, const theme::Palette& palette, HostServices& host, std::uint64_t now)>
      central_panel;
  // The drawer's scroll area body.
  std::function<void(gui::Ui& ui, App& app, const DetailsPageView& view, std::uint64_t now)> details_page;
  // The open modal (and the feed alert), once per frame after the drawer.
  std::function<void(App& app, gui::Context& ctx, HostServices& host)> show_modal;
  // The settings window's groups, placed by settings_columns.
  std::function<void(gui::Ui& ui, App& app)> general_settings_sections;
  std::function<void(gui::Ui& ui, App& app, HostServices& host)> install_settings_sections;
  // The body row of the launcher's update notice (drawn by the list page inside its frame).
  std::function<void(gui::Ui& ui, App& app, const theme::Palette& palette, const release::Release& offer)>
      launcher_update_banner;
};

}  // namespace orvane::ui::app
