/*
 * Defines the values that pass from planning to the sealed review. A PlanningContext supplies the
 * facts, each PlanRequest becomes a TargetPlan with its effects and findings, and a TargetPlanSet
 * carries the plans together with one captured context. Several enums are tied to positions or
 * numbers elsewhere: OperationKind to the order of a variant, PlanFinding to a text table, and
 * Occupancy to a byte in which 0 means that no path was looked at.
 */
#pragma once
// The records a plan is made of, and the facts of this computer and account that planning
// reads. Plain values, compared field by field.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/catalog/backend_settings.h"
#include "native/core/vocabulary.h"
#include "native/inventory/artifact.h"
#include "native/inventory/installation.h"
#include "native/inventory/package_installation.h"
#include "native/inventory/record.h"
#include "native/inventory/scope.h"
#include "native/inventory_store/snapshot.h"
#include "native/source/release_source.h"

namespace orvane::planning {

using inventory::ArtifactIdentityInput;
using inventory::InstallShape;
using inventory::PrincipalInput;
using inventory::RecordInput;
using inventory::ScopeInput;
using VerifiedArtifact = release::VerifiedPackage;

// Every planning text of one review is charged here; at most 262,144 bytes.
inline constexpr std::uint64_t kMetadataBudgetLimit = 262144;
// Bytes in one text. Eight texts of this size use up the whole metadata budget.
inline constexpr std::size_t kPlanTextLimit = 32768;
inline constexpr std::size_t kMaxPlanEffects = 16;

// Starts at zero and is raised by charge_metadata, which checks before it adds, so used stays
// within the limit.
struct MetadataBudget {
  std::uint64_t used = 0;
  friend bool operator==(const MetadataBudget&, const MetadataBudget&) = default;
};

// The folder used for one package kind in one scope when the settings name none. The first entry
// matching both wins, so order matters if two match.
struct ScopedDefault {
  std::string path;
  ScopeInput scope;
  PackageKind kind = PackageKind::PortableZip;
  friend bool operator==(const ScopedDefault&, const ScopedDefault&) = default;
};

struct ScopedFolder {
  std::string path;
  ScopeInput scope;
  friend bool operator==(const ScopedFolder&, const ScopedFolder&) = default;
};

struct DesktopData {
  std::string path;
  ScopeInput scope;
  bool icons = false;
  friend bool operator==(const DesktopData&, const DesktopData&) = default;
};

// The host facts a plan set copies and a prepared review keeps.
struct CapturedContext {
  std::string context_revision;
  std::vector<ScopedDefault> defaults;
  std::vector<PackageKind> accepted_kinds;
  // A user scope is accepted only when its principal equals this one.
  PrincipalInput actor;
  // Replaces a leading ~ in a custom folder. Without it, such a folder is refused as a missing
  // default.
  std::optional<std::string> home;
  std::optional<ScopedFolder> tarball_root;
  std::optional<DesktopData> desktop_data;
  // Decides which separators count in paths. The occupancy look refuses anything but Windows.
  Os os = Os::Windows;
  Arch arch = Arch::X64;
  // When set, any folder chosen in the settings is refused and only the defaults can be used.
  bool captured_sandbox = false;
  friend bool operator==(const CapturedContext&, const CapturedContext&) = default;
};

// A plan set copies only the base part, so the inventory and the installed apps stay behind; the
// settings and their revision travel in fields of their own.
struct PlanningContext : CapturedContext {
  catalog::BackendSettings settings;
  std::string settings_revision;
  std::optional<inventory::InventorySnapshot> inventory;
  std::set<std::string> installed_apps;
  friend bool operator==(const PlanningContext&, const PlanningContext&) = default;
};

// Names the record that a repair or uninstall works on. The id and generation must equal the pair
// in the plan's RevisionBinding, or check_snapshot_revision refuses the plan.
struct MaintenanceSubject {
  std::string record_id;
  std::string generation;
  ArtifactIdentityInput artifact;
  friend bool operator==(const MaintenanceSubject&, const MaintenanceSubject&) = default;
};

// Ordered as OperationKind.
struct PlannedOperation {
  struct Install {
    VerifiedArtifact artifact;
    friend bool operator==(const Install&, const Install&) = default;
  };
  struct Update {
    VerifiedArtifact artifact;
    friend bool operator==(const Update&, const Update&) = default;
  };
  struct Repair {
    std::shared_ptr<const VerifiedArtifact> artifact;  // boxed; never null
    MaintenanceSubject subject;
    // Written by hand because a defaulted comparison would compare the pointers, and two equal
    // repairs with separate copies would differ. It reads through both pointers, so neither may be
    // null.
    friend bool operator==(const Repair& a, const Repair& b) {
      return a.subject == b.subject && *a.artifact == *b.artifact;
    }
  };
  struct Uninstall {
    MaintenanceSubject subject;
    friend bool operator==(const Uninstall&, const Uninstall&) = default;
  };

