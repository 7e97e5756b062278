/*
 * Prepares the review for repairing or uninstalling apps that have an owned record.
 * plan_maintenance first checks each request against its record and, for a repair, has the
 * recorded release verified again; only when every request has passed are the plans built
 * together. It then hashes the installed files and attaches what it finds to the matching plan,
 * and lastly passes the plans to the occupancy check. One failure ends the whole batch, and
 * cancellation is polled between the slower steps.
 */
#include "native/planning/maintenance.h"

#include <algorithm>

#include "native/catalog/catalog.h"
#include "native/errors/review_errors.h"
#include "native/planning/target_plan.h"
#include "native/transaction/integrity.h"

namespace orvane::planning {
namespace {

using errors::RequestError;

constexpr std::string_view kNoRecordText = "No Orvane-owned installation record was found.";
constexpr std::string_view kOtherOwnerText = "The recorded installation belongs to a different account or platform.";
constexpr std::string_view kRepairSourceText = "Repair needs a secure release source.";

// Returns a pointer into the context's inventory, valid only while the context lives unchanged; if
// an app id occurred twice, the first record would win.
const RecordInput* record_of(const PlanningContext& context, std::string_view app_id) {
  if (!context.inventory) return nullptr;
  for (const auto& r : context.inventory->records) {
    if (r.app_id == app_id) return &r;
  }
  return nullptr;
}

// A record without a user scope passes for any account, while a user-scoped one must name the
// acting principal. System and architecture must match in either case.
bool belongs_here(const RecordInput& record, const PlanningContext& context) {
  if (record.platform.os != context.os || record.platform.arch != context.arch) return false;
  const auto* user = record.scope.as_user();
  return !user || user->principal == context.actor;
}

// Callers filter out Intact first, because the default branch would report it as unverified.
PlanFinding finding_of(transaction::IntegrityVerdict verdict) {
  switch (verdict) {
    case transaction::IntegrityVerdict::Missing: return PlanFinding::ProgramFilesMissing;
    case transaction::IntegrityVerdict::Changed: return PlanFinding::ProgramFilesChanged;
    default: return PlanFinding::ProgramFilesUnverified;
  }
}

// Many files can share one verdict, so a hundred changed files still give a single finding.
void add_once(std::vector<PlanFinding>& list, PlanFinding f) {
  if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
}

}  // namespace

tl::expected<VerifiedArtifact, errors::RequestError> verify_recorded_release(const catalog::CatalogApp& app,
                                                                              const ArtifactIdentityInput& recorded,
                                                                              Os os, Arch arch,
                                                                              release::ReleaseSource& source) {
  // Asks for the tag in the record and not the newest release, so a repair restores the version
  // that was installed.
  auto selected = source.fetch_selected_release(app.repo, release::ReleaseSelection::tag(recorded.tag));
  if (!selected) return fail(unavailable_error(app.id, errors::selected_version_error_text(selected.error())));
  // Finding the tag is not enough: the artifact is also checked against the recorded identity
  // before it may serve as a replacement.
  auto verified = source.verify_recorded_artifact(app, *selected, os, arch, recorded);
  if (!verified) return fail(unavailable_error(app.id, errors::selected_version_error_text(verified.error())));
  return std::move(*verified);
}

tl::expected<PreparedReview, errors::RequestError> plan_maintenance(const platform::Machine& machine,
                                                                     const std::vector<MaintenanceRequest>& requests,
                                                                     const PlanningContext& context,
                                                                     const std::shared_ptr<release::ReleaseSource>& source,
                                                                     const CancelCheck& cancel) {
  // An empty callback means the work cannot be cancelled, so it is tested before being called.
  const auto cancelled = [&] { return cancel && cancel(); };
  ORVANE_TRY_VOID(validate_app_requests(requests));
  if (cancelled()) return fail(RequestError::cancelled());
  if (!context.inventory) return fail(unavailable_error("", kNoRecordText));
  std::vector<PlanRequest> plan_requests;
  for (const auto& request : requests) {
    if (cancelled()) return fail(RequestError::cancelled());
    const auto* app = catalog::catalog_entry(request.app);
    if (!app) return fail(RequestError::invalid_request());
    const RecordInput* record = record_of(context, app->id);
    if (!record) return fail(unavailable_error(app->id, kNoRecordText));
    if (!belongs_here(*record, context)) return fail(unavailable_error(request.app, kOtherOwnerText));
    // Stays empty for an uninstall, which therefore needs no release source and fetches nothing.
    std::optional<VerifiedArtifact> replacement;
    if (!request.uninstall) {
      if (!source) return fail(unavailable_error(request.app, kRepairSourceText));
      replacement = ORVANE_TRY(verify_recorded_release(*app, record->artifact, context.os, context.arch, *source));
    }
    // Checked again because the release lookup above can take long.
    if (cancelled()) return fail(RequestError::cancelled());
    // Receives the uninstall flag with the optional artifact, so both kinds of request go through
    // the same check.
    auto plan_request = check_maintenance_replacement(*record, request.uninstall, replacement);
    if (!plan_request) return fail(target_attention_error_for(request.app, plan_request.error()));
    plan_requests.push_back(std::move(*plan_request));
  }
  // Built from all requests in one call, after the loop, so no plan exists if any request was
  // refused.
  auto plans = build_target_plan(plan_requests, context, {});
  if (!plans) return fail(target_attention_error(plans.error()));

  // The byte allowance is shared by the whole batch and shrinks with each walk, whereas the entry
  // limit is passed afresh for every record.
  std::uint64_t allowance = kMaintenanceWalkBytes;
  for (const auto& request : requests) {
    if (cancelled()) return fail(RequestError::cancelled());
    const RecordInput* record = record_of(context, request.app);
    if (!record) return fail(RequestError::invalid_request());
    std::vector<PlanFinding> found;
    auto walk = transaction::verify_installation_integrity(machine, *record, {kMaintenanceWalkEntries, allowance}, cancel);
    if (walk) {
      // The minimum prevents unsigned wraparound: with 100 bytes left and 120 reported, the
      // allowance becomes 0 instead of a huge number.
      allowance -= std::min(allowance, walk->bytes_hashed);
      for (const auto& entry : walk->findings) {
        if (entry.verdict != transaction::IntegrityVerdict::Intact) add_once(found, finding_of(entry.verdict));
      }
    } else if (walk.error().kind == transaction::IntegrityStop::Kind::Cancelled) {
      return fail(RequestError::cancelled());
    } else {
      // A walk that stopped early proves nothing about the files, so the app is marked unverified
      // and the review continues.
      found = {PlanFinding::ProgramFilesUnverified};
      // Only a record without files to walk leaves the allowance for the others.
      if (walk.error().kind != transaction::IntegrityStop::Kind::PackageInstallation) allowance = 0;
    }
    // Intact installations leave their plan untouched.
    if (found.empty()) continue;
    auto plan = std::find_if(plans->plans.begin(), plans->plans.end(),
                             [&](const TargetPlan& p) { return p.request.app_id == request.app; });
    if (plan == plans->plans.end()) {
      return fail(target_attention_error(PlanError::invalid_input("unknown observation app")));
    }
    for (auto f : found) {
      // Duplicates are skipped before the limit is tested, so a full list refuses only a finding
      // that is really new.
      if (std::find(plan->findings.begin(), plan->findings.end(), f) != plan->findings.end()) continue;
      if (plan->findings.size() >= kMaxEffectFindings) return fail(target_attention_error(PlanError::resource_limit()));
      plan->findings.push_back(f);
    }
  }
  if (cancelled()) return fail(RequestError::cancelled());
  // Runs last because it takes over the plans by move; findings must be attached before this
  // point.
  auto review = observe_target_occupancy(machine, std::move(*plans));
  if (!review) return fail(target_attention_error(review.error()));
  return std::move(*review);
}

}  // namespace orvane::planning
