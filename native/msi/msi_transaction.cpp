/*
 * Carries one admitted MSI operation from renewed checks through the journal, the installer
 * launches and the final commit. A single Run object walks its stages in a fixed order; each
 * returns at the first failure and leaves what it proved in members that later stages read. Once
 * the journal exists, a step is written before and after each installer process. The pending
 * pointer goes away only when the outcome is settled: the new receipt is committed, or the prior
 * state is proved again. An error after the pointer is published leaves journal and pointer in
 * place for recovery.
 */
#include "native/msi/msi_transaction.h"

#include <algorithm>
#include <unordered_set>

#include "native/catalog/release_tags.h"
#include "native/errors/review_errors.h"
#include "native/core/expected.h"
#include "native/core/semver.h"
#include "native/msi/msi_coordination.h"
#include "native/msi/msi_internal.h"
#include "native/msi/msi_metadata.h"
#include "native/msi/msi_registry.h"
#include "native/msi/msi_verdicts.h"
#include "native/msi/runtime_bundle.h"
#include "native/msi/webview2_runtime.h"
#include "native/planning/context.h"
#include "native/portable/portable_recipe.h"
#include "native/transaction/io_error.h"
#include "native/transaction/msi_steps.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"
#include "platform/windows_path.h"

namespace orvane::msi {
namespace {

using detail::io;
using detail::kBackupLimit;
using detail::kMetadataLimit;
using detail::wrote;

namespace tx = transaction;
using Finished = MsiTransactionResult;
// 256 MiB (256 * 1,048,576), used both when the package is first observed and when it is rechecked
// before launch.
constexpr std::uint64_t kPackageLimit = 268'435'456;
// Fixed allowance of handles that coordination() adds to the ones it can count.
constexpr std::uint64_t kTransactionReserve = 32;

// Directory levels of a path, the root included: two components give 3. An unparsable path counts
// 0, so the other path decides the maximum in coordination().
std::uint64_t levels(std::string_view path) {
  auto parsed = platform::parse_windows_path(path);
  return parsed ? parsed->components.size() + 1 : 0;
}

// The package as package_and_recipe verified it, held (others may only read it) until msiexec returns.
struct HeldPackage {
  std::string path;
  platform::FileHandle handle;
};

// Used for the first open and for the recheck. Both ask only for reading and share only reading,
// so on Windows the second open succeeds beside the held handle, while opens for writing or
// deleting are refused.
platform::OpenOptions package_open() {
  platform::OpenOptions o;
  o.read = true;
  o.follow_links = false;
  o.regular_only = true;
  o.share_mode = platform::file_share::read;
  return o;
}

// Linux cannot deny writers, so right before the launch the held package must still be the
// file its path names and still hold the reviewed bytes.
Result<void> recheck_held_package(const platform::Machine& machine, const HeldPackage& package,
                                  const inventory::ArtifactIdentityInput& reviewed) {
  auto fresh = platform::open_path(machine, package.path, package_open());
  if (!fresh) return fail(kBytesChangedText);
  // The identity catches another file put at the same path; the hash and size below catch changed
  // content in the same file.
  auto named = tx::file_identity(*fresh);
  auto held = tx::file_identity(package.handle);
  if (!named || !held || !(*named == *held)) return fail(kBytesChangedText);
  auto seen = tx::observe_file(package.handle, kPackageLimit, 1);
  if (!seen || seen->sha256 != reviewed.expected_sha256 || seen->bytes != reviewed.size) return fail(kBytesChangedText);
  return {};
}

// Good for one run() only: it moves handles out of its members, and it keeps references, so
// operation, queue, host and record must outlive it.
class Run {
 public:
  Run(MsiOperation& op, MsiQueueHold& queue, const MsiTransactionHost& host, MsiTransactionRecord& record)
      : op_(op), queue_(queue), host_(host), record_(record), at_{host.machine, host.registry} {}

