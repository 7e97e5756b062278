#include "native/backend/history.h"

namespace orvane::backend {

std::optional<std::string> check_history_request(std::string_view repo, std::uint32_t page, std::uint32_t per_page) {
  // The page parser checks the request first; an empty answer checks nothing else.
  auto parsed = release::parse_history_page("[]", repo, page, per_page);
  if (!parsed) return parsed.error();
  return std::nullopt;
}

}  // namespace orvane::backend
