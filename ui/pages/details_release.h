#pragma once
// The "01 Features" and "02 Latest release" sections of the details page: feature cards from
// the catalog, and the latest release as a grid of facts followed by its notes.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "native/catalog/catalog.h"
#include "ui/app/app.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"

namespace orvane::ui::pages {

struct ReleaseFact {
  std::string label;  // translated
  std::string value;
  friend bool operator==(const ReleaseFact&, const ReleaseFact&) = default;
};

// The kinds whose size the "Download" fact shows. On Linux only AppImage and tarballs: the
// panel names the download a person fetches by hand, not what the status rule counts.
std::span<const PackageKind> release_panel_kinds(Os os);

// Version (with a loaded release), Released (known publish time), Download (an asset for this
// computer; none on an unknown host), Platforms (always). Empty without a loaded release.
std::vector<ReleaseFact> release_facts(const app::AppEntry& entry, const catalog::CatalogDetails& details,
                                       std::optional<Os> os, Arch arch);

void label_value_row(gui::Ui& ui, std::string_view label, std::string_view value, const theme::Palette& p);
void features_list(gui::Ui& ui, const catalog::CatalogDetails& details, const catalog::CatalogApp& app,
                   const theme::Palette& p);
void release_panel(gui::Ui& ui, const app::App& app, const app::AppEntry& entry,
                   const catalog::CatalogDetails& details, const theme::Palette& p, int facts_columns);

}  // namespace orvane::ui::pages
