#pragma once
// The integrity walk: re-verifies one recorded file-tree installation against the disk
// before maintenance is planned. It proves the recorded root is still the same directory
// (witness, identity, canonical key, fresh reopen), then checks every recorded entry (file
// size and SHA-256, directory, link target) and gives one verdict per entry. It changes
// nothing and takes no lock: concurrent change is detected (witness rechecks, size, time and
// identity before and after hashing), never prevented. Opens go beneath held handles and
// never follow a link.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/expected.h"

#include "native/core/vocabulary.h"
#include "native/inventory/installation.h"
#include "native/inventory/record.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::transaction {

struct IntegrityBudget {
  std::uint64_t max_entries = 0;     // 1 to 100,000
  std::uint64_t max_file_bytes = 0;  // 1 to 64 GiB
};

inline constexpr std::uint64_t kIntegrityMaxEntries = 100'000;
inline constexpr std::uint64_t kIntegrityMaxFileBytes = 68'719'476'736;
inline constexpr std::uint64_t kIntegrityPathTextBudget = 67'108'864;
inline constexpr std::uint64_t kIntegrityPathStepBudget = 4'000'000;
inline constexpr std::size_t kIntegrityChunkBytes = 65'536;

inline constexpr std::string_view kPathStepBudgetText = "Integrity path-step budget exceeded";
inline constexpr std::string_view kUnsafeIntegrityPathText = "Unsafe integrity path";

enum class IntegrityVerdict : std::uint8_t {
  Intact,
  Missing,
  Changed,
  Unexpected,
  LinkChanged,
  Unreadable,
  ChangedDuringCheck
};

struct IntegrityFinding {
  std::string path;  // as recorded
  IntegrityVerdict verdict = IntegrityVerdict::Intact;
  friend bool operator==(const IntegrityFinding&, const IntegrityFinding&) = default;
};

struct IntegrityReport {
  std::string app_id;
  std::string tag;
  std::vector<IntegrityFinding> findings;  // one per recorded entry, in recorded order
  std::uint64_t bytes_hashed = 0;
};

struct IntegrityStop {
  enum class Kind : std::uint8_t {
    UnsupportedPlatform,
    PackageInstallation,
    RootChanged,
    Io,
    BudgetExceeded,
    Cancelled
  };
  Kind kind = Kind::Io;
  std::string message;  // Io only

  static IntegrityStop of(Kind kind) { return IntegrityStop{kind, {}}; }
  static IntegrityStop io(std::string message) { return IntegrityStop{Kind::Io, std::move(message)}; }
  friend bool operator==(const IntegrityStop&, const IntegrityStop&) = default;
};

template <class T>
using IntegrityResult = tl::expected<T, IntegrityStop>;

IntegrityResult<IntegrityReport> verify_installation_integrity(const platform::Machine& machine,
                                                               const inventory::RecordInput& record,
                                                               const IntegrityBudget& budget,
                                                               const CancelCheck& cancel);

// One entry beneath the reopened root; `bytes_hashed` and `path_steps` are the walk's running
// counters. Stops only with Io, BudgetExceeded or Cancelled.
IntegrityResult<IntegrityVerdict> verify_integrity_entry(const platform::FileHandle& root,
                                                         const inventory::EntryInput& entry,
                                                         std::uint64_t max_file_bytes, std::uint64_t& bytes_hashed,
                                                         std::uint64_t& path_steps, const CancelCheck& cancel);

// Walks from a duplicate of `root` to the entry's parent; the final component is not opened.
IoResult<ParentDirectory> open_integrity_parent(const platform::FileHandle& root, std::string_view path,
                                                std::uint64_t& path_steps);

// Whether the path, walked again, still reaches the object with this identity.
bool path_has_identity(const platform::FileHandle& root, std::string_view path, const ConfinedOpenRequest& options,
                       std::string_view expected_file_id, std::uint64_t expected_volume, std::uint64_t& path_steps);

}  // namespace orvane::transaction
