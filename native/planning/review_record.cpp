/*
 * Builds a review from its parts and refuses one that exceeds the budgets or contradicts itself.
 * Effects come from observe_effect, are gathered by assemble_review_target and joined with
 * settings and context by seal_prepared_review, which runs check_review_limits on the result. That
 * pass goes through context, settings and then the targets in order, with one text total, one set
 * of seen witnesses and one handle count, so the limits hold for the whole review and not per
 * target. The first broken rule ends the pass.
 */
#include "native/planning/review_record.h"

#include <limits>
#include <unordered_set>

#include "native/catalog/catalog.h"
#include "native/core/hex.h"
#include "native/core/utf8.h"
#include "native/inventory_store/checks.h"
#include "native/planning/plan_rules.h"
#include "native/source/release_source.h"
#include "platform/windows_path.h"

namespace orvane::planning {
namespace {

using errors::ReviewError;

// The running text total of one review.
class Charges {
 public:
  ReviewResult text(std::string_view t) {
    // Compares with the room left instead of adding first, so the sum cannot wrap. With 262,000
    // bytes charged, a text of 144 bytes still fits exactly and one of 145 is refused.
    if (t.size() > kMetadataBudgetLimit - total_) return fail(ReviewError::MetadataLimit);
    total_ += t.size();
    return {};
  }
  // An empty text here is a broken plan and not a matter of budget, hence the different error. Use
  // text() for fields that may be empty.
  ReviewResult required(std::string_view t) {
    if (t.empty()) return fail(ReviewError::InvalidPlan);
    return text(t);
  }
  // Refused before it is added.
  ReviewResult fixed(std::uint64_t bytes) {
    if (bytes > kMetadataBudgetLimit - total_) return fail(ReviewError::MetadataLimit);
    total_ += bytes;
    return {};
  }

