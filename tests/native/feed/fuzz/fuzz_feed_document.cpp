// The release-info feed reader and model on arbitrary bytes: nothing may crash, and every
// answer must keep the model's bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/catalog/catalog.h"
#include "native/feed/feed_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto feed = feed::parse_release_info(bytes);
  if (!feed) return 0;
  // The limit is checked on the alerts, because rename notices can take the announcements past it.
  if (feed->alerts.size() > feed::kMaxNoticesPerKind) std::abort();
  for (const auto& n : feed->alerts) {
    // A text that was cut has a three-byte ellipsis after the limit.
    if (n.title.size() > feed::kMaxNoticeTitleBytes + 3 || n.body.size() > feed::kMaxNoticeBodyBytes + 3) std::abort();
    if (n.link && !feed::is_feed_link(*n.link)) std::abort();
  }
  // The first pass looks every app up without a base. The base is set at its end, so the second
  // pass takes the lookup through its other branch on the same feed.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& app : catalog::catalog()) {
      (void)feed::follow_repo_renames(*feed, app.repo);
      const auto lookup = feed::feed_release_for_app(*feed, app, 1'709'294'400);
      if (const auto* r = lookup.found(); r && r->assets.size() > feed::kMaxFeedAssets) std::abort();
    }
    feed->base = "https://mirror.example/feed/";
  }
  return 0;
}
