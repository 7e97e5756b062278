#pragma once
// What admission and execution reach beyond the queue itself.

#include <functional>

#include "native/msi/msi_services.h"
#include "native/portable/executor.h"
#include "platform/machine.h"

namespace orvane::queue {

using PortableExecutor =
    std::function<portable::PortableTransactionResult(const platform::Machine&, portable::PortableExecution)>;

struct QueueServices {
  const platform::Machine& machine;
  msi::MsiServices& msi;
  PortableExecutor execute_portable;  // empty: the real portable executor; tests script results
};

}  // namespace orvane::queue
