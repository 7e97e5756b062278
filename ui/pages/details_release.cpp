/*
 * Draws two sections of the details page: a stack of outlined feature cards, and a grid of release
 * facts followed by the release notes. The facts are first built as plain label and value strings
 * by a function that needs no Ui, and the panel then only lays them out, so the choice of what to
 * show stays apart from the drawing. The one thing kept between frames is the height of each grid
 * row, held in the gui context and corrected whenever the measured content differs.
 */
#include "ui/pages/details_release.h"

#include <cmath>

#include <fmt/format.h>

#include "native/release/asset_choice.h"
#include "ui/app/app_list.h"
#include "ui/i18n/lookup.h"
#include "ui/local_time/local_time.h"
#include "ui/pages/details_layout.h"
#include "ui/pages/page_widgets.h"
#include "ui/pages/release_notes.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::pages {

namespace {
// These need static storage, because release_panel_kinds returns spans that point into them.
constexpr PackageKind kWindows[] = {PackageKind::Msi, PackageKind::PortableZip};
constexpr PackageKind kMac[] = {PackageKind::Dmg};
constexpr PackageKind kLinux[] = {PackageKind::AppImage, PackageKind::TarGz};
constexpr PackageKind kFreeBsd[] = {PackageKind::TarGz};

// Wraps at the width left in `ui` at the time of the call, so the enclosing frame or column must
// already be open. The floor of 1 keeps the width positive when nothing is left.
void wrapped(gui::Ui& ui, std::string_view text, float size, std::string_view family, gui::Color color) {
  gui::TextOptions o;
  o.wrap_width = std::max(1.0f, ui.available_size().x);
  ui.label(gui::layout_text(ui.ctx(), text, gui::TextFormat{{std::string(family), size}, color, 0}, o));
}
}  // namespace

std::span<const PackageKind> release_panel_kinds(Os os) {
  switch (os) {
    case Os::Windows: return kWindows;
    case Os::MacOs: return kMac;
    case Os::Linux: return kLinux;
    case Os::FreeBsd: return kFreeBsd;
  }
  // Reached for a value without a case above. With no default label, compilers can warn about an
  // unhandled enumerator.
  return {};
}

std::vector<ReleaseFact> release_facts(const app::AppEntry& entry, const catalog::CatalogDetails& details,
                                       std::optional<Os> os, Arch arch) {
  std::vector<ReleaseFact> facts;
  const release::Release* r = entry.release.release();
  if (!r) return facts;
  facts.push_back({std::string(i18n::t("Version")), r->version ? to_string(*r->version) : r->tag});
  if (r->published_at) {
    facts.push_back({std::string(i18n::t("Released")), local_time::format_local_date(*r->published_at)});
  }
  // Both checks guard the dereferences below. When no asset fits, the fact is left out instead of
  // shown blank, so a loaded release yields two to four facts.
  if (os && entry.app) {
    const auto ids = catalog::accepted_ids(*entry.app);
    if (const auto choice = release::select_platform_asset(*r, ids, *os, arch, release_panel_kinds(*os))) {
      facts.push_back({std::string(i18n::t("Download")), app::byte_size_text(choice->asset->size)});
    }
  }
  facts.push_back({std::string(i18n::t("Platforms")), std::string(details.platforms)});
  return facts;
}

void label_value_row(gui::Ui& ui, std::string_view label, std::string_view value, const theme::Palette& p) {
  ui.child(gui::Layout::top_down(), [&](gui::Ui& col) {
    col.set_item_spacing(ImVec2(col.item_spacing().x, 2));
    widgets::text_button(col, label, p.text_faint);
    wrapped(col, value, theme::TYPE.body, gui::family::proportional, p.text_strong);
  });
}

