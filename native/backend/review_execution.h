#pragma once
// The execution of confirmed reviews and the installer-package preparation of reviews, as
// the operation queue provides them, put into the backend's worker seams.

#include <memory>

#include "native/backend/jobs.h"
#include "native/backend/review_preparation.h"
#include "native/core/random.h"
#include "native/msi/msi_services.h"
#include "native/progress/progress.h"
#include "native/queue/queue_services.h"
#include "platform/machine.h"

namespace orvane::backend {

struct ExecutionServices {
  platform::Machine machine;
  std::shared_ptr<msi::MsiServices> msi;  // the installer-package transaction (or its stand-in)
  queue::PortableExecutor execute_portable;  // empty: the real portable executor
  progress::MonotonicNow now = [] { return std::chrono::steady_clock::now(); };
  RandomSource random = {};  // scratch names of the archive cache; empty: the system's source
};

// Fills `execute_review`: the queue's worker on an ExecutionJob made from the input, whose
// guard answers if the worker ends without its result.
void fill_review_execution(BackendWorkers& workers, ExecutionServices services);

// The queue's `prepare_msi_target` in the shape review preparation calls it.
MsiTargetPreparer msi_target_preparer(platform::Machine machine, RandomSource random = {});

}  // namespace orvane::backend