 private:
  std::uint64_t total_ = 0;  // never above the limit
};

// A Unix uid is a number with no text to charge, so it passes at no cost.
ReviewResult count_principal(const PrincipalInput& principal, Charges& charges) {
  if (const auto* sid = principal.as_windows_sid()) return charges.required(sid->sid);
  return {};
}

ReviewResult count_scope(const ScopeInput& scope, Charges& charges) {
  if (const auto* user = scope.as_user()) return count_principal(user->principal, charges);
  return {};
}

// Runs twice for a Repair, once for the recorded artifact and once for the newly selected one, so
// both sets of texts count.
ReviewResult count_identity(const ArtifactIdentityInput& a, Charges& charges) {
  ORVANE_TRY_VOID(charges.required(a.repo));
  ORVANE_TRY_VOID(charges.required(a.tag));
  ORVANE_TRY_VOID(charges.required(a.name));
  ORVANE_TRY_VOID(charges.required(a.url));
  ORVANE_TRY_VOID(charges.required(a.expected_sha256));
  if (a.asset_sha256) ORVANE_TRY_VOID(charges.text(*a.asset_sha256));
  return {};
}

ReviewResult count_context(const CapturedContext& c, Charges& charges) {
  // The counts are capped apart from the bytes. Accepted kinds charge nothing, so without this cap
  // their number would have no limit here.
  if (c.defaults.size() > 16 || c.accepted_kinds.size() > 16) return fail(ReviewError::MetadataLimit);
  ORVANE_TRY_VOID(count_principal(c.actor, charges));
  ORVANE_TRY_VOID(charges.required(c.context_revision));
  if (c.home) ORVANE_TRY_VOID(charges.required(*c.home));
  for (const auto& d : c.defaults) {
    ORVANE_TRY_VOID(charges.required(d.path));
    ORVANE_TRY_VOID(count_scope(d.scope, charges));
  }
  if (c.tarball_root) {
    ORVANE_TRY_VOID(charges.required(c.tarball_root->path));
    ORVANE_TRY_VOID(count_scope(c.tarball_root->scope, charges));
  }
  if (c.desktop_data) {
    ORVANE_TRY_VOID(charges.required(c.desktop_data->path));
    ORVANE_TRY_VOID(count_scope(c.desktop_data->scope, charges));
  }
  return {};
}

ReviewResult count_settings(const PreparedReview& review, Charges& charges) {
  ORVANE_TRY_VOID(charges.required(review.settings_tag));
  const auto& locations = review.settings.install_locations;
  // The folder texts from the settings may be empty, so they are charged with text() and not
  // required().
  if (locations.root) ORVANE_TRY_VOID(charges.text(*locations.root));
  if (locations.per_app.size() > 32 || review.settings.preferred_kinds.size() > 32) {
    return fail(ReviewError::MetadataLimit);
  }
  for (const auto& [app, folder] : locations.per_app) {
    ORVANE_TRY_VOID(charges.text(app));
    ORVANE_TRY_VOID(charges.text(folder));
  }
  // Kinds have no text, so each entry costs one byte: three preferred kinds add 3.
  return charges.fixed(review.settings.preferred_kinds.size());
}

ReviewResult count_checksum_evidence(const VerifiedArtifact& artifact, Charges& charges) {
  // A missing checksum document is allowed and costs nothing.
  if (!artifact.checksum) return {};
  ORVANE_TRY_VOID(charges.text(artifact.checksum->name));
  ORVANE_TRY_VOID(charges.text(artifact.checksum->url));
  if (artifact.checksum->sha256) ORVANE_TRY_VOID(charges.text(*artifact.checksum->sha256));
  return charges.text(artifact.checksum->document_sha256);
}

bool has_finding(const std::vector<PlanFinding>& findings, PlanFinding f) {
  for (auto x : findings) {
    if (x == f) return true;
  }
  return false;
}

// Writes system only when it returns true. Kinds without a package system leave it untouched, so
// callers must test the result before reading it.
bool package_managed(PackageKind kind, PackageSystem& system) {
  switch (kind) {
    case PackageKind::Msi: system = PackageSystem::Msi; return true;
    case PackageKind::Deb: system = PackageSystem::Deb; return true;
    case PackageKind::Rpm: system = PackageSystem::Rpm; return true;
    case PackageKind::Flatpak: system = PackageSystem::Flatpak; return true;
    case PackageKind::ArchPkg: system = PackageSystem::ArchPkg; return true;
    default: return false;
  }
}

// Which kinds a maintenance file effect of this category may take.
bool maintenance_file_kind_fits(EffectCategory category, EffectKind kind, bool uninstall) {
  // The one changing kind the operation may use: a Repair replaces and an Uninstall removes.
  const EffectKind act = uninstall ? EffectKind::Remove : EffectKind::Replace;
  switch (category) {
    case EffectCategory::ApplicationFiles: return kind == EffectKind::Container || kind == act;
    case EffectCategory::DesktopShortcut:
    case EffectCategory::ApplicationIcon:
    // A Repair leaves these files as they are, while an Uninstall has to remove them. Replace is
    // therefore refused for a shortcut even during a Repair.
    case EffectCategory::SystemIntegration: return kind == (uninstall ? EffectKind::Remove : EffectKind::Keep);
    case EffectCategory::UserData: return kind == EffectKind::Keep;
    // Registrations are described by the other effect variants, so a file effect may not claim
    // this category.
    case EffectCategory::SystemRegistration: return false;
  }
  return false;
}

// Applies the rules common to all variants first, then those of the variant held. Install and
// Update effects skip the maintenance rules but are still charged and checked for shape.
ReviewResult check_effect(const ReviewTarget& target, const ObservedEffect& observed, PackageKind package_kind,
                          Charges& charges) {
  const auto kind = target.operation.kind();
  const bool maintenance = kind == OperationKind::Repair || kind == OperationKind::Uninstall;
  const bool uninstall = kind == OperationKind::Uninstall;
  if (observed.extra_witnesses.size() > kMaxExtraWitnesses || observed.findings.size() > kMaxEffectFindings) {
    return fail(ReviewError::InvalidPlan);
  }
  if (maintenance) {
    // Repeated ahead of the variant checks because the file table below does not see registration
    // effects, which must not touch user data either.
    if (observed.category == EffectCategory::UserData && observed.kind != EffectKind::Keep) {
      return fail(ReviewError::InvalidPlan);
    }
    const bool allowed = observed.kind == EffectKind::Container || observed.kind == EffectKind::Keep ||
                         observed.kind == (uninstall ? EffectKind::Remove : EffectKind::Replace);
    if (!allowed) return fail(ReviewError::InvalidPlan);
  }
  if (const auto* file = observed.effect.as_file()) {
    if (maintenance) {
      if (!maintenance_file_kind_fits(observed.category, observed.kind, uninstall)) {
        return fail(ReviewError::InvalidPlan);
      }
      // Compares the whole scope, not just the principal text, so a file effect cannot reach into
      // another account's installation or from User to Machine.
      if (!target.scope || *target.scope != file->scope) return fail(ReviewError::InvalidPlan);
      // A change to a file must name the same record and generation as the operation's subject, so
      // an effect planned for another installation or another generation of this one is refused.
      // Keep and Container change no existing file content and need no binding.
      if (observed.kind == EffectKind::Replace || observed.kind == EffectKind::Remove) {
        const auto* subject = target.operation.subject();
        if (!file->binding || !subject || file->binding->record_id != subject->record_id ||
            file->binding->generation != subject->generation) {
          return fail(ReviewError::InvalidPlan);
        }
      }
    }
    auto parsed = platform::parse_windows_path(file->path);
    // Accepts only paths that fix their own volume. C:folder depends on the current directory of
    // drive C, and a path without a prefix depends on the current drive, so both are refused.
    if (!parsed || parsed->prefix == platform::PathPrefix::None ||
        (parsed->prefix == platform::PathPrefix::Drive && !parsed->rooted)) {
      return fail(ReviewError::InvalidPlan);
    }
    ORVANE_TRY_VOID(charges.text(file->path));
  } else if (const auto* reg = std::get_if<PlanEffect::PackageRegistration>(&observed.effect.variant)) {
    PackageSystem system{};
    // The registration must belong to the artifact's own package system: an Msi registration on a
    // Deb artifact fails. The order matters, as system is meaningful only after package_managed
    // succeeds.
    if (!package_managed(package_kind, system) || system != reg->system) return fail(ReviewError::InvalidPlan);
    ORVANE_TRY_VOID(charges.required(reg->identity));
    ORVANE_TRY_VOID(charges.required(reg->verification_revision));
    if (reg->registrations.empty() || reg->registrations.size() > 16) return fail(ReviewError::InvalidPlan);
    // Executors cannot act on a registration without a place and a name.
    for (const auto& entry : reg->registrations) {
      ORVANE_TRY_VOID(charges.required(entry.namespace_));
      ORVANE_TRY_VOID(charges.required(entry.key));
    }
    if (maintenance) {
      // Narrower than the general rule above: Keep and Container are refused too, since
      // maintenance of a package has to act on its registration.
      if (observed.kind != (uninstall ? EffectKind::Remove : EffectKind::Replace)) {
        return fail(ReviewError::InvalidPlan);
      }
      if (!scope_principal_matches(scope_principal_text(reg->scope), target.scope) ||
          observed.category != EffectCategory::SystemRegistration) {
        return fail(ReviewError::InvalidPlan);
      }
    }
  } else {
    const auto& integration = std::get<PlanEffect::RegistrationIntegration>(observed.effect.variant);
    // This variant exists for Repair and Uninstall alone; an Install or Update that carries it is
    // refused.
    if (!maintenance) return fail(ReviewError::InvalidPlan);
    ORVANE_TRY_VOID(charges.fixed(kRegistrationIntegrationCharge));
    ORVANE_TRY_VOID(charges.required(integration.namespace_));
    ORVANE_TRY_VOID(charges.required(integration.key));
    ORVANE_TRY_VOID(charges.required(integration.revision));
    if (!scope_principal_matches(scope_principal_text(integration.scope), target.scope) ||
        !is_revision_token(integration.revision)) {
      return fail(ReviewError::InvalidPlan);
    }
  }
  return {};
}

// A witness adds its held directories (ancestors and the nearest existing one) once per review.
ReviewResult count_witness(const SharedWitness& witness, std::unordered_set<const transaction::DestinationWitness*>& seen,
                           std::uint64_t& handles, Charges& charges) {
  // Insertion succeeds only the first time a witness object is met, so effects that share one
  // through the same pointer pay for it once, even across targets. A null witness costs nothing.
  if (!witness || !seen.insert(witness.get()).second) return {};
  // The extra one is the nearest existing directory. A witness with 3 held ancestors adds 4, so
  // 128 of them reach 512 and pass, and another is refused.
  handles += witness->held_ancestors.size() + 1;
  if (handles > kReviewHandleLimit) return fail(ReviewError::HandleLimit);
  const auto bytes = transaction::witness_metadata_bytes(*witness);
  // A size that cannot be given is treated as over the budget.
  if (!bytes) return fail(ReviewError::MetadataLimit);
  return charges.fixed(*bytes);
}

// Checks one target against its own operation, the context and the targets before it. The order of
// the steps decides which error is reported when several rules are broken.
ReviewResult check_target(const PreparedReview& review, std::size_t index, Charges& charges,
                          std::unordered_set<const transaction::DestinationWitness*>& seen, std::uint64_t& handles) {
  const ReviewTarget& target = review.targets[index];
  const auto kind = target.operation.kind();
  const bool maintenance = kind == OperationKind::Repair || kind == OperationKind::Uninstall;
  ORVANE_TRY_VOID(check_snapshot_revision(target.operation, target.revision));
  ORVANE_TRY_VOID(charges.fixed(kTargetCharge));
  // For maintenance this is the recorded artifact, so the context, catalog and package checks
  // below judge what is installed, not what was newly selected.
  const ArtifactIdentityInput identity = target_artifact_identity(target);
  ORVANE_TRY_VOID(charges.fixed(kArtifactIdentityCharge));
  ORVANE_TRY_VOID(count_identity(identity, charges));
  if (maintenance) {
    ORVANE_TRY_VOID(charges.fixed(kMaintenanceSubjectCharge));
    const auto* subject = target.operation.subject();
    ORVANE_TRY_VOID(charges.required(subject->record_id));
    ORVANE_TRY_VOID(charges.required(subject->generation));
    // A downgrade approval has no meaning without a new release to install, and the effect checks
    // need a scope to compare with.
    if (target.allow_downgrade || !target.scope) return fail(ReviewError::InvalidPlan);
  }
  // Needs the system and architecture of the context, so a review without one skips this check.
  if (review.context &&
      !inventory::check_record_artifact(identity, target.app_id, review.context->os, review.context->arch)) {
    return fail(ReviewError::InvalidPlan);
  }
  const bool msi_install =
      (kind == OperationKind::Install || kind == OperationKind::Update) && identity.kind == PackageKind::Msi;
  // A binding is refused on anything but an MSI Install or Update. For those it is mandatory once
  // the review has a context and optional without one.
  if (const auto& b = target.package_binding) {
    if (!msi_install) return fail(ReviewError::InvalidPlan);
    ORVANE_TRY_VOID(charges.required(b->property));
    ORVANE_TRY_VOID(charges.required(b->default_dir));
    for (const auto* text : {&b->override_dir, &b->first_scope_default, &b->second_scope_default,
                             &b->first_scope_override, &b->second_scope_override}) {
      if (*text) ORVANE_TRY_VOID(charges.text(**text));
    }
  } else if (review.context && msi_install) {
    return fail(ReviewError::InvalidPlan);
  }
  // Both findings must be present, in any order and among at most 8, so a review cannot drop the
  // notice that ownership and prerequisites were not verified.
  if (target.findings.size() > kMaxEffectFindings || !has_finding(target.findings, PlanFinding::OwnershipUnverified) ||
      !has_finding(target.findings, PlanFinding::RuntimePrerequisitesUnverified)) {
    return fail(ReviewError::InvalidPlan);
  }
  if (!target.scope) {
    // assemble_review_target leaves the scope empty, so it has to be filled in before a review
    // with a context is sealed.
    if (review.context) return fail(ReviewError::InvalidPlan);
  } else {
    ORVANE_TRY_VOID(count_scope(*target.scope, charges));
  }
  // Looks only at earlier targets, which still finds each pair: if targets 0 and 2 name the same
  // app, the check fails at index 2.
  for (std::size_t i = 0; i < index; ++i) {
    if (review.targets[i].app_id == target.app_id) return fail(ReviewError::InvalidPlan);
  }
  if (target.effects.empty() || target.effects.size() > kMaxPlanEffects) return fail(ReviewError::InvalidPlan);
  ORVANE_TRY_VOID(charges.required(target.app_id));
  const auto* app = catalog::catalog_entry(target.app_id);
  // Ties the app id to its catalog repository, so an artifact from another app's repository cannot
  // be passed off under this id.
  if (!app || app->repo != identity.repo) return fail(ReviewError::InvalidPlan);
  if (kind == OperationKind::Repair) {
    ORVANE_TRY_VOID(charges.fixed(kRepairArtifactCharge));
    // The artifact to be reinstalled is charged on top of the recorded identity counted above.
    ORVANE_TRY_VOID(count_identity(release::selected_artifact_identity(*target.operation.artifact()), charges));
  }
  if (const auto* artifact = target.operation.artifact()) ORVANE_TRY_VOID(count_checksum_evidence(*artifact, charges));
  if (const auto& r = target.revision) {
    // The texts of a binding have fixed lengths, so they are validated here and charged as
    // constants: 64 bytes, or 64 + 128 = 192 with a record.
    if (!is_lower_hex(r->snapshot_revision, 64) || r->snapshot_stamp < 1 || r->snapshot_stamp > 67'108'864) {
      return fail(ReviewError::InvalidPlan);
    }
    ORVANE_TRY_VOID(charges.fixed(kRevisionBindingCharge));
    if (r->record) {
      if (!is_lower_hex(r->record->record_id, 32) || !is_lower_hex(r->record->generation, 32)) {
        return fail(ReviewError::InvalidPlan);
      }
      ORVANE_TRY_VOID(charges.fixed(kRecordPairCharge));
    }
  }
  for (const auto& effect : target.effects) {
    ORVANE_TRY_VOID(check_effect(target, effect, identity.kind, charges));
    ORVANE_TRY_VOID(count_witness(effect.witness, seen, handles, charges));
    for (const auto& extra : effect.extra_witnesses) ORVANE_TRY_VOID(count_witness(extra, seen, handles, charges));
  }
  return {};
}

// Whether `path` starts, component by component, with `base`.
bool path_within(std::string_view path, std::string_view base) {
  auto p = platform::parse_windows_path(path);
  auto b = platform::parse_windows_path(base);
  // A base with more components cannot contain the path. Equal counts go on, so a path lies within
  // itself.
  if (!p || !b || b->components.size() > p->components.size()) return false;
  // The volume and the form must agree as well; a verbatim path is not within a plain base, even
  // if the components match.
  if (p->prefix != b->prefix || p->drive != b->drive || p->server != b->server || p->share != b->share ||
      p->verbatim != b->verbatim || p->rooted != b->rooted) {
    return false;
  }
  // Whole components are compared because a text prefix would mislead: C:\AppsOld starts with
  // C:\Apps but does not lie in it.
  for (std::size_t i = 0; i < b->components.size(); ++i) {
    if (p->components[i] != b->components[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> scope_principal_text(const ScopeInput& scope) {
  const auto* user = scope.as_user();
  if (!user) return std::nullopt;
  if (const auto* sid = user->principal.as_windows_sid()) return sid->sid;
  // A principal that is no SID is taken to be a uid. The prefix keeps the two apart: uid 1000
  // gives uid:1000, while a SID begins with S-.
  return "uid:" + std::to_string(user->principal.as_unix_uid()->uid);
}

bool scope_principal_matches(const std::optional<std::string>& principal, const std::optional<ScopeInput>& scope) {
  // An unset scope matches nothing, not even an absent principal, which stands for Machine.
  // Without this test an undecided target would pass as a Machine one.
  if (!scope) return false;
  return principal == scope_principal_text(*scope);
}

// An operation without a subject must hold an artifact, as that pointer is used unchecked.
ArtifactIdentityInput target_artifact_identity(const ReviewTarget& target) {
  if (const auto* subject = target.operation.subject()) return subject->artifact;
  return release::selected_artifact_identity(*target.operation.artifact());
}

tl::expected<ObservedEffect, errors::ReviewError> observe_effect(PlanEffect effect, SharedWitness witness,
                                                                  std::vector<SharedWitness> extra_witnesses,
                                                                  EffectKind kind, EffectCategory category,
                                                                  std::uint8_t occupancy,
                                                                  std::vector<PlanFinding> findings) {
  if (extra_witnesses.size() > kMaxExtraWitnesses || findings.size() > kMaxEffectFindings) {
    return fail(ReviewError::InvalidPlan);
  }
  // Only the main witness is compared with the path; extra witnesses are merely limited in number.
  // Without a main witness the path is left to the later limit check.
  if (witness) {
    const auto* file = effect.as_file();
    const std::string_view path = file ? std::string_view(file->path) : std::string_view();
    if (!is_valid_utf8(path) || !path_within(path, witness->destination)) return fail(ReviewError::InvalidPlan);
  }
  return ObservedEffect{std::move(effect), std::move(witness), std::move(extra_witnesses), kind, category, occupancy,
                        std::move(findings)};
}

// Adds the two findings that check_review_limits insists on. Scope and package binding start empty
// for the caller to set.
ReviewTarget assemble_review_target(PlannedOperation operation, std::string app_id, std::vector<ObservedEffect> effects,
                                    std::optional<RevisionBinding> revision, bool allow_downgrade) {
  return ReviewTarget{std::move(operation),
                      std::move(app_id),
                      std::move(effects),
                      {PlanFinding::OwnershipUnverified, PlanFinding::RuntimePrerequisitesUnverified},
                      std::nullopt,
                      std::move(revision),
                      std::nullopt,
                      allow_downgrade};
}

tl::expected<PreparedReview, errors::ReviewError> seal_prepared_review(catalog::BackendSettings settings,
                                                                        std::string settings_tag,
                                                                        std::vector<ReviewTarget> targets,
                                                                        std::optional<CapturedContext> context) {
  // The parts are moved in before the check, so on failure they are destroyed with the review,
  // along with its shares in the witnesses.
  PreparedReview review{std::move(settings), std::move(settings_tag), std::move(targets), std::move(context)};
  ORVANE_TRY_VOID(check_review_limits(review, kMaxReviewTargets));
  return review;
}

ReviewResult check_review_limits(const PreparedReview& review, std::uint64_t max_apps) {
  if (review.targets.empty()) return fail(ReviewError::InvalidPlan);
  if (review.targets.size() > max_apps) return fail(ReviewError::ItemLimit);
  // Created once per call, so checking a review again starts from zero and gives the same answer.
  Charges charges;
  if (review.context) ORVANE_TRY_VOID(count_context(*review.context, charges));
  ORVANE_TRY_VOID(count_settings(review, charges));
  std::unordered_set<const transaction::DestinationWitness*> seen;
  std::uint64_t handles = 0;
  for (std::size_t i = 0; i < review.targets.size(); ++i) ORVANE_TRY_VOID(check_target(review, i, charges, seen, handles));
  return {};
}

// Counts by directory object, where the limit check counts by witness, so the set can be smaller
// than that tally when witnesses share a directory. The pointers own nothing and are valid only
// while the targets keep their witnesses alive.
std::unordered_set<const transaction::HeldDirectory*> distinct_witness_handles(const std::vector<ReviewTarget>& targets) {
  std::unordered_set<const transaction::HeldDirectory*> set;
  for (const auto& target : targets) {
    for (const auto& effect : target.effects) {
      if (effect.witness) transaction::insert_witness_handles(*effect.witness, set);
      for (const auto& extra : effect.extra_witnesses) transaction::insert_witness_handles(*extra, set);
    }
  }
  return set;
}

}  // namespace orvane::planning
