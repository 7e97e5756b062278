/*
 * Downloads pinned packages into scratch folders beneath a held cache root and returns a file's
 * path once its size, hash and identity match. Opening the cache guards every folder from the
 * drive root down. A provide call then takes a unit of capacity, makes and guards a scratch
 * folder, downloads, reads the file again by name and moves it into a record the provider keeps.
 * The folder checks are repeated between steps, because a path may lead elsewhere by then.
 * Dropping a record tries to delete its payload and gives the unit back.
 */
#include "native/archive/archive_cache.h"

#include <exception>
#include <utility>

#include "native/catalog/catalog.h"
#include "native/core/error.h"
#include "native/core/hex.h"
#include "native/core/log.h"
#include "native/core/try.h"
#include "native/http/download.h"
#include "native/inventory_store/checks.h"
#include "native/transaction/budgets.h"
#include "native/transaction/portable_internal.h"
#include "native/source/checksums.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"
#include "platform/windows_path.h"

namespace orvane::archive {

namespace {

using transaction::detail::os_failure;

// The link count passed to every open and observation of a payload, which should have a single
// name on the disk.
constexpr std::uint32_t kOneLink = 1;


// Asks whether the cache root is still what the witness recorded, with the error turned into the
// type this code returns.
Result<void> recheck_witness(const platform::Machine& machine, const transaction::DestinationWitness& witness) {
  if (auto checked = transaction::recheck_destination_witness(machine, witness); !checked) {
    return fail(transaction::io_failure(std::move(checked.error())));
  }
  return {};
}

// The same for a directory held open, used here for the scratch folder.
Result<void> recheck_held(const platform::Machine& machine, const transaction::HeldDirectory& held) {
  if (auto checked = transaction::recheck_held_directory(machine, held); !checked) {
    return fail(transaction::io_failure(std::move(checked.error())));
  }
  return {};
}

// Both parts must match, since a file id is unique only within its volume.
bool guard_is(const NamespaceGuard& guard, const transaction::Identity& identity) {
  return guard.volume == identity.volume && guard.file_id == identity.file;
}

// Path equality after dropping a verbatim prefix wherever the plain form names the same path.
bool same_plain_path(std::string_view a, std::string_view b) {
  // For example, \\?\C:\cache and C:\cache count as the same path.
  return transaction::same_windows_path(platform::strip_verbatim_prefix(a), platform::strip_verbatim_prefix(b));
}

// Evidence holds the identity, hash and byte count; two observations are compared as whole values,
// so a change in one part is enough to refuse.
Result<transaction::Evidence> observe_archive(const platform::FileHandle& file) {
  return transaction::observe_file(file, kMaxArchiveBytes, kOneLink);
}

// The path and each of its parents, root first.
std::vector<std::string> parent_chain(std::string_view path) {
  std::vector<std::string> chain;
  std::optional<std::string> current(std::in_place, path);
  while (current) {
    chain.push_back(*current);
    current = platform::windows_parent(*current);
  }
  return {chain.rbegin(), chain.rend()};
}

// The catalog row a pin may come from: a portable app for a ZIP, the installer-packaged app
// for an MSI; repositories compare byte for byte.
const catalog::CatalogApp* archive_catalog_app(const release::VerifiedPackage& pin) {
  // The first row with the pin's repository decides, even when the answer is a refusal; later rows
  // aren't tried.
  for (const catalog::CatalogApp& app : catalog::catalog()) {
    if (app.repo != pin.repo) continue;
    const bool msi_app = app.id == "belmuth";
    if (pin.kind == PackageKind::PortableZip) return msi_app ? nullptr : &app;
    // A kind that is neither ZIP nor MSI also ends here, as nullptr.
    return msi_app && pin.kind == PackageKind::Msi ? &app : nullptr;
  }
  return nullptr;
}

// One unit of the retained/in-flight counter, given back unless a record takes it over.
class CounterUnit {
 public:
  // A failed exchange reloads the count, so the limit is tested against the current value on each
  // turn. Adding first and testing afterwards could let parallel callers overshoot the capacity.
  // At the limit the count stays untouched.
  static std::optional<CounterUnit> take(const ArchiveCounter& counter) {
    std::uint64_t seen = counter->load();
    do {
      if (seen >= kArchiveCapacity) return std::nullopt;
    } while (!counter->compare_exchange_weak(seen, seen + 1));
    return CounterUnit(counter);
  }
  // The moved-from unit is left with an empty pointer, so just one of the two destructors
  // subtracts.
  CounterUnit(CounterUnit&& other) noexcept : counter_(std::move(other.counter_)) {}
  CounterUnit& operator=(CounterUnit&&) = delete;
  ~CounterUnit() {
    if (counter_) counter_->fetch_sub(1);
  }
  // Empties this unit, whose destructor then does nothing; whoever takes the counter owes the
  // subtraction.
  ArchiveCounter hand_over() { return std::move(counter_); }