  // The order matters: ownership() sets the receipt that an offline uninstall takes its recipe
  // from, versions_and_registration() picks the id that names the journal, and prepared()
  // publishes the intent that the later stages compare the machine against.
  Result<Finished> run() {
    ORVANE_TRY_VOID(queue_state());
    ORVANE_TRY_VOID(destination());
    ORVANE_TRY_VOID(coordination());
    ORVANE_TRY_VOID(account());
    ORVANE_TRY_VOID(ownership());
    ORVANE_TRY_VOID(package_and_recipe());
    ORVANE_TRY_VOID(versions_and_registration());
    ORVANE_TRY_VOID(journal_and_backup());
    ORVANE_TRY_VOID(prepared());
    std::optional<InstalledWebView2Runtime> runtime;
    if (op_.action != OperationKind::Uninstall) {
      auto r = ORVANE_TRY(prerequisite());
      // The runtime installer ended the transaction, by a restart or by not finishing, so msiexec
      // is not started.
      if (r.finished) return *r.finished;
      runtime = std::move(r.runtime);
    }
    ORVANE_TRY_VOID(before_launch(runtime));
    // before_launch() was the last use of the runtime proof; nothing it holds is kept while
    // msiexec runs.
    runtime.reset();
    return launch();
  }

 private:
  // Repeated after each installer wait and before the pointer is removed, since the exclusion was
  // proved only for the moment of the previous check.
  Result<void> lock_recheck() {
    if (!queue_.state_witness) return fail(kMissingStateWitnessText);
    return transaction::check_operation_exclusion(host_.machine, *queue_.exclusion, *queue_.state_witness);
  }
  // A cancel noticed here ends the run as the word Error with its own code. The word Cancelled
  // comes only from an installer outcome, through close_unfinished().
  Result<void> cancellation() { return transaction::operation_cancelled_error(host_.cancel); }
  const platform::FileHandle& state() const { return queue_.exclusion->handle; }

  Result<void> queue_state() {
    if (!queue_.exclusion) return fail(kMissingExclusionText);
    if (!queue_.state_witness) return fail(kMissingStateWitnessText);
    ORVANE_TRY_VOID(transaction::check_operation_exclusion(host_.machine, *queue_.exclusion, *queue_.state_witness));
    // Both the pointer and the optional behind it must be set, because later stages dereference
    // both.
    if (!queue_.inventory_cursor || !*queue_.inventory_cursor) return fail(kMissingCursorText);
    return transaction::check_owned_inventory_unchanged(**queue_.inventory_cursor, state());
  }

  // Opens the destination chain afresh and puts a new witness in the operation. The old one is
  // const and may be shared, so it is replaced, not changed. Later stages compare against the new
  // witness.
  Result<void> destination() {
    auto fresh = ORVANE_TRY(io(tx::reopen_destination_chain(host_.machine, *op_.root_witness, {})));
    op_.root_witness = std::make_shared<const tx::DestinationWitness>(std::move(fresh));
    ORVANE_TRY_VOID(io(tx::recheck_destination_witness(host_.machine, *op_.root_witness)));
    for (const auto& w : queue_.other_witnesses) ORVANE_TRY_VOID(io(tx::recheck_destination_witness(host_.machine, *w)));
    return {};
  }

  // Estimates the handles in use and opens the coordination folder with that figure; what then
  // remains of the budget limits the runtime work in prerequisite().
  Result<void> coordination() {
    // Witnesses may share held directories. The set of pointers counts each directory once.
    std::unordered_set<const tx::HeldDirectory*> distinct;
    for (const auto& w : queue_.planned_witnesses) tx::insert_witness_handles(*w, distinct);
    tx::insert_witness_handles(*queue_.state_witness, distinct);
    tx::insert_witness_handles(*op_.root_witness, distinct);
    for (const auto& w : queue_.other_witnesses) tx::insert_witness_handles(*w, distinct);
    const std::uint64_t deepest =
        std::max(levels(op_.root_witness->destination), levels(queue_.exclusion->path));
    // With a deepest path of 4 levels, 10 distinct directories, 3 namespace handles and 2 held
    // ones, this is 32 + 8 + 10 + 3 + 2 = 55.
    const std::uint64_t in_use =
        kTransactionReserve + 2 * deepest + distinct.size() + queue_.namespace_handles + queue_.held_handles;
    coordination_ = ORVANE_TRY(open_msi_coordination_dir(host_.machine, in_use));
    runtime_budget_ = ORVANE_TRY(
        remaining_coordination_budget(witness_held_handles(*coordination_->witness), coordination_->handles_in_use));
    return {};
  }