void features_list(gui::Ui& ui, const catalog::CatalogDetails& details, const catalog::CatalogApp& app,
                   const theme::Palette& p) {
  widgets::numbered_heading(ui, "01", i18n::t("Features"));
  ui.add_space(theme::SPACE.xs);
  const gui::Color accent = text_accent(app, p.dark);
  for (std::size_t i = 0; i < details.features.size(); ++i) {
    const catalog::Feature& f = details.features[i];
    gui::Frame card = gui::Frame::with_margins(gui::Color::transparent(), 14, 14, 12, 12);
    card.outline = gui::Stroke{1, p.border};
    gui::framed(ui, card, [&](gui::Ui& in) {
      in.set_item_spacing(ImVec2(in.item_spacing().x, 3));
      in.horizontal([&](gui::Ui& row) {
        row.set_row_height(0);
        widgets::text_button(row, fmt::format("{:02}", i + 1), accent);
        row.label(gui::layout_text(row.ctx(), f.title, gui::TextFormat{{theme::families::semibold, theme::TYPE.lead}, p.text_strong, 0}));
      });
      wrapped(in, f.body, theme::TYPE.detail, gui::family::proportional, p.text_muted);
    });
  }
}

void release_panel(gui::Ui& ui, const app::App& app, const app::AppEntry& entry,
                   const catalog::CatalogDetails& details, const theme::Palette& p, int facts_columns) {
  widgets::numbered_heading(ui, "02", i18n::t("Latest release"));
  ui.add_space(theme::SPACE.xs);
  const release::Release* r = entry.release.release();
  // The heading is already drawn, so the section still appears without a release. Past this return
  // `r` is non-null, which the notes call at the end relies on.
  if (!r) {
    wrapped(ui, i18n::t("No release published yet"), ui.style().text_style(gui::TextStyle::Body).size,
            gui::family::proportional, p.text_muted);
    return;
  }
  const std::vector<ReleaseFact> facts = release_facts(entry, details, app.host_os, app.host_arch);
  // A count of zero or less becomes one column; a zero here would break the division below and
  // keep the row loop from advancing.
  const int columns = std::max(1, facts_columns);
  const float gap = ui.item_spacing().x;
  const float width = ui.available_size().x;
  // Gaps come off before the split: width 620, gap 10 and 3 columns give (620 - 20) / 3 = 200 per
  // cell.
  const float cell = std::max(1.0f, (width - gap * static_cast<float>(columns - 1)) / static_cast<float>(columns));
  gui::Context& ctx = ui.ctx();
  for (std::size_t start = 0; start < facts.size(); start += static_cast<std::size_t>(columns)) {
    // Cells of one row share the tallest cell's height (last frame's).
    float& row_height = ctx.state<float>(ui.make_id(fmt::format("facts-row-{}", start)), 0.0f);
    float tallest = 0;
    ui.child(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
      row.set_row_height(0);
      for (std::size_t k = start; k < std::min(facts.size(), start + static_cast<std::size_t>(columns)); ++k) {
        sized_column(row, cell, [&](gui::Ui& slot) {
          const gui::Rect r =
              gui::framed(slot, gui::Frame::with_margins(gui::Color::transparent(), 14, 14, 12, 12),
                          [&](gui::Ui& in) { label_value_row(in, facts[k].label, facts[k].value, p); });
          tallest = std::max(tallest, r.height());
          // The outline is painted after the content because its height depends on it. Cells of 40
          // and 58 are drawn uneven in the first frame and both at 58 in the next.
          const gui::Rect outline = gui::Rect::from_min_size(r.min, ImVec2(r.width(), std::max(row_height, r.height())));
          gui::paint_outline_inside(slot.painter(), outline, gui::Stroke{1, p.border});
          slot.advance_past(outline);
        });
      }
    });
    // `tallest` comes from the content, not from the stretched outlines, so the stored height can
    // also shrink when text rewraps, and repaints stop once the two agree.
    if (tallest != row_height) {
      row_height = tallest;
      ctx.request_repaint(0);
    }
  }
  ui.add_space(theme::SPACE.md);
  release_notes_view(ui, r->notes, 1.0f);
}

}  // namespace orvane::ui::pages
