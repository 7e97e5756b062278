/*
 * Draws one target's plan from top to bottom, ending with a downgrade checkbox for installs and
 * updates. The wording comes from the review text helpers: most return English keys that are
 * translated here, while webview2_lines returns finished text. Drawing only reads the target; the
 * checkbox is the one part that changes app state, and it sends the pending requests before it
 * edits app.allow_downgrade.
 */
#include "ui/dialogs/plan_block.h"

#include <fmt/format.h>

#include "native/catalog/catalog.h"
#include "ui/app/app_commands.h"
#include "ui/app/app_list.h"
#include "ui/dialogs/dialog_text.h"
#include "ui/dialogs/review_texts.h"
#include "ui/gui/controls.h"
#include "ui/gui/paint.h"
#include "ui/i18n/lookup.h"
#include "ui/theme/metrics.h"

namespace orvane::ui::dialogs {

namespace {
std::string tr(std::string_view s) { return std::string(i18n::t(s)); }
}  // namespace

void review_plan_details(gui::Ui& ui, const planning::TargetSummary& target, const theme::Palette& p, app::App& app) {
  const float y = ui.available_rect().min.y;
  // The separator is painted by hand, one unit high, so the ui has to be moved past it or the app
  // name would be drawn over it.
  const gui::Rect sep{ImVec2(ui.available_rect().min.x, y), ImVec2(ui.available_rect().max.x, y + 1)};
  gui::paint_rect(ui.painter(), sep, p.border);
  ui.advance_past(sep);
  ui.add_space(theme::SPACE.sm);

  // An app id missing from the catalog gives null, and the raw id then serves as the heading.
  const auto* entry = catalog::catalog_entry(target.app_id);
  strong_line(ui, entry ? std::string(entry->name) : target.app_id, p.text_strong);
  text_line(ui, tr(action_label(target.operation)), p.text);
  text_line(ui,
            fmt::format("{} · {} · {}", target.tag, i18n::msg(package_kind_label(target.package_kind)),
                        app::byte_size_text(target.size)),
            p.text);
  text_line(ui, tr(scope_label(target.all_users)), p.text);

  if (target.webview2) {
    // These lines are already translated and go out in the order given; only the colour is chosen
    // here.
    for (const PlanLine& line : webview2_lines(*target.webview2)) {
      text_line(ui, line.text, line.muted ? p.text_muted : p.text);
    }
  }
  for (const auto& effect : target.effects) {
    const std::string_view kind = effect_kind_text(effect.kind);
    // An empty label hides the whole effect, its path and registration lines included.
    if (kind.empty()) continue;
    text_line(ui,
              fmt::format("{} · {} · {}", tr(kind), tr(effect_category_text(effect.category)),
                          tr(scope_label(target.all_users))),
              p.text);
    if (effect.path) text_line(ui, *effect.path, p.text_muted);
    // Either half is enough to show the line, and an absent one becomes empty text: a key "Run"
    // without a namespace reads " · Run".
    if (effect.namespace_ || effect.key) {
      text_line(ui, fmt::format("{} · {}", effect.namespace_.value_or(""), effect.key.value_or("")), p.text);
      text_line(ui, tr("System integration registration needs verification."), p.text);
    }
  }
  for (const auto finding : target.findings) text_line(ui, tr(plan_finding_text(finding)), p.text_muted);

  if (target.operation == OperationKind::Install || target.operation == OperationKind::Update) {
    // Presence in the set means a downgrade is allowed for that app. The checkbox edits this local
    // copy, so the set keeps the old answer until the requests have been sent.
    bool allowed = app.allow_downgrade.contains(target.app_id);
    if (gui::checkbox(ui, tr("Allow downgrade"), allowed, "allow-downgrade")) {
      // The plan on screen was made with the old flag: it goes first, then the flag changes.
      const std::string id = target.app_id;  // the target dies with the review
      app::send_pending_requests(app);
      if (allowed) app.allow_downgrade.insert(id);
      else app.allow_downgrade.erase(id);
    }
  }
  ui.add_space(theme::SPACE.md);
}

}  // namespace orvane::ui::dialogs
