#pragma once
// The archive cache: a folder (the cache root) in which the pinned archive provider downloads
// each reviewed archive into a fresh scratch folder. Opening the cache holds the root and a
// guard on every directory of its canonical path; every later step re-checks them. On Linux
// a guard cannot keep its directory from being moved (no share modes), so the checks detect
// a move or replacement by identity, final path and link attribute instead.
//
// A payload is deleted only when it is provably the provider's own unchanged object; anything
// else is preserved and reported.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/random.h"
#include "native/http/http_client.h"
#include "native/progress/progress.h"
#include "native/archive/archive_provider.h"
#include "native/transaction/portable_operation.h"
#include "native/transaction/state.h"
#include "native/transaction/destination_witness.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::archive {

inline constexpr std::string_view kArchiveProviderLogTarget = "belmuth_launcher_native::archive_provider";

inline constexpr std::uint64_t kArchiveCapacity = 32;
inline constexpr std::uint64_t kMaxNamespaceGuards = 127;
inline constexpr std::uint64_t kArchiveNamespaceHandles = 480;
inline constexpr std::uint64_t kMaxArchiveBytes = 4'294'967'296;
inline constexpr std::uint64_t kMaxMsiArchiveBytes = 268'435'456;

inline constexpr std::string_view kScratchPrefix = ".orvane-archive-";
inline constexpr std::string_view kZipPayloadName = "artifact.zip";
inline constexpr std::string_view kMsiPayloadName = "artifact.msi";

namespace sentences {
inline constexpr std::string_view kArchiveCapacityFull = "Archive retained/inflight capacity is full (32).";
inline constexpr std::string_view kArchiveCatalogOnly = "Archive provider accepts only the original portable catalog.";
inline constexpr std::string_view kArchiveSize = "Expected a portable ZIP of at most 4 GiB.";
inline constexpr std::string_view kScratchDiffers = "The created scratch name differs from its held capability.";
inline constexpr std::string_view kArchiveChangedIdentity = "The created archive object changed identity.";
inline constexpr std::string_view kArchiveNameChangedBeforeHandoff = "The created archive name changed before handoff.";
inline constexpr std::string_view kArchiveDiffersFromPin =
    "Archive provider size/checksum differs from the selected artifact.";
inline constexpr std::string_view kArchiveNameChangedAfterHandoff = "Archive name changed after writer handoff.";
inline constexpr std::string_view kBookkeepingUnavailable = "Archive bookkeeping is unavailable.";
inline constexpr std::string_view kCacheRootMissing = "The archive cache root must already exist.";
inline constexpr std::string_view kNamespaceHandleBudget = "Archive namespace exceeds the 512-handle safety budget.";
inline constexpr std::string_view kNamespaceChainTooLong =
    "Archive namespace exceeds the bounded physical guard chain.";
inline constexpr std::string_view kCacheRootDiffers = "The physical cache root differs from its held capability.";
inline constexpr std::string_view kNamespaceChanged =
    "The physical archive namespace changed or contains a reparse point.";
inline constexpr std::string_view kPayloadChanged = "Owned cache payload changed; preserving it.";
inline constexpr std::string_view kPayloadReplaced = "Cache payload name was replaced; preserving the foreign object.";
}  // namespace sentences

// One directory of the cache root's canonical path, held by path. On Windows the handle
// keeps the directory from being moved or deleted; on Linux it only lets the checks see it.
struct NamespaceGuard {
  std::string path;     // as opened
  std::string file_id;  // 32 lowercase hex digits
  std::uint64_t volume = 0;
  platform::FileHandle handle;
};

// The canonical cache-root path and its guards, volume root first, cache root last.
struct ArchiveNamespace {
  std::string path;
  std::vector<NamespaceGuard> guards;
};
using SharedArchiveNamespace = std::shared_ptr<const ArchiveNamespace>;

Result<NamespaceGuard> open_namespace_guard(const platform::Machine& machine, std::string_view path);
Result<void> check_archive_namespace(const platform::Machine& machine, const NamespaceGuard& guard);
Result<void> check_namespace_guards(const platform::Machine& machine, std::span<const NamespaceGuard> guards);

