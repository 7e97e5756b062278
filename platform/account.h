#pragma once
// The current account: the SID of the user of the calling thread's effective token.
//
// Windows asks the token (the thread's impersonation token when it impersonates, else the
// process token) for its user and writes that SID as text. Linux follows one fixed rule:
//   S-1-5-21-0-0-0-<1000 + uid>
// (a local-account SID of a machine with an all-zero domain part; relative ids start at 1000
// as for the first local account on Windows). A uid whose relative id would not fit 32 bits
// has no SID text (NotConvertible with none_mapped).

#include <cstdint>
#include <string>

#include "native/core/expected.h"
#include "platform/error.h"
#include "platform/machine.h"

namespace orvane::platform {

// Which step of reading the account failed.
enum class AccountFailure {
  Unreadable,      // the token's user could not be queried (`system` says why)
  NotTokenUser,    // the answer was not the token's user
  NoSid,           // the token's user came without a SID
  NotConvertible,  // the SID has no text form (`system` says why)
};

struct AccountError {
  AccountFailure failure = AccountFailure::Unreadable;
  Error system;         // the Windows error of Unreadable and NotConvertible
  std::string message;  // the sentence for the user, e.g. "The current account has no SID."
};

// The error of `failure` with its sentence; the Windows error is written as
// "[<code>] <text>" where the sentence has one.
AccountError account_error(AccountFailure failure, Error system = {});

std::string sid_for_uid(std::uint32_t uid);  // the Linux rule above; empty when it does not fit

// The SID text of the current account (on Linux: of Machine::uid()).
tl::expected<std::string, AccountError> current_account_sid(const Machine& machine);

}  // namespace orvane::platform
