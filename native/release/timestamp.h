#pragma once
// Publication times of the code-hosting service and timestamps of the release-info feed.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::release {

// Reads "YYYY-MM-DD[T|t| ]hh:mm:ss[.fraction][zone]" after trimming Unicode white space, as
// seconds since 1970-01-01 00:00 UTC. The zone is empty, "Z", "z" or "+hh:mm"/"-hh:mm" (the
// middle byte is not examined, the two-byte numbers may carry their own sign and are not
// range-checked). A day past the end of its month counts on into the next month, and a
// second of 60 into the next minute. Anything else gives nothing.
std::optional<std::int64_t> parse_timestamp_text(std::string_view text);

// Days from 1970-01-01 to the first day of `month` (1-12) of `year` (proleptic Gregorian).
std::int64_t days_to_month_start(std::int64_t year, unsigned month);

}  // namespace orvane::release
