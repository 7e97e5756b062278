/*
 * Carries a review request from the user's choice to a stored review and the summary that answers
 * it. Detected apps are first split into owned and foreign ones, then releases or maintenance are
 * planned, WebView2 coverage is worked out, and the review is stored and summarized. The steps
 * share one `Preparation`, in which planning leaves the installer identities that the coverage
 * step later compares. Cancellation and the settings revision are checked again around storing, so
 * a review whose summary will not be delivered is taken back out of the store.
 */
#include "native/backend/review_preparation.h"

#include <algorithm>
#include <set>

#include "native/catalog/catalog.h"
#include "native/errors/review_errors.h"
#include "native/planning/context.h"
#include "native/planning/maintenance.h"
#include "native/planning/occupancy.h"
#include "native/planning/review_summary.h"
#include "native/planning/target_plan.h"
#include "native/source/release_source.h"
#include "native/transaction/destination_witness.h"
#include "platform/registry.h"

namespace orvane::backend {
namespace {

using errors::RequestError;
using planning::PlanningContext;
using planning::PreparedReview;
using Outcome = tl::expected<ReviewSummary, RequestError>;

// Decides the path in `plan_releases`: these kinds go through `prepare_msi` and take their scope
// from the prepared target, while the others keep the user's scope.
bool is_package_manager_kind(PackageKind kind) {
  return kind == PackageKind::Msi || kind == PackageKind::Deb || kind == PackageKind::Rpm ||
         kind == PackageKind::ArchPkg || kind == PackageKind::Flatpak;
}

// What one preparation carries between its steps.
struct Preparation {
  // Both references are borrowed, so the job and the services must outlive the preparation;
  // `prepare_review` holds them for the whole run.
  const PreparationJob& job;
  const ReviewPreparationServices& services;
  CancelCheck cancelled;
  // App id to the identity of the package `prepare_msi` got ready. `webview2_coverage` checks the
  // runtime only for targets that match an entry here.
  std::map<std::string, inventory::ArtifactIdentityInput> msi_identities;

