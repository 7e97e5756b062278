#pragma once
// Every queue keeps the user's data apart from what it changes: each preserved user-data path
// of every owned Windows installation is held under a witness for the whole run, and the
// queue as a whole (its witnesses, the reserve for the archive path, the program files it may
// hold and the preserved paths) must fit the 480 witness handles of the safety budget.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/core/error.h"
#include "native/inventory/record.h"
#include "native/queue/operation_queue.h"
#include "platform/machine.h"

namespace orvane::queue {

inline constexpr std::string_view kMissingStateWitnessText = "Missing state witness.";
inline constexpr std::string_view kPreservationMetadataText =
    "Preservation metadata exceeds the bounded operation budget.";
inline constexpr std::string_view kMissingProgramTargetText = "Missing program target.";
inline constexpr std::string_view kUnsupportedRecordText = "Expected a supported installation record.";
inline constexpr std::string_view kUninstallOverflowText = "Uninstall handle budget overflow.";
inline constexpr std::string_view kUninstallBudgetText = "Uninstall exceeds the 512-handle safety budget.";
inline constexpr std::string_view kPreservationBudgetText = "Preservation exceeds the 512-handle safety budget.";

inline constexpr std::size_t kMaxPreservedPaths = 512;
inline constexpr std::uint64_t kPreservedPathBytes = 262'144;
inline constexpr std::uint64_t kQueueWitnessHandles = 480;
// What a package installation of the installer-package app adds to the reserve.
inline constexpr std::uint64_t kPackageRecordReserve = 16;
inline constexpr std::string_view kInstallerPackageApp = "belmuth";

// The directories a queue will create below a witness: each successive prefix of its missing
// components below the nearest existing directory, as (path, the same below its canonical path).
std::vector<std::pair<std::string, std::string>> created_directory_paths(const transaction::DestinationWitness& witness);

// The witnesses of the preserved paths in byte order, reusing a reviewed user-data witness of
// the same destination; `queue` holds the review, the state witness and the archive reserve.
Result<std::vector<SharedWitness>> prepare_uninstall(const platform::Machine& machine,
                                                     const OperationQueue& queue,
                                                     std::span<const inventory::RecordInput> records);

}  // namespace orvane::queue
