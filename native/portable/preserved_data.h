#pragma once
// User data an installation keeps across maintenance must stay apart from the program files
// the operation replaces, from the manager's recovery storage (the state directory) and from
// the manager's own names inside the destination (lock file, transaction folder, backups).
// Checked on the paths as they resolve now; nothing is changed.

#include <span>
#include <string_view>

#include "native/transaction/portable_operation.h"
#include "native/transaction/state.h"
#include "platform/machine.h"

namespace orvane::portable {

namespace sentences {
inline constexpr std::string_view kRecoveryStorageSeparate =
    "Application files and manager recovery storage must be separate.";
inline constexpr std::string_view kPreservedConflictsStorage =
    "Preserved data conflicts with application or recovery storage.";
inline constexpr std::string_view kPreservedConflictsReserved =
    "Preserved data conflicts with a backup or operation-lock location.";
inline constexpr std::string_view kPreservedOverlapsProgram = "Preserved data overlaps a recorded program file.";
}  // namespace sentences

Result<void> check_preserved_data_conflicts(const platform::Machine& machine, const transaction::PortableOperation& operation,
                                            std::span<const transaction::SharedWitness> preserved_witnesses);

}  // namespace orvane::portable
