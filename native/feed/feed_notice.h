#pragma once
// One notice of the release-info feed for the user: an announcement, an alert, or the news
// that an app was renamed. A plain value with no dependencies, so the backend's events and the
// user interface's state can hold it without linking the feed model.

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::feed {

struct FeedNotice {
  std::optional<std::int64_t> created_at;  // seconds since 1970-01-01 00:00 UTC
  // Stable across downloads of the feed: "{kind}:{created_at as written}:{whole trimmed title}",
  // or "rename:{old key}:{new key}".
  std::string id;
  std::string title;  // at most 200 bytes plus "…"
  std::string body;   // at most 4000 bytes plus "…"
  // A link that passed the feed's link rule and the program's HTTPS link check; only such a
  // link may be handed to the desktop to open.
  std::optional<std::string> link;

  friend bool operator==(const FeedNotice&, const FeedNotice&) = default;
};

}  // namespace orvane::feed
