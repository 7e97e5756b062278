#pragma once
// The current account. The SID follows one fixed rule on Linux:
//   S-1-5-21-0-0-0-<1000 + uid>
// (a local-account SID of a machine with an all-zero domain part; relative ids start at 1000
// as for the first local account on Windows). A uid whose relative id would not fit 32 bits
// is refused with none_mapped.

#include <cstdint>
#include <string>

#include "platform/error.h"
#include "platform/machine.h"

namespace orvane::platform {

std::string sid_for_uid(std::uint32_t uid);  // the rule above; empty when it does not fit

// The SID text of the machine's account (Machine::uid()).
Result<std::string> current_account_sid(const Machine& machine);

}  // namespace orvane::platform
