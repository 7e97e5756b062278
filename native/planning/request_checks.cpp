/*
 * Checks a user's selection without changing it. Both entry points put the app ids through one
 * shared test of count, catalog membership and duplicates, and the release variant then looks at
 * the tag texts. The first failure ends the check, and each failure gives the same error, so a
 * caller cannot tell which rule was broken.
 */
#include "native/planning/request_checks.h"

#include <set>
#include <string_view>

#include "native/catalog/catalog.h"
#include "native/core/utf8.h"

namespace orvane::planning {
namespace {

// Valid UTF-8 without control characters.
bool clean_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = decode_utf8(s, i);
    // The test is on decoded code points because U+0085, for one, takes two bytes in UTF-8.
    if (!c || c->code_point < 0x20 || (c->code_point >= 0x7F && c->code_point <= 0x9F)) return false;
    i += c->length;
  }
  return true;
}

template <typename Item>
bool valid_ids(const std::vector<Item>& items) {
  if (items.empty() || items.size() > kMaxReviewApps) return false;
  // Holds views into the items, which outlive the set.
  std::set<std::string_view> seen;
  for (const auto& item : items) {
    if (!catalog::catalog_entry(item.app) || !seen.insert(item.app).second) return false;
  }
  return true;
}

}  // namespace

tl::expected<void, errors::RequestError> validate_release_requests(const std::vector<ReleaseRequest>& requests) {
  if (!valid_ids(requests)) return errors::fail(errors::RequestError::invalid_request());
  for (const auto& request : requests) {
    if (const auto* tag = std::get_if<release::ReleaseSelection::Tag>(&request.selection.value)) {
      const auto& t = tag->tag;
      if (t.empty() || t.size() > kMaxTagSelectionBytes || t == "." || t == ".." || !clean_text(t)) {
        return errors::fail(errors::RequestError::invalid_request());
      }
    }
  }
  return {};
}

tl::expected<void, errors::RequestError> validate_app_requests(const std::vector<MaintenanceRequest>& requests) {
  if (!valid_ids(requests)) return errors::fail(errors::RequestError::invalid_request());
  return {};
}

}  // namespace orvane::planning