  // The account running now must be the one the operation was admitted for; an operation without
  // an actor is refused as well.
  Result<void> account() {
    auto actor = planning::current_account_sid(host_.machine);
    if (!actor) return fail(errors::request_failure(actor.error()));
    if (!op_.actor || !(*actor == *op_.actor)) return fail(kAccountChangedText);
    return {};
  }

  // Decides whether the destination belongs to this app. A recorded receipt must match the actor,
  // the folder's identity and the product registration.
  Result<void> ownership() {
    if (op_.recorded) {
      auto owned = ORVANE_TRY(check_msi_ownership_receipt(host_.machine, state(), *op_.recorded));
      const auto folder = ORVANE_TRY(tx::reopen_directory_capability(host_.machine, *op_.root_witness));
      const tx::Identity root = ORVANE_TRY(tx::handle_identity(folder));
      ORVANE_TRY_VOID(tx::check_receipt_for_run(owned, *op_.actor, root));
      ORVANE_TRY(check_exact_msi_product_registered(
          ORVANE_TRY(lookup_msi_product_registration(host_.registry, owned.recipe.product)), owned.recipe,
          op_.root_witness->destination));
      // Set last, so a filled receipt_ means that all the ownership checks passed. Later stages
      // rely on that.
      receipt_ = std::move(owned);
      return {};
    }
    // No missing components means the folder already exists, and without a receipt nothing shows
    // who owns it.
    if (op_.root_witness->missing_components.empty()) return fail(kUnownedDestinationText);
    if (!op_.target) return fail(kOfflineUninstallText);
    return {};
  }

  // Settles the recipe: from the receipt when there is no target, otherwise from the package's own
  // metadata. In both cases its product must equal the reviewed product code.
  Result<void> package_and_recipe() {
    if (!op_.target) {
      if (!receipt_) return fail(kOfflineUninstallText);
      recipe_ = receipt_->recipe;
    } else {
      if (!host_.provide_package) return fail(kNoReleaseSourceText);
      std::string path = ORVANE_TRY(host_.provide_package(*op_.target, host_.cancel));
      if (!host_.release_source) return fail(kNoReleaseSourceText);
      // Asked again after the package was provided, because the pinned release may have changed in
      // the meantime.
      if (auto again = host_.release_source->recheck_pinned_release(*op_.target); !again) {
        return fail(errors::selected_version_failure(again.error()));
      }
      auto handle = platform::open_path(host_.machine, path, package_open());
      if (!handle) return fail(tx::io_failure(handle.error()));
      // Hash, size and metadata are all read through this one handle, so the recipe describes the
      // same file whose bytes were compared with the review.
      const tx::Evidence seen = ORVANE_TRY(tx::observe_file(*handle, kPackageLimit, 1));
      if (seen.sha256 != op_.artifact.expected_sha256 || seen.bytes != op_.artifact.size) return fail(kBytesChangedText);
      const auto metadata = ORVANE_TRY(read_msi_metadata(*handle, host_.cancel));
      recipe_ = ORVANE_TRY(derive_msi_recipe(metadata, op_.artifact));
      package_ = HeldPackage{std::move(path), std::move(*handle)};
    }
    if (recipe_.product != op_.product_code) return fail(kProductDiffersText);
    return {};
  }

