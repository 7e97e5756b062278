/*
 * Carries out one reviewed plan from its token to a final answer. The run takes the review, claims
 * an active slot and picks one of two roads: uninstalls alone need no download, while all other
 * reviews go through the archive cache. Both roads check the targets, pin the state folder within
 * a handle budget, admit a queue and hand it to execution. A failure before execution becomes a
 * single text; execution itself answers with results for the items. The host is told last, once
 * the run has let go of what it held.
 */
#include "native/queue/review_worker.h"

#include <algorithm>
#include <set>

#include "native/errors/request_error.h"
#include "native/archive/archive_cache.h"
#include "native/transaction/budgets.h"
#include "native/portable/portable_recipe.h"
#include "native/portable/preserved_data.h"
#include "native/queue/admission.h"
#include "native/queue/execution.h"
#include "native/transaction/io_error.h"
#include "platform/windows_path.h"

namespace orvane::queue {
namespace {

using planning::PlanFinding;
using planning::ReviewTarget;

// Must stay equal to kMsiAppId of the preparation code; otherwise a target prepared there would be
// turned away by archive_recipe_supported.
constexpr std::string_view kMsiApp = "belmuth";

ExecutionOutcome worker_fail(std::string_view message) { return tl::make_unexpected(std::string(message)); }

// What a reviewed target may still carry and be carried out; the installer package may also
// leave its program files and permissions to Windows Installer.
bool findings_allowed(const ReviewTarget& target) {
  // Both the app and the package kind must match. ProgramFilesUnverified therefore passes for the
  // installer package but stops a portable ZIP.
  const bool installer = target.app_id == kMsiApp && planning::target_artifact_identity(target).kind == PackageKind::Msi;
  auto allowed = [installer](PlanFinding finding) {
    switch (finding) {
      case PlanFinding::MaintenanceChecksNeeded:
      case PlanFinding::ProgramFilesMissing:
      case PlanFinding::ProgramFilesChanged:
      case PlanFinding::OwnershipUnverified:
      case PlanFinding::RuntimePrerequisitesUnverified:
      case PlanFinding::FileIdentitiesUnverified: return true;
      case PlanFinding::ProgramFilesUnverified:
      case PlanFinding::PermissionsUnverified: return installer;
      // A finding not listed above blocks the run, so a newly added one is refused until it is
      // given a place here.
      default: return false;
    }
  };
  for (const PlanFinding finding : target.findings) {
    if (!allowed(finding)) return false;
  }
  // Effects carry findings of their own, held to the same list; one that is not allowed rejects
  // the whole target.
  for (const auto& effect : target.effects) {
    for (const PlanFinding finding : effect.findings) {
      if (!allowed(finding)) return false;
    }
  }
  return true;
}

// Portable ZIPs of the portable apps, and the installer package of its one app.
bool archive_recipe_supported(const ReviewTarget& target) {
  // In a mixed review the uninstall targets pass through this test too, since archive_road applies
  // it to each target.
  const PackageKind kind = planning::target_artifact_identity(target).kind;
  return (kind == PackageKind::PortableZip && target.app_id != kMsiApp) ||
         (kind == PackageKind::Msi && target.app_id == kMsiApp);
}

std::uint64_t held_handles(const transaction::DestinationWitness& witness) {
  return witness.held_ancestors.size() + 1;
}

// Witnesses can be shared between targets, so distinct handles are counted; adding up the targets
// would charge a shared one twice.
std::uint64_t review_handles(const planning::PreparedReview& review) {
  return planning::distinct_witness_handles(review.targets).size();
}

// Holds references to the services and the job, so it must not outlive either; execute_review uses
// it within a single expression.
struct Run {
  const WorkerServices& services;
  const ExecutionJob& job;
  CancelCheck cancel;

  const platform::Machine& machine() const { return services.queue.machine; }

