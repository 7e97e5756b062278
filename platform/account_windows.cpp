#include "platform/account.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/win32_windows.h"

namespace orvane::platform {

namespace {

struct HandleCloser {
  void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The calling thread's effective token: its impersonation token when it impersonates
// (opened as the process, so the impersonated user need not be allowed to open it), else
// the process token.
tl::expected<UniqueHandle, Error> effective_token() {
  HANDLE token = nullptr;
  if (::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return UniqueHandle(token);
  if (::GetLastError() != ERROR_NO_TOKEN) return tl::make_unexpected(last_error());
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return tl::make_unexpected(last_error());
  return UniqueHandle(token);
}

}  // namespace

tl::expected<std::string, AccountError> current_account_sid(const Machine&) {
  const auto unreadable = [](Error e) {
    return tl::make_unexpected(account_error(AccountFailure::Unreadable, std::move(e)));
  };
  auto token = effective_token();
  if (!token) return unreadable(token.error());

  // The size first; the user's SID follows the TOKEN_USER in the same buffer.
  DWORD size = 0;
  if (!::GetTokenInformation(token->get(), TokenUser, nullptr, 0, &size) &&
      ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return unreadable(last_error());
  }
  std::vector<std::uint8_t> buffer(size);
  if (!::GetTokenInformation(token->get(), TokenUser, buffer.data(), size, &size)) return unreadable(last_error());
  if (size < sizeof(TOKEN_USER)) return tl::make_unexpected(account_error(AccountFailure::NotTokenUser));

  TOKEN_USER user{};
  std::memcpy(&user, buffer.data(), sizeof user);
  if (user.User.Sid == nullptr) return tl::make_unexpected(account_error(AccountFailure::NoSid));

  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(user.User.Sid, &text)) {
    return tl::make_unexpected(account_error(AccountFailure::NotConvertible, last_error()));
  }
  auto out = win32_text::to_utf8(text);
  ::LocalFree(text);
  if (!out) return tl::make_unexpected(account_error(AccountFailure::NotConvertible, out.error()));
  return std::move(*out);
}

}  // namespace orvane::platform
