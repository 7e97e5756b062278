#include "ui/pages/details_gallery.h"

#include <algorithm>

#include <fmt/format.h>

#include "native/core/white_space.h"
#include "ui/app/drawer.h"
#include "ui/i18n/lookup.h"
#include "ui/pages/details_layout.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::pages {

std::vector<std::string_view> description_paragraphs(std::string_view description) {
  std::vector<std::string_view> out;
  // "a\n\n\n\nb" splits into "a", "" and "b", and the empty piece is dropped. The last piece has
  // no separator, so `at` is npos and substr takes the rest. The results are views into the
  // caller's text, which must outlive them.
  while (true) {
    const std::size_t at = description.find("\n\n");
    const std::string_view piece = trim_white_space(description.substr(0, at));
    if (!piece.empty()) out.push_back(piece);
    if (at == std::string_view::npos) break;
    description.remove_prefix(at + 2);
  }
  return out;
}

void draw_description(gui::Ui& ui, std::string_view description, const theme::Palette& p) {
  for (std::string_view piece : description_paragraphs(description)) {
    gui::TextOptions o;
    o.wrap_width = std::max(1.0f, ui.available_size().x);
    ui.label(gui::layout_text(ui.ctx(), piece, gui::TextFormat{{gui::family::proportional, theme::TYPE.gallery}, p.text, 0}, o));
  }
}

std::string gallery_caption(const catalog::CatalogDetails& details, std::size_t index) {
  const std::size_t n = details.screenshots.size();
  if (n == 0) return {};
  // An index past the end shows the last picture: index 7 of 3 gives "3/3".
  const std::size_t i = std::min(index, n - 1);
  if (n == 1) return std::string(details.screenshots[i].caption);
  return fmt::format("{} \u00B7 {}/{}", details.screenshots[i].caption, i + 1, n);
}

namespace {

// The picture fitted into `box` (aspect kept, centred), from its pixel size.
gui::Rect fitted(gui::Context& ctx, const gui::ImageSource& source, const gui::Rect& box) {
  const std::optional<ImVec2> px = gui::image_size(ctx, source);
  // Without a usable pixel size the whole box is used, which also avoids dividing by zero below.
  if (!px || px->x <= 0 || px->y <= 0) return box;
  // The smaller ratio wins so that both sides fit: 1000 x 1000 in an 800 x 500 box scales by 0.5
  // to 500 x 500, with 150 free on the left and right.
  const float scale = std::min(box.width() / px->x, box.height() / px->y);
  const ImVec2 size(px->x * scale, px->y * scale);
  const ImVec2 c = box.center();
  return gui::Rect{ImVec2(c.x - size.x / 2, c.y - size.y / 2), ImVec2(c.x + size.x / 2, c.y + size.y / 2)};
}

void thumbnail_strip(gui::Ui& ui, app::App& app, const catalog::CatalogDetails& details, const theme::Palette& p,
                     gui::Color accent, float width) {
  const std::size_t n = details.screenshots.size();
  const ThumbnailSize size = thumbnail_size(width, n);
  ui.child(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
    row.set_item_spacing(ImVec2(8, row.item_spacing().y));
    row.set_row_height(0);
    for (std::size_t k = 0; k < n; ++k) {
      const catalog::Screenshot& shot = details.screenshots[k];
      // Each thumbnail takes a full cell even when its picture is narrower, so the strip stays
      // even; only the fitted picture reacts to the pointer.
      const gui::Rect box = row.allocate_space(ImVec2(size.width, size.height));
      const auto source = app::screenshot_image(app, details.id, shot.stem);
      gui::Rect r = box;
      if (source) r = fitted(row.ctx(), *source, box);
      const gui::Response hit = row.interact(r, row.make_id("thumb", shot.stem), gui::Sense::Click);
      if (source) gui::paint_image(row.ctx(), row.painter(), *source, r);
      else gui::paint_rect(row.painter(), r, p.surface);
      if (k == app.screenshot_index) {
        gui::paint_outline_inside(row.painter(), r, gui::Stroke{2, accent});
      } else {
        // Thumbnails that aren't selected lie under a veil of the background colour, thinner under
        // the pointer.
        gui::paint_rect(row.painter(), r, p.background.scaled(hit.hovered ? 0.25f : 0.55f));
        gui::paint_outline_inside(row.painter(), r, gui::Stroke{1, p.border});
      }
      if (hit.hovered) {
        row.ctx().set_cursor(gui::CursorIcon::PointingHand);
        row.ctx().show_tooltip(std::string(shot.caption));
      }
      row.ctx().record(gui::Role::Button, std::string(shot.caption), r, hit.enabled,
                       k == app.screenshot_index ? "thumbnail-selected" : "thumbnail");
      if (hit.clicked) app.screenshot_index = k;
    }
  });
}

}  // namespace