  ExecutionOutcome uninstall_only(ClaimedReview claim, const progress::ProgressSink& sink) const {
    for (const auto& target : claim.review.targets) {
      if (!findings_allowed(target)) return worker_fail(sentences::kUnsupportedUninstall);
    }
    const std::uint64_t in_use = review_handles(claim.review);
    // The first test keeps the unsigned subtraction from wrapping around. The second demands a
    // share of at least one handle: with one left, 1 / 2 is 0 and the run is refused, with two
    // left the share is 1.
    if (in_use > transaction::kWitnessHandles || (transaction::kWitnessHandles - in_use) / 2 == 0) {
      return worker_fail(transaction::kWitnessBudgetText);
    }
    auto state = transaction::capture_destination_witness(machine(), job.state_folder,
                                                          (transaction::kWitnessHandles - in_use) / 2,
                                                          transaction::kWitnessMetadataBytes);
    if (!state) return worker_fail(transaction::io_error_message(std::move(state.error())));
    // The claim moves into the queue here, so the review can be reached only through the queue
    // afterwards. Uninstalls download nothing, hence no provider and no system directory.
    auto queue = admit_operation_queue(
        services.queue, AdmissionRequest{std::move(claim),
                                         std::make_shared<const transaction::DestinationWitness>(std::move(*state)),
                                         job.settings, job.settings_tag, nullptr, std::nullopt});
    if (!queue) return worker_fail(queue.error().message());
    // Needs the admitted queue's operations and preserved witnesses, yet must come before
    // execution. A conflict in any operation drops the queue with nothing carried out.
    for (const auto& operation : queue->portable_operations) {
      if (auto kept = portable::check_preserved_data_conflicts(machine(), operation, queue->preserved_witnesses); !kept) {
        return worker_fail(kept.error().message());
      }
    }
    // Passed by reference, so it has to live until execution returns.
    archive::OfflineArchiveProvider offline;
    return execute_operation_queue(services.queue, std::move(*queue), offline, nullptr, cancel, sink);
  }

  ExecutionOutcome archive_road(ClaimedReview claim, const progress::ProgressSink& sink) const {
    if (!job.source) return worker_fail(sentences::kNoReleaseSource);
    for (const auto& target : claim.review.targets) {
      if (!archive_recipe_supported(target) || !findings_allowed(target)) {
        return worker_fail(sentences::kSeparateRecipe);
      }
    }
    // The plan was made under the settings stored in the review. Both their values and their tag
    // must still match, or the run would follow choices that were not reviewed.
    if (!(claim.review.settings == job.settings) || claim.review.settings_tag != job.settings_tag) {
      return worker_fail(sentences::kSettingsChanged);
    }
    auto system_directory = portable::require_windows10_1709(machine());
    if (!system_directory) return worker_fail(system_directory.error().message());
    // Each later step is told how many handles are already taken. With 10 for the review, 4 for
    // the state folder and 5 for the cache root, the state pin gets 10, the root pin 10 + 4 + 1 =
    // 15 and the cache 10 + 4 + 5 + 2 = 21.
    const std::uint64_t in_use = review_handles(claim.review);
    auto state = transaction::pin_destination_witnesses(machine(), job.state_folder, in_use);
    if (!state) return worker_fail(state.error().message());
    // Counted now because the witness is moved into the admission request further down; the root's
    // count is taken early for the same reason.
    const std::uint64_t state_handles = held_handles(*state);
    auto root = transaction::pin_destination_witnesses(
        machine(), platform::join_windows_path(job.cache_folder, kArchiveCacheFolder), in_use + state_handles + 1);
    if (!root) return worker_fail(root.error().message());
    if (!job.http) return worker_fail(sentences::kNoSecureDownloads);
    const std::uint64_t root_handles = held_handles(*root);
    auto reporter = std::make_shared<progress::DownloadProgressReporter>(services.now, job.host.push_progress);
    auto provider = archive::open_archive_cache(
        machine(), job.http, std::make_shared<const transaction::DestinationWitness>(std::move(*root)),
        progress::make_download_progress(std::move(reporter)), in_use + state_handles + root_handles + 2,
        services.random);
    if (!provider) return worker_fail(provider.error().message());
    // The queue is the provider's only owner, so its payloads go when the run ends.
    auto queue = admit_checked_queue(
        services.queue, AdmissionRequest{std::move(claim),
                                         std::make_shared<const transaction::DestinationWitness>(std::move(*state)),
                                         job.settings, job.settings_tag, std::move(*provider),
                                         std::move(*system_directory)});
    if (!queue) return worker_fail(queue.error().message());
    // A fallback to satisfy the call; the queue already owns the real provider.
    archive::MissingArchiveProvider missing;
    return execute_operation_queue(services.queue, std::move(*queue), missing, job.source.get(), cancel, sink);
  }

