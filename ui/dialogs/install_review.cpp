/*
 * Draws the install review from the App's state: whether a review is being prepared, why one was
 * refused, the prepared plan, and the execution state. Confirming moves the execution from Idle to
 * Running and sends the plan's token with a new request id; cancelling later sends the same pair.
 * The footer reports whether to close the dialog, which is separate from stopping a run. Two
 * heights live in the context between frames: each is measured while drawing, used by the next
 * frame, and a repaint is requested when it changes.
 */
#include "ui/dialogs/install_review.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "native/catalog/catalog.h"
#include "ui/app/app_commands.h"
#include "ui/app/app_list.h"
#include "ui/dialogs/dialog_text.h"
#include "ui/dialogs/review_texts.h"
#include "ui/dialogs/webview2_consent.h"
#include "ui/gui/controls.h"
#include "ui/gui/disclosure.h"
#include "ui/i18n/lookup.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::dialogs {

using theme::METRICS;

namespace {

using app::ExecutionState;
using backend::BackendCommand;

constexpr float kPadding = 24;  // the frame has no margin of its own; the body keeps this

// An id the catalog does not know is shown as it is, so a row still says which app it is about.
std::string app_name(std::string_view id) {
  if (const auto* a = catalog::catalog_entry(id)) return std::string(a->name);
  return std::string(id);
}

// The caller supplies the id because a result list can hold several of these headers, and each
// needs its own open or closed state. The message is drawn while the header is open.
void error_details(gui::Ui& ui, ImGuiID id, std::string_view message, const theme::Palette& p) {
  const gui::FontChoice font = ui.style().text_style(gui::TextStyle::Body);
  if (gui::collapsing_header(ui, id, i18n::t("Error details"), font, p.text)) {
    text_line(ui, i18n::msg(message), p.text_muted);
  }
}

void running_rows(gui::Ui& ui, const ExecutionState::Running& run, const theme::Palette& p) {
  gui::spinner(ui, 16, p.text_muted);
  for (const std::string& id : run.apps) {  // a std::set walks in id order
    const auto found = run.progress.find(id);
    // An app without a progress entry yet is shown as queued.
    const backend::StageCode code = found == run.progress.end() ? backend::StageCode::Queued : found->second.code;
    text_line(ui, fmt::format("{}: {}", app_name(id), i18n::t(stage_text(code))), p.text);
    // Reading `found` is valid here: a missing entry was given the Queued code above, so
    // Transferring means that the entry exists.
    if (code == backend::StageCode::Transferring) {
      text_line(ui,
                i18n::fill_placeholders(i18n::t("Downloading {done} of {total}"),
                                        {{"done", app::byte_size_text(found->second.done)},
                                         {"total", app::byte_size_text(found->second.total)}}),
                p.text_muted);
    }
  }
}

void finished_rows(gui::Ui& ui, const ExecutionState::Finished& done, const theme::Palette& p) {
  for (const auto& result : done.results) {
    strong_line(ui, app_name(result.app), p.text_strong);
    const OutcomeLine line = outcome_line(result.outcome);
    text_line(ui, i18n::t(line.text), line.error ? p.error : p.text);
    // The app's id is part of the header's id, so opening one app's details leaves those of the
    // others closed.
    if (line.has_details) error_details(ui, gui::make_id(0, result.app, "execution-error"), result.message, p);
    for (const auto& [file, copy] : result.preserved_prior_files) {
      text_line(ui, i18n::t("Backup copy"), p.text);
      text_line(ui, file, p.text_muted);
      text_line(ui, copy, p.text_muted);
    }
    if (result.transaction_path) text_line(ui, *result.transaction_path, p.text_muted);
  }
}

}  // namespace

// The minimum width wins in a narrow window, so the body can then take more than the window less
// its side room. The minimum must not exceed the maximum, as std::clamp requires.
float review_content_width(float window_width) {
  return std::clamp(window_width - METRICS.review_side_room, METRICS.review_min_width, METRICS.review_max_width);
}

void preparing_review_row(gui::Ui& ui) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  ui.horizontal([&](gui::Ui& row) {
    gui::spinner(row, 16, p.text_muted);
    text_line(row, i18n::t("Preparing review…"), p.text_muted);
  });
}

