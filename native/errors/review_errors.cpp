/*
 * Turns two families of error values into fixed sentences and wraps those in an Error or a
 * RequestError. Review errors are looked up by their numeric code in two parallel tables, while
 * selected-version errors go through a switch in which three kinds append their detail. The
 * wrapping functions take their wording from the text functions, so a sentence is changed in one
 * place.
 */
#include "native/errors/review_errors.h"

#include <array>

namespace orvane::errors {
namespace {

// Indexed by the numeric value of ReviewError, so the order must follow the enum: entry 2 is the
// ItemLimit sentence. A list that is too short still compiles and leaves empty texts at its end.
constexpr std::array<std::string_view, kReviewErrorCount> kReviewErrorTexts{
    "Review limits must be positive and within 16 stored plans, 16 claimed plans, 32 apps and 15 minutes.",
    "Review data is missing or inconsistent. Resolve the exact app targets and prepare again.",
    "Too many apps in this review. Prepare a smaller selection.",
    "Review metadata exceeds the storage limit. Reduce the selection or path metadata.",
    "Review destinations require too many held directory handles. Prepare a smaller selection.",
    "All prepared-review slots are occupied. Cancel an existing review or wait for it to expire.",
    "All active review slots are occupied. Wait for an active review to finish, then prepare a new review.",
    "The review identifier is invalid. Prepare and review the operation again.",
    "This review was already used, cancelled or removed. Prepare and review it again.",
    "This review expired. Prepare and review it again.",
    "A secure review identifier could not be generated. Retry preparation.",
    "A unique review identifier could not be generated. Retry preparation.",
    "Prepared-review storage is unavailable. Restart and prepare a new review.",
    "Settings changed after review. Prepare again; the reviewed settings were not replaced.",
    "Installation records changed after review. Prepare again before proceeding.",
};

// Uses the same index as the sentences. A new error needs an entry at the same place in both
// tables and a larger kReviewErrorCount.
constexpr std::array<std::string_view, kReviewErrorCount> kReviewErrorNames{
    "InvalidLimits", "InvalidPlan", "ItemLimit", "MetadataLimit", "HandleLimit",
    "Capacity", "ClaimCapacity", "InvalidId", "Missing", "Expired",
    "EntropyUnavailable", "IdCollision", "StoreUnavailable", "OptionsChanged", "PriorInstallationChanged",
};

}  // namespace

std::string_view review_error_name(ReviewError error) {
  const auto code = static_cast<std::uint8_t>(error);
  // The store's success code, 15, has no entry; without this check it would index past the array.
  if (code >= kReviewErrorCount) return "StoreUnavailable";
  return kReviewErrorNames[code];
}

// The view refers to a string literal, so it stays valid for the whole run of the program.
std::string_view review_error_text(ReviewError error) {
  const auto code = static_cast<std::uint8_t>(error);
  // Codes outside the table never come from the store; give the storage sentence rather than
  // nothing.
  if (code >= kReviewErrorCount) return kReviewErrorTexts[static_cast<std::size_t>(ReviewError::StoreUnavailable)];
  return kReviewErrorTexts[code];
}

RequestError review_error_to_request_error(ReviewError error) {
  return RequestError::unavailable("", review_error_text(error));
}

std::string selected_version_error_text(const SelectedVersionError& error) {
  using K = SelectedVersionError::Kind;
  // There is no default, so a compiler that warns about switches can point out a new kind without
  // a sentence. A value outside the enum falls to the last return, which repeats the Unsupported
  // sentence.
  switch (error.kind) {
    case K::Invalid: return "Invalid version selection: " + error.detail;
    case K::Read: return "Couldn't verify the selected version on GitHub: " + error.detail;
    case K::Validation: return "Selected-version metadata couldn't be validated: " + error.detail;
    case K::Gone: return "The selected GitHub release no longer exists or isn't accessible.";
    case K::NoMatch: return "No matching published version was found. Choose an explicit version.";
    case K::NoPackage: return "This version has no compatible package for the selected platform and format.";
    case K::NeedsChecksum:
      return "This package needs verified release-checksum information before it can be prepared.";
    case K::Changed:
      return "The selected GitHub release or package changed. Review it again; no replacement was selected.";
    case K::RateLimited: return "GitHub is rate-limiting version verification. Try again later.";
    case K::NoData: return "GitHub returned no selected-version data for an unconditional request.";
    case K::Unsupported: return "This source cannot verify selected versions.";
  }
  return "This source cannot verify selected versions.";
}

Error review_failure(ReviewError error) { return Error(std::string(review_error_text(error))); }

Error selected_version_failure(const SelectedVersionError& error) { return Error(selected_version_error_text(error)); }

}  // namespace orvane::errors