  Result<void> versions_and_registration() {
    if (op_.action == OperationKind::Update && receipt_) {
      const auto owned = catalog::parse_tag_version(receipt_->recipe.version);
      if (!owned) return fail(kOwnedVersionText);
      const auto selected = catalog::parse_tag_version(recipe_.version);
      if (!selected) return fail(kSelectedVersionText);
      // With 2.1.0 owned and 2.0.5 selected the comparison is negative, so the update needs
      // allow_downgrade. Equal versions pass.
      if (compare_precedence(*selected, *owned) < 0 && !op_.allow_downgrade) return fail(kDowngradeText);
    }
    if (op_.action == OperationKind::Repair) {
      if (!receipt_) return fail(tx::kRepairRecipeDiffers);
      ORVANE_TRY_VOID(tx::check_repair_recipe(recipe_, receipt_->recipe));
    }
    // For the receipt's own product, ownership() has already proved the registration. Any other
    // product must not be registered yet, or the run would take over an installation it has no
    // record of.
    if (!(receipt_ && receipt_->recipe.product == recipe_.product)) {
      if (ORVANE_TRY(lookup_msi_product_registration(host_.registry, recipe_.product))) {
        return fail(kInstalledOutsideText);
      }
    }
    // The owned product is the only one of this upgrade family that may be present; without a
    // receipt there may be none.
    for (const auto& related : ORVANE_TRY(find_related_msi_products(host_.registry, recipe_.upgrade))) {
      if (!receipt_ || related != receipt_->recipe.product) return fail(kUnownedRelatedText);
    }
    ORVANE_TRY_VOID(check_previous_app_install_dir(host_.registry, op_.root_witness->destination));
    ORVANE_TRY_VOID(recheck_coordination_dir(host_.machine, *coordination_));
    ORVANE_TRY(portable::require_windows10_1709(host_.machine));
    ORVANE_TRY_VOID(cancellation());
    ORVANE_TRY_VOID(lock_recheck());
    // Chosen after the last check of this stage. The journal, backup and log names all derive from
    // it.
    intent_.id = transaction::new_operation_id();
    return {};
  }

  // Creates the journal, then keeps a copy of the installed executable if it no longer matches the
  // receipt. A first install has no receipt and stops after the journal.
  Result<void> journal_and_backup() {
    auto file = ORVANE_TRY(tx::open_checked_file_at(state(), tx::msi_journal_name(intent_.id), true, true, 1));
    journal_ = tx::JournalWriter::start(std::move(file));
    if (!*queue_.inventory_cursor) return fail(kMissingCursorText);
    if (!receipt_) return {};
    const auto folder = ORVANE_TRY(tx::reopen_directory_capability(host_.machine, *op_.root_witness));
    auto executable = ORVANE_TRY(tx::open_existing_file_at(folder, receipt_->recipe.executable, false));
    // A missing executable leaves nothing to keep, and the intent then records no earlier evidence
    // for it.
    if (!executable) return {};
    const tx::Evidence before = ORVANE_TRY(tx::observe_file(*executable, kBackupLimit, 1));
    intent_.before_executable = before;
    // Same hash and size as the receipt means the file is unmodified, so no backup is made.
    if (before.sha256 == receipt_->executable.sha256 && before.bytes == receipt_->executable.bytes) return {};
    const std::string name = msi_backup_name(intent_.id);
    auto target = ORVANE_TRY(tx::open_checked_file_at(state(), name, true, true, 1));
    ORVANE_TRY_VOID(tx::copy_observed_file(*executable, target, before));
    // Evidence of the copy itself, read back after writing. before_launch() and launch() check the
    // backup against it.
    intent_.backup = ORVANE_TRY(tx::observe_file(target, kBackupLimit, 1));
    wrote(host_.hook, "backup");
    record_.backup_copies.push_back(MsiBackupCopy{
        ORVANE_TRY(tx::native_path_text(
            platform::join_windows_path(op_.root_witness->destination, receipt_->recipe.executable))),
        ORVANE_TRY(tx::native_path_text(platform::join_windows_path(queue_.exclusion->path, name)))});
    return {};
  }

  // Fills the intent and makes it durable, first as the journal's opening step and then as the
  // pending pointer. In that order, a published pointer has a journal that already begins with its
  // intent.
  Result<void> prepared() {
    const auto& cursor = **queue_.inventory_cursor;
    intent_.actor = *op_.actor;
    intent_.state = ORVANE_TRY(tx::native_path_text(queue_.exclusion->path));
    intent_.state_id = queue_.exclusion->identity;
    intent_.destination = op_.root_witness->destination;
    intent_.canonical_destination = tx::join_destination_path(*op_.root_witness);
    intent_.recipe = recipe_;
    intent_.action = op_.action;
    intent_.artifact = op_.artifact;
    // Empty for a first install; before_launch() then accepts no related product.
    intent_.prior = receipt_;
    if (cursor.bytes) intent_.before = tx::Bytes(cursor.bytes->begin(), cursor.bytes->end());
    intent_.before_id = cursor.identity;
    ORVANE_TRY_VOID(append(tx::Step{tx::step::Prepared{intent_}}));
    pointer_ = ORVANE_TRY(tx::write_metadata_stage(state(), tx::kPendingPointerName, tx::serialize_intent(intent_)));
    wrote(host_.hook, "pointer");
    // Set before the next step that can fail, so the queue learns of the pointer even if reopening
    // it is refused.
    if (record_.unlaunched_marker) *record_.unlaunched_marker = PublishedPendingPointer{intent_, *pointer_};
    // Kept open until remove_msi_pending_pointer() takes it over.
    pointer_handle_ =
        ORVANE_TRY(tx::reopen_stage_checked(state(), tx::kPendingPointerName, *pointer_, kMetadataLimit));
    // Tells the queue where the journal is while the transaction is pending; cleared wherever the
    // pointer is removed.
    record_.note = ORVANE_TRY(
        tx::native_path_text(platform::join_windows_path(queue_.exclusion->path, tx::msi_journal_name(intent_.id))));
    return {};
  }

