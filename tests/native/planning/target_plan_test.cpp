/*
 * Feeds hand-made requests, a Windows context and recorded inventory to build_target_plan and
 * compares the resulting effects, findings, byte count and errors exactly. The context starts
 * without inventory; a test adds a snapshot when a record matters, because a matching record turns
 * an install into an update. Uninstall and repair requests are first made from a record by
 * check_maintenance_replacement and then planned against the inventory, which must still hold that
 * same record. Effect lists are compared in order, so reordering the planning steps fails these
 * tests.
 */
#include "native/planning/target_plan.h"

#include <gtest/gtest.h>

#include "tests/support/inventory/record_fixtures.h"

namespace orvane::planning {
namespace {

namespace fx = inventory::fixtures;
using FileEffect = PlanEffect::File;
using inventory::InstallShape;

// Has to match the actor of windows_context: a request scoped to a different SID is refused with
// ScopeMismatch.
const std::string kSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
const std::string kPrograms = R"(C:\Users\ada\AppData\Local\Programs)";

// Copies a recorded artifact identity into the form a request carries. Two names differ on the
// way: asset_id becomes id and asset_sha256 becomes sha256.
VerifiedArtifact verified(const ArtifactIdentityInput& a) {
  VerifiedArtifact v;
  v.repo = a.repo;
  v.release_id = a.release_id;
  v.tag = a.tag;
  v.prerelease = a.prerelease;
  v.id = a.asset_id;
  v.name = a.name;
  v.url = a.url;
  v.size = a.size;
  v.sha256 = a.asset_sha256;
  v.expected_sha256 = a.expected_sha256;
  v.kind = a.kind;
  return v;
}

// A context in which a portable install for the user can be planned. It has no inventory, so
// maintenance requests fail against it until a snapshot is set.
PlanningContext windows_context() {
  PlanningContext c;
  c.context_revision = fx::token(40);
  c.actor = PrincipalInput::windows_sid(kSid);
  c.home = R"(C:\Users\ada)";
  // One default folder per scope, the user's first. The order matters to the tests: one case
  // erases the first entry to provoke MissingDefault, and the byte count reads both by index.
  c.defaults = {{kPrograms, fx::sid_scope(kSid), PackageKind::PortableZip},
                {R"(C:\Program Files)", ScopeInput::machine(), PackageKind::Msi}};
  c.accepted_kinds = {PackageKind::Msi, PackageKind::PortableZip};
  // No expected effect uses this folder, yet its path and SID are charged to the metadata count.
  c.tarball_root = ScopedFolder{R"(C:\Users\ada\AppData\Local\Orvane)", fx::sid_scope(kSid)};
  c.os = Os::Windows;
  c.arch = Arch::X64;
  c.settings_revision = "options-7";
  return c;
}

// The digest and the 4096 come back in the plan's RevisionBinding, so the update test repeats both
// values.
inventory::InventorySnapshot snapshot(std::vector<RecordInput> records) {
  return {std::move(records), fx::digest(50), 4096};
}

// Passing no binding states that no record owns the path. In the expected lists this holds for the
// container folder and for preserved user data, while files that belong to a record carry its id
// and generation.
FileEffect file(InstallShape shape, ScopeInput scope, std::optional<RecordPair> binding, std::string path, EffectKind kind,
       EffectCategory category) {
  return FileEffect{shape, std::move(scope), std::move(binding), std::move(path), kind, category};
}

// Keeps the order of the file effects but drops the others, so an unexpected registration effect
// would go unnoticed. Compare plan.effects directly where that matters.
std::vector<FileEffect> files_of(const TargetPlan& plan) {
  std::vector<FileEffect> out;
  for (const auto& e : plan.effects) {
    if (const auto* f = e.as_file()) out.push_back(*f);
  }
  return out;
}

// An update is refused with NeedsPackageMetadata while the record still has a registration
// integration, so tests of a successful update remove it here.
RecordInput portable_record_without_registration(ScopeInput scope) {
  auto r = fx::portable_record(std::move(scope));
  std::erase_if(r.integrations, [](const auto& i) { return i.as_file() == nullptr; });
  return r;
}

TEST(TargetPlans, FreshPortableInstall) {
  const auto ctx = windows_context();
  const auto artifact = verified(fx::portable_artifact());
  const auto set = build_target_plan({install_request("lumivar", artifact, fx::sid_scope(kSid), true)}, ctx, {});
  ASSERT_TRUE(set) << fmt_plan_error_kind(set.error());
  ASSERT_EQ(set->plans.size(), 1u);
  const auto& plan = set->plans[0];
  // With no record to update, the request has to reach the plan unchanged.
  EXPECT_EQ(plan.request, install_request("lumivar", artifact, fx::sid_scope(kSid), true));
  EXPECT_EQ(plan.findings, (std::vector{PlanFinding::OwnershipUnverified, PlanFinding::RuntimePrerequisitesUnverified}));
  EXPECT_EQ(plan.revision, std::nullopt);
  EXPECT_EQ(plan.package_binding, std::nullopt);
  // The shared programs folder comes first as a container, followed by the app's own folder, which
  // is the one created. Neither is bound to a record, as none exists yet.
  const std::vector<PlanEffect> expected{
      {file(InstallShape::Tree, fx::sid_scope(kSid), std::nullopt, kPrograms, EffectKind::Container,
            EffectCategory::ApplicationFiles)},
      {file(InstallShape::Tree, fx::sid_scope(kSid), std::nullopt, kPrograms + "\\lumivar", EffectKind::Create,
            EffectCategory::ApplicationFiles)},
  };
  EXPECT_EQ(plan.effects, expected);
  // The cast limits the comparison to the captured base part. Settings and inventory belong to the
  // planning context and are left out of it.
  EXPECT_EQ(set->context, static_cast<const CapturedContext&>(ctx));
  EXPECT_EQ(set->settings_revision, "options-7");

  // Every text once, in step order, and the SID once more per effect.
  const auto sid = kSid.size();
  // The 9 is the length of "options-7" and the 32 that of the context revision. The actor's SID
  // and the home path follow.
  std::uint64_t bytes = 9 + 32 + sid + ctx.home->size();
  // Two folder paths but a single SID, because the machine scope contributes no text.
  bytes += sid + ctx.defaults[0].path.size() + ctx.defaults[1].path.size();
  bytes += sid + ctx.tarball_root->path.size();
  // The 7 is the length of "lumivar", each 64 is a checksum in hex, and the SID at the end is the
  // scope of the request.
  bytes += 7 + artifact.repo.size() + artifact.tag.size() + artifact.name.size() + artifact.url.size() + 64 + 64 + sid;
  // The container's path and SID, then the app folder's. The 8 is the backslash plus the seven
  // letters of "lumivar".
  bytes += kPrograms.size() + sid + kPrograms.size() + 8 + sid;
  EXPECT_EQ(set->metadata_bytes, bytes);
}

TEST(TargetPlans, InstallOverOwnedRecordBecomesUpdate) {
  auto ctx = windows_context();
  const auto record = portable_record_without_registration(fx::sid_scope(kSid));
  // The MSI record of another app stands first, so the plan is right only if the record is looked
  // up by app and not by position.
  ctx.inventory = snapshot({fx::msi_record(), record});
  // The settings' folders are not consulted for an update.
  ctx.settings.install_locations.per_app["lumivar"] = R"(D:\Elsewhere)";
  auto request = install_request("lumivar", verified(fx::portable_artifact()), fx::sid_scope(kSid), false);
  // Adds ForeignInstallation after the usual two findings but does not stop the update.
  request.foreign_install_detected = true;
  const auto set = build_target_plan({request}, ctx, {});
  ASSERT_TRUE(set) << fmt_plan_error_kind(set.error());
  const auto& plan = set->plans[0];
  EXPECT_EQ(plan.request.operation.kind(), OperationKind::Update);
  // Only the kind of operation changes; the artifact asked for is carried over to the update.
  EXPECT_EQ(*plan.request.operation.artifact(), *request.operation.artifact());
  EXPECT_EQ(plan.revision, (RevisionBinding{fx::digest(50), RecordPair{fx::token(1), fx::token(2)}, 4096}));
  EXPECT_EQ(plan.findings, (std::vector{PlanFinding::OwnershipUnverified, PlanFinding::RuntimePrerequisitesUnverified,
                                        PlanFinding::ForeignInstallation}));
  const auto& root = record.installation.as_filesystem()->root;
  const RecordPair pair{fx::token(1), fx::token(2)};
  const auto scope = fx::sid_scope(kSid);
  // The recorded root is replaced in place while the integration file and both preserved folders
  // are kept. The integration comes before the user data here, whereas uninstall and repair list
  // the user data first.
  const std::vector<FileEffect> expected{
      file(InstallShape::Tree, scope, std::nullopt, kPrograms, EffectKind::Container, EffectCategory::ApplicationFiles),
      file(InstallShape::Tree, scope, pair, root, EffectKind::Replace, EffectCategory::ApplicationFiles),
      file(InstallShape::SingleFile, scope, pair, record.integrations[0].as_file()->path, EffectKind::Keep,
           EffectCategory::SystemIntegration),
      file(InstallShape::Tree, scope, std::nullopt, record.preserved_data[0].path, EffectKind::Keep, EffectCategory::UserData),
      file(InstallShape::Tree, scope, std::nullopt, record.preserved_data[1].path, EffectKind::Keep, EffectCategory::UserData),
  };
  EXPECT_EQ(files_of(plan), expected);

  // A recorded registration integration cannot simply stay.
  ctx.inventory = snapshot({fx::portable_record(fx::sid_scope(kSid))});
  EXPECT_EQ(build_target_plan({request}, ctx, {}).error().kind, PlanErrorKind::NeedsPackageMetadata);
  // Another scope than the record's.
  ctx.inventory = snapshot({record});
  // The record is for the user and this request is for the machine. Moving between scopes is a
  // migration, so it is refused instead of becoming an update or a second install.
  const auto machine = install_request("lumivar", verified(fx::portable_artifact()), ScopeInput::machine(), false);
  EXPECT_EQ(build_target_plan({machine}, ctx, {}).error(),
            PlanError::with(PlanErrorKind::MigrationRequired, "recorded platform or scope differs"));
}

TEST(TargetPlans, UninstallAndRepairOrder) {
  auto ctx = windows_context();
  auto record = fx::portable_record(ScopeInput::machine());
  // Appended as the third integration. Index 0 stays the recorded file and index 1 the
  // registration, which the expectations below rely on.
  record.integrations.push_back({inventory::FileIntegration{R"(C:\Users\Public\Desktop\Lumivar.lnk)", fx::digest(9), 3,
                                                            inventory::IntegrationPurpose::DesktopEntry}});
  ctx.inventory = snapshot({record});
  const RecordPair pair{record.record_id, record.generation};
  const auto& root = record.installation.as_filesystem()->root;
  const auto& registration = *record.integrations[1].as_registration();

  for (const bool uninstall : {true, false}) {
    std::optional<VerifiedArtifact> replacement;
    // An uninstall must come without a replacement and a repair must bring one; the checks after
    // the loop try both wrong combinations.
    if (!uninstall) replacement = verified(fx::portable_artifact());
    const auto request = check_maintenance_replacement(record, uninstall, replacement);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->operation.kind(), uninstall ? OperationKind::Uninstall : OperationKind::Repair);
    const auto set = build_target_plan({*request}, ctx, {});
    ASSERT_TRUE(set) << fmt_plan_error_kind(set.error());
    const auto& plan = set->plans[0];
    EXPECT_EQ(plan.findings, (std::vector{PlanFinding::OwnershipUnverified, PlanFinding::RuntimePrerequisitesUnverified,
                                          PlanFinding::PermissionsUnverified, PlanFinding::MaintenanceChecksNeeded}));
    // Applies to the application root and to the registration: both are removed by an uninstall
    // and replaced by a repair.
    const auto k = uninstall ? EffectKind::Remove : EffectKind::Replace;
    // Integration files follow a different rule: a repair leaves them as they are and does not
    // rewrite them.
    const auto integration_kind = uninstall ? EffectKind::Remove : EffectKind::Keep;
    const auto m = ScopeInput::machine();
    // Application files come first, then the preserved data, then the integrations in recorded
    // order. The shortcut differs from the other integration file in its category alone.
    const std::vector<PlanEffect> expected{
        {file(InstallShape::Tree, m, std::nullopt, R"(C:\Users\ada\AppData\Local\Programs)", EffectKind::Container,
              EffectCategory::ApplicationFiles)},
        {file(InstallShape::Tree, m, pair, root, k, EffectCategory::ApplicationFiles)},
        {file(InstallShape::Tree, m, std::nullopt, record.preserved_data[0].path, EffectKind::Keep, EffectCategory::UserData)},
        {file(InstallShape::Tree, m, std::nullopt, record.preserved_data[1].path, EffectKind::Keep, EffectCategory::UserData)},
        {file(InstallShape::SingleFile, m, pair, record.integrations[0].as_file()->path, integration_kind,
              EffectCategory::SystemIntegration)},
        {PlanEffect::RegistrationIntegration{registration.scope, registration.namespace_, registration.key,
                                             registration.revision, k, EffectCategory::SystemIntegration}},
        {file(InstallShape::SingleFile, m, pair, record.integrations[2].as_file()->path, integration_kind,
              EffectCategory::DesktopShortcut)},
    };
    EXPECT_EQ(plan.effects, expected);
  }