void review_confirm_buttons(gui::Ui& ui, bool can_confirm, bool installs_shared_runtime, app::App& app) {
  const ConfirmLabel label = confirm_label(installs_shared_runtime, app.bulk_action != app::BulkAction::Install);
  bool clicked = false;
  ui.horizontal([&](gui::Ui& row) {
    row.set_enabled(can_confirm);
    clicked = widgets::primary_button(row, i18n::t(label.label), widgets::ButtonStyle::Primary, label.min_width).clicked;
  });
  if (!clicked || !can_confirm) return;
  // The state is checked again at the click, apart from what the caller passed in `can_confirm`: a
  // run starts from Idle alone, with a prepared and qualified review.
  if (!std::holds_alternative<ExecutionState::Idle>(app.execution.value) || !app.prepared_review ||
      !app.prepared_review->qualified) {
    return;
  }
  const auto id = app::next_request_id(app.last_request_id);
  // Without a request id nothing is sent and the execution stays Idle.
  if (!id) return;
  ExecutionState::Running run;
  run.token = app.prepared_review->token;
  run.request_id = *id;
  for (const auto& t : app.prepared_review->items) run.apps.insert(t.app_id);
  // Running is stored before the command goes out, so the next frame already draws the confirm
  // button disabled and a second click cannot start the plan twice. `run` is copied here, which
  // keeps its token and id usable below.
  app.execution = ExecutionState{run};
  app::send_command(app, BackendCommand{BackendCommand::ExecuteReview{run.token, run.request_id}});
}

void review_again_button(gui::Ui& ui, bool enabled, app::App& app) {
  bool clicked = false;
  // The child scope keeps the disabled state to this button; set on the row itself it would also
  // disable Cancel, which follows in the same row.
  ui.child(gui::Layout::left_to_right(), [&](gui::Ui& slot) {
    slot.set_enabled(enabled);
    clicked = widgets::primary_button(slot, i18n::t("Review again"), widgets::ButtonStyle::Secondary, 0).clicked;
  });
  if (clicked && enabled) app::start_selection_review(app);
}

bool review_dialog_footer(gui::Ui& ui, app::App& app) {
  bool close = false;
  ui.horizontal([&](gui::Ui& row) {
    // This points into the App's execution state. It stays valid across the next line because
    // "Review again" is disabled during a run and so cannot start anything that replaces the
    // state.
    auto* running = std::get_if<ExecutionState::Running>(&app.execution.value);
    review_again_button(row, running == nullptr && !app.preparing_review, app);
    if (widgets::primary_button(row, i18n::t("Cancel"), widgets::ButtonStyle::Secondary, METRICS.dialog_button_width)
            .clicked) {
      // Cancel has two meanings. With no run it closes the dialog; during a run it asks the
      // backend to stop and leaves the dialog open, and the flag makes further clicks do nothing,
      // so the request is sent once.
      if (!running) {
        close = true;
      } else if (!running->cancel_requested) {
        running->cancel_requested = true;
        app::send_command(app, BackendCommand{BackendCommand::CancelExecution{running->token, running->request_id}});
      }
    }
    // Close appears during a run and sends no command, so it hides the dialog without asking the
    // run to stop.
    if (running &&
        widgets::primary_button(row, i18n::t("Close"), widgets::ButtonStyle::Secondary, METRICS.dialog_button_width)
            .clicked) {
      close = true;
    }
  });
  return close;
}

