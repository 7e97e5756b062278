/*
 * Draws at most one modal window per frame and decides afterwards whether it closes. show_modal
 * gives the body a copy of app.modal, drawn through dialog_window and draw_body, and writes that
 * copy back only if the body left app.modal as it was and nothing asked to close. With no modal
 * set, a feed alert uses the same window, but its backdrop result is ignored. The frame's last
 * size is kept in the context under the window id, so the id has to stay the same from frame to
 * frame.
 */
#include "ui/dialogs/modal.h"

#include <algorithm>
#include <cmath>

#include "ui/app/app_commands.h"
#include "ui/gui/paint.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::dialogs {

namespace {

using app::ModalKind;
using gui::Rect;

constexpr gui::Color kBackdrop = gui::Color::black(100);

// dialog_window reads only the fill, outline and shadow from this look. It applies the margin
// itself and passes its own 0 to the paint calls, so changing the margins or rounding here alone
// alters nothing on screen.
gui::Frame dialog_look(const theme::Palette& p, float margin) {
  gui::Frame f = gui::Frame::with_margins(p.slot(0), margin, margin, margin, margin);
  f.outline = gui::Stroke{1, p.slot(7)};
  f.shadow = theme::window_shadow(p);
  f.rounding = 0;
  return f;
}

struct DialogInput {
  bool backdrop_clicked = false;
};

// The backdrop over the whole window and the centred frame around `body`. The frame is
// centred on the size its content takes in the frame it is drawn, its first one included.
DialogInput dialog_window(gui::Context& ctx, const std::string& id, float margin,
                          const std::function<void(gui::Ui&)>& body) {
  DialogInput result;
  const theme::Palette& p = theme::active_palette(ctx);
  const Rect screen = ctx.screen_rect();
  gui::AreaOptions back;
  back.layer = gui::Context::Layer::Foreground;
  back.position = screen.min;
  back.size = screen.size();
  gui::area(ctx, id + "/backdrop", back, [&](gui::Ui& ui) {
    gui::paint_rect(ui.painter(), screen, kBackdrop);
    result.backdrop_clicked = ui.interact(screen, ui.make_id("backdrop"), gui::Sense::Click).clicked;
  });
  // The outer size from the previous frame, stored per dialog id and (0, 0) at first. The click
  // area below uses it because this frame's size is known only after the body has run.
  ImVec2& size = ctx.state<ImVec2>(gui::make_id(0, id, "size"), ImVec2(0, 0));
  gui::AreaOptions o;
  o.layer = gui::Context::Layer::Foreground;
  // A dialog taller than the window keeps its title on screen.
  o.place = [screen](ImVec2 s) {
    // In an 800 by 600 window at the origin, a 400 by 300 dialog lands at (200, 150). One 700 tall
    // would start at y = -50, and the max lifts that to 0. Rounding keeps the corner on whole
    // units.
    return ImVec2(std::round(screen.center().x - s.x / 2), std::max(screen.min.y, std::round(screen.center().y - s.y / 2)));
  };
  const gui::Frame look = dialog_look(p, margin);
  Rect outer;
  gui::area(ctx, id, o, [&](gui::Ui& ui) {
    const Rect at = ui.available_rect();
    // The whole frame senses clicks, under its content, so a press inside it never reaches
    // the backdrop; its size is last frame's.
    (void)ui.interact(Rect::from_min_size(at.min, size), ui.make_id("frame"), gui::Sense::Click);
    ImDrawList* dl = ui.painter();
    ImDrawListSplitter splitter;
    // The body is drawn first, into channel 1, since the background needs its size. Shadow, fill
    // and outline then go into channel 0, and Merge puts them underneath. Without the split they
    // would cover the body.
    if (dl) splitter.Split(dl, 2), splitter.SetCurrentChannel(dl, 1);
    // The body fixes its own width; it may use up to the window's.
    const ImVec2 room(std::max(1.0f, screen.width() - 2 * margin), 1e5f);
    // The height of 1e5 is practically unlimited, so the body takes its natural height and
    // min_rect can measure it. Starting one margin in leaves the left and top padding; the right
    // and bottom are added to the measured extent.
    gui::Ui inner(ctx, dl, Rect::from_min_size(ImVec2(at.min.x + margin, at.min.y + margin), room),
                  gui::Layout::top_down(), ui.make_id("body"), ui.clip_rect());
    body(inner);
    const Rect used = inner.min_rect();
    // An empty body still gives a frame of two margins, 48 by 48 for a margin of 24. Content 300
    // wide gives 24 + 300 + 24 = 348.
    outer = Rect{at.min, ImVec2(std::max(at.min.x + 2 * margin, used.max.x + margin),
                                std::max(at.min.y + 2 * margin, used.max.y + margin))};
    if (dl) {
      splitter.SetCurrentChannel(dl, 0);
      gui::paint_shadow(dl, outer, look.shadow, 0);
      gui::paint_rect(dl, outer, look.fill, 0);
      gui::paint_outline_inside(dl, outer, look.outline, 0);
      splitter.Merge(dl);
    }
    ui.advance_past(outer);
  });
  // A changed size asks for one more frame so that the click area catches up with what was drawn.
  // Once the size settles the requests stop; a body that changes size each frame keeps the window
  // repainting.
  if (outer.width() != size.x || outer.height() != size.y) {
    size = outer.size();
    ctx.request_repaint();
  }
  return result;
}

// An Escape press without modifiers waiting in this frame's input; consumed when found.
bool take_plain_escape(gui::Context& ctx) {
  for (const gui::KeyPress& k : ctx.input().keys) {
    // The modifiers are checked here because consume_key is told only the key. A lone Escape with
    // Ctrl, Shift, Alt or Command held is left in the input.
    if (k.key == gui::Key::Escape && !k.ctrl && !k.shift && !k.alt && !k.command) return ctx.consume_key(gui::Key::Escape);
  }
  return false;
}

// Shows one alert at a time. Its window id is fixed, so successive alerts share the stored size.
void show_feed_alert(app::App& app, gui::Context& ctx, const DialogContents& contents) {
  const feed::FeedNotice* first = first_undismissed_alert(app);
  if (!first) return;
  // A copy, because the pointer leads into app.feed_alerts; the id is still needed after the body
  // has run.
  const feed::FeedNotice notice = *first;
  const theme::Palette& p = theme::active_palette(ctx);
  bool close = false;
  // Escape and the backdrop do nothing to an alert: only its own button dismisses it.
  (void)dialog_window(ctx, "feed_alert", 24, [&](gui::Ui& ui) {
    if (contents.feed_alert) contents.feed_alert(ui, ctx, notice, p.slot(3), p.slot(4), close);
  });
  // From the next frame on, first_undismissed_alert skips this id and the following alert, if
  // there is one, takes its place.
  if (close) app.settings.dismissed_notices.insert(notice.id);
}

// The one place each kind's body is called.
void draw_body(gui::Ui& ui, app::App& app, app::HostServices& host, ModalKind& modal, const DialogContents& c,
               bool& close) {
  // The visitor takes the kind by mutable reference, so a body's edits to the folder, path or
  // release land in show_modal's working copy. Each callback is tested first because calling an
  // empty std::function throws. A kind with no branch here compiles and draws an empty frame.
  std::visit(
      [&](auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, ModalKind::Notes>) {
          if (c.notes) c.notes(ui, app, kind.app, close);
        } else if constexpr (std::is_same_v<T, ModalKind::Uninstall>) {
          if (c.uninstall) c.uninstall(ui, app, kind.app, close);
        } else if constexpr (std::is_same_v<T, ModalKind::Install>) {
          if (c.install) c.install(ui, app, kind.app, kind.folder, host, close);
        } else if constexpr (std::is_same_v<T, ModalKind::InstallReview>) {
          if (c.install_review) c.install_review(ui, app, close);
        } else if constexpr (std::is_same_v<T, ModalKind::Replace>) {
          if (c.replace) c.replace(ui, app, kind.app, kind.path, close);
        } else if constexpr (std::is_same_v<T, ModalKind::Settings>) {
          if (c.settings) c.settings(ui, app, host, close);
        } else if constexpr (std::is_same_v<T, ModalKind::LauncherUpdate>) {
          if (c.launcher_update) c.launcher_update(ui, app, kind.release, close);
        }
      },
      modal.value);
}

}  // namespace

