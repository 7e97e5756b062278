/*
 * Shows an app's past releases and asks the backend for more of them, one page at a time.
 * release_history_section draws from HistoryState and changes only the filter and the selection;
 * what the user asked for comes back as a result. release_history then passes the request to
 * handle_history_request, which checks it, marks the load as pending and sends the command. While
 * a load is pending or a rate limit runs, the controls that ask for pages are disabled. Request
 * ids come from one counter in App, so they rise across all apps.
 */
#include "ui/pages/details_history.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "native/catalog/catalog.h"
#include "ui/app/app_commands.h"
#include "ui/gui/controls.h"
#include "ui/gui/disclosure.h"
#include "ui/i18n/lookup.h"
#include "ui/local_time/local_time.h"
#include "ui/pages/release_notes.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::pages {

using app::HistoryLoad;
using release::VersionHistoryError;

// Repeats the page of the failed answer in its own mode, so a failed "load more" doesn't become a
// reload from page 1.
std::optional<HistoryRequest> history_retry(const HistoryState& state) {
  if (!state.failed_load) return std::nullopt;
  return HistoryRequest{state.answered_page, *state.failed_load == HistoryLoad::Reload};
}

std::optional<std::uint64_t> history_minutes_left(const HistoryState& state, std::int64_t now) {
  if (!state.error || state.error->kind != VersionHistoryError::Kind::RateLimited || !state.error->reset_at) {
    return std::nullopt;
  }
  const std::int64_t reset = *state.error->reset_at;
  if (reset <= now) return std::nullopt;
  // reset - now cannot overflow as unsigned: both are signed 64-bit and reset > now.
  const std::uint64_t d = static_cast<std::uint64_t>(reset) - static_cast<std::uint64_t>(now);
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Rounds up to whole minutes: 60 seconds give 1, 61 give (61 + 59) / 60 = 2. Within 59 of the
  // maximum the sum would wrap to a tiny number, so plain division is used there.
  const std::uint64_t minutes = d > max - 59 ? max / 60 : (d + 59) / 60;
  return std::max<std::uint64_t>(minutes, 1);
}

// The pointers lead into state.history.releases and are good only until that vector changes.
std::vector<const release::HistoryRelease*> visible_versions(const HistoryState& state) {
  std::vector<const release::HistoryRelease*> out;
  for (const auto& r : state.history.releases) {
    if (!r.release.prerelease || state.include_prereleases) out.push_back(&r);
  }
  return out;
}

namespace {

void wrapped_label(gui::Ui& ui, std::string_view text, gui::Color color) {
  gui::TextOptions o;
  o.wrap_width = std::max(1.0f, ui.available_size().x);
  ui.label(gui::layout_text(ui.ctx(), text, gui::TextFormat{ui.style().text_style(gui::TextStyle::Body), color, 0}, o));
}

std::string item_text(const release::HistoryRelease& r) {
  if (!r.release.prerelease) return r.release.tag;
  return fmt::format("{} \u00B7 {}", r.release.tag, i18n::t("Pre-release"));
}

}  // namespace