bool install_review_dialog(gui::Ui& ui, app::App& app) {
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  const float width = review_content_width(ctx.screen_rect().width());
  bool close = false;
  ui.child(gui::Layout::top_down(), [&](gui::Ui& pad) {
    pad.add_space(kPadding);
    pad.horizontal([&](gui::Ui& row) {
      row.add_space(kPadding);
      row.column(width, [&](gui::Ui& body) {
        body.set_item_spacing(ImVec2(body.item_spacing().x, 6));
        const float body_top = body.available_rect().min.y;
        // Everything but the plan, as last frame measured it: results and the footer must stay
        // on screen, so the plan gives up its height first (down to a few rows).
        float& rest = ctx.state<float>(gui::make_id(0, "install-review", "rest-height"), 0.0f);
        // Stays 0 without a plan, so the measurement at the end then counts the whole body.
        float plan_shown = 0;
        gui::FontChoice heading = body.style().text_style(gui::TextStyle::Heading);
        gui::TextOptions o;
        o.wrap_width = width;
        body.label(gui::layout_text(ctx, i18n::t("Review actions"), gui::TextFormat{heading, p.text_strong, 0}, o));
        body.add_space(theme::SPACE.ml);
        if (app.preparing_review) preparing_review_row(body);
        if (app.review_error) text_line(body, refusal_text(*app.review_error), p.error);
        if (app.prepared_review) {
          // Computed before the plan is drawn, because drawing it may drop the review while the
          // notes below still need these flags.
          const ReviewFlags flags = review_flags(app.prepared_review->items);
          const float screen_h = ctx.screen_rect().height();
          const float half = std::max(1.0f, screen_h / 2);
          const float room = screen_h - rest - 2 * kPadding - 40;
          // The plan gets half the screen or the room left over, whichever is less, but at least
          // 120 points, or half the screen if that is smaller. On a screen 800 high with 500 for
          // the rest, the room is 800 - 500 - 48 - 40 = 212, so the limit is 212. With 700 for the
          // rest the room is negative and the limit is 120; with 300 it is half, 400.
          const float limit = std::max(std::min(half, room), std::min(half, 120.0f));
          // Until the content has been measured it counts as filling the limit; a shorter plan
          // shrinks the area on the next frame.
          float& content = ctx.state<float>(gui::make_id(0, "install-review", "plan-height"), limit);
          plan_shown = std::min(limit, content);
          gui::scroll_area(body, gui::make_id(0, "install-review-plan"), ImVec2(width, plan_shown),
                           ctx.style().scroll, ctx.style().visuals, [&](gui::Ui& scroll) {
                             const float top = scroll.available_rect().min.y;
                             // The body may drop the review (Allow downgrade): draw from a copy.
                             const auto targets = app.prepared_review->items;
                             review_body(scroll, targets, flags.installs_shared_runtime, p, app);
                             const float h = scroll.min_rect().max.y - top;
                             if (h > 0 && h != content) {
                               content = h;
                               ctx.request_repaint();
                             }
                           });
          // Checked a second time because review_body may have dropped the review just above.
          if (app.prepared_review) {
            const bool maintenance = app.bulk_action != app::BulkAction::Install;
            text_line(body, i18n::t(review_note(app.prepared_review->qualified, flags.downloads, maintenance)),
                      p.text_muted);
            if (flags.msi_app_reviewed) text_line(body, i18n::t(kAdministratorNote), p.text_muted);
            const bool idle = std::holds_alternative<ExecutionState::Idle>(app.execution.value);
            // A finished or failed run is not Idle either, so the button stays disabled while its
            // results are shown.
            review_confirm_buttons(body, app.prepared_review->qualified && idle, flags.installs_shared_runtime, app);
          }
        }
        if (const auto* run = std::get_if<ExecutionState::Running>(&app.execution.value)) {
          running_rows(body, *run, p);
        } else if (const auto* failed = std::get_if<ExecutionState::Failed>(&app.execution.value)) {
          text_line(body, i18n::t(kRunFailed), p.error);
          error_details(body, gui::make_id(0, "Error details"), failed->message, p);
        } else if (const auto* done = std::get_if<ExecutionState::Finished>(&app.execution.value)) {
          finished_rows(body, *done, p);
        }
        body.add_space(theme::SPACE.sm);
        close = review_dialog_footer(body, app);
        // The plan's own height is taken out; otherwise a taller plan would raise `rest`, which
        // would shrink the plan on the next frame, and the two would chase each other.
        const float others = body.min_rect().max.y - body_top - plan_shown;
        // The half point of tolerance keeps tiny rounding differences from requesting repaints
        // forever.
        if (std::abs(others - rest) > 0.5f) {
          rest = others;
          ctx.request_repaint();
        }
      });
      row.add_space(kPadding);
    });
    pad.add_space(kPadding);
  });
  return close;
}

}  // namespace orvane::ui::dialogs