  // The hook runs only after the step was appended without error.
  Result<void> append(const tx::Step& step) {
    ORVANE_TRY_VOID(tx::append_msi_journal_step(journal_, step));
    wrote(host_.hook, "journal");
    return {};
  }

  // Ends a transaction whose installer did not finish, once the prior state is re-proved.
  Result<Finished> close_unfinished(const TransactionOutcome& outcome, bool after_msi) {
    ORVANE_TRY_VOID(check_msi_leftover_product(at_, intent_));
    // Needed only after msiexec ran, when its rollback must have restored the prior state. If a
    // proof here fails, the pointer stays.
    if (after_msi) ORVANE_TRY_VOID(verify_msi_rollback(at_, intent_));
    ORVANE_TRY_VOID(lock_recheck());
    ORVANE_TRY_VOID(remove_msi_pending_pointer(state(), *pointer_, std::move(pointer_handle_)));
    wrote(host_.hook, "delete");
    record_.note.reset();
    if (outcome.kind == TransactionOutcome::Kind::Cancelled) return Finished{MsiResultWord::Cancelled, {}};
    if (!after_msi) {
      return Finished{MsiResultWord::Failed,
                    "Bundled WebView2 installation did not finish: " + fmt_transaction_outcome(outcome) + "."};
    }
    if (outcome.kind == TransactionOutcome::Kind::Busy) return Finished{MsiResultWord::Failed, std::string(kInstallerBusyText)};
    return Finished{MsiResultWord::Failed,
                  "Windows Installer returned " + fmt_transaction_outcome(outcome) + ". The original registration remains."};
  }

  // On success exactly one member is set: a verified runtime to go on with, or the result that
  // ends the run.
  struct Prerequisite {
    std::optional<InstalledWebView2Runtime> runtime;
    std::optional<Finished> finished;
  };