HistorySectionResult release_history_section(gui::Ui& ui, App& app, std::string_view app_id, HistoryState& state,
                                              std::int64_t now, bool needs_reviewed_plan, bool prereleases_allowed) {
  (void)app;
  HistorySectionResult out;
  const theme::Palette& p = theme::active_palette(ui.ctx());
  const gui::FontChoice body = ui.style().text_style(gui::TextStyle::Body);
  if (!gui::collapsing_header(ui, gui::make_id(0, "release-history", app_id), i18n::t("Release history"), body,
                              p.text_strong)) {
    return out;
  }

  const bool loading = state.pending.has_value();
  const std::optional<std::uint64_t> minutes = history_minutes_left(state, now);
  const bool rate_limited = minutes.has_value();
  const bool can_ask = !loading && !rate_limited;

  // The first time the section is open, the list loads by itself. The error test matters: without
  // it a failed first load would be asked for again on each frame.
  if (!state.checked_at && !state.error && !loading) out.request = HistoryRequest{1, true};

  ui.child(gui::Layout::left_to_right().with_wrap(), [&](gui::Ui& row) {
    if (widgets::clickable_area(row, i18n::t("Reload versions"), can_ask)) out.request = HistoryRequest{1, true};
    gui::checkbox(row, i18n::t("Include pre-releases"), state.include_prereleases, "include-prereleases");
    if (loading) {
      gui::spinner(row, 16, p.text_muted);
      row.label(gui::layout_text(row.ctx(), i18n::t("Loading versions\u2026"), gui::TextFormat{body, p.text, 0}));
    }
  });

  if (state.error) {
    wrapped_label(ui, i18n::msg(state.error->message()), p.error);
    if (minutes) {
      wrapped_label(ui,
                    i18n::fill_placeholders(i18n::t("GitHub's hourly limit was reached; full details return in {min} min"),
                                            {{"min", fmt::format("{}", *minutes)}}),
                    p.text);
    }
    // The retry stays visible but disabled while a rate limit runs, and works again once the
    // minutes are gone.
    if (const auto retry = history_retry(state)) {
      if (widgets::clickable_area(ui, i18n::t("Retry"), can_ask)) out.request = *retry;
    }
  }

  const auto visible = visible_versions(state);
  if (visible.empty()) {
    state.selected_release.reset();
    // "No versions" is said only after a successful check; before that, or after an error, an
    // empty list says nothing about the filter.
    if (!state.error && state.checked_at) wrapped_label(ui, i18n::t("No versions match this filter"), p.text);
  } else {
    const auto selected = std::find_if(visible.begin(), visible.end(), [&](const release::HistoryRelease* r) {
      return state.selected_release && r->id == *state.selected_release;
    });
    // A selection that the filter now hides, or that was never made, falls back to the first
    // version shown. From here on selected_release names a visible version, so the search below
    // finds its index.
    if (selected == visible.end()) state.selected_release = visible.front()->id;
    ui.child(gui::Layout::top_down(), [&](gui::Ui& picker) {
      std::vector<std::string> items;
      std::size_t at = 0;
      for (std::size_t i = 0; i < visible.size(); ++i) {
        items.push_back(item_text(*visible[i]));
        if (visible[i]->id == *state.selected_release) at = i;
      }
      picker.horizontal([&](gui::Ui& row) {
        // The closed box shows the bare tag, while the open list also marks pre-releases.
        const std::string closed = visible[at]->release.tag;
        if (gui::combo(row, fmt::format("history-version:{}", app_id), 240, items, at, closed)) {
          state.selected_release = visible[at]->id;
        }
        row.label(gui::layout_text(row.ctx(), i18n::t("Browse release notes"), gui::TextFormat{body, p.text, 0}));
      });
      // Looked up after the combo may have moved `at`, so the notes match a new choice in the same
      // frame.
      const release::HistoryRelease& chosen = *visible[at];
      release_notes_view(picker, chosen.release.notes, 1.0f);
      if (needs_reviewed_plan) {
        // A pre-release can be read here in any case, but it can be chosen for install only when
        // the settings allow pre-releases.
        const bool enabled = !chosen.release.prerelease || prereleases_allowed;
        if (widgets::clickable_area(picker, i18n::t("Use this version"), enabled)) out.chosen_tag = chosen.release.tag;
      } else {
        wrapped_label(picker, i18n::t("The install button uses the latest release."), p.text_muted);
      }
    });
  }

  if (state.checked_at) {
    wrapped_label(ui,
                  i18n::fill_placeholders(i18n::t("Checked {ago}"),
                                          {{"ago", local_time::format_relative_age(*state.checked_at, now)}}),
                  p.text_muted);
    if (state.history.next_page) {
      if (widgets::clickable_area(ui, i18n::t("Load more versions"), can_ask)) {
        out.request = HistoryRequest{*state.history.next_page, false};
      }
    }
  }
  return out;
}

void handle_history_request(App& app, std::string_view app_id, const std::optional<HistoryRequest>& request) {
  // An unknown app id is dropped before the map lookup below, which would otherwise create an
  // empty history for it.
  if (!request || !catalog::catalog_entry(app_id)) return;
  HistoryState& state = app.histories[std::string(app_id)];
  // Tested before adding 1, since the sum would wrap to 0 and break the rising order of ids.
  if (app.last_history_request_id == std::numeric_limits<std::uint64_t>::max()) {
    state.error = VersionHistoryError::invalid(std::string(kHistoryIdsExhausted));
    return;
  }
  const std::uint64_t next = app.last_history_request_id + 1;
  // A second request during a load is dropped without an error, so the running load isn't
  // disturbed.
  if (state.pending) return;
  // A reload must start at page 1, and any other request must name exactly the page the history
  // expects. With next_page 3, page 3 passes and page 4 is refused; with no next page, only a
  // reload passes.
  const bool valid = request->page != 0 && next > state.last_request_id &&
                     (request->reload ? request->page == 1 : state.history.next_page == request->page);
  if (!valid) {
    state.error = VersionHistoryError::invalid(std::string(kHistoryRequestOutOfTurn));
    return;
  }
  state.last_request_id = next;
  state.pending = app::PendingHistoryLoad{request->reload ? HistoryLoad::Reload : HistoryLoad::NextPage, next,
                                          request->page};
  // The old failure is cleared with the new request, which removes the error text and its retry.
  state.error.reset();
  state.failed_load.reset();
  app.last_history_request_id = next;
  app::send_command(app, backend::BackendCommand{backend::BackendCommand::LoadHistoryPage{std::string(app_id), next,
                                                                                          request->page}});
}

void release_history(gui::Ui& ui, App& app, std::string_view app_id, std::int64_t now) {
  // Creates an empty history on the first visit. The handler below looks up the same key, so it
  // works on this same entry.
  HistoryState& state = app.histories[std::string(app_id)];
  const bool reviewed = app::requires_reviewed_plans(app);
  const HistorySectionResult r =
      release_history_section(ui, app, app_id, state, now, reviewed, app.settings.prereleases);
  handle_history_request(app, app_id, r.request);
  if (r.chosen_tag) app::set_selected_version(app, app_id, *r.chosen_tag);
}

}  // namespace orvane::ui::pages