 private:
  explicit CounterUnit(ArchiveCounter counter) : counter_(std::move(counter)) {}
  ArchiveCounter counter_;
};

// What the handoff checks of a written archive compare against.
struct Handoff {
  // Both are references, so a Handoff must not outlive the provide call that builds it.
  const release::VerifiedPackage& pin;
  const CancelCheck& cancel;
};

}  // namespace

// ---- guards -------------------------------------------------------------------------------

Result<NamespaceGuard> open_namespace_guard(const platform::Machine& machine, std::string_view path) {
  // Opens the folder without following links, records its identity and runs the full namespace
  // check before handing the guard out, so a caller doesn't receive an unchecked one.
  platform::OpenOptions options;
  options.read = true;
  options.directory = true;
  options.follow_links = false;
  // Delete sharing is left out, so on Windows others can't rename or delete the folder while the
  // guard is open.
  options.share_mode = platform::file_share::read | platform::file_share::write;
  auto handle = platform::open_path(machine, path, options);
  if (!handle) {
    // Windows opens a reparse point itself and the check below refuses it; Linux cannot
    // open a link as a directory, so the answer is the same refusal.
    if (handle.error().code == platform::win32::stopped_on_symlink) return fail(sentences::kNamespaceChanged);
    return fail(os_failure(handle.error()));
  }
  auto identity = handle->identity();
  if (!identity) return fail(os_failure(identity.error()));
  NamespaceGuard guard{std::string(path), identity->file_id_hex(), identity->volume, std::move(*handle)};
  ORVANE_TRY_VOID(check_archive_namespace(machine, guard));
  return guard;
}

// Checks a guard in both directions: that its handle is still the recorded plain folder at the
// recorded path, and that the path, resolved anew, still names itself. System failures keep their
// own error; a mismatch gives kNamespaceChanged.
Result<void> check_archive_namespace(const platform::Machine& machine, const NamespaceGuard& guard) {
  auto info = guard.handle.info();
  if (!info) return fail(os_failure(info.error()));
  auto final_path = platform::final_path(machine, guard.handle);
  if (!final_path) return fail(os_failure(final_path.error()));
  // A junction carries the directory bit as well as the reparse bit, so testing the first alone
  // would let it through.
  const bool plain_directory = (info->attributes & platform::file_attribute::directory) != 0 &&
                               (info->attributes & platform::file_attribute::reparse_point) == 0;
  if (!plain_directory) return fail(sentences::kNamespaceChanged);
  auto identity = guard.handle.identity();
  if (!identity) return fail(os_failure(identity.error()));
  if (identity->volume != guard.volume || identity->file_id_hex() != guard.file_id) {
    return fail(sentences::kNamespaceChanged);
  }
  // The handle's own path shows a folder that was moved after it was opened.
  if (!same_plain_path(*final_path, guard.path)) return fail(sentences::kNamespaceChanged);
  // Resolving the stored path shows a link put in place of one of its parents, which the handle
  // alone wouldn't reveal.
  auto canonical = platform::canonicalize_path(machine, guard.path);
  if (!canonical) return fail(os_failure(canonical.error()));
  if (!same_plain_path(*canonical, guard.path)) return fail(sentences::kNamespaceChanged);
  return {};
}

// Stops at the first guard that fails; for a chain built root first, that is the highest changed
// folder.
Result<void> check_namespace_guards(const platform::Machine& machine, std::span<const NamespaceGuard> guards) {
  for (const NamespaceGuard& guard : guards) ORVANE_TRY_VOID(check_archive_namespace(machine, guard));
  return {};
}

// ---- retained archives --------------------------------------------------------------------

RetainedArchive::RetainedArchive(RetainedArchive&&) noexcept = default;

RetainedArchive::~RetainedArchive() {
  if (!counter) return;  // moved from
  // Set once the payload is deleted or a cleanup was already tried, so the deletion isn't
  // attempted twice.
  if (!disarmed) {
    try {
      if (auto cleaned = replace_cache_payload(*this); !cleaned) {
        log::warn(kArchiveProviderLogTarget, "Archive cleanup refused: {}", cleaned.error().message());
        log::write_causes(log::Level::Warn, kArchiveProviderLogTarget, cleaned.error());
      }
    } catch (...) {
      // A failed cleanup keeps the payload; dropping the record must go on.
    }
  }
  // The file handles close before the folder handles, and the unit goes back last, so a new
  // provide can't take the place while this record still holds handles.
  reader.close();
  adopted.reset();
  scratch_guard.handle.close();
  scratch_handle.close();
  scratch_folder.reset();
  cache_root.reset();
  archive_namespace.reset();
  counter->fetch_sub(1);
}

// Deletes the payload and puts nothing in its place. The folders, the held reader and the file now
// under the name must all match the record; the first mismatch returns early, leaving the file
// there and the record armed.
Result<void> replace_cache_payload(RetainedArchive& record) {
  const platform::Machine& machine = *record.machine;
  ORVANE_TRY_VOID(recheck_witness(machine, *record.cache_root));
  ORVANE_TRY_VOID(check_namespace_guards(machine, record.archive_namespace->guards));
  ORVANE_TRY_VOID(check_archive_namespace(machine, record.scratch_guard));
  ORVANE_TRY_VOID(recheck_held(machine, *record.scratch_folder));
  const transaction::Evidence held = ORVANE_TRY(observe_archive(record.reader));
  if (held != record.evidence) return fail(sentences::kPayloadChanged);
  // On Windows an open for deletion fails while another handle withholds delete sharing, so the
  // adopted handle is let go first.
  record.adopted.reset();
  platform::FileHandle named =
      ORVANE_TRY(transaction::open_file_for_delete_at(record.scratch_handle, record.payload_name, kOneLink));
  // The name may by now belong to another file, so what it opens is observed too. The deletion
  // then goes through this same handle, so the file removed is the one just compared.
  const transaction::Evidence seen = ORVANE_TRY(observe_archive(named));
  if (seen != record.evidence) return fail(sentences::kPayloadReplaced);
  ORVANE_TRY_VOID(transaction::delete_by_handle(named));
  record.disarmed = true;
  return {};
}

// ---- the pinned provider ------------------------------------------------------------------

// The bookkeeping lock. Unwinding while holding it poisons the bookkeeping for good.
class PinnedArchiveProvider::Holder {
 public:
  // Remembers how many exceptions were already in flight. A holder made while one is unwinding and
  // destroyed with the count still at one doesn't poison; a count risen to two does.
  explicit Holder(PinnedArchiveProvider& provider)
      : provider_(provider), lock_(provider.bookkeeping_mutex_), unwinding_(std::uncaught_exceptions()) {}
  ~Holder() {
    // The lock is still held here, as members are destroyed after this body, so the flag changes
    // under the mutex.
    if (lock_.owns_lock() && std::uncaught_exceptions() > unwinding_) provider_.bookkeeping_poisoned_ = true;
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool poisoned() const { return provider_.bookkeeping_poisoned_; }
  // After an early unlock the destructor no longer owns the lock and leaves the flag alone.
  void unlock() { lock_.unlock(); }

 private:
  PinnedArchiveProvider& provider_;
  std::unique_lock<std::mutex> lock_;
  int unwinding_;
};

// The counter is shared with every record, so a record can still subtract from it whatever is
// destroyed first. An empty progress function is wrapped all the same and tested before each call;
// a missing random source falls back to the system's.
PinnedArchiveProvider::PinnedArchiveProvider(Parts parts)
    : machine_(std::move(parts.machine)),
      client_(std::move(parts.client)),
      cache_root_(std::move(parts.cache_root)),
      archive_namespace_(std::move(parts.archive_namespace)),
      counter_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      progress_(std::make_shared<const progress::RepoDownloadProgressFn>(std::move(parts.progress))),
      root_handle_(std::move(parts.root_handle)),
      random_(parts.random ? std::move(parts.random) : system_random_source()) {}

PinnedArchiveProvider::~PinnedArchiveProvider() = default;

// A destination whose prefixes can't be counted is reported as 0.
ArchiveReserveCounts PinnedArchiveProvider::reserve_counts() const {
  return {cache_root_->held_ancestors.size(), archive_namespace_->guards.size(),
          transaction::destination_prefix_count(cache_root_->destination).value_or(0)};
}

// Counts provide calls still in flight as well as kept archives, since both hold a unit.
std::uint64_t PinnedArchiveProvider::archives_held() const { return counter_->load(); }

Result<std::string> PinnedArchiveProvider::provide(const release::VerifiedPackage& pin,
                                                   const CancelCheck& cancel) {
  return provide_pinned_archive(pin, cancel);
}

// Runs the work and logs a refusal with its causes; the result is passed on unchanged.
Result<std::string> PinnedArchiveProvider::provide_pinned_archive(
    const release::VerifiedPackage& pin, const CancelCheck& cancel) {
  auto provided = run_provide(pin, cancel);
  if (!provided) {
    log::warn(kArchiveProviderLogTarget,
              "Pinned archive download refused; any ambiguous cache evidence is preserved: {}", provided.error().message());
    log::write_causes(log::Level::Warn, kArchiveProviderLogTarget, provided.error());
  }
  return provided;
}

// An exception thrown by the body leaves through the holder and so poisons the bookkeeping.
void PinnedArchiveProvider::hold_bookkeeping_lock_for_test(const std::function<void()>& body) {
  Holder holder(*this);
  body();
}

namespace {

// An empty check means the work can't be cancelled.
bool cancelled(const CancelCheck& cancel) { return cancel && cancel(); }

// The handoff of a written archive: the written bytes are the pin's, the cache still leads
// to the same folders, and the name still holds the written object, now held for reading.
Result<void> adopt_archive_from_provider(const platform::Machine& machine, RetainedArchive& record,
                                         const Handoff& handoff) {
  if (cancelled(handoff.cancel)) return fail(ErrorCode::Cancelled, signal_words::kCancelled);
  // The evidence comes from reading the written file back, so this comparison doesn't lean on the
  // download's own verdict.
  if (record.evidence.sha256 != handoff.pin.expected_sha256 || record.evidence.bytes != handoff.pin.size) {
    return fail(sentences::kArchiveDiffersFromPin);
  }
  ORVANE_TRY_VOID(recheck_witness(machine, *record.cache_root));
  ORVANE_TRY_VOID(recheck_held(machine, *record.scratch_folder));
  ORVANE_TRY_VOID(check_namespace_guards(machine, record.archive_namespace->guards));
  ORVANE_TRY_VOID(check_archive_namespace(machine, record.scratch_guard));
  // Opened by name relative to the held scratch folder, then observed, to prove that the name
  // still leads to the recorded bytes.
  platform::FileHandle adopted =
      ORVANE_TRY(transaction::open_file_read_at(record.scratch_handle, record.payload_name, kOneLink));
  const transaction::Evidence seen = ORVANE_TRY(observe_archive(adopted));
  if (seen != record.evidence) return fail(sentences::kArchiveNameChangedAfterHandoff);
  // Kept only after the match; on an earlier return the handle closes by itself.
  record.adopted = std::move(adopted);
  return {};
}

// The failed step's error after the record's payload was cleaned; when the cleanup is refused,
// that refusal is the failure (whatever the step's code was), and the step's error its cause.
Error refuse_with_cleanup(RetainedArchive& record, Error error) {
  // The record is disarmed even when the cleanup is refused, so its destructor won't try again and
  // the payload stays where it is.
  auto cleaned = replace_cache_payload(record);
  record.disarmed = true;
  if (!cleaned) {
    // Built before the error is moved into the cause. A step error "A" and a refusal "B" read "A;
    // cleanup refused: B".
    std::string message = error.message() + "; cleanup refused: " + cleaned.error().message();
    return Error(std::move(message)).caused_by(std::move(error));
  }
  return error;
}

}  // namespace

Result<std::string> PinnedArchiveProvider::run_provide(const release::VerifiedPackage& pin,
                                                       const CancelCheck& cancel) {
  // Taken before any other work, so parallel calls can't exceed the capacity; each early return
  // gives it back through the destructor.
  std::optional<CounterUnit> unit = CounterUnit::take(counter_);
  if (!unit) return fail(sentences::kArchiveCapacityFull);

  const catalog::CatalogApp* app = archive_catalog_app(pin);
  if (!app) return fail(sentences::kArchiveCatalogOnly);
  // An MSI has to pass both limits, the general one and its own.
  if (pin.size < 1 || pin.size > kMaxArchiveBytes || (pin.kind == PackageKind::Msi && pin.size > kMaxMsiArchiveBytes)) {
    return fail(sentences::kArchiveSize);
  }
  if (auto rules =
          inventory::check_record_artifact(release::selected_artifact_identity(pin), app->id, Os::Windows, Arch::X64);
      !rules) {
    return fail(inventory::inventory_failure(std::move(rules.error())));
  }
  if (cancelled(cancel)) return fail(ErrorCode::Cancelled, signal_words::kCancelled);

  // Nothing has been created so far; the root and its parents are checked once more right before
  // the first write to disk.
  ORVANE_TRY_VOID(recheck_witness(machine_, *cache_root_));
  ORVANE_TRY_VOID(check_namespace_guards(machine_, archive_namespace_->guards));

  // A fresh scratch folder, created and opened beneath the held root.
  const std::string scratch_name = std::string(kScratchPrefix) + random_token(random_, 32);
  if (auto made = platform::create_directory_at(root_handle_, scratch_name); !made) return fail(os_failure(made.error()));
  platform::FileHandle scratch_handle = ORVANE_TRY(transaction::open_directory(root_handle_, scratch_name));

  // The same folder under two spellings: below the destination the witness was made for, and below
  // the resolved namespace path.
  const std::string witness_path = platform::join_windows_path(cache_root_->destination, scratch_name);
  const std::string canonical_path = platform::join_windows_path(archive_namespace_->path, scratch_name);
  NamespaceGuard scratch_guard = ORVANE_TRY(open_namespace_guard(machine_, canonical_path));
  const transaction::Identity scratch_identity = ORVANE_TRY(transaction::handle_identity(scratch_handle));
  // The folder was opened once beneath the root handle and once by its full path. Differing
  // identities mean the path no longer leads to the folder just created.
  if (!guard_is(scratch_guard, scratch_identity)) return fail(sentences::kScratchDiffers);

  transaction::SharedHeldDirectory scratch_folder;
  {
    // A duplicate is lent for the verification and closes with this block; the original stays open
    // for the payload opens below.
    platform::FileHandle duplicate = ORVANE_TRY(transaction::duplicate_of(scratch_handle));
    auto held = transaction::hold_verified_directory(machine_, witness_path, duplicate, canonical_path);
    if (!held) return fail(transaction::io_failure(std::move(held.error())));
    scratch_folder = std::move(*held);
  }
  ORVANE_TRY_VOID(recheck_witness(machine_, *cache_root_));

  const std::string payload_name(pin.kind == PackageKind::Msi ? kMsiPayloadName : kZipPayloadName);
  platform::FileHandle writer =
      ORVANE_TRY(transaction::open_checked_file_at(scratch_handle, payload_name, true, true, kOneLink));
  // Noted before the first byte arrives, to be compared with the identity seen after the download.
  const transaction::Identity writer_identity = ORVANE_TRY(transaction::file_identity(writer));

  // A failed download is kept here rather than returned, because the cleanup needs a complete
  // record with evidence of the partial file.
  Result<void> downloaded;
  {
    // The download file takes over a duplicate, so the writer outlives this block and can be used
    // to observe the result.
    platform::FileHandle lent = ORVANE_TRY(transaction::duplicate_of(writer));
    http::HandleDownloadFile file(std::move(lent));
    const std::shared_ptr<const progress::RepoDownloadProgressFn> progress = progress_;
    const http::DownloadProgressFn forward_download_progress = [progress, &pin](const http::DownloadProgress& item) {
      if (*progress) (*progress)(pin.repo, item);
    };
    auto result = http::download_artifact(*client_, release::client_web_url(*client_, pin.url), file, pin.size,
                                          pin.expected_sha256, cancel, forward_download_progress);
    if (!result) downloaded = fail(http::download_failure(result.error()));
  }

  // Runs after a failed download too. A return between here and the finished record leaves the
  // file on disk, as only a record deletes payloads.
  const transaction::Evidence evidence = ORVANE_TRY(observe_archive(writer));
  if (evidence.identity != writer_identity) return fail(sentences::kArchiveChangedIdentity);
  platform::FileHandle reader =
      ORVANE_TRY(transaction::open_checked_file_at(scratch_handle, payload_name, false, false, kOneLink));
  // Reads the file again through its name, to prove that the name and the written handle lead to
  // equal evidence.
  const transaction::Evidence named = ORVANE_TRY(observe_archive(reader));
  if (named != evidence) return fail(sentences::kArchiveNameChangedBeforeHandoff);

  ORVANE_TRY_VOID(recheck_witness(machine_, *cache_root_));
  ORVANE_TRY_VOID(recheck_held(machine_, *scratch_folder));
  // Closed only once the reader is open on the same file, so some handle holds the file throughout
  // and its id can't pass to another one.
  writer.close();

  RetainedArchive record;
  record.scratch_guard = std::move(scratch_guard);
  record.evidence = evidence;
  record.payload_name = payload_name;
  record.scratch_folder = scratch_folder;
  record.cache_root = cache_root_;
  record.archive_namespace = archive_namespace_;
  record.reader = std::move(reader);
  record.scratch_handle = std::move(scratch_handle);
  record.machine = machine_;
  // Set last: a record without a counter counts as moved from, so its destructor would skip the
  // cleanup. From here on the record owes the unit.
  record.counter = unit->hand_over();

  // The download error is looked at only now that the record can clean up the partial payload.
  if (!downloaded) return fail(refuse_with_cleanup(record, std::move(downloaded.error())));
  if (auto adopted = adopt_archive_from_provider(machine_, record, Handoff{pin, cancel}); !adopted) {
    return fail(refuse_with_cleanup(record, std::move(adopted.error())));
  }

  const std::string folder = platform::strip_verbatim_prefix(canonical_path);
  std::string path = platform::join_windows_path(folder, payload_name);

  // The lock is taken just for the bookkeeping, so downloads can run side by side.
  Holder holder(*this);
  if (holder.poisoned()) {
    holder.unlock();
    return fail(sentences::kBookkeepingUnavailable);  // dropping the record cleans its payload
  }
  // The record stays with the provider, which keeps the returned path's file in place. If growing
  // the list throws, the holder marks the bookkeeping as poisoned.
  retained_.push_back(std::move(record));
  return path;
}

// ---- opening the cache --------------------------------------------------------------------

Result<std::shared_ptr<PinnedArchiveProvider>> open_archive_cache(const platform::Machine& machine,
                                                                  std::shared_ptr<const http::HttpClient> client,
                                                                  transaction::SharedWitness cache_root,
                                                                  progress::RepoDownloadProgressFn progress,
                                                                  std::uint64_t handles_in_use, RandomSource random) {
  // Every provide downloads through the client; without one it could only fail later.
  if (!client) return fail("Secure downloads are unavailable. Review again when online.");
  // The witness must show a root that exists in full; a missing component would leave nothing to
  // open and guard.
  if (!cache_root || !cache_root->nearest_existing || !cache_root->missing_components.empty()) {
    return fail(sentences::kCacheRootMissing);
  }
  const std::string& namespace_path = cache_root->nearest_existing->canonical_path;
  {
    const auto nearest = transaction::destination_prefix_count(namespace_path);
    const auto destination = transaction::destination_prefix_count(cache_root->destination);
    std::uint64_t sum = 0;
    // An overflowing sum counts as over the budget. With 10 handles in use and prefix counts of 4
    // and 4 the sum is 18; a sum equal to the limit still passes.
    if (!nearest || !destination || __builtin_add_overflow(handles_in_use, *nearest, &sum) ||
        __builtin_add_overflow(sum, *destination, &sum) || sum > kArchiveNamespaceHandles) {
      return fail(sentences::kNamespaceHandleBudget);
    }
  }
  platform::FileHandle root_handle = ORVANE_TRY(transaction::reopen_directory_capability(machine, *cache_root));

  const std::vector<std::string> chain = parent_chain(namespace_path);
  // Tested before the first guard is opened, so a chain that is too long costs no handles.
  if (chain.size() > kMaxNamespaceGuards) return fail(sentences::kNamespaceChainTooLong);
  auto archive_namespace = std::make_shared<ArchiveNamespace>();
  archive_namespace->path = namespace_path;
  for (const std::string& path : chain) {
    // If one folder is refused, the guards opened so far close as the namespace object is dropped.
    archive_namespace->guards.push_back(ORVANE_TRY(open_namespace_guard(machine, path)));
  }
  // The last guard is the cache root itself, opened by path; it must be the folder the root handle
  // holds, or later checks would watch a different one.
  const transaction::Identity root_identity = ORVANE_TRY(transaction::handle_identity(root_handle));
  if (archive_namespace->guards.empty() || !guard_is(archive_namespace->guards.back(), root_identity)) {
    return fail(sentences::kCacheRootDiffers);
  }
  // The guards were opened one after another, so the root is checked again once the whole chain is
  // held.
  ORVANE_TRY_VOID(recheck_witness(machine, *cache_root));

  return std::make_shared<PinnedArchiveProvider>(
      PinnedArchiveProvider::Parts{machine, std::move(client), std::move(cache_root), std::move(archive_namespace),
                                   std::move(progress), std::move(root_handle), std::move(random)});
}

}  // namespace orvane::archive
