// The verifier's text of a system error, the same on both systems.
#include "platform/authenticode.h"

#include <cstdio>

namespace orvane::platform {

std::string authenticode_os_error_text(std::uint32_t code) {
  char text[32];
  std::snprintf(text, sizeof text, "OS error 0x%08x", code);
  return text;
}

}  // namespace orvane::platform