  // A default-made operation is an Install, the first alternative.
  std::variant<Install, Update, Repair, Uninstall> variant;

  // Casts the position straight to the enum, so moving or inserting an alternative changes the
  // kind of every operation after it.
  OperationKind kind() const { return static_cast<OperationKind>(variant.index()); }
  // The artifact of Install, Update and Repair; null for Uninstall.
  const VerifiedArtifact* artifact() const;
  // The subject of Repair and Uninstall; null otherwise.
  const MaintenanceSubject* subject() const;
  friend bool operator==(const PlannedOperation&, const PlannedOperation&) = default;
};

struct PlanRequest {
  PlannedOperation operation;
  std::string app_id;
  ScopeInput scope;
  bool allow_downgrade = false;
  bool foreign_install_detected = false;
  friend bool operator==(const PlanRequest&, const PlanRequest&) = default;
};

// One generation of one record. It ties a file effect to its owner and a plan to the record it was
// made against.
struct RecordPair {
  std::string record_id;
  std::string generation;
  friend bool operator==(const RecordPair&, const RecordPair&) = default;
};

// The inventory state a plan was made from. An Install must carry no record here, while the other
// three operations must carry one.
struct RevisionBinding {
  std::string snapshot_revision;
  std::optional<RecordPair> record;
  std::uint64_t snapshot_stamp = 0;
  friend bool operator==(const RevisionBinding&, const RevisionBinding&) = default;
};

// Each value is also the position of its sentence in kFindingTexts. ProgramFilesMissing is 1 and
// reads "Recorded program files are missing.", so a new finding needs a sentence at the same
// place.
enum class PlanFinding : std::uint8_t {
  MaintenanceChecksNeeded,
  ProgramFilesMissing,
  ProgramFilesChanged,
  ProgramFilesUnverified,
  OwnershipUnverified,
  RuntimePrerequisitesUnverified,
  PermissionsUnverified,
  ForeignInstallation,
  UnrecognizedFiles,
  UnexpectedFileType,
  FileIdentitiesUnverified,
  RecordedDestinationChanged,
};

// The occupancy look treats these differently: Create, Replace and Remove can raise
// UnrecognizedFiles, Container can raise only UnexpectedFileType of the two, and Keep neither.
enum class EffectKind : std::uint8_t { Container = 1, Create = 2, Replace = 3, Remove = 4, Keep = 5 };

enum class EffectCategory : std::uint8_t {
  ApplicationFiles,
  DesktopShortcut,
  ApplicationIcon,
  SystemIntegration,
  UserData,
  SystemRegistration,
};

// Starts at 1 so that 0 stays free for effects that have no path to look at.
enum class Occupancy : std::uint8_t { Absent = 1, Directory = 2, File = 3, Link = 4 };

// The review's sentence of each finding, in the order of PlanFinding.
inline constexpr std::array<std::string_view, 12> kFindingTexts{
    "Maintenance needs additional checks before it can run.",
    "Recorded program files are missing.",
    "Recorded program files have changed.",
    "Recorded program files could not be fully verified.",
    "Installation ownership needs verification.",
    "Runtime prerequisites need verification.",
    "Installation permissions need verification.",
    "An existing installation outside Orvane was detected.",
    "The destination contains unrecognized files.",
    "The destination has an unexpected file type.",
    "Existing file identities need verification.",
    "The recorded destination has changed.",
};

struct PlanEffect {
  struct RegistrationIntegration {
    ScopeInput scope;
    std::string namespace_;
    std::string key;
    std::string revision;
    EffectKind kind = EffectKind::Keep;
    EffectCategory category = EffectCategory::SystemIntegration;
    friend bool operator==(const RegistrationIntegration&, const RegistrationIntegration&) = default;
  };
  struct File {
    // SingleFile expects a file at the path; any other shape expects a folder.
    InstallShape shape = InstallShape::SingleFile;
    ScopeInput scope;
    // The record that owns what is at the path. When it is empty, anything found where the effect
    // would create, replace or remove counts as unrecognized.
    std::optional<RecordPair> binding;
    std::string path;
    EffectKind kind = EffectKind::Create;
    EffectCategory category = EffectCategory::ApplicationFiles;
    friend bool operator==(const File&, const File&) = default;
  };
  struct PackageRegistration {
    ScopeInput scope;
    std::string identity;
    std::string verification_revision;
    std::vector<inventory::RegistrationEffectInput> registrations;
    PackageSystem system = PackageSystem::Msi;
    EffectKind kind = EffectKind::Create;
    EffectCategory category = EffectCategory::SystemRegistration;
    friend bool operator==(const PackageRegistration&, const PackageRegistration&) = default;
  };