// Taken while an archive is retained or in flight; one unit per archive, at most 32.
using ArchiveCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// One archive a provide call wrote. Dropping it deletes the payload when it is provably the
// provider's own unchanged object (else it logs why it is kept) and frees its counter unit.
class RetainedArchive {
 public:
  RetainedArchive() = default;
  RetainedArchive(RetainedArchive&&) noexcept;
  RetainedArchive& operator=(RetainedArchive&&) = delete;  // would drop a live record unseen
  RetainedArchive(const RetainedArchive&) = delete;
  RetainedArchive& operator=(const RetainedArchive&) = delete;
  ~RetainedArchive();

  std::optional<platform::FileHandle> adopted;  // read-only sharing, set at the handoff
  NamespaceGuard scratch_guard;
  transaction::Evidence evidence;  // the payload as written
  std::string payload_name;
  transaction::SharedHeldDirectory scratch_folder;
  transaction::SharedWitness cache_root;
  SharedArchiveNamespace archive_namespace;
  ArchiveCounter counter;  // owns one unit while set
  platform::FileHandle reader;
  platform::FileHandle scratch_handle;
  bool disarmed = false;
  std::optional<platform::Machine> machine;  // where the checks run; set with the counter
};

// Deletes the record's payload when it is still the object it wrote and unchanged, and then
// marks it disarmed; otherwise preserves everything and answers why.
Result<void> replace_cache_payload(RetainedArchive& record);

class PinnedArchiveProvider final : public ArchiveProvider {
 public:
  // Built by open_archive_cache only.
  struct Parts {
    platform::Machine machine;
    std::shared_ptr<const http::HttpClient> client;
    transaction::SharedWitness cache_root;
    SharedArchiveNamespace archive_namespace;
    progress::RepoDownloadProgressFn progress;
    platform::FileHandle root_handle;
    RandomSource random;
  };
  explicit PinnedArchiveProvider(Parts parts);
  ~PinnedArchiveProvider() override;
  PinnedArchiveProvider(const PinnedArchiveProvider&) = delete;
  PinnedArchiveProvider& operator=(const PinnedArchiveProvider&) = delete;

  ArchiveReserveCounts reserve_counts() const override;
  Result<std::string> provide(const release::VerifiedPackage& pin,
                              const CancelCheck& cancel) override;
  Result<std::string> provide_pinned_archive(const release::VerifiedPackage& pin,
                                             const CancelCheck& cancel);

  // Archives retained or in flight.
  std::uint64_t archives_held() const;
  const ArchiveNamespace& archive_namespace() const { return *archive_namespace_; }
  const transaction::DestinationWitness& cache_root() const { return *cache_root_; }

  // Runs `body` while holding the bookkeeping lock, as any holder would; a body that throws
  // poisons the bookkeeping. For tests of the poisoned state.
  void hold_bookkeeping_lock_for_test(const std::function<void()>& body);

 private:
  class Holder;
  Result<std::string> run_provide(const release::VerifiedPackage& pin, const CancelCheck& cancel);

  platform::Machine machine_;
  std::shared_ptr<const http::HttpClient> client_;
  transaction::SharedWitness cache_root_;
  SharedArchiveNamespace archive_namespace_;
  ArchiveCounter counter_;
  std::shared_ptr<const progress::RepoDownloadProgressFn> progress_;
  platform::FileHandle root_handle_;
  RandomSource random_;
  std::mutex bookkeeping_mutex_;
  bool bookkeeping_poisoned_ = false;      // under bookkeeping_mutex_
  std::vector<RetainedArchive> retained_;  // under bookkeeping_mutex_
};

// Opens the cache whose root `cache_root` witnesses (it must exist already) and builds the
// provider that owns `client`. `handles_in_use` is what the caller already holds; the
// namespace may take the rest up to 480. `random` draws the scratch names (empty: the
// system's source).
Result<std::shared_ptr<PinnedArchiveProvider>> open_archive_cache(
    const platform::Machine& machine, std::shared_ptr<const http::HttpClient> client, transaction::SharedWitness cache_root,
    progress::RepoDownloadProgressFn progress, std::uint64_t handles_in_use, RandomSource random = {});

}  // namespace orvane::archive