  ExecutionOutcome operator()() const {
    if (!job.host.take_review) return worker_fail(errors::review_error_text(errors::ReviewError::StoreUnavailable));
    auto review = job.host.take_review(job.token);
    if (!review) return worker_fail(errors::review_error_text(review.error()));
    if (!job.host.active_slots) return worker_fail(errors::review_error_text(errors::ReviewError::ClaimCapacity));
    auto slot = planning::claim_active_slot(job.host.active_slots);
    if (!slot) return worker_fail(errors::review_error_text(slot.error()));
    // Review and slot travel together from here, so an early return on either road gives up both.
    ClaimedReview claim{std::move(*review), std::move(*slot)};
    // Gathered before the claim is moved away; the progress sink needs to know which apps are
    // being removed.
    std::set<std::string> uninstalled;
    for (const auto& target : claim.review.targets) {
      if (target.operation.kind() == OperationKind::Uninstall) uninstalled.insert(target.app_id);
    }
    // One install beside several uninstalls is enough to take the archive road. An empty target
    // list counts as only uninstalls, because all_of is true for no elements.
    const bool only_uninstalls = std::all_of(claim.review.targets.begin(), claim.review.targets.end(), [](const auto& t) {
      return t.operation.kind() == OperationKind::Uninstall;
    });
    const auto sink = progress::make_progress_sink(progress::PhaseProgress{std::move(uninstalled), job.host.push_progress});
    return only_uninstalls ? uninstall_only(std::move(claim), sink) : archive_road(std::move(claim), sink);
  }
};

}  // namespace

// A failed run has one text to shorten. Otherwise only failed, blocked and recovery-required items
// are cut, and the messages of other outcomes stay whole.
void cut_finished_messages(ExecutionOutcome& outcome) {
  if (!outcome) {
    outcome = tl::make_unexpected(errors::cut_chars(outcome.error(), kFinishedMessageLimit));
    return;
  }
  for (auto& result : *outcome) {
    if (result.outcome == progress::QueueOutcome::Failed || result.outcome == progress::QueueOutcome::Blocked ||
        result.outcome == progress::QueueOutcome::RecoveryRequired) {
      result.message = errors::cut_chars(result.message, kFinishedMessageLimit);
    }
  }
}

// The closure keeps the flag and reads it anew on each call, so a signal set during the run is
// seen at the next check. Signals 1 and 2 stop the run; 0, any other value or a missing flag lets
// it go on.
CancelCheck execution_stop_reason(ControlFlag control) {
  return [control = std::move(control)] {
    const std::uint8_t signal = control ? control->load() : 0;
    return signal == 1 || signal == 2;
  };
}

void execute_review(const WorkerServices& services, ExecutionJob job) {
  // Everything the run held (claim, witnesses, queue, archive cache) is gone before the
  // running-operation slot is cleared and the answer goes out.
  ExecutionOutcome outcome = Run{services, job, execution_stop_reason(job.control)}();
  cut_finished_messages(outcome);
  // Each callback is optional. The active operation is cleared before the answer is sent, so a
  // host that reacts to the answer by starting another run finds the place free. The outcome is
  // moved out last.
  if (job.host.mark_result_sent) job.host.mark_result_sent();
  if (job.host.clear_active_operation) job.host.clear_active_operation();
  if (job.host.emit_finished) job.host.emit_finished(std::move(outcome));
}

}  // namespace orvane::queue
