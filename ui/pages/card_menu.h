#pragma once
// The "…" menu of an app: its items are a pure list computed from the App and the entry each
// frame (so the conditions can be checked without drawing), acted on by one function.
#include <string>
#include <vector>

#include "ui/app/app.h"
#include "ui/app/app_list.h"
#include "ui/gui/ui.h"

namespace orvane::ui::pages {

using app::App;
using app::AppEntry;
using app::AppStatus;

struct MenuItem {
  enum class Kind : std::uint8_t {
    ReleaseNotes, DownloadAgain, Open, Reveal, Repair, Reinstall, Uninstall, Download, Link, Hide, Unhide
  };
  Kind kind;
  std::string label;      // translated
  std::string url;        // Download and Link
  bool separator_before = false;
  bool danger = false;    // drawn in the error colour
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

std::vector<MenuItem> card_menu_items(const App& app, const AppEntry& entry, AppStatus status, bool in_list);
// What a click on the item does; the caller closes the menu.
void act_on_menu_item(gui::Context& ctx, App& app, const AppEntry& entry, const MenuItem& item);

// The "…" button and, while open, its menu.
void card_menu_button(gui::Ui& ui, App& app, const AppEntry& entry, AppStatus status, bool in_list);

}  // namespace orvane::ui::pages
