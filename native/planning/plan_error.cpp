/*
 * Renders a PlanError as debug text and wraps messages as RequestErrors. Each wrapper here ends in
 * unavailable_error, and the forms that take no app pass an empty app id.
 */
#include "native/planning/plan_error.h"

namespace orvane::planning {

std::string fmt_plan_error_kind(const PlanError& error) {
  const auto index = static_cast<std::size_t>(error.kind);
  // A kind outside the name table falls back to a fixed name instead of reading past the array's
  // end.
  std::string out(index < kPlanErrorKindNames.size() ? kPlanErrorKindNames[index] : "InvalidInput");
  // Detail is printed even when empty, as InvalidInput(""), while kinds without a payload keep the
  // bare name.
  switch (error.kind) {
    case PlanErrorKind::InvalidInput:
    case PlanErrorKind::InvalidPath:
    case PlanErrorKind::MigrationRequired:
    case PlanErrorKind::NeedsPackageMetadata:
    case PlanErrorKind::Capture:
      out += '(';
      out += errors::quoted_literal(error.detail);
      out += ')';
      break;
    case PlanErrorKind::Prepared:
      out += '(';
      out += errors::review_error_name(error.review);
      out += ')';
      break;
    default: break;
  }
  return out;
}

errors::RequestError unavailable_error(std::string_view app, std::string_view message) {
  // RequestError::unavailable cuts the message only; the app id is copied whole.
  return errors::RequestError::unavailable(app, message);
}

errors::RequestError inventory_unavailable(inventory::InventoryError error) {
  return unavailable_error("", inventory::inventory_error_text(std::move(error)));
}

errors::RequestError target_attention_error_for(std::string_view app, PlanError error) {
  // The debug text stands before the advice, so a long detail pushes the closing sentence towards
  // the length cut.
  const std::string message = "Target preparation needs attention: " + fmt_plan_error_kind(error) +
                              ". No operation was authorized; review the inputs and prepare again.";
  return unavailable_error(app, message);
}

errors::RequestError target_attention_error(PlanError error) { return target_attention_error_for("", std::move(error)); }

}  // namespace orvane::planning
