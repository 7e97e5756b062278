#pragma once
// The sentences of two error families that review preparation shows to the user: the errors of
// the prepared-review store and the errors of verifying a chosen release version.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/errors/request_error.h"

namespace orvane::errors {

// The prepared-review store's errors, one byte each (15 is the store's success code and has
// no text).
enum class ReviewError : std::uint8_t {
  InvalidLimits = 0,
  InvalidPlan = 1,
  ItemLimit = 2,
  MetadataLimit = 3,
  HandleLimit = 4,
  Capacity = 5,
  ClaimCapacity = 6,
  InvalidId = 7,
  Missing = 8,
  Expired = 9,
  EntropyUnavailable = 10,
  IdCollision = 11,
  StoreUnavailable = 12,
  OptionsChanged = 13,
  PriorInstallationChanged = 14,
};

inline constexpr std::uint8_t kReviewErrorCount = 15;

// The failure of a step of a review's preparation or check.
inline tl::unexpected<ReviewError> fail(ReviewError error) { return tl::make_unexpected(error); }

// The variant name, the error's debug text ("ItemLimit").
std::string_view review_error_name(ReviewError error);

// The fixed sentence of a code.
std::string_view review_error_text(ReviewError error);
Error review_failure(ReviewError error);

// Unavailable without app, the code's sentence as message (cut to 512 characters).
RequestError review_error_to_request_error(ReviewError error);

// The failure of everything that concerns one selected release. The first three kinds carry
// a detail (the underlying reason); RateLimited may carry the time the limit ends, which is not
// part of the text.
struct SelectedVersionError {
  enum class Kind : std::uint8_t {
    Invalid,
    Read,
    Validation,
    Gone,
    NoMatch,
    NoPackage,
    NeedsChecksum,
    Changed,
    RateLimited,
    NoData,
    Unsupported,
  };

  Kind kind = Kind::Unsupported;
  std::string detail;                      // Invalid, Read and Validation only
  std::optional<std::int64_t> reset_at;    // RateLimited only: unix seconds

  friend bool operator==(const SelectedVersionError&, const SelectedVersionError&) = default;
};

// "Invalid version selection: " + detail, ..., "This source cannot verify selected versions."
std::string selected_version_error_text(const SelectedVersionError& error);
Error selected_version_failure(const SelectedVersionError& error);

}  // namespace orvane::errors