  std::variant<RegistrationIntegration, File, PackageRegistration> variant;

  // Null for both registration alternatives, which is how the occupancy look decides whether there
  // is a path to read.
  const File* as_file() const { return std::get_if<File>(&variant); }
  friend bool operator==(const PlanEffect&, const PlanEffect&) = default;
};

struct MsiDirectoryBinding {
  std::string property;
  std::string default_dir;
  std::optional<std::string> override_dir;
  std::optional<std::string> first_scope_default;
  std::optional<std::string> second_scope_default;
  std::optional<std::string> first_scope_override;
  std::optional<std::string> second_scope_override;

  // Presence alone decides: with default C:\A and override D:\B the result is D:\B, and an
  // override that is present but empty still wins. The reference points into this object and must
  // not outlive it.
  const std::string& effective_dir() const { return override_dir ? *override_dir : default_dir; }
  friend bool operator==(const MsiDirectoryBinding&, const MsiDirectoryBinding&) = default;
};

struct PackageFileEffect {
  std::string path;
  EffectKind kind = EffectKind::Create;
  EffectCategory category = EffectCategory::ApplicationFiles;
  InstallShape shape = InstallShape::Tree;
  friend bool operator==(const PackageFileEffect&, const PackageFileEffect&) = default;
};

struct PreparedPackageTarget {
  std::string app_id;
  ArtifactIdentityInput artifact;
  std::string verification_revision;
  std::string package_identity;
  std::vector<inventory::RegistrationEffectInput> registrations;
  PackageSystem package_system = PackageSystem::Msi;
  std::vector<PackageFileEffect> file_effects;
  std::optional<std::string> custom_folder;
  std::optional<MsiDirectoryBinding> binding;
  ScopeInput scope;
  Os os = Os::Windows;
  Arch arch = Arch::X64;
  friend bool operator==(const PreparedPackageTarget&, const PreparedPackageTarget&) = default;
};

// The findings here concern the target as a whole; those about a single path are added to its
// effect by the occupancy look.
struct TargetPlan {
  PlanRequest request;
  std::vector<PlanEffect> effects;
  std::vector<PlanFinding> findings;
  std::optional<MsiDirectoryBinding> package_binding;
  // May be empty only for an Install.
  std::optional<RevisionBinding> revision;
  friend bool operator==(const TargetPlan&, const TargetPlan&) = default;
};

// All plans share one context and one settings revision, so a review cannot mix targets planned
// against different host facts.
struct TargetPlanSet {
  CapturedContext context;
  catalog::BackendSettings settings;
  std::string settings_revision;
  std::vector<TargetPlan> plans;
  std::uint64_t metadata_bytes = 0;
  friend bool operator==(const TargetPlanSet&, const TargetPlanSet&) = default;
};

// Copies of the record id, the generation and the recorded artifact identity.
MaintenanceSubject maintenance_subject(const RecordInput& record);

// Field-by-field copy.
VerifiedArtifact clone_prepared_target(const VerifiedArtifact& artifact);

}  // namespace orvane::planning
