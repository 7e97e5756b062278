#include "platform/account.h"

namespace orvane::platform {

namespace {
constexpr std::uint32_t kFirstRelativeId = 1000;
}

std::string sid_for_uid(std::uint32_t uid) {
  if (uid > 0xFFFFFFFFu - kFirstRelativeId) return {};
  return "S-1-5-21-0-0-0-" + std::to_string(static_cast<std::uint64_t>(uid) + kFirstRelativeId);
}

// The rule's one way to fail: a uid past it has no SID text.
tl::expected<std::string, AccountError> current_account_sid(const Machine& machine) {
  auto sid = sid_for_uid(machine.uid());
  if (sid.empty()) return tl::make_unexpected(account_error(AccountFailure::NotConvertible, make_error(win32::none_mapped)));
  return sid;
}

}  // namespace orvane::platform
