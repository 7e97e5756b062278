#include "platform/account.h"

namespace orvane::platform {

namespace {
constexpr std::uint32_t kFirstRelativeId = 1000;
}

std::string sid_for_uid(std::uint32_t uid) {
  if (uid > 0xFFFFFFFFu - kFirstRelativeId) return {};
  return "S-1-5-21-0-0-0-" + std::to_string(static_cast<std::uint64_t>(uid) + kFirstRelativeId);
}

Result<std::string> current_account_sid(const Machine& machine) {
  auto sid = sid_for_uid(machine.uid());
  if (sid.empty()) return fail(win32::none_mapped);
  return sid;
}

}  // namespace orvane::platform