// At most one branch sets the key, since the variant holds one kind. InstallReview and Settings
// have none, so their id ends in a slash, as does LauncherUpdate before it holds a release.
// Including the app or tag gives each dialog its own stored size.
std::string modal_window_id(const ModalKind& modal) {
  std::string key;
  if (const auto* k = std::get_if<ModalKind::Notes>(&modal.value)) key = k->app;
  if (const auto* k = std::get_if<ModalKind::Uninstall>(&modal.value)) key = k->app;
  if (const auto* k = std::get_if<ModalKind::Install>(&modal.value)) key = k->app;
  if (const auto* k = std::get_if<ModalKind::Replace>(&modal.value)) key = k->app;
  if (const auto* k = std::get_if<ModalKind::LauncherUpdate>(&modal.value)) {
    if (const auto* r = k->release.release()) key = r->tag;
  }
  return "dialog/" + std::string(modal.name()) + "/" + key;
}

// With 0 the body reaches the frame's edge and has to bring its own padding; with 24 the frame is
// 48 wider and taller than its content.
float modal_inner_margin(const ModalKind& modal) {
  return modal.is<ModalKind::Notes>() || modal.is<ModalKind::InstallReview>() || modal.is<ModalKind::Settings>() ? 0
                                                                                                                 : 24;
}

