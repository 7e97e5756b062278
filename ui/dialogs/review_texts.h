#pragma once
// What the install-review dialog and its plan blocks say, as pure functions of the review's
// state, so each rule is checked without drawing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app/app_list.h"
#include "native/backend/events.h"
#include "native/errors/request_error.h"
#include "native/planning/plan_records.h"
#include "native/planning/review_summary.h"
#include "native/planning/webview2.h"

namespace orvane::ui::dialogs {

// The text of a running app's stage ("Keep" for any other step).
std::string_view stage_text(backend::StageCode code);

// The flags a review's targets decide.
struct ReviewFlags {
  bool installs_shared_runtime = false;  // "belmuth" as an MSI, not removed
  bool msi_app_reviewed = false;         // "belmuth" as an MSI, any action
  bool downloads = false;                // some target is not an uninstall
};
ReviewFlags review_flags(const std::vector<planning::TargetSummary>& targets);

// The refusal line; `app_name` is the catalog name of an Unavailable refusal's app, or empty.
std::string refusal_text(const errors::RequestError& error);
std::string_view review_note(bool can_execute, bool downloads, bool maintenance);
inline constexpr std::string_view kAdministratorNote =
    "Windows may request administrator approval. Shared WebView2 is kept when Belmuth is removed.";
struct ConfirmLabel {
  std::string_view label;
  float min_width = 0;
};
ConfirmLabel confirm_label(bool installs_shared_runtime, bool maintenance);

inline constexpr std::string_view kRunFailed = "The operation could not finish. Review again and keep any backup files.";
// The outcome line of a result and whether it is shown in the error colour.
struct OutcomeLine {
  std::string_view text;
  bool error = false;
  bool has_details = false;  // an "Error details" section follows with the message
};
OutcomeLine outcome_line(backend::QueueOutcome outcome);

// Plan blocks.
std::string_view action_label(OperationKind action);
using app::package_kind_label;  // the one copy, in ui/app
std::string_view scope_label(bool all_users);
// The kind label of an effect, empty for an effect that draws nothing.
std::string_view effect_kind_text(std::uint8_t kind);
std::string_view effect_category_text(planning::EffectCategory category);
std::string_view plan_finding_text(planning::PlanFinding finding);
// The WebView2 lines of a target after its heading: (text, muted) in order.
struct PlanLine {
  std::string text;
  bool muted = false;
  bool operator==(const PlanLine&) const = default;
};
std::vector<PlanLine> webview2_lines(const planning::WebView2Coverage& coverage);

}  // namespace orvane::ui::dialogs