  // Returns at once when a verified runtime is installed. Otherwise it runs the bundled installer,
  // journals its launch and exit, and accepts a completed run only if the runtime then verifies.
  Result<Prerequisite> prerequisite() {
    const WebView2Context context{host_.machine, host_.registry, host_.pins};
    Prerequisite out;
    out.runtime = ORVANE_TRY(verify_installed_webview2(context, runtime_budget_));
    if (out.runtime) return out;
    auto installer = ORVANE_TRY(prepare_runtime_bundle_installer(host_.machine, host_.cancel, runtime_budget_, host_.pins.bundle));
    ORVANE_TRY_VOID(cancellation());
    for (const auto& w : installer.witnesses) ORVANE_TRY_VOID(io(tx::recheck_destination_witness(host_.machine, w)));
    // The same proof as the package's: the held installer is still what its path names.
    ORVANE_TRY_VOID(recheck_runtime_installer(host_.machine, installer));
    // Written before the process starts, so that a crash in between leaves a trace of a possible
    // launch.
    ORVANE_TRY_VOID(append(tx::Step{tx::step::RuntimeLaunch{}}));
    if (host_.progress) host_.progress(kMsiAppId, "runtime");
    NativeCommand command;
    command.program = installer.installer_path;
    command.arguments = {{"/silent", false}, {"/install", false}};
    const TransactionOutcome outcome =
        ORVANE_TRY(wait_native_installer(host_.machine, command, host_.cancel, host_.progress, host_.sleep));
    ORVANE_TRY_VOID(append(tx::Step{tx::step::RuntimeExit{outcome}}));
    ORVANE_TRY_VOID(lock_recheck());
    using K = TransactionOutcome::Kind;
    switch (outcome.kind) {
      case K::Completed: {
        std::uint64_t held = installer.held_files.in_order().size();
        // Each witness costs one handle plus its ancestors. Three held files and two witnesses
        // with 4 ancestors each make 3 + 5 + 5 = 13; a budget of 40 leaves 27 for the
        // verification.
        for (const auto& w : installer.witnesses) held += 1 + witness_ancestor_handles(w);
        // Also keeps the unsigned subtraction below from wrapping round.
        if (held > runtime_budget_) return fail(kRuntimeBudgetText);
        installer = {};
        out.runtime = ORVANE_TRY(verify_installed_webview2(context, runtime_budget_ - held));
        if (!out.runtime) return fail(kRuntimeUnverifiedText);
        return out;
      }
      // Both restart outcomes leave the pointer and the note in place, so the transaction stays
      // pending.
      case K::RestartRequired: out.finished = Finished{MsiResultWord::RestartRequired, {}}; return out;
      case K::RestartInitiated: out.finished = Finished{MsiResultWord::RestartInitiated, {}}; return out;
      case K::Cancelled:
      case K::Busy:
      case K::Failed: out.finished = ORVANE_TRY(close_unfinished(outcome, false)); return out;
      case K::Interrupted: break;
    }
    return fail(kRuntimeInterruptedText);
  }

  // Repeats the proofs that may have gone stale since the intent was written, above all while the
  // runtime installer ran.
  Result<void> before_launch(const std::optional<InstalledWebView2Runtime>& runtime) {
    if (runtime) ORVANE_TRY_VOID(recheck_webview2_registration({host_.machine, host_.registry, host_.pins}, *runtime));
    ORVANE_TRY_VOID(check_previous_app_install_dir(host_.registry, op_.root_witness->destination));
    ORVANE_TRY_VOID(recheck_coordination_dir(host_.machine, *coordination_));
    ORVANE_TRY_VOID(check_msi_leftover_product(at_, intent_));
    const auto related = ORVANE_TRY(find_related_msi_products(host_.registry, recipe_.upgrade));
    for (const auto& r : related) {
      if (!intent_.prior || r != intent_.prior->recipe.product) return fail(kRelatedChangedBeforeLaunchText);
    }
    ORVANE_TRY_VOID(io(tx::recheck_destination_witness(host_.machine, *op_.root_witness)));
    ORVANE_TRY_VOID(transaction::check_owned_inventory_unchanged(**queue_.inventory_cursor, state()));
    // The same check that follows a failed msiexec, used here to show that the prior state still
    // holds before anything touches it.
    ORVANE_TRY_VOID(verify_msi_rollback(at_, intent_));
    ORVANE_TRY_VOID(cancellation());
    ORVANE_TRY_VOID(lock_recheck());
    // The handle stays open across msiexec, and launch() reads the backup through it again.
    if (intent_.backup) backup_ = ORVANE_TRY(check_msi_backup(state(), intent_, *intent_.backup));
    return {};
  }