// Null when the list is empty or fully dismissed. The pointer leads into app.feed_alerts and must
// not outlive a change to that list.
const feed::FeedNotice* first_undismissed_alert(const app::App& app) {
  for (const auto& n : app.feed_alerts) {
    if (!app.settings.dismissed_notices.contains(n.id)) return &n;
  }
  return nullptr;
}

void show_modal(app::App& app, gui::Context& ctx, app::HostServices& host, const DialogContents& contents) {
  if (!app.modal) {
    show_feed_alert(app, ctx, contents);
    return;
  }
  // The body may reset or replace app.modal while it is still reading its arguments, so it gets a
  // copy. The second copy keeps the original state for the window id and for the comparison after
  // drawing.
  ModalKind working = *app.modal;
  const ModalKind before = working;
  // A popup open when the frame began counts too: its own Escape closed it this frame.
  const bool popup_before = ctx.any_popup_open();
  bool close = false;
  const DialogInput input = dialog_window(ctx, modal_window_id(before), modal_inner_margin(before), [&](gui::Ui& ui) {
    draw_body(ui, app, host, working, contents, close);
  });
  // This comes before the closing rules, so a body that opens another dialog and also sets close
  // leaves the new one open. Edits made to the working copy are dropped in that case.
  if (!app.modal || *app.modal != before) return;  // the body opened, closed or changed a dialog
  // The Escape test is last because it consumes the key. When a button or the backdrop already
  // closes the dialog, or a popup was open before or after drawing, Escape is not taken here.
  const bool closes = close || input.backdrop_clicked ||
                      (!popup_before && !ctx.any_popup_open() && take_plain_escape(ctx));
  if (closes) {
    // A button, the backdrop and Escape all pass through here, so a review closed by this function
    // sends its pending requests while app.modal still holds it.
    if (before.is<ModalKind::InstallReview>()) app::send_pending_requests(app);
    app.modal.reset();
    return;
  }
  // Keeps edits such as a changed install folder for the next frame; without this each frame would
  // start again from the old value.
  app.modal = std::move(working);
}

void show_modal(app::App& app, gui::Context& ctx, app::HostServices& host) {
  show_modal(app, ctx, host, dialog_contents());
}

void dialog_frame(gui::Ui& ui, const gui::ImageSource* icon, std::string_view title, std::string_view body) {
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  ui.child(gui::Layout::left_to_right(), [&](gui::Ui& row) {
    if (icon) {
      const Rect r = row.allocate_space(ImVec2(40, 40));
      gui::paint_image(ctx, row.painter(), *icon, r);
      ctx.record(gui::Role::Image, icon->uri, r, row.enabled());
    }
    row.add_space(theme::SPACE.xs);
    row.child(gui::Layout::top_down(), [&](gui::Ui& column) {
      column.set_item_spacing(ImVec2(column.item_spacing().x, 4));
      gui::TextOptions o;
      // The title wraps in the width left beside the icon. The floor of 1 keeps the wrap width
      // positive when the row has no room left.
      o.wrap_width = std::max(1.0f, column.available_size().x);
      column.label(gui::layout_text(ctx, widgets::display_text(title, theme::TYPE.title, p.slot(3)), o));
      if (!body.empty()) widgets::mono_text(column, body, p.slot(5), column.available_size().x);
    });
  });
  ui.add_space(theme::SPACE.lg);
}

}  // namespace orvane::ui::dialogs
