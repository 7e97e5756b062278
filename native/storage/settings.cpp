/*
 * Turns each automatic-check choice into its period in seconds, with no value when checks are off,
 * and builds the default settings from the record's own member initializers.
 */
#include "native/storage/settings.h"

namespace orvane::storage {

std::optional<std::uint32_t> check_period_secs(CheckEvery every) {
  switch (every) {
    case CheckEvery::Hour:
      return 3600;
    case CheckEvery::FourHours:
      return 14400;
    case CheckEvery::Day:
      return 86400;
    case CheckEvery::Never:
      return std::nullopt;
  }
  return std::nullopt;
}

Settings default_settings() { return Settings{}; }

}  // namespace orvane::storage