  EXPECT_EQ(check_maintenance_replacement(record, true, verified(fx::portable_artifact())).error(),
            PlanError::invalid_input("maintenance replacement does not match action"));
  EXPECT_FALSE(check_maintenance_replacement(record, false, std::nullopt));

  // The record changed since the request was made.
  auto request = *check_maintenance_replacement(record, true, std::nullopt);
  auto changed = record;
  // The record id is untouched. A new generation is enough to make the request stale, which
  // prevents acting on files described by an older record.
  changed.generation = fx::token(30);
  ctx.inventory = snapshot({changed});
  EXPECT_EQ(build_target_plan({request}, ctx, {}).error(),
            PlanError::invalid_input("recorded maintenance subject changed"));
  // Without any inventory the subject cannot be confirmed, so the answer is the same as for a
  // changed record.
  ctx.inventory.reset();
  EXPECT_EQ(build_target_plan({request}, ctx, {}).error(), PlanError::invalid_input("recorded maintenance subject changed"));
}

TEST(TargetPlans, PreservedDataOverlap) {
  auto ctx = windows_context();
  auto record = fx::portable_record(ScopeInput::machine());
  std::erase_if(record.integrations, [](const auto& i) { return i.as_file() == nullptr; });
  // A removed shortcut inside the record's own preserved data, or beside it with a longer name.
  struct Case {
    std::string path;
    bool overlaps;
  };
  // The first path lies inside the preserved folder and the second names it in other letter case.
  // The last two only share its leading letters, so a plain text prefix test would refuse them
  // wrongly; the comparison has to stop at whole path components.
  const Case cases[] = {
      {R"(C:\Users\ada\Documents\Lumivar\Lumivar.lnk)", true},
      {R"(C:\Users\ada\Documents\LUMIVAR)", true},  // keys fold the letter case
      {R"(C:\Users\ada\Documents\Lumivar.lnk)", false},
      {R"(C:\Users\ada\Documents\LumivarX\a.lnk)", false},
  };
  for (const auto& c : cases) {
    record.integrations[0].as_file();
    std::get<inventory::FileIntegration>(record.integrations[0].variant).path = c.path;
    ctx.inventory = snapshot({record});
    // An uninstall is used because it removes the shortcut. A repair would keep it.
    const auto set = build_target_plan({*check_maintenance_replacement(record, true, std::nullopt)}, ctx, {});
    if (c.overlaps) {
      ASSERT_FALSE(set) << c.path;
      EXPECT_EQ(set.error(), PlanError::invalid_input("planned file effect overlaps preserved user data"));
    } else {
      EXPECT_TRUE(set) << c.path << ": " << fmt_plan_error_kind(set.error());
    }
  }
}

TEST(TargetPlans, BoundsAndRequestChecks) {
  auto ctx = windows_context();
  const auto artifact = verified(fx::portable_artifact());
  const auto one = install_request("lumivar", artifact, fx::sid_scope(kSid), false);
  // One more than the bound of 32. An empty list gets the same error, so a review has between 1
  // and 32 requests.
  std::vector<PlanRequest> many(33, one);
  EXPECT_EQ(build_target_plan(many, ctx, {}).error(), PlanError::resource_limit());
  EXPECT_EQ(build_target_plan({}, ctx, {}).error(), PlanError::resource_limit());
  // 32 requests pass the bound and stop at the first repeat.
  many.resize(32);
  EXPECT_EQ(build_target_plan(many, ctx, {}).error(), PlanError::invalid_input("duplicate app request"));

  struct Case {
    std::function<void(PlanningContext&, PlanRequest&)> change;
    PlanError error;
  };
  // Each entry spoils one aspect of a valid context or request and names the exact error. Erasing
  // the first default leaves just the machine folder, so a user install has nowhere to go. The
  // last entry asks for an update while the inventory holds no record, which is refused as an
  // invalid plan and not turned into an install.
  const Case cases[] = {
      {[](auto& c, auto&) { c.settings_revision.clear(); }, PlanError::invalid_input("missing or overlong snapshot revision")},
      {[](auto& c, auto&) { c.context_revision = std::string(257, 'a'); },
       PlanError::invalid_input("missing or overlong snapshot revision")},
      {[](auto& c, auto&) { c.defaults.push_back(c.defaults[0]); }, PlanError::invalid_input("duplicate scope-specific default")},
      {[](auto& c, auto&) { c.settings.install_locations.root = "a\tb"; }, PlanError::invalid_input(kMetadataText)},
      {[](auto&, auto& r) { r.app_id = "nothing"; }, PlanError::invalid_input("unknown creative-app catalog ID")},
      {[](auto&, auto& r) { r.app_id = "tonquin"; }, PlanError::invalid_input("app and artifact repository differ")},
      {[](auto&, auto& r) { r.scope = fx::sid_scope("S-1-5-21-9-9-9-1000"); }, PlanError::of(PlanErrorKind::ScopeMismatch)},
      {[](auto& c, auto&) { c.accepted_kinds = {PackageKind::Msi}; }, PlanError::of(PlanErrorKind::FormatUnavailable)},
      {[](auto& c, auto&) { c.arch = Arch::Riscv64; }, PlanError::of(PlanErrorKind::FormatUnavailable)},
      {[](auto&, auto& r) {
         std::get<PlannedOperation::Install>(r.operation.variant).artifact.name = "lumivar-1.2.0-linux-x86_64.AppImage";
         std::get<PlannedOperation::Install>(r.operation.variant).artifact.kind = PackageKind::AppImage;
       },
       PlanError::of(PlanErrorKind::FormatUnavailable)},
      {[](auto& c, auto&) { c.defaults.erase(c.defaults.begin()); }, PlanError::of(PlanErrorKind::MissingDefault)},
      {[](auto& c, auto& r) {
         c.inventory = snapshot({});
         r.operation.variant = PlannedOperation::Update{*r.operation.artifact()};
       },
       PlanError::prepared(errors::ReviewError::InvalidPlan)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Fresh copies for each case, so that one change cannot mask or cause the error of the next.
    auto c = ctx;
    auto r = one;
    cases[i].change(c, r);
    const auto set = build_target_plan({r}, c, {});
    ASSERT_FALSE(set) << i;
    EXPECT_EQ(set.error(), cases[i].error) << i << ": " << fmt_plan_error_kind(set.error());
  }
}

TEST(TargetPlans, MetadataBudgetIsOneForTheReview) {
  auto ctx = windows_context();
  // Per-app folders of other apps are still charged: 32 entries of 32,768-byte values stop the review.
  for (int i = 0; i < 9; ++i) ctx.settings.install_locations.per_app["app" + std::to_string(i)] = std::string(32000, 'x');
  EXPECT_EQ(build_target_plan({install_request("lumivar", verified(fx::portable_artifact()), fx::sid_scope(kSid), false)},
                              ctx, {})
                .error(),
            PlanError::resource_limit());
}

}  // namespace
}  // namespace orvane::planning
