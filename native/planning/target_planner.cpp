/*
 * Fills in one target plan by appending effects to it. plan_package_target sends repairs and
 * uninstalls to plan_maintenance, which works from the owned record alone, and installs and
 * updates to a planner picked by package kind. Those planners take the destination from the record
 * when there is one, and otherwise from settings or the captured context. A shared last step then
 * adds the recorded root, integrations and preserved data not yet in the plan. One metadata budget
 * runs through the whole plan, and the first refusal ends it, leaving the effects pushed so far in
 * place.
 */
#include "native/planning/target_planner.h"

#include <algorithm>

#include "native/planning/plan_refusal.h"

namespace orvane::planning {
namespace {

using inventory::FilesystemInstallation;
using inventory::PackageInstallation;

// Flat amount plan_maintenance charges for each registration integration, on top of the checks on
// its strings.
constexpr std::uint64_t kRegistrationIntegrationBytes = 112;

using detail::refuse;

// The binding is empty when the folder is only the parent of the target, and is the record's
// binding when the folder is the recorded root itself.
PlanResult<void> push_container(TargetPlan& plan, std::string path, std::optional<RecordPair> binding, Os os,
                                MetadataBudget& budget) {
  return push_file_effect(plan, std::move(path), InstallShape::Tree, EffectKind::Container,
                          EffectCategory::ApplicationFiles, std::move(binding), os, budget);
}

EffectCategory integration_category(const inventory::FileIntegration& file) {
  return file.purpose == inventory::IntegrationPurpose::DesktopEntry ? EffectCategory::DesktopShortcut
                                                                     : EffectCategory::SystemIntegration;
}

// An unlisted kind gives nullopt, which equals no concrete package system, so plan_package_install
// refuses that kind at its comparison.
std::optional<PackageSystem> package_system_of(PackageKind kind) {
  switch (kind) {
    case PackageKind::Msi: return PackageSystem::Msi;
    case PackageKind::Deb: return PackageSystem::Deb;
    case PackageKind::Rpm: return PackageSystem::Rpm;
    case PackageKind::Flatpak: return PackageSystem::Flatpak;
    case PackageKind::ArchPkg: return PackageSystem::ArchPkg;
    default: return std::nullopt;
  }
}

// Accepts 1 to 64 characters, an uppercase letter first and then uppercase letters, digits or
// underscores. INSTALLDIR passes; InstallDir and 1DIR do not. Windows Installer treats a property
// as public only when its name has no lowercase letters.
bool is_msi_property(std::string_view name) {
  if (name.empty() || name.size() > 64 || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

// A present override wins even when it is the empty string, so an override of "" hides a default
// of "1". The result refers to one of the two arguments and must not outlive it.
const std::optional<std::string>& effective(const std::optional<std::string>& override_value,
                                            const std::optional<std::string>& default_value) {
  return override_value ? override_value : default_value;
}

// Plans a repair or an uninstall from the record alone. Both walk the same recorded items and
// differ mainly in the effect kind: Replace for a repair, Remove for an uninstall.
PlanResult<void> plan_maintenance(TargetPlan& plan, const RecordInput* record, const CapturedContext& context,
                                  MetadataBudget& budget) {
  if (record == nullptr) return refuse(PlanError::invalid_input("no owned installation record"));
  const Os os = context.os;
  const bool uninstall = plan.request.operation.kind() == OperationKind::Uninstall;
  plan.findings.push_back(PlanFinding::MaintenanceChecksNeeded);
  const EffectKind k = uninstall ? EffectKind::Remove : EffectKind::Replace;
  const auto binding = record_binding(record);

  if (const auto* package = record->installation.as_package()) {
    // The package entry and the record each carry a scope; if they disagree, it is unclear which
    // installation would be changed, so nothing is planned.
    if (!same_scope(package->scope, record->scope)) return refuse(PlanError::of(PlanErrorKind::ScopeMismatch));
    // Recorded text goes through the budget before it is copied into the plan, so an oversized
    // record is refused before its effect is added.
    ORVANE_TRY_VOID(check_plan_metadata(package->identity, budget));
    ORVANE_TRY_VOID(check_plan_metadata(package->verification_revision, budget));
    ORVANE_TRY_VOID(check_optional_scope_metadata(package->scope, budget));
    std::vector<inventory::RegistrationEffectInput> registrations;
    for (const auto& effect : package->effects) {
      ORVANE_TRY_VOID(check_plan_metadata(effect.namespace_, budget));
      ORVANE_TRY_VOID(check_plan_metadata(effect.key, budget));
      registrations.push_back({effect.namespace_, effect.key,
                               uninstall ? inventory::RegistrationAction::Remove : inventory::RegistrationAction::Update});
    }
    // This effect is pushed directly and not through push_file_effect, so the limit has to be
    // tested here.
    if (plan.effects.size() >= kMaxPlanEffects) return refuse(PlanError::resource_limit());
    plan.effects.push_back(PlanEffect{PlanEffect::PackageRegistration{package->scope, package->identity,
                                                                      package->verification_revision,
                                                                      std::move(registrations), package->system, k,
                                                                      EffectCategory::SystemRegistration}});
    // Only verified locations become file effects. Without them the plan names just the package
    // registration.
    if (const auto* verified = package->locations.as_verified()) {
      for (const auto& location : verified->locations) {
        // Any role other than installation root or executable is planned as a bundle.
        const InstallShape shape = location.role == inventory::LocationRole::InstallationRoot ? InstallShape::Tree
                                   : location.role == inventory::LocationRole::Executable     ? InstallShape::SingleFile
                                                                                              : InstallShape::Bundle;
        ORVANE_TRY_VOID(push_file_effect(plan, location.path, shape, k, EffectCategory::ApplicationFiles, binding, os, budget));
      }
    }
  } else {
    // An installation that is not a package is taken to be a filesystem one; the dereference
    // relies on those being the only two forms.
    const auto& files = *record->installation.as_filesystem();
    std::string target;
    std::string container;
    // For a single file the root is the folder around it: root /opt/a with executable a.bin
    // targets /opt/a/a.bin inside container /opt/a. For other shapes the root is the target:
    // /opt/a is replaced or removed, and its parent /opt is the container.
    if (files.shape == InstallShape::SingleFile) {
      target = ORVANE_TRY(join_plan_path(files.root, files.executable, os));
      container = files.root;
    } else {
      target = files.root;
      container = ORVANE_TRY(absolute_target_parent(files.root, os));
    }
    // The container carries no binding; only the target below it is tied to the record.
    ORVANE_TRY_VOID(push_container(plan, std::move(container), std::nullopt, os, budget));
    ORVANE_TRY_VOID(push_file_effect(plan, std::move(target), files.shape, k, EffectCategory::ApplicationFiles, binding, os, budget));
  }

  // Preserved data is kept in an uninstall as well as in a repair, and carries no record binding.
  for (const auto& data : record->preserved_data) {
    ORVANE_TRY_VOID(push_file_effect(plan, data.path, InstallShape::Tree, EffectKind::Keep, EffectCategory::UserData,
                                     std::nullopt, os, budget));
  }
  // A repair leaves integration files as they are (Keep) but replaces registrations, because the
  // registration branch uses the common effect kind. An uninstall removes both.
  for (const auto& integration : record->integrations) {
    if (const auto* file = integration.as_file()) {
      ORVANE_TRY_VOID(push_file_effect(plan, file->path, InstallShape::SingleFile, uninstall ? EffectKind::Remove : EffectKind::Keep,
                                       integration_category(*file), binding, os, budget));
      continue;
    }
    const auto& registration = *integration.as_registration();
    ORVANE_TRY_VOID(charge_metadata(kRegistrationIntegrationBytes, budget));
    // The recorded scope must also fit the captured context, since the registration may have a
    // scope of its own.
    ORVANE_TRY_VOID(check_requested_scope(registration.scope, context));
    ORVANE_TRY_VOID(check_optional_scope_metadata(registration.scope, budget));
    ORVANE_TRY_VOID(check_plan_metadata(registration.namespace_, budget));
    ORVANE_TRY_VOID(check_plan_metadata(registration.key, budget));
    ORVANE_TRY_VOID(check_plan_metadata(registration.revision, budget));
    // Same bound as for the package registration above: a plan already holding kMaxPlanEffects
    // effects takes no more.
    if (plan.effects.size() > kMaxPlanEffects - 1) return refuse(PlanError::resource_limit());
    plan.effects.push_back(PlanEffect{PlanEffect::RegistrationIntegration{
        registration.scope, registration.namespace_, registration.key, registration.revision, k,
        EffectCategory::SystemIntegration}});
  }
  return {};
}

// Plans portable zips and disk images. An update replaces the recorded root in place and does not
// consult the folder settings, so changing a setting does not move an installed app.
PlanResult<void> plan_folder_install(TargetPlan& plan, const catalog::CatalogApp& app, const RecordInput* record,
                                     const CapturedContext& context, const catalog::BackendSettings& settings,
                                     PackageKind k, MetadataBudget& budget) {
  std::string destination;
  EffectKind kind = EffectKind::Create;
  if (record != nullptr) {
    const auto* files = record->installation.as_filesystem();
    if (files == nullptr) return refuse(PlanError::with(PlanErrorKind::MigrationRequired, "recorded target is package-managed"));
    destination = files->root;
    kind = EffectKind::Replace;
  } else {
    const auto folder = ORVANE_TRY(check_custom_folder(plan.request.app_id, k, plan.request.scope, context, settings));
    // The leaf is the app's name for a disk image and its id for a zip: name Foo with id foo gives
    // Foo.app or foo.
    const std::string leaf = k == PackageKind::Dmg ? std::string(app.name) + ".app" : std::string(app.id);
    destination = ORVANE_TRY(join_plan_path(folder, leaf, context.os));
  }
  // The parent has to be taken before destination is moved into the last effect.
  auto parent = ORVANE_TRY(absolute_target_parent(destination, context.os));
  ORVANE_TRY_VOID(push_container(plan, std::move(parent), std::nullopt, context.os, budget));
  return push_file_effect(plan, std::move(destination), k == PackageKind::Dmg ? InstallShape::Bundle : InstallShape::Tree,
                          kind, EffectCategory::ApplicationFiles, record_binding(record), context.os, budget);
}

// Plans one executable file whose name comes from the artifact, so an update can change the file
// name. The new file then goes beside the old one, and the old one is removed.
PlanResult<void> plan_appimage(TargetPlan& plan, const catalog::CatalogApp& app, const RecordInput* record,
                               const CapturedContext& context, const catalog::BackendSettings& settings,
                               const VerifiedArtifact& artifact, MetadataBudget& budget) {
  std::string folder;
  std::optional<std::string> recorded;
  if (record != nullptr) {
    const auto* files = record->installation.as_filesystem();
    if (files == nullptr) {
      return refuse(PlanError::with(PlanErrorKind::MigrationRequired, "recorded AppImage is not a file inventory"));
    }
    // The folder is the parent of the recorded executable, not the recorded root, so an executable
    // kept in a subfolder is updated where it lies.
    recorded = ORVANE_TRY(join_plan_path(files->root, files->executable, context.os));
    folder = ORVANE_TRY(absolute_target_parent(*recorded, context.os));
  } else {
    folder = ORVANE_TRY(check_custom_folder(plan.request.app_id, PackageKind::AppImage, plan.request.scope, context, settings));
  }
  auto file = ORVANE_TRY(join_plan_path(folder, artifact.name, context.os));
  ORVANE_TRY_VOID(push_container(plan, folder, std::nullopt, context.os, budget));
  // Compared before file is moved away. If the record has Foo-1.AppImage and the artifact is
  // Foo-2.AppImage, the plan creates Foo-2 unbound and removes Foo-1 bound to the record. With
  // equal names there is a single bound Replace and no Remove.
  const bool same = recorded && *recorded == file;
  ORVANE_TRY_VOID(push_file_effect(plan, std::move(file), InstallShape::SingleFile, same ? EffectKind::Replace : EffectKind::Create,
                                   EffectCategory::ApplicationFiles, same ? record_binding(record) : std::nullopt,
                                   context.os, budget));
  if (recorded && !same) {
    ORVANE_TRY_VOID(push_file_effect(plan, *recorded, InstallShape::SingleFile, EffectKind::Remove,
                                     EffectCategory::ApplicationFiles, record_binding(record), context.os, budget));
  }
  // Integrations are settled here for AppImages, which is why plan_package_target leaves this kind
  // out of keep_recorded_integrations.
  return plan_linux_integrations(app, plan, record, context, budget);
}

// Splits the app directory into parts with different fates: bin and share are created or replaced,
// while home is kept as user data, even on a first install.
PlanResult<void> plan_tarball(TargetPlan& plan, const catalog::CatalogApp& app, const RecordInput* record,
                              const CapturedContext& context, const catalog::BackendSettings& settings,
                              MetadataBudget& budget) {
  std::string directory;
  EffectKind t = EffectKind::Create;
  if (record != nullptr) {
    const auto* files = record->installation.as_filesystem();
    if (files == nullptr) return refuse(PlanError::with(PlanErrorKind::MigrationRequired, "recorded target is package-managed"));
    directory = files->root;
    t = EffectKind::Replace;
  } else {
    // Either a general root or a folder for this app refuses a first install. An update never
    // reaches this test and stays in its recorded directory.
    const auto& locations = settings.install_locations;
    if (locations.root || locations.per_app.contains(plan.request.app_id)) {
      return refuse(PlanError::invalid_input("custom tarball destinations are unsupported"));
    }
    // The captured root counts only when its scope equals the requested one. The app then goes to
    // apps/<id> below that root.
    if (!context.tarball_root || !same_scope(context.tarball_root->scope, plan.request.scope)) {
      return refuse(PlanError::of(PlanErrorKind::MissingDefault));
    }
    const auto apps = ORVANE_TRY(join_plan_path(context.tarball_root->path, "apps", context.os));
    directory = ORVANE_TRY(join_plan_path(apps, app.id, context.os));
  }
  const auto binding = record_binding(record);
  const Os os = context.os;
  // Here the container is the app's own directory and not a shared parent, so it carries the
  // record's binding.
  ORVANE_TRY_VOID(push_container(plan, directory, binding, os, budget));
  for (const char* sub : {"bin", "share"}) {
    ORVANE_TRY_VOID(push_file_effect(plan, ORVANE_TRY(join_plan_path(directory, sub, os)), InstallShape::Tree, t,
                                     EffectCategory::ApplicationFiles, binding, os, budget));
  }
  return push_file_effect(plan, ORVANE_TRY(join_plan_path(directory, "home", os)), InstallShape::Tree, EffectKind::Keep,
                          EffectCategory::UserData, std::nullopt, os, budget);
}

// Plans an install or update through a package system from the target prepared for this app. The
// prepared data must agree with the artifact, host, scope, record and settings; most disagreements
// are reported as missing package metadata.
PlanResult<void> plan_package_install(TargetPlan& plan, const catalog::CatalogApp& app, const RecordInput* record,
                                      const CapturedContext& context, const catalog::BackendSettings& settings,
                                      std::span<const PreparedPackageTarget> targets, PackageKind k,
                                      const VerifiedArtifact& artifact, MetadataBudget& budget) {
  const auto missing = [&] { return refuse(package_metadata_error(app.id)); };
  const auto it = std::find_if(targets.begin(), targets.end(), [&](const auto& t) { return t.app_id == app.id; });
  if (it == targets.end()) return missing();
  const PreparedPackageTarget& target = *it;
  // Stored before the checks below, so a refused plan may already carry it.
  plan.package_binding = target.binding;

  // The prepared target must describe exactly this artifact, host and scope. It also needs an
  // identity of 1 to 256 characters, a verification revision, and at least one registration and
  // one file effect.
  if (!(target.artifact == release::selected_artifact_identity(artifact)) || target.os != context.os ||
      target.arch != context.arch || !(target.scope == plan.request.scope) || target.package_identity.empty() ||
      target.package_identity.size() > 256 || target.verification_revision.empty() || target.registrations.empty() ||
      target.file_effects.empty()) {
    return missing();
  }
  if (k == PackageKind::Msi) {
    if (target.package_system != PackageSystem::Msi) return missing();
    // The detailed error is dropped for the general one with the app id. Errors from
    // check_msi_root_target below pass through unchanged, so its MigrationRequired reaches the
    // caller.
    if (auto checked = check_msi_scope_properties(target, plan.request.scope, context.os); !checked) {
      return refuse(package_metadata_error(app.id, std::move(checked).error()));
    }
    if (record != nullptr) ORVANE_TRY_VOID(check_msi_root_target(*record, target, context.os));
  } else if (target.package_system != package_system_of(k) || target.binding) {
    return missing();
  }

  EffectKind p = EffectKind::Create;
  if (record != nullptr) {
    if (record->installation.as_package() == nullptr) {
      return refuse(PlanError::with(PlanErrorKind::MigrationRequired, "prior target is not package-managed"));
    }
    // An update stays where the package is, so a target prepared for a custom folder does not fit
    // it.
    if (target.custom_folder) return missing();
    p = EffectKind::Replace;
  } else {
    // On a first install the configured folder and the prepared one must both be absent or be
    // equal. A setting changed after preparation is caught here.
    const auto folder = catalog::install_location_for(settings.install_locations, app.id);
    if (!target.custom_folder) {
      if (folder) return missing();
    } else {
      if (folder != target.custom_folder) return missing();
      if (k == PackageKind::Msi) {
        const auto resolved = ORVANE_TRY(check_custom_folder(app.id, PackageKind::Msi, plan.request.scope, context, settings));
        const auto resolved_key = ORVANE_TRY(plan_path_key(resolved, context.os, true));
        // The configured folder must be the parent of the installer's directory: D:\Apps fits
        // D:\Apps\Foo but not D:\Tools\Foo. The binding is present, since
        // check_msi_scope_properties refuses a target without one.
        const auto parent = ORVANE_TRY(absolute_target_parent(target.binding->effective_dir(), context.os));
        const auto parent_key = ORVANE_TRY(plan_path_key(parent, context.os, true));
        if (resolved_key != parent_key) return missing();
      }
    }
  }
  if (plan.effects.size() >= kMaxPlanEffects) return refuse(PlanError::resource_limit());
  plan.effects.push_back(PlanEffect{PlanEffect::PackageRegistration{target.scope, target.package_identity,
                                                                    target.verification_revision, target.registrations,
                                                                    target.package_system, p,
                                                                    EffectCategory::SystemRegistration}});
  // Each prepared effect keeps its own kind and category; only the record's binding is added.
  for (const auto& effect : target.file_effects) {
    ORVANE_TRY_VOID(push_file_effect(plan, effect.path, effect.shape, effect.kind, effect.category, record_binding(record),
                                     context.os, budget));
  }
  return {};
}

}  // namespace

PlanError package_metadata_error(std::string_view app_id) {
  return PlanError::with(PlanErrorKind::NeedsPackageMetadata, std::string(app_id));
}

// The second argument is discarded, so the caller sees the app id and not the underlying cause.
PlanError package_metadata_error(std::string_view app_id, PlanError) { return package_metadata_error(app_id); }

PlanResult<void> check_msi_scope_properties(const PreparedPackageTarget& target, const ScopeInput& scope, Os os) {
  const auto missing = [&] { return refuse(package_metadata_error(target.app_id)); };
  if (!target.binding || os != Os::Windows) return missing();
  const auto& binding = *target.binding;
  if (!is_msi_property(binding.property)) return missing();
  // The keys themselves are not used; the calls only refuse a default or effective directory from
  // which no key can be made.
  ORVANE_TRY(plan_path_key(binding.default_dir, Os::Windows, false));
  const auto& dir = binding.effective_dir();
  ORVANE_TRY(plan_path_key(dir, Os::Windows, false));
  // The file effects must include the effective directory as an application tree that is entered,
  // created or replaced. The path must match exactly, and a Keep or Remove effect does not count.
  const bool framed = std::any_of(target.file_effects.begin(), target.file_effects.end(), [&](const auto& e) {
    return e.path == dir && e.shape == InstallShape::Tree && e.category == EffectCategory::ApplicationFiles &&
           (e.kind == EffectKind::Container || e.kind == EffectKind::Create || e.kind == EffectKind::Replace);
  });
  if (!framed) return missing();
  // The second property may be absent, empty or "1"; any other value is refused whatever the
  // scope.
  const auto& second = effective(binding.second_scope_override, binding.second_scope_default);
  if (second && !second->empty() && *second != "1") return missing();
  // The first property decides the scope: absent or empty fits only a non-machine scope, and "1"
  // only a machine scope. An empty override over a default of "1" therefore reads as non-machine.
  const auto& first = effective(binding.first_scope_override, binding.first_scope_default);
  if (!first || first->empty()) {
    if (scope.is_machine()) return missing();
  } else if (*first == "1") {
    if (!scope.is_machine()) return missing();
  } else {
    return missing();
  }
  return {};
}

PlanResult<void> check_msi_root_target(const RecordInput& record, const PreparedPackageTarget& target, Os os) {
  if (!target.binding) return refuse(package_metadata_error(target.app_id));
  const auto* package = record.installation.as_package();
  // Stays null both for a record that is not a package and for one whose locations are unverified;
  // both are refused as unresolved.
  const auto* verified = package != nullptr ? package->locations.as_verified() : nullptr;
  if (verified == nullptr) {
    return refuse(PlanError::with(PlanErrorKind::NeedsPackageMetadata,
                                  "recorded MSI location is unresolved; inspect the registered installation"));
  }
  const auto key = ORVANE_TRY(plan_path_key(target.binding->effective_dir(), os, false));
  // Looks for any root first, so that a record without one asks for inspection, while a record
  // whose roots all differ asks for migration.
  bool any_root = false;
  for (const auto& location : verified->locations) {
    if (location.role != inventory::LocationRole::InstallationRoot) continue;
    any_root = true;
  }
  if (!any_root) {
    return refuse(PlanError::with(PlanErrorKind::NeedsPackageMetadata, "recorded MSI installation root needs inspection"));
  }
  for (const auto& location : verified->locations) {
    if (location.role != inventory::LocationRole::InstallationRoot) continue;
    // One matching root is enough. A recorded path that gives no key is skipped and does not end
    // the search.
    if (const auto located = plan_path_key(location.path, os, false); located && *located == key) return {};
  }
  return refuse(PlanError::with(PlanErrorKind::MigrationRequired, "MSI directory differs from the recorded installation root"));
}

// Entry point for one plan. The record is null on a first install; a repair or uninstall without
// one is refused in plan_maintenance.
PlanResult<void> plan_package_target(TargetPlan& plan, const catalog::CatalogApp& app, const RecordInput* record,
                                     const CapturedContext& context, const catalog::BackendSettings& settings,
                                     std::span<const PreparedPackageTarget> targets, MetadataBudget& budget) {
  const auto operation = plan.request.operation.kind();
  if (operation == OperationKind::Repair || operation == OperationKind::Uninstall) {
    return plan_maintenance(plan, record, context, budget);
  }
  // Past the maintenance branch the operation must carry an artifact, since the pointer is not
  // tested.
  const VerifiedArtifact& artifact = *plan.request.operation.artifact();
  const PackageKind k = artifact.kind;
  switch (k) {
    case PackageKind::PortableZip:
    case PackageKind::Dmg: ORVANE_TRY_VOID(plan_folder_install(plan, app, record, context, settings, k, budget)); break;
    case PackageKind::AppImage: ORVANE_TRY_VOID(plan_appimage(plan, app, record, context, settings, artifact, budget)); break;
    case PackageKind::TarGz: ORVANE_TRY_VOID(plan_tarball(plan, app, record, context, settings, budget)); break;
    default: ORVANE_TRY_VOID(plan_package_install(plan, app, record, context, settings, targets, k, artifact, budget)); break;
  }
  // The steps below only carry over what the record already owns, so a first install is complete
  // here.
  if (record == nullptr) return {};

  if (const auto* files = record->installation.as_filesystem()) {
    // Folder and tarball updates have already planned the recorded root. An AppImage update
    // planned the executable's parent, which can be a different folder, and then the root is added
    // as a container.
    const bool has_root = std::any_of(plan.effects.begin(), plan.effects.end(), [&](const PlanEffect& e) {
      const auto* f = e.as_file();
      return f != nullptr && f->path == files->root;
    });
    if (!has_root) ORVANE_TRY_VOID(push_container(plan, files->root, record_binding(record), context.os, budget));
  }
  if (k != PackageKind::AppImage) ORVANE_TRY_VOID(keep_recorded_integrations(plan, *record, context.os, budget));
  for (const auto& data : record->preserved_data) {
    // Avoids a second Keep for the same path, as when a tarball's home directory is also listed as
    // preserved data.
    const bool kept = std::any_of(plan.effects.begin(), plan.effects.end(), [&](const PlanEffect& e) {
      const auto* f = e.as_file();
      return f != nullptr && f->kind == EffectKind::Keep && f->path == data.path;
    });
    if (!kept) {
      ORVANE_TRY_VOID(push_file_effect(plan, data.path, InstallShape::Tree, EffectKind::Keep, EffectCategory::UserData,
                                       std::nullopt, context.os, budget));
    }
  }
  return {};
}

}  // namespace orvane::planning
