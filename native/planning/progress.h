#pragma once
// Progress of an execution as the queue and its executors report it.

#include <functional>
#include <string>
#include <variant>

#include "native/queue/queue_result.h"

namespace orvane::planning {

struct ProgressMessage {
  struct Queued {
    std::string app;
  };
  struct Started {
    std::string app;
  };
  struct Phase {
    std::string app;
    std::string phase;  // forwarded from the executors
  };
  struct Finished {
    queue::QueueItemResult result;
  };
  std::variant<Queued, Started, Phase, Finished> value;
};

using ProgressSink = std::function<void(const ProgressMessage&)>;

}  // namespace orvane::planning
