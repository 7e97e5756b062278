/*
 * Turns a batch of package requests into one plan per app, judged against a captured host context
 * and the prepared package targets. build_target_plan bounds the list sizes, checks the texts of
 * context, requests and targets, calls plan_one for each request and then compares the finished
 * plans with one another. One MetadataBudget runs through these steps, so their texts count toward
 * a single total, and the first refusal discards the whole set. install_request and
 * check_maintenance_replacement build the requests that go in.
 */
#include "native/planning/target_plan.h"

#include <algorithm>
#include <set>

#include "native/catalog/release_tags.h"
#include "native/planning/plan_refusal.h"

namespace orvane::planning {
namespace {

using detail::refuse;

PlanResult<void> check_scoped_path(const ScopeInput& scope, const std::string& path, const CapturedContext& context,
                                   MetadataBudget& budget) {
  ORVANE_TRY_VOID(check_requested_scope(scope, context));
  ORVANE_TRY_VOID(check_optional_scope_metadata(scope, budget));
  ORVANE_TRY_VOID(check_plan_metadata(path, budget));
  // The key itself is thrown away; the call is made for its refusal of a path that cannot be
  // turned into one.
  ORVANE_TRY(plan_path_key(path, context.os, true));
  return {};
}

PlanResult<void> check_context(const PlanningContext& context, MetadataBudget& budget) {
  // A revision of 1 to 256 bytes is accepted.
  const auto bad_revision = [](const std::string& r) { return r.empty() || r.size() > 256; };
  if (bad_revision(context.settings_revision) || bad_revision(context.context_revision)) {
    return refuse(PlanError::invalid_input("missing or overlong snapshot revision"));
  }
  ORVANE_TRY_VOID(check_plan_metadata(context.settings_revision, budget));
  ORVANE_TRY_VOID(check_plan_metadata(context.context_revision, budget));
  if (const auto* sid = context.actor.as_windows_sid()) ORVANE_TRY_VOID(check_plan_metadata(sid->sid, budget));
  // The actor is tested as a user scope of its own, so one that does not fit the captured context
  // is refused even when no request uses that scope.
  ORVANE_TRY_VOID(check_requested_scope(ScopeInput::user(context.actor), context));
  if (context.home) {
    ORVANE_TRY_VOID(check_plan_metadata(*context.home, budget));
    ORVANE_TRY(plan_path_key(*context.home, context.os, true));
  }
  for (std::size_t i = 0; i < context.defaults.size(); ++i) {
    const auto& d = context.defaults[i];
    // Each default is compared with those before it, at most 120 comparisons for the 16 entries
    // build_target_plan lets through. The same kind may appear again for a different scope.
    for (std::size_t j = 0; j < i; ++j) {
      if (context.defaults[j].kind == d.kind && same_scope(context.defaults[j].scope, d.scope)) {
        return refuse(PlanError::invalid_input("duplicate scope-specific default"));
      }
    }
    ORVANE_TRY_VOID(check_scoped_path(d.scope, d.path, context, budget));
  }
  if (context.tarball_root) ORVANE_TRY_VOID(check_scoped_path(context.tarball_root->scope, context.tarball_root->path, context, budget));
  if (context.desktop_data) ORVANE_TRY_VOID(check_scoped_path(context.desktop_data->scope, context.desktop_data->path, context, budget));
  const auto& locations = context.settings.install_locations;
  // Install locations are only charged as text here; unlike the home folder and the defaults, they
  // are not turned into path keys at this point.
  if (locations.root) ORVANE_TRY_VOID(check_plan_metadata(*locations.root, budget));
  for (const auto& [app, folder] : locations.per_app) {
    ORVANE_TRY_VOID(check_plan_metadata(app, budget));
    ORVANE_TRY_VOID(check_plan_metadata(folder, budget));
  }
  return {};
}

PlanResult<void> check_request_texts(const PlanRequest& request, MetadataBudget& budget) {
  ORVANE_TRY_VOID(check_plan_metadata(request.app_id, budget));
  if (const auto* artifact = request.operation.artifact()) ORVANE_TRY_VOID(check_artifact_metadata(*artifact, budget));
  if (const auto* subject = request.operation.subject()) {
    // A subject costs a flat kSubjectBytes on top of its strings.
    ORVANE_TRY_VOID(charge_metadata(kSubjectBytes, budget));
    ORVANE_TRY_VOID(check_plan_metadata(subject->record_id, budget));
    ORVANE_TRY_VOID(check_plan_metadata(subject->generation, budget));
    const auto& a = subject->artifact;
    ORVANE_TRY_VOID(check_plan_metadata(a.repo, budget));
    ORVANE_TRY_VOID(check_plan_metadata(a.tag, budget));
    ORVANE_TRY_VOID(check_plan_metadata(a.name, budget));
    ORVANE_TRY_VOID(check_plan_metadata(a.url, budget));
    ORVANE_TRY_VOID(check_plan_metadata(a.expected_sha256, budget));
    if (a.asset_sha256) ORVANE_TRY_VOID(check_plan_metadata(*a.asset_sha256, budget));
  }
  return check_optional_scope_metadata(request.scope, budget);
}

PlanResult<void> check_target_texts(const PreparedPackageTarget& target, MetadataBudget& budget) {
  // The counts come first, so an oversized target is refused before the loops below walk its
  // lists.
  if (target.file_effects.size() > kMaxPlanEffects || target.registrations.size() > kMaxPlanEffects) {
    return refuse(PlanError::resource_limit());
  }
  ORVANE_TRY_VOID(check_plan_metadata(target.app_id, budget));
  ORVANE_TRY_VOID(check_plan_metadata(target.package_identity, budget));
  ORVANE_TRY_VOID(check_plan_metadata(target.verification_revision, budget));
  const auto& a = target.artifact;
  for (const std::string* text : {&a.repo, &a.tag, &a.name, &a.url, &a.expected_sha256}) {
    ORVANE_TRY_VOID(check_plan_metadata(*text, budget));
  }
  if (a.asset_sha256) ORVANE_TRY_VOID(check_plan_metadata(*a.asset_sha256, budget));
  if (target.custom_folder) ORVANE_TRY_VOID(check_plan_metadata(*target.custom_folder, budget));
  ORVANE_TRY_VOID(check_optional_scope_metadata(target.scope, budget));
  if (const auto& b = target.binding) {
    ORVANE_TRY_VOID(check_plan_metadata(b->property, budget));
    ORVANE_TRY_VOID(check_plan_metadata(b->default_dir, budget));
    // These five directories are optional, and an absent one is not charged.
    for (const auto* text : {&b->override_dir, &b->first_scope_default, &b->second_scope_default, &b->first_scope_override,
                             &b->second_scope_override}) {
      if (*text) ORVANE_TRY_VOID(check_plan_metadata(**text, budget));
    }
  }
  for (const auto& effect : target.file_effects) ORVANE_TRY_VOID(check_plan_metadata(effect.path, budget));
  for (const auto& registration : target.registrations) {
    ORVANE_TRY_VOID(check_plan_metadata(registration.namespace_, budget));
    ORVANE_TRY_VOID(check_plan_metadata(registration.key, budget));
  }
  return {};
}

PlanResult<void> check_host_kind(const PlanningContext& context, const catalog::CatalogApp& app, const VerifiedArtifact& artifact) {
  const PackageKind k = artifact.kind;
  const auto unavailable = [] { return refuse(PlanError::of(PlanErrorKind::FormatUnavailable)); };
  if (!host_accepts_kind(context.os, k, context.captured_sandbox)) return unavailable();
  // An asset name may carry a legacy id of the app as well as the current one. The views point
  // into `app`, which outlives them.
  std::vector<std::string_view> ids{app.id};
  ids.insert(ids.end(), app.legacy_ids.begin(), app.legacy_ids.end());
  const auto parsed = catalog::parse_asset_name(artifact.name, ids);
  if (!parsed) return unavailable();
  const auto first = std::find(context.accepted_kinds.begin(), context.accepted_kinds.end(), k);
  if (first == context.accepted_kinds.end()) return unavailable();
  // The file name has to agree with the declared kind: an artifact declared Msi whose name parses
  // as PortableZip is refused, and so is a platform tag that does not fit this host.
  if (parsed->kind != k || !catalog::platform_tags(context.os, context.arch, parsed->platform)) return unavailable();
  return {};
}

PlanResult<TargetPlan> plan_one(const PlanRequest& request, const PlanningContext& context,
                                std::span<const PreparedPackageTarget> targets, MetadataBudget& budget) {
  const auto* app = catalog::catalog_entry(request.app_id);
  if (app == nullptr) return refuse(PlanError::invalid_input("unknown creative-app catalog ID"));
  const auto* subject = request.operation.subject();
  const auto* artifact = request.operation.artifact();
  // An install or update is identified by the selected artifact, other operations by the subject.
  // A repair carries both, and there the subject's identity is the one used.
  const ArtifactIdentityInput identity =
      request.operation.kind() == OperationKind::Install || request.operation.kind() == OperationKind::Update
          ? release::selected_artifact_identity(*artifact)
          : subject->artifact;
  if (identity.repo != app->repo) return refuse(PlanError::invalid_input("app and artifact repository differ"));
  ORVANE_TRY_VOID(check_requested_scope(request.scope, context));
  if (artifact != nullptr) ORVANE_TRY_VOID(check_host_kind(context, *app, *artifact));

  const RecordInput* record = nullptr;
  TargetPlan plan;
  if (context.inventory) {
    // The first record with the app id decides; later ones with the same id are not looked at.
    for (const auto& r : context.inventory->records) {
      if (r.app_id == app->id) {
        record = &r;
        break;
      }
    }
    if (record != nullptr) {
      // For a repair this is the kind of the replacement, so swapping an Msi for a PortableZip
      // ends in MigrationRequired.
      const PackageKind kind = artifact != nullptr ? artifact->kind : subject->artifact.kind;
      if (record->artifact.repo != identity.repo || record->artifact.kind != kind) {
        return refuse(PlanError::with(PlanErrorKind::MigrationRequired, "recorded repository or package kind differs"));
      }
      if (record->platform.os != context.os || record->platform.arch != context.arch ||
          !same_scope(record->scope, request.scope)) {
        return refuse(PlanError::with(PlanErrorKind::MigrationRequired, "recorded platform or scope differs"));
      }
    }
    // The revision is bound even when the app has no record, so the plan still names the inventory
    // snapshot it was made from. Without an inventory it stays empty.
    plan.revision = RevisionBinding{context.inventory->revision,
                                    record != nullptr ? std::optional<RecordPair>(record_binding(record)) : std::nullopt,
                                    context.inventory->byte_length};
  }

  plan.request = request;
  if (record != nullptr) {
    // Installing an app that already has a record becomes an update. `install` points into the
    // caller's request, not the copy, so it stays valid while the copy's variant is overwritten.
    // From here on, plan.request holds the operation that counts.
    if (const auto* install = std::get_if<PlannedOperation::Install>(&request.operation.variant)) {
      plan.request.operation.variant = PlannedOperation::Update{install->artifact};
    }
  }
  // A repair or uninstall stands only while its subject equals the one derived from the current
  // record. Without an inventory or a record there is nothing to match, and it is refused as well.
  if (subject != nullptr && (record == nullptr || !(maintenance_subject(*record) == *subject))) {
    return refuse(PlanError::invalid_input("recorded maintenance subject changed"));
  }
  // This has to follow the rewrite above, so that a recorded app's revision is checked against
  // Update and not against Install.
  if (auto checked = check_snapshot_revision(plan.request.operation, plan.revision); !checked) {
    return refuse(PlanError::prepared(checked.error()));
  }

  // Two findings go on each plan; machine scope and a detected foreign installation add one each,
  // so two to four are set before the package target is planned.
  plan.findings = {PlanFinding::OwnershipUnverified, PlanFinding::RuntimePrerequisitesUnverified};
  if (request.scope.is_machine()) plan.findings.push_back(PlanFinding::PermissionsUnverified);
  if (request.foreign_install_detected) plan.findings.push_back(PlanFinding::ForeignInstallation);

  // These texts come from the inventory, which check_context does not charge.
  if (plan.revision) {
    ORVANE_TRY_VOID(check_plan_metadata(plan.revision->snapshot_revision, budget));
    if (plan.revision->record) {
      ORVANE_TRY_VOID(check_plan_metadata(plan.revision->record->record_id, budget));
      ORVANE_TRY_VOID(check_plan_metadata(plan.revision->record->generation, budget));
    }
  }
  ORVANE_TRY_VOID(plan_package_target(plan, *app, record, context, context.settings, targets, budget));
  return plan;
}

// Equal keys, or one a prefix of the other followed by the NUL between components.
bool overlaps(const std::string& a, const std::string& b) {
  // Ordering by length makes the answer the same for either argument order. The key a NUL b
  // overlaps a NUL b NUL c, but not a NUL bc, because the byte after the shared part must be the
  // separator.
  const auto& shorter = a.size() <= b.size() ? a : b;
  const auto& longer = a.size() <= b.size() ? b : a;
  if (!longer.starts_with(shorter)) return false;
  return longer.size() == shorter.size() || longer[shorter.size()] == '\0';
}

PlanResult<void> check_overlap(const std::vector<TargetPlan>& plans, Os os) {
  // Kept paths are gathered from all plans before the comparison, since a file effect of the first
  // app may hit data that the last app keeps.
  std::vector<std::string> preserved;
  for (const auto& plan : plans) {
    for (const auto& effect : plan.effects) {
      const auto* file = effect.as_file();
      if (file != nullptr && file->kind == EffectKind::Keep) preserved.push_back(ORVANE_TRY(plan_path_key(file->path, os, false)));
    }
  }
  for (const auto& plan : plans) {
    for (const auto& effect : plan.effects) {
      const auto* file = effect.as_file();
      // Only single files that are created, replaced or removed are compared; containers and
      // effects of other shapes are passed over.
      if (file == nullptr || file->shape != InstallShape::SingleFile) continue;
      if (file->kind != EffectKind::Create && file->kind != EffectKind::Replace && file->kind != EffectKind::Remove) continue;
      const auto key = ORVANE_TRY(plan_path_key(file->path, os, false));
      for (const auto& kept : preserved) {
        // Both directions count: a file inside a kept folder is refused, and so is a file whose
        // path is a parent of a kept one.
        if (overlaps(key, kept)) return refuse(PlanError::invalid_input("planned file effect overlaps preserved user data"));
      }
    }
  }
  return {};
}

}  // namespace

bool host_accepts_kind(Os os, PackageKind kind, bool captured_sandbox) {
  switch (os) {
    case Os::Windows: return kind == PackageKind::Msi || kind == PackageKind::PortableZip;
    case Os::MacOs: return kind == PackageKind::Dmg;
    case Os::Linux:
      // A TarGz is accepted only with a captured sandbox; the other five kinds do not depend on
      // it.
      return kind == PackageKind::AppImage || kind == PackageKind::Deb || kind == PackageKind::Rpm ||
             kind == PackageKind::ArchPkg || kind == PackageKind::Flatpak || (kind == PackageKind::TarGz && captured_sandbox);
    case Os::FreeBsd: return false;
  }
  // An Os value without a case above accepts nothing.
  return false;
}

// The operation is Install even for an app that is already recorded; plan_one makes it an update
// once it finds the record.
PlanRequest install_request(std::string app_id, const VerifiedArtifact& artifact, ScopeInput scope, bool allow_downgrade) {
  return {PlannedOperation{PlannedOperation::Install{clone_prepared_target(artifact)}}, std::move(app_id), std::move(scope),
          allow_downgrade, false};
}

// Two of the four combinations are valid: an uninstall without a replacement and a repair with
// one.
PlanResult<PlanRequest> check_maintenance_replacement(const RecordInput& record, bool uninstall,
                                                      const std::optional<VerifiedArtifact>& replacement) {
  // The subject captures the record as it is now. plan_one derives it again from the inventory, so
  // a record that changed in between is refused.
  auto subject = maintenance_subject(record);
  PlannedOperation operation;
  if (uninstall && !replacement) {
    operation.variant = PlannedOperation::Uninstall{std::move(subject)};
  } else if (!uninstall && replacement) {
    operation.variant = PlannedOperation::Repair{std::make_shared<const VerifiedArtifact>(*replacement), std::move(subject)};
  } else {
    return refuse(PlanError::invalid_input("maintenance replacement does not match action"));
  }
  // App id and scope come from the record, so plan_one looks up the same app and its scope
  // comparison holds.
  return PlanRequest{std::move(operation), record.app_id, record.scope, false, false};
}

PlanResult<TargetPlanSet> build_target_plan(const std::vector<PlanRequest>& requests, const PlanningContext& context,
                                            std::span<const PreparedPackageTarget> targets) {
  const auto& settings = context.settings;
  // These bounds go first because the later checks loop over the lists, in the case of the
  // defaults pairwise.
  if (requests.empty() || requests.size() > kMaxPlanRequests || targets.size() > kMaxPlanRequests ||
      context.defaults.size() > 16 || context.accepted_kinds.size() > 16 ||
      settings.install_locations.per_app.size() > kMaxPlanRequests || settings.preferred_kinds.size() > 16) {
    return refuse(PlanError::resource_limit());
  }
  MetadataBudget budget;
  ORVANE_TRY_VOID(check_context(context, budget));

  // The views refer to strings inside `requests`, which must stay unchanged during the call.
  std::set<std::string_view> apps;
  for (const auto& request : requests) {
    if (!apps.insert(request.app_id).second) return refuse(PlanError::invalid_input("duplicate app request"));
    ORVANE_TRY_VOID(check_request_texts(request, budget));
  }
  std::set<std::string_view> target_apps;
  for (const auto& target : targets) {
    // A repeated target is reported as a resource limit, while a repeated request above is invalid
    // input.
    if (!target_apps.insert(target.app_id).second) return refuse(PlanError::resource_limit());
    ORVANE_TRY_VOID(check_target_texts(target, budget));
  }

  TargetPlanSet set;
  // Plans are stored in request order, and the budget continues from what the checks above have
  // used.
  for (const auto& request : requests) set.plans.push_back(ORVANE_TRY(plan_one(request, context, targets, budget)));
  // Overlap between apps can be judged only when all plans exist.
  ORVANE_TRY_VOID(check_overlap(set.plans, context.os));

  // The cast limits the copy to the CapturedContext base; what PlanningContext adds to it is not
  // carried over by this line.
  set.context = static_cast<const CapturedContext&>(context);
  set.settings = settings;
  set.settings_revision = context.settings_revision;
  set.metadata_bytes = budget.used;
  return set;
}

}  // namespace orvane::planning
