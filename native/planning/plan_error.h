#pragma once
// How planning refuses: a kind with its detail, its debug text, and the user-facing
// RequestError forms built from it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "native/errors/request_error.h"
#include "native/errors/review_errors.h"
#include "native/inventory/inventory_error.h"

namespace orvane::planning {

// The stored kind is the variant's position.
enum class PlanErrorKind : std::uint8_t {
  InvalidInput,
  InvalidPath,
  ScopeMismatch,
  MigrationRequired,
  FormatUnavailable,
  MissingDefault,
  NeedsPackageMetadata,
  ForeignPlatform,
  ResourceLimit,
  Capture,
  Prepared,
};

inline constexpr std::array<std::string_view, 11> kPlanErrorKindNames{
    "InvalidInput",   "InvalidPath",          "ScopeMismatch",   "MigrationRequired",
    "FormatUnavailable", "MissingDefault",    "NeedsPackageMetadata", "ForeignPlatform",
    "ResourceLimit",  "Capture",              "Prepared"};

struct PlanError {
  PlanErrorKind kind = PlanErrorKind::InvalidInput;
  // InvalidInput, InvalidPath, MigrationRequired, NeedsPackageMetadata, Capture only.
  std::string detail;
  // Prepared only.
  errors::ReviewError review = errors::ReviewError::InvalidPlan;

  static PlanError of(PlanErrorKind kind) { return {kind, {}, {}}; }
  static PlanError with(PlanErrorKind kind, std::string detail) { return {kind, std::move(detail), {}}; }
  static PlanError invalid_input(std::string_view text) { return with(PlanErrorKind::InvalidInput, std::string(text)); }
  static PlanError resource_limit() { return of(PlanErrorKind::ResourceLimit); }
  static PlanError prepared(errors::ReviewError review) { return {PlanErrorKind::Prepared, {}, review}; }

  friend bool operator==(const PlanError&, const PlanError&) = default;
};

// The variant name; a text detail follows in parentheses as a quoted literal; Prepared is
// followed by the review error's name: InvalidInput("x"), ResourceLimit, Prepared(ItemLimit).
std::string fmt_plan_error_kind(const PlanError& error);

// Unavailable with the message cut to 512 characters; the app id is kept whole.
errors::RequestError unavailable_error(std::string_view app, std::string_view message);
errors::RequestError inventory_unavailable(inventory::InventoryError error);

// "Target preparation needs attention: {}. No operation was authorized; review the inputs and
// prepare again." with the debug text of the kind.
errors::RequestError target_attention_error(PlanError error);
errors::RequestError target_attention_error_for(std::string_view app, PlanError error);

}  // namespace orvane::planning