  bool stop() const { return cancelled(); }
};

// Removes from `foreign` every app whose detected installation is where its owned record says.
void drop_own_installations(const Preparation& p, const PlanningContext& context,
                            const std::unordered_map<std::string, InstalledApp>& installed,
                            std::set<std::string>& foreign) {
  // Without an inventory nothing can be shown to be owned, so every detected app stays foreign.
  if (!context.inventory) return;
  const inventory::PlatformInput host{p.job.host_os, p.job.host_arch};
  for (const auto& record : context.inventory->records) {
    const auto found = installed.find(record.app_id);
    if (found == installed.end() || record.platform != host) continue;
    if (const auto* package = record.installation.as_package()) {
      // A package record carries no path that is used here, so its root has to be resolved first.
      // If that is not possible or fails, the app stays foreign.
      if (record.app_id != "belmuth" || !record.scope.is_machine() || package->system != PackageSystem::Msi ||
          !p.services.resolve_owned_msi_root) {
        continue;
      }
      auto root = p.services.resolve_owned_msi_root(p.job.folders.data_dir, record);
      if (root && detected_at_path(*root, found->second)) foreign.erase(record.app_id);
    } else if (const auto* fs = record.installation.as_filesystem()) {
      const auto* user = record.scope.as_user();
      // A record of another user does not prove that the installation found belongs to this one.
      if (!user || user->principal != context.actor) continue;
      // Root `C:\Apps\Demo` with executable `demo.exe` gives `C:\Apps\Demo\demo.exe`, which must
      // be the detected location. A copy found elsewhere stays foreign even though the app has a
      // record.
      if (found->second.kind == 0 && detected_at_path(fs->root + "\\" + fs->executable, found->second)) {
        foreign.erase(record.app_id);
      }
    }
  }
}

tl::expected<planning::PreparedPackageTarget, RequestError> prepare_msi(Preparation& p, const catalog::CatalogApp& app,
                                                                        const planning::VerifiedArtifact& package,
                                                                        const PlanningContext& context) {
  if (!p.services.prepare_msi_target) return fail(planning::unavailable_error(app.id, kUnsupportedRecipe));
  auto target =
      ORVANE_TRY(p.services.prepare_msi_target(app, package, context, p.job.folders.cache_dir, p.job.http, p.job.source,
                                                  p.cancelled));
  // Recorded only once preparation has succeeded; preparing the same app again replaces the entry.
  p.msi_identities[std::string(app.id)] = target.artifact;
  return target;
}

// Works item by item and gives up at the first failure, so one app that can't be prepared refuses
// the whole review. Plans are built only when every item has its verified package.
tl::expected<PreparedReview, RequestError> plan_releases(Preparation& p, const std::vector<ReleaseRequest>& items,
                                                         const PlanningContext& context,
                                                         const std::set<std::string>& foreign) {
  if (!p.job.source) return fail(RequestError::unavailable("", sentences::kNoReleaseVerification));
  ORVANE_TRY_VOID(validate_release_requests(items));
  if (p.stop()) return fail(RequestError::cancelled());
  release::ReleaseSource& source = *p.job.source;
  std::vector<planning::PlanRequest> requests;
  std::vector<planning::PreparedPackageTarget> msi_targets;
  for (const auto& item : items) {
    if (p.stop()) return fail(RequestError::cancelled());
    const auto* app = catalog::catalog_entry(item.app);
    if (!app) return fail(RequestError::invalid_request());
    const bool prereleases = p.job.settings.prereleases;
    // Refused before the fetch, since the selection alone already shows that a prerelease is
    // wanted.
    if (std::holds_alternative<release::ReleaseSelection::Prereleases>(item.selection.value) && !prereleases) {
      return fail(planning::unavailable_error(app->id, kEnablePrereleases));
    }
    auto selected = source.fetch_selected_release(app->repo, item.selection);
    if (!selected) return fail(planning::unavailable_error(app->id, errors::selected_version_error_text(selected.error())));
    // Other selections can still turn out to be a prerelease, which is known only after the
    // release was fetched.
    if (selected->release.release.prerelease && !prereleases) {
      return fail(planning::unavailable_error(app->id, kEnablePrereleases));
    }
    const auto kinds = package_kind_preference(context, app->id);
    auto package = source.verify_checksum_document(*app, *selected, p.job.host_os, p.job.host_arch, kinds);
    if (!package) return fail(planning::unavailable_error(app->id, errors::selected_version_error_text(package.error())));
    if (p.stop()) return fail(RequestError::cancelled());
    planning::ScopeInput scope = planning::ScopeInput::user(context.actor);
    if (is_package_manager_kind(package->kind)) {
      auto target = ORVANE_TRY(prepare_msi(p, *app, *package, context));
      // The scope is copied out first because the next line moves `target` away.
      scope = target.scope;
      msi_targets.push_back(std::move(target));
    }
    auto request = planning::install_request(std::string(app->id), *package, std::move(scope), item.allow_downgrade);
    request.foreign_install_detected = foreign.contains(std::string(app->id));
    requests.push_back(std::move(request));
  }
  // All requests are planned together with their prepared installer targets; occupancy is then
  // observed on the finished plans, which it takes over.
  auto plans = planning::build_target_plan(requests, context, msi_targets);
  if (!plans) return fail(planning::target_attention_error(plans.error()));
  if (p.stop()) return fail(RequestError::cancelled());
  auto review = planning::observe_target_occupancy(p.services.machine, std::move(*plans));
  if (!review) return fail(planning::target_attention_error(review.error()));
  return std::move(*review);
}

tl::expected<PreparedReview, RequestError> plan_apps(Preparation& p, const std::vector<MaintenanceRequest>& items,
                                                     const PlanningContext& context) {
  auto review = ORVANE_TRY(planning::plan_maintenance(p.services.machine, items, context, p.job.source, p.cancelled));
  for (const auto& target : review.targets) {
    if (target.app_id != "belmuth" || target.operation.kind() == OperationKind::Uninstall) continue;
    const auto* app = catalog::catalog_entry(target.app_id);
    const auto* package = target.operation.artifact();
    if (!app || !package) return fail(RequestError::invalid_request());
    // The returned target is dropped. The call is made for its refusal, if there is one, and for
    // the identity it records for `webview2_coverage`.
    ORVANE_TRY(prepare_msi(p, *app, *package, context));
  }
  return review;
}

std::map<std::string, planning::WebView2Coverage> default_coverage(const PreparedReview& review) {
  std::map<std::string, planning::WebView2Coverage> out;
  for (const auto& t : review.targets) {
    // `not_verified` is the one value `webview2_coverage` may later replace with a checked status;
    // an uninstall's `no_package` stays.
    out[t.app_id] = t.operation.kind() == OperationKind::Uninstall ? planning::WebView2Coverage::no_package()
                                                                     : planning::WebView2Coverage::not_verified();
  }
  return out;
}

tl::expected<std::map<std::string, planning::WebView2Coverage>, RequestError> webview2_coverage(
    const Preparation& p, const PreparedReview& review) {
  std::map<std::string, planning::WebView2Coverage> coverage;
  if (p.services.plan_webview2_prerequisites) {
    auto planned = p.services.plan_webview2_prerequisites(review, p.cancelled);
    if (!planned) return fail(RequestError::cancelled());
    coverage = std::move(*planned);
  } else {
    coverage = default_coverage(review);
  }
  for (const auto& target : review.targets) {
    const auto prepared = p.msi_identities.find(target.app_id);
    // The status applies only if the planned artifact is the very package that was prepared. A
    // repair of `belmuth` with equal identities goes on to the check; a target without a prepared
    // installer keeps its entry.
    if (prepared == p.msi_identities.end() || prepared->second != planning::target_artifact_identity(target)) continue;
    const auto entry = coverage.find(target.app_id);
    // Whatever the planner has already settled is kept; only an open `NotVerified` entry is filled
    // in.
    if (entry == coverage.end() ||
        !std::holds_alternative<planning::WebView2Coverage::NotVerified>(entry->second.variant)) {
      continue;
    }
    if (!p.services.webview2_prerequisite_status) {
      return fail(planning::unavailable_error(target.app_id, kRuntimeCheckUnavailable));
    }
    auto status = p.services.webview2_prerequisite_status(p.cancelled);
    if (!status) return fail(RequestError::cancelled());
    entry->second = planning::WebView2Coverage::status(std::move(*status));
  }
  return coverage;
}

Outcome run_preparation(Preparation& p) {
  const PreparationJob& job = p.job;
  // The lock lasts only for this copy, so the slow steps below work on a snapshot and don't hold
  // up detection.
  std::unordered_map<std::string, InstalledApp> installed = *job.shared->installed.lock();
  std::set<std::string> detected;
  for (const auto& [id, app] : installed) detected.insert(id);

  const std::string label = catalog::settings_label(job.settings_revision);
  const platform::Registry registry(p.services.machine);
  const planning::PlanningHost host{p.services.machine, registry, p.services.random};
  auto context = ORVANE_TRY(planning::discover_owned_installations(host, job.folders.data_dir, job.host_os,
                                                                   job.host_arch, job.settings, label, detected));
  // Starts from the context's detected apps and loses the owned ones. The result is written back,
  // so the context and the requests agree on what is foreign.
  std::set<std::string> foreign = context.installed_apps;
  drop_own_installations(p, context, installed, foreign);
  context.installed_apps = foreign;

  tl::expected<PreparedReview, RequestError> review =
      job.request.is_releases()
          ? plan_releases(p, std::get<std::vector<ReleaseRequest>>(job.request.items), context, foreign)
          : plan_apps(p, std::get<std::vector<MaintenanceRequest>>(job.request.items), context);
  if (!review) return fail(std::move(review.error()));

  // Must come before storing, which moves the review away.
  auto coverage = ORVANE_TRY(webview2_coverage(p, *review));

  if (p.stop()) return fail(RequestError::cancelled());
  // The plan was made under the job's settings; if they have changed since, it is refused before
  // it reaches the store.
  if (!settings_still_current(*job.shared, job.settings, job.settings_revision)) {
    return fail(RequestError::settings_changed());
  }
  if (!job.shared->reviews) return fail(errors::review_error_to_request_error(errors::ReviewError::StoreUnavailable));
  auto receipt = job.shared->reviews->store_review(std::move(*review));
  if (!receipt) return fail(errors::review_error_to_request_error(receipt.error()));
  auto summary = planning::summarize_review(*receipt);
  if (summary) {
    for (auto& target : summary->targets) {
      // `extract` hands each entry out once. A target without an entry keeps what the summary gave
      // it.
      if (auto node = coverage.extract(target.app_id)) target.webview2 = std::move(node.mapped());
    }
  }
  // Checked a second time because a cancel or a settings change may have arrived while the review
  // was being stored.
  const bool current = settings_still_current(*job.shared, job.settings, job.settings_revision);
  if (summary && !p.stop() && current) return summary;
  // The id will not reach the user interface, so the stored review is removed before the failure
  // is reported.
  job.shared->reviews->cancel_review(receipt->id);
  if (p.stop()) return fail(RequestError::cancelled());
  if (!current) return fail(RequestError::settings_changed());
  return fail(std::move(summary.error()));
}

}  // namespace

bool detected_at_path(std::string_view path, const InstalledApp& installed) {
  // An installation of any other kind doesn't match, even at the same path.
  return installed.kind == 0 && transaction::same_windows_path(path, installed.location);
}

std::vector<PackageKind> package_kind_preference(const PlanningContext& context, std::string_view app_id) {
  if (context.inventory) {
    for (const auto& record : context.inventory->records) {
      // The first record of the app decides alone: its kind is the only one returned, without
      // asking whether the host accepts it.
      if (record.app_id == app_id) return {record.artifact.kind};
    }
  }
  const auto& host = context.accepted_kinds;
  const auto accepted = [&](PackageKind k) { return std::find(host.begin(), host.end(), k) != host.end(); };
  std::vector<PackageKind> out;
  // With Msi and Dmg preferred and a host accepting PortableZip and Msi, this loop keeps Msi, and
  // the last loop adds PortableZip behind it.
  for (auto k : context.settings.preferred_kinds) {
    if (accepted(k)) out.push_back(k);
  }
  // Only when no preferred kind is accepted do the self-contained kinds go first. A host accepting
  // Msi and PortableZip then yields PortableZip, Msi.
  if (out.empty()) {
    for (auto k : {PackageKind::PortableZip, PackageKind::Dmg, PackageKind::AppImage, PackageKind::TarGz}) {
      if (accepted(k)) out.push_back(k);
    }
  }
  for (auto k : host) {
    if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  }
  return out;
}

// Each path through here finishes the task once, with either the outcome of the run or the reason
// it no longer counts.
void prepare_review(PreparationJob job, ReviewTask& task, const ReviewPreparationServices& services) {
  const CancelFlag flag = job.cancel;
  // A job without a cancel flag simply counts as not cancelled.
  Preparation p{job, services, [flag] { return flag && flag->load(); }, {}};
  Outcome result = run_preparation(p);
  // Last look before answering, since settings or the flag may have changed after
  // `run_preparation` made its own checks.
  const bool current = settings_still_current(*job.shared, job.settings, job.settings_revision);
  if (current && !p.stop()) {
    finish_review_task(task, std::move(result));
    return;
  }
  // A summary that won't be delivered leaves a stored review behind; taking it out keeps it from
  // being claimed later.
  if (result && job.shared->reviews) (void)job.shared->reviews->take_review(result->review_id);
  // When both happened, the settings change is reported rather than the cancel.
  finish_review_task(task, fail(current ? RequestError::cancelled() : RequestError::settings_changed()));
}

void fill_review_preparation(BackendWorkers& workers, ReviewPreparationServices services) {
  // The services live in the stored function and are lent to each run by constant reference.
  workers.prepare_review = [services = std::move(services)](PreparationJob job, ReviewTask& task) {
    prepare_review(std::move(job), task, services);
  };
}

}  // namespace orvane::backend
