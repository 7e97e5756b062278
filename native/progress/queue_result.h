#pragma once
// What the queue reports for each item it ran: one result per item, portable items first in
// queue order, then the installer-package item.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native/core/error.h"
#include "native/core/expected.h"

namespace orvane::progress {

// Numbered as the executors' result words, which pass through unchanged; their error word
// never appears here (it becomes Failed or RecoveryRequired).
enum class QueueOutcome : std::uint8_t {
  Completed = 0,
  RestartRequired = 1,   // installer package only: committed, Windows must restart
  RestartInitiated = 2,  // installer package only: committed, Windows is restarting
  Failed = 3,            // nothing durable remains for this item
  Cancelled = 4,
  Blocked = 5,           // not run: an earlier item's failure blocks the queue
  RecoveryRequired = 6,  // failed after its transaction became durable; that material stays
};

struct QueueItemResult {
  QueueOutcome outcome = QueueOutcome::Failed;
  std::string message;  // Failed, Cancelled, Blocked, RecoveryRequired (may be empty otherwise)
  std::string app;      // the app id; "belmuth" for the installer-package item
  // (program file, its kept backup) as Windows paths.
  std::vector<std::pair<std::string, std::string>> preserved_prior_files;
  std::optional<std::string> transaction_path;  // durable material left in place, if any
  ErrorCode code = ErrorCode::Failed;  // of the failure the message tells, where one ended the item
  friend bool operator==(const QueueItemResult&, const QueueItemResult&) = default;
};

// The per-item results of an executed queue, or the failure text that ended it first: the text
// is all the user is shown, and nothing branches on it.
using ExecutionOutcome = tl::expected<std::vector<QueueItemResult>, std::string>;

}  // namespace orvane::progress
