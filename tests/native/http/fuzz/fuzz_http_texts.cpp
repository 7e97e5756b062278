// The readers of proxy settings and answer headers must never crash, and what they accept
// must hold the properties their callers rely on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/http/download.h"
#include "native/http/proxy.h"
#include "native/http/requests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::http;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto address = parse_proxy_server(text)) {
    if (address->host.empty() || address->host.find_first_of("#/?@;") != std::string::npos) std::abort();
  }
  for (const auto& entry : parse_proxy_override(text)) {
    if (entry.empty()) std::abort();
    (void)read_bypass_rule(entry);
  }
  if (auto proxy = parse_proxy_url(text)) {
    if (check_proxy(*proxy)) std::abort();
  }
  if (auto range = parse_content_range(text)) (void)range->start;
  if (split_url_authority(text).size() > text.size()) std::abort();
  (void)parse_signed(text);
  (void)parse_unsigned(text);
  (void)is_numbered_partial(text);
  return 0;
}
