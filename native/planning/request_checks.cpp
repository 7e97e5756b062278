#include "native/planning/request_checks.h"

#include <set>
#include <string_view>

#include "native/catalog/catalog.h"

namespace orvane::planning {
namespace {

// Valid UTF-8 without control characters.
bool clean_text(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c0 = static_cast<unsigned char>(s[i]);
    std::size_t len = c0 < 0x80 ? 1 : (c0 >> 5) == 0x6 ? 2 : (c0 >> 4) == 0xE ? 3 : (c0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c0 : len == 2 ? (c0 & 0x1Fu) : len == 3 ? (c0 & 0x0Fu) : (c0 & 0x07u);
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not valid UTF-8.
    const std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    i += len;
  }
  return true;
}

template <typename Item>
bool valid_ids(const std::vector<Item>& items) {
  if (items.empty() || items.size() > kMaxReviewApps) return false;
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