  // Runs msiexec once, journals its exit before acting on it, then commits the result or proves
  // the prior state.
  Result<Finished> launch() {
    const std::string log_name = msi_log_name(intent_.id);
    // Held until this method returns, so the log created here stays open while msiexec runs.
    const platform::FileHandle log = ORVANE_TRY(create_msi_log_leaf(state(), log_name));
    const std::string msiexec = ORVANE_TRY(msiexec_path(host_.machine));
    const std::string log_path = platform::join_windows_path(queue_.exclusion->path, log_name);
    // An offline uninstall holds no package, so its path is empty and the product code identifies
    // what to remove.
    const NativeCommand command = ORVANE_TRY(msiexec_command(msiexec, package_ ? package_->path : "",
                                                             op_.root_witness->destination, recipe_.product,
                                                             op_.action, log_path));
    if (package_) ORVANE_TRY_VOID(recheck_held_package(host_.machine, *package_, op_.artifact));
    // On disk before msiexec starts: a journal without this step shows that msiexec was not
    // launched.
    ORVANE_TRY_VOID(append(tx::Step{tx::step::MsiLaunch{}}));
    if (host_.progress) host_.progress(kMsiAppId, "committing");
    const TransactionOutcome outcome =
        ORVANE_TRY(wait_native_installer(host_.machine, command, host_.cancel, host_.progress, host_.sleep));
    // The process has returned, so others may write or replace the package file again.
    package_.reset();
    ORVANE_TRY_VOID(append(tx::Step{tx::step::MsiExit{outcome}}));
    ORVANE_TRY_VOID(lock_recheck());
    ORVANE_TRY_VOID(recheck_coordination_dir(host_.machine, *coordination_));
    if (backup_) {
      auto seen = tx::observe_file(*backup_, kBackupLimit, 1);
      if (!seen || !(*seen == *intent_.backup)) return fail(kBackupChangedText);
    }
    using K = TransactionOutcome::Kind;
    switch (outcome.kind) {
      case K::Completed:
      case K::RestartRequired:
      case K::RestartInitiated: {
        const Finished done{outcome.kind == K::Completed         ? MsiResultWord::Completed
                          : outcome.kind == K::RestartRequired ? MsiResultWord::RestartRequired
                                                               : MsiResultWord::RestartInitiated,
                          {}};
        auto verified = verify_msi_outcome(at_, intent_);
        if (!verified) {
          // A pending restart may be why verification fails, so the restart is reported without a
          // commit; pointer and note remain. After a plain completion the failure is an error.
          if (outcome.kind != K::Completed) return done;
          return tl::make_unexpected(std::move(verified).error());
        }
        if (!*queue_.inventory_cursor) return fail(kMissingCursorText);
        // The old read is dropped before the inventory is rewritten. If the commit fails the
        // cursor stays empty, and a later run is refused in queue_state().
        queue_.inventory_cursor->reset();
        ORVANE_TRY_VOID(lock_recheck());
        *queue_.inventory_cursor =
            ORVANE_TRY(commit_msi_inventory_receipt(state(), intent_, std::move(*verified), journal_, host_.hook));
        ORVANE_TRY_VOID(lock_recheck());
        // Removed only after the receipt is committed; a stop before this point still leaves the
        // pointer for recovery.
        ORVANE_TRY_VOID(remove_msi_pending_pointer(state(), *pointer_, std::move(pointer_handle_)));
        wrote(host_.hook, "delete");
        record_.note.reset();
        return done;
      }
      case K::Cancelled:
      case K::Busy:
      case K::Failed: return close_unfinished(outcome, true);
      case K::Interrupted: break;
    }
    // No final result is known, so nothing is removed and the pointer keeps the transaction
    // pending.
    return fail(kMsiInterruptedText);
  }

  MsiOperation& op_;
  MsiQueueHold& queue_;
  const MsiTransactionHost& host_;
  MsiTransactionRecord& record_;
  MsiMachine at_;
  std::optional<MsiCoordination> coordination_;
  // Handles left for the runtime checks, set by coordination().
  std::uint64_t runtime_budget_ = 0;
  std::optional<tx::Ownership> receipt_;
  Recipe recipe_;
  std::optional<HeldPackage> package_;
  // Must not change after prepared(): the journal and the pointer hold its serialized form.
  tx::Intent intent_;
  tx::JournalWriter journal_;
  std::optional<tx::Evidence> pointer_;
  // Empty once the pointer removal has taken it over.
  platform::FileHandle pointer_handle_;
  std::optional<platform::FileHandle> backup_;
};

}  // namespace

// Turns a failed stage into the word Error. The record is filled through a reference as the run
// goes, so backup copies and the note reach the queue even then.
MsiTransactionResult run_msi_transaction(MsiOperation& operation, MsiQueueHold& queue, const MsiTransactionHost& host,
                                         MsiTransactionRecord& record) {
  Run run(operation, queue, host, record);
  auto result = run.run();
  if (!result) {
    // Read before the next line moves the error out.
    const ErrorCode code = result.error().code();
    return {MsiResultWord::Error, std::move(result).error().message(), code};
  }
  return std::move(*result);
}

}  // namespace orvane::msi
