#pragma once
// The app table: a header of five columns (App, Status, Version, Released, actions) and one
// row per visible app. A header click is only recorded here; the list body applies it after
// the table, so the rows of that frame keep the old order.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "native/storage/settings.h"
#include "ui/app/app.h"
#include "ui/gui/ui.h"
#include "ui/pages/status_texts.h"
#include "ui/theme/palette.h"

namespace orvane::ui::pages {

// Column widths for an inner width and a horizontal spacing: the first takes the rest, at
// least 220.
std::vector<float> table_columns(float inner_width, float spacing);

// The Version cell: the text and whether it takes the app accent, the body text or faint.
struct VersionCell {
  enum class Ink : std::uint8_t { Accent, Text, Faint };
  std::string text;
  Ink ink = Ink::Faint;
  friend bool operator==(const VersionCell&, const VersionCell&) = default;
};
VersionCell version_cell(const app::AppEntry& entry, app::AppStatus status);
// The Status cell: "Installed" for an idle up-to-date app without a kept download, else the
// activity text.

StatusText table_status(const app::AppEntry& entry, app::AppStatus status, bool can_install);

void app_table_builder(gui::Ui& ui, app::App& app, std::optional<storage::SortKey>& clicked, const theme::Palette& p,
                       float left, float right, const gui::Rect& clip, const std::vector<std::string_view>& visible,
                       float name_height, float category_height, std::int64_t now);

}  // namespace orvane::ui::pages
