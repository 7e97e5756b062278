/*
 * Builds the error of a failed account lookup: the failure picks the sentence, and the two
 * failures with a system error behind them also show its code and text.
 */
#include "platform/account.h"

#include <string>

namespace orvane::platform {

AccountError account_error(AccountFailure failure, Error system) {
  const auto bracketed = [&] { return "[" + std::to_string(system.code) + "] " + system.message; };
  std::string message;
  switch (failure) {
    case AccountFailure::Unreadable:
      message = "The current account could not be read: " + bracketed();
      break;
    case AccountFailure::NotTokenUser:
      message = "The current account could not be identified.";
      break;
    case AccountFailure::NoSid:
      message = "The current account has no SID.";
      break;
    case AccountFailure::NotConvertible:
      message = "The current account could not be identified: " + bracketed();
      break;
  }
  // The system error is moved only here, since the sentence above reads it by reference.
  return AccountError{failure, std::move(system), std::move(message)};
}

}  // namespace orvane::platform