void screenshot_gallery(gui::Ui& ui, app::App& app, const catalog::CatalogDetails& details, const theme::Palette& p,
                        gui::Color accent) {
  const std::size_t n = details.screenshots.size();
  if (n == 0) return;
  gui::Context& ctx = ui.ctx();
  const std::string app_id(details.id);
  const float w = std::max(1.0f, ui.available_size().x);
  // The index lives in App, not with this app's details, so it is limited to the list at hand
  // before use.
  const std::size_t i = std::min<std::size_t>(app.screenshot_index, n - 1);
  const catalog::Screenshot& shot = details.screenshots[i];

  // The box height depends on the width alone (800 wide gives 500 high), so the parts below don't
  // move when the image arrives.
  const gui::Rect box = ui.allocate_space(ImVec2(w, 0.625f * w));
  gui::Rect picture = box;
  if (const auto source = app::screenshot_image(app, app_id, shot.stem)) {
    picture = fitted(ctx, *source, box);
    const gui::Response r = ui.interact(picture, ui.make_id("lead-picture"), gui::Sense::Click);
    gui::paint_image(ctx, ui.painter(), *source, picture);
    ctx.record(gui::Role::Button, std::string(i18n::t("Enlarge picture")), picture, r.enabled, "lead-picture");
    if (r.hovered) ctx.show_tooltip(std::string(i18n::t("Click to enlarge")));
    // Only a picture that is there can be enlarged; the placeholder branch has no click area of
    // its own here.
    if (r.clicked) app.lightbox_open = true;
  } else {
    app::screenshot_view(ui, box, "lead-placeholder", app::screenshot_error(app, app_id, shot.stem), p, false);
  }
  gui::paint_outline_inside(ui.painter(), picture, gui::Stroke{1, p.border});

  if (n == 1) {
    widgets::text_button(ui, shot.caption, p.text_faint);
    return;
  }
  // Half of the 36-point button is taken off to centre it. The arrows follow the fitted picture,
  // not the box, so they stay on a narrow picture.
  const float mid = picture.center().y - 18;
  const gui::Rect prev = gui::Rect::from_min_size(ImVec2(picture.min.x + 10, mid), ImVec2(36, 36));
  const gui::Rect next = gui::Rect::from_min_size(ImVec2(picture.max.x - 10 - 36, mid), ImVec2(36, 36));
  if (app::picture_button(ui, prev, "shot-prev", true, i18n::t("Previous picture (\u2190)"), p)) {
    // Adding n first keeps the unsigned value from wrapping below zero: from 0 of 3, (0 + 3 - 1) %
    // 3 = 2, the last picture.
    app.screenshot_index = (i + n - 1) % n;
  }
  if (app::picture_button(ui, next, "shot-next", false, i18n::t("Next picture (\u2192)"), p)) {
    app.screenshot_index = (i + 1) % n;
  }
  // Uses the index as the arrows left it, not `i`, so the caption already names the new picture in
  // the frame of the click.
  widgets::text_button(ui, gallery_caption(details, app.screenshot_index), p.text_faint);
  thumbnail_strip(ui, app, details, p, accent, w);
}

void details_overview(gui::Ui& ui, float width, app::App& app, const catalog::CatalogDetails& details,
                      const theme::Palette& p, gui::Color accent) {
  sized_column(ui, width, [&](gui::Ui& col) {
    col.set_item_spacing(ImVec2(col.item_spacing().x, 8));
    screenshot_gallery(col, app, details, p, accent);
    col.add_space(theme::SPACE.md);
    draw_description(col, details.description, p);
  });
}

}  // namespace orvane::ui::pages
