/*
 * Checks how plan_package_target turns an install request, an optional installation record, a
 * captured context, the settings and any prepared package targets into an ordered list of effects.
 * AppImages, tarballs and Dmg bundles become file effects derived from the context's folders,
 * while an MSI needs a PreparedPackageTarget and also yields a registration effect. The helpers
 * build each of these inputs, and paths_and_kinds reduces a plan to the pairs compared.
 * check_msi_scope_properties and check_msi_root_target are also tested alone, since each guards a
 * separate rule about where an MSI may install.
 */
#include "native/planning/target_plan.h"

#include <gtest/gtest.h>

#include "tests/support/inventory/record_fixtures.h"

namespace orvane::planning {
namespace {

namespace fx = inventory::fixtures;
using FileEffect = PlanEffect::File;
using inventory::InstallShape;

// The lookup result is dereferenced unchecked, so the id must be one the catalog holds.
const catalog::CatalogApp& app(std::string_view id) { return *catalog::catalog_entry(id); }

// A synthetic Linux host: planning is pure, so any host's rules run here.
CapturedContext linux_context() {
  // Actor, default folder, tarball root and desktop data all belong to uid 1000. Tests copy this
  // context and change one part, so a refusal can be traced to that part.
  CapturedContext c;
  c.context_revision = fx::token(40);
  c.actor = PrincipalInput::unix_uid(1000);
  c.home = "/home/ada";
  c.defaults = {{"/home/ada/Applications", fx::uid_scope(1000), PackageKind::AppImage}};
  c.accepted_kinds = {PackageKind::AppImage, PackageKind::TarGz};
  c.tarball_root = ScopedFolder{"/home/ada/.local/state/orvane", fx::uid_scope(1000)};
  c.desktop_data = DesktopData{"/home/ada/.local/share", fx::uid_scope(1000), true};
  c.os = Os::Linux;
  c.arch = Arch::X64;
  return c;
}

VerifiedArtifact asset(std::string name, PackageKind kind, std::string repo = "quorvale/lumivar") {
  VerifiedArtifact v;
  v.repo = std::move(repo);
  v.tag = "v2.0.0";
  v.name = std::move(name);
  // Reads v.name because the parameter has already been moved from.
  v.url = "https://example.invalid/" + v.name;
  v.expected_sha256 = fx::digest(7);
  v.kind = kind;
  return v;
}

// Each case needs a new plan, since planning appends effects to the one it is given.
TargetPlan plan_of(PlanRequest request) {
  TargetPlan plan;
  plan.request = std::move(request);
  return plan;
}

// Reshapes the portable fixture into a single-file Linux installation. The root is the shared
// Applications folder and executable is the file name inside it, so the recorded program path is
// the two joined.
RecordInput appimage_record(std::string executable, std::vector<inventory::IntegrationInput> integrations) {
  auto r = fx::portable_record(fx::uid_scope(1000));
  r.platform = {Os::Linux, Arch::X64};
  r.artifact.kind = PackageKind::AppImage;
  auto& fs = std::get<inventory::FilesystemInstallation>(r.installation.variant);
  fs.root = "/home/ada/Applications";
  fs.shape = InstallShape::SingleFile;
  fs.executable = std::move(executable);
  r.preserved_data.clear();
  r.integrations = std::move(integrations);
  return r;
}

// Digest and size are fixed fillers; path and purpose are what the cases vary.
inventory::IntegrationInput file_integration(std::string path, inventory::IntegrationPurpose purpose) {
  return {inventory::FileIntegration{std::move(path), fx::digest(8), 1, purpose}};
}

// Dereferences as_file() for every effect, so it suits only plans made of file effects. A plan
// with a package registration, as in the MSI test, must be inspected directly. The plan's order is
// preserved, which makes order part of each comparison.
std::vector<std::pair<std::string, EffectKind>> paths_and_kinds(const TargetPlan& plan) {
  std::vector<std::pair<std::string, EffectKind>> out;
  for (const auto& e : plan.effects) out.emplace_back(e.as_file()->path, e.as_file()->kind);
  return out;
}

TEST(PackageTargets, AppImageUpdatesAndDesktopEntries) {
  const auto ctx = linux_context();
  const catalog::BackendSettings settings;
  const std::string entry = "/home/ada/.local/share/applications/ai.kelmaran.lumivar.desktop";
  const std::string icon = "/home/ada/.local/share/icons/hicolor/128x128/apps/ai.kelmaran.lumivar.png";
  // The expected program path is the default folder joined with this asset name, so the version in
  // the name decides whether an update replaces a file or creates a new one.
  const auto request = install_request("lumivar", asset("lumivar-2.0.0-linux-x86_64.AppImage", PackageKind::AppImage),
                                       fx::uid_scope(1000), false);
  using P = std::vector<std::pair<std::string, EffectKind>>;
  using K = EffectKind;
  const auto desktop = inventory::IntegrationPurpose::DesktopEntry;

  // Fresh install: default folder, the new file, entry and icon created.
  auto fresh = plan_of(request);
  // One budget runs through every plan in this test, so the charges add up across the cases.
  MetadataBudget budget;
  ASSERT_TRUE(plan_package_target(fresh, app("lumivar"), nullptr, ctx, settings, {}, budget));
  // The folder comes first as a Container, ahead of the file that goes into it.
  EXPECT_EQ(paths_and_kinds(fresh), (P{{"/home/ada/Applications", K::Container},
                                       {"/home/ada/Applications/lumivar-2.0.0-linux-x86_64.AppImage", K::Create},
                                       {entry, K::Create},
                                       {icon, K::Create}}));
  EXPECT_EQ(fresh.effects[3].as_file()->category, EffectCategory::ApplicationIcon);

  // Same file name and same entry path: Replace each, nothing removed.
  const auto same = appimage_record("lumivar-2.0.0-linux-x86_64.AppImage", {file_integration(entry, desktop)});
  auto replace = plan_of(request);
  ASSERT_TRUE(plan_package_target(replace, app("lumivar"), &same, ctx, settings, {}, budget));
  EXPECT_EQ(paths_and_kinds(replace), (P{{"/home/ada/Applications", K::Container},
                                         {"/home/ada/Applications/lumivar-2.0.0-linux-x86_64.AppImage", K::Replace},
                                         {entry, K::Replace},
                                         {icon, K::Create}}));
  EXPECT_EQ(replace.effects[2].as_file()->binding, record_binding(&same));
  EXPECT_EQ(replace.effects[3].as_file()->binding, std::nullopt);

  // Another file name and an entry elsewhere: Create the new, Remove the old.
  const auto old = appimage_record("Lumivar-1.AppImage", {file_integration("/home/ada/.local/share/applications/old.desktop", desktop)});
  auto moved = plan_of(request);
  ASSERT_TRUE(plan_package_target(moved, app("lumivar"), &old, ctx, settings, {}, budget));
  // Each new file comes before the removal of the one it supersedes: first the two AppImages, then
  // the new entry and icon, and last the old entry.
  EXPECT_EQ(paths_and_kinds(moved), (P{{"/home/ada/Applications", K::Container},
                                       {"/home/ada/Applications/lumivar-2.0.0-linux-x86_64.AppImage", K::Create},
                                       {"/home/ada/Applications/Lumivar-1.AppImage", K::Remove},
                                       {entry, K::Create},
                                       {icon, K::Create},
                                       {"/home/ada/.local/share/applications/old.desktop", K::Remove}}));

  // A recorded shortcut is not migrated; a registration needs metadata.
  auto shortcut = appimage_record("a.AppImage", {file_integration("/home/ada/Desktop/l", inventory::IntegrationPurpose::Shortcut)});
  auto refused = plan_of(request);
  EXPECT_EQ(plan_package_target(refused, app("lumivar"), &shortcut, ctx, settings, {}, budget).error(),
            PlanError::invalid_input("prior integration migration is not modeled"));
  // Relies on the portable fixture keeping its registration at index 1.
  auto registered = appimage_record("a.AppImage", {fx::portable_record().integrations[1]});
  refused = plan_of(request);
  EXPECT_EQ(plan_package_target(refused, app("lumivar"), &registered, ctx, settings, {}, budget).error(),
            PlanError::invalid_input("registration integration migration needs metadata"));

  // Without desktop data the record's integrations stay.
  auto bare = ctx;
  // Desktop data is what allows entries to be rewritten. Without it the old entry is neither
  // replaced nor removed, and closes the plan as Keep.
  bare.desktop_data.reset();
  auto kept = plan_of(request);
  ASSERT_TRUE(plan_package_target(kept, app("lumivar"), &old, bare, settings, {}, budget));
  EXPECT_EQ(paths_and_kinds(kept).back(), (std::pair<std::string, EffectKind>{"/home/ada/.local/share/applications/old.desktop", K::Keep}));
  kept = plan_of(request);
  // The same record fails differently here. With desktop data it was invalid input from the
  // migration path; without it, the integrations would have to be kept, and a registration cannot
  // be.
  EXPECT_EQ(plan_package_target(kept, app("lumivar"), &registered, bare, settings, {}, budget).error().kind,
            PlanErrorKind::NeedsPackageMetadata);

  // Desktop data of another account.
  auto foreign = ctx;
  // The request is for uid 1000, so desktop data owned by uid 1001 would put the entry under
  // another account.
  foreign.desktop_data->scope = fx::uid_scope(1001);
  auto mismatch = plan_of(request);
  EXPECT_EQ(plan_package_target(mismatch, app("lumivar"), nullptr, foreign, settings, {}, budget).error(),
            PlanError::of(PlanErrorKind::ScopeMismatch));

  // The id is not built from one pattern: belmuth has its own, while tonquin shares the
  // ai.kelmaran prefix also seen in the lumivar entry above.
  EXPECT_EQ(desktop_file_id("belmuth"), "ai.belmuth.app");
  EXPECT_EQ(desktop_file_id("tonquin"), "ai.kelmaran.tonquin");
}

TEST(PackageTargets, TarballsAndBundles) {
  auto ctx = linux_context();
  catalog::BackendSettings settings;
  MetadataBudget budget;
  const auto tarball = install_request("lumivar", asset("lumivar-2.0.0-linux-x86_64.tar.gz", PackageKind::TarGz),
                                       fx::uid_scope(1000), false);
  auto plan = plan_of(tarball);
  ASSERT_TRUE(plan_package_target(plan, app("lumivar"), nullptr, ctx, settings, {}, budget));
  // The tarball root from the context, /home/ada/.local/state/orvane, followed by apps and the app
  // id.
  const std::string dir = "/home/ada/.local/state/orvane/apps/lumivar";
  using P = std::vector<std::pair<std::string, EffectKind>>;
  // home is Keep even on a first install, because it holds user data that an install must not
  // create or replace. bin and share are the parts an install writes.
  EXPECT_EQ(paths_and_kinds(plan), (P{{dir, EffectKind::Container},
                                      {dir + "/bin", EffectKind::Create},
                                      {dir + "/share", EffectKind::Create},
                                      {dir + "/home", EffectKind::Keep}}));
  EXPECT_EQ(plan.effects[3].as_file()->category, EffectCategory::UserData);

  // A custom install root is refused for a tarball, not ignored.
  settings.install_locations.root = "/opt";
  plan = plan_of(tarball);
  EXPECT_EQ(plan_package_target(plan, app("lumivar"), nullptr, ctx, settings, {}, budget).error(),
            PlanError::invalid_input("custom tarball destinations are unsupported"));
  // Clears the custom root so that only the scope is wrong next. A tarball root owned by the
  // machine does not serve a request for uid 1000, and the result is the same as having no
  // default.
  settings = {};
  ctx.tarball_root->scope = ScopeInput::machine();
  plan = plan_of(tarball);
  EXPECT_EQ(plan_package_target(plan, app("lumivar"), nullptr, ctx, settings, {}, budget).error(),
            PlanError::of(PlanErrorKind::MissingDefault));

  // A Dmg is a bundle named after the app.
  CapturedContext mac = linux_context();
  // Starts from the Linux context and replaces the system, actor and defaults. The accepted kinds
  // still list only AppImage and TarGz, and the Dmg is planned all the same, so that list is not
  // enforced at this level.
  mac.os = Os::MacOs;
  mac.actor = PrincipalInput::unix_uid(501);
  mac.defaults = {{"/Applications", ScopeInput::machine(), PackageKind::Dmg}};
  plan = plan_of(install_request("lumivar", asset("lumivar-2.0.0-macos-universal.dmg", PackageKind::Dmg),
                                 ScopeInput::machine(), false));
  ASSERT_TRUE(plan_package_target(plan, app("lumivar"), nullptr, mac, settings, {}, budget));
  // The bundle takes its name from the app, not from the asset: lumivar-2.0.0-macos-universal.dmg
  // becomes Lumivar.app.
  EXPECT_EQ(paths_and_kinds(plan), (P{{"/Applications", EffectKind::Container}, {"/Applications/Lumivar.app", EffectKind::Create}}));
  EXPECT_EQ(plan.effects[1].as_file()->shape, InstallShape::Bundle);

  // A package-managed update over a folder record, and the reverse.
  auto record = fx::portable_record(ScopeInput::machine());
  // A Deb depends on prepared package metadata, and the list of prepared targets is empty here.
  // The error carries the app id to say which app needs it.
  plan = plan_of(install_request("lumivar", asset("x.deb", PackageKind::Deb), ScopeInput::machine(), false));
  EXPECT_EQ(plan_package_target(plan, app("lumivar"), nullptr, ctx, settings, {}, budget).error(),
            PlanError::with(PlanErrorKind::NeedsPackageMetadata, "lumivar"));
  auto msi = fx::msi_record();
  // The tarball root is still machine-scoped, which gave MissingDefault above. Getting
  // MigrationRequired instead shows that the record is judged before the destination is looked up.
  plan = plan_of(tarball);
  EXPECT_EQ(plan_package_target(plan, app("lumivar"), &msi, ctx, settings, {}, budget).error(),
            PlanError::with(PlanErrorKind::MigrationRequired, "recorded target is package-managed"));
}

// Builds a target that passes for a machine install, so each test can break one field at a time.
// Its artifact identity comes from the same artifact the request uses.
PreparedPackageTarget msi_target(const VerifiedArtifact& artifact) {
  PreparedPackageTarget t;
  t.app_id = "belmuth";
  t.artifact = release::selected_artifact_identity(artifact);
  t.verification_revision = fx::token(60);
  t.package_identity = "{8A6B1F0C-3D2E-4B5A-9C8D-7E6F5A4B3C2D}";
  t.registrations = {{"HKLM\\Software\\Belmuth", "InstallDir", inventory::RegistrationAction::Create}};
  t.package_system = PackageSystem::Msi;
  // This path has to match the directory in the binding below. A binding that points where no file
  // effect does is refused.
  t.file_effects = {{R"(C:\Program Files\Belmuth)", EffectKind::Create, EffectCategory::ApplicationFiles, InstallShape::Tree}};
  t.binding = MsiDirectoryBinding{"APPDIR", R"(C:\Program Files\Belmuth)", std::nullopt, "1", std::nullopt,
                                  std::nullopt, std::nullopt};
  t.scope = ScopeInput::machine();
  return t;
}

TEST(PackageTargets, MsiBindingRows) {
  const auto artifact = asset("Belmuth_1.0.0_x64_en-US.msi", PackageKind::Msi, "quorvale/belmuth");
  const auto base = msi_target(artifact);
  const auto machine = ScopeInput::machine();
  const auto user = fx::sid_scope();
  // change edits a copy of the base target; the two flags say whether the result is acceptable for
  // a machine install and for an account install.
  struct Case {
    std::function<void(PreparedPackageTarget&)> change;
    bool machine_ok;
    bool user_ok;
  };
  // The first scope value is the override if there is one, otherwise the default: "1" means
  // machine, absent or empty means account, and "2" fits neither. With the first at "1", a second
  // value of "1" agrees and "0" contradicts it. The property must be upper case and must not start
  // with an underscore. It may have 64 characters, as "A" plus 63 underscores passes and "A" plus
  // 64 does not. The framing file effect must be a Tree and must not be Keep.
  const Case cases[] = {
      {[](auto&) {}, true, false},
      {[](auto& t) { t.binding->first_scope_default.reset(); }, false, true},
      {[](auto& t) { t.binding->first_scope_default = ""; }, false, true},
      {[](auto& t) { t.binding->first_scope_override = "2"; }, false, false},
      {[](auto& t) { t.binding->first_scope_override = ""; }, false, true},  // the override wins
      {[](auto& t) { t.binding->second_scope_default = "1"; }, true, false},
      {[](auto& t) { t.binding->second_scope_default = "0"; }, false, false},
      {[](auto& t) { t.binding->property = "appdir"; }, false, false},
      {[](auto& t) { t.binding->property = "_APPDIR"; }, false, false},
      {[](auto& t) { t.binding->property = "A" + std::string(63, '_'); }, true, false},
      {[](auto& t) { t.binding->property = "A" + std::string(64, '_'); }, false, false},
      {[](auto& t) { t.binding->override_dir = R"(D:\Belmuth)"; }, false, false},  // no file effect frames it
      {[](auto& t) { t.file_effects[0].kind = EffectKind::Keep; }, false, false},
      {[](auto& t) { t.file_effects[0].shape = InstallShape::SingleFile; }, false, false},
      {[](auto& t) { t.binding.reset(); }, false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A new copy for each case keeps one edit from leaking into the next.
    auto t = base;
    cases[i].change(t);
    EXPECT_EQ(check_msi_scope_properties(t, machine, Os::Windows).has_value(), cases[i].machine_ok) << i;
    EXPECT_EQ(check_msi_scope_properties(t, user, Os::Windows).has_value(), cases[i].user_ok) << i;
  }
  // The base target passes for a machine install on Windows, so the operating system alone causes
  // this refusal.
  EXPECT_FALSE(check_msi_scope_properties(base, machine, Os::Linux));

  // Planned: the registration, then the target's file effects; the binding travels with the plan.
  CapturedContext ctx;
  ctx.os = Os::Windows;
  ctx.actor = PrincipalInput::windows_sid("S-1-5-21-1004336348-1177238915-682003330-1001");
  ctx.defaults = {{R"(C:\Program Files)", machine, PackageKind::Msi}};
  catalog::BackendSettings settings;
  MetadataBudget budget;
  auto plan = plan_of(install_request("belmuth", artifact, machine, false));
  const std::vector targets{base};
  ASSERT_TRUE(plan_package_target(plan, app("belmuth"), nullptr, ctx, settings, targets, budget));
  // Unlike the AppImage and Dmg plans, there is no Container effect for the default folder.
  ASSERT_EQ(plan.effects.size(), 2u);
  EXPECT_EQ(plan.effects[0], (PlanEffect{PlanEffect::PackageRegistration{machine, base.package_identity,
                                                                         base.verification_revision, base.registrations,
                                                                         PackageSystem::Msi, EffectKind::Create,
                                                                         EffectCategory::SystemRegistration}}));
  EXPECT_EQ(plan.effects[1].as_file()->path, R"(C:\Program Files\Belmuth)");
  EXPECT_EQ(plan.package_binding, base.binding);

  // Prepared without a custom folder, but the settings now name one.
  settings.install_locations.per_app["belmuth"] = R"(D:\Apps)";
  plan = plan_of(install_request("belmuth", artifact, machine, false));
  EXPECT_EQ(plan_package_target(plan, app("belmuth"), nullptr, ctx, settings, targets, budget).error(),
            PlanError::with(PlanErrorKind::NeedsPackageMetadata, "belmuth"));
  // Prepared for that folder: the installer's directory must sit in it.
  auto custom = base;
  // Three values must agree: the prepared folder equals the setting, the override directory lies
  // inside it, and the file effect points at that directory.
  custom.custom_folder = R"(D:\Apps)";
  custom.binding->override_dir = R"(D:\Apps\Belmuth)";
  custom.file_effects[0].path = R"(D:\Apps\Belmuth)";
  plan = plan_of(install_request("belmuth", artifact, machine, false));
  ASSERT_TRUE(plan_package_target(plan, app("belmuth"), nullptr, ctx, settings, std::vector{custom}, budget));
  // Directory and file effect move to E: together, so they still match each other. Only the rule
  // that they lie inside D:\Apps is broken.
  custom.binding->override_dir = R"(E:\Apps\Belmuth)";
  custom.file_effects[0].path = R"(E:\Apps\Belmuth)";
  plan = plan_of(install_request("belmuth", artifact, machine, false));
  EXPECT_EQ(plan_package_target(plan, app("belmuth"), nullptr, ctx, settings, std::vector{custom}, budget).error(),
            PlanError::with(PlanErrorKind::NeedsPackageMetadata, "belmuth"));
}

TEST(PackageTargets, MsiRootAgainstTheRecord) {
  const auto target = msi_target(asset("Belmuth_1.0.0_x64_en-US.msi", PackageKind::Msi, "quorvale/belmuth"));
  auto record = fx::msi_record();
  // A reference into the record, so assigning package.locations below changes what the next check
  // sees.
  auto& package = std::get<inventory::PackageInstallation>(record.installation.variant);
  package.locations = inventory::PackageLocationsInput::verified(
      {{R"(c:\program files\belmuth)", inventory::LocationRole::InstallationRoot, fx::token(7)}});
  // The recorded root differs from the target only in letter case, which Windows paths ignore, so
  // it counts as the same directory.
  EXPECT_TRUE(check_msi_root_target(record, target, Os::Windows));

  package.locations = inventory::PackageLocationsInput::verified(
      {{R"(C:\Program Files\Other)", inventory::LocationRole::InstallationRoot, fx::token(7)}});
  // A verified root elsewhere is a definite mismatch and asks for a migration. The two cases after
  // it lack a known root, so they ask for more metadata instead.
  EXPECT_EQ(check_msi_root_target(record, target, Os::Windows).error(),
            PlanError::with(PlanErrorKind::MigrationRequired, "MSI directory differs from the recorded installation root"));
  package.locations = inventory::PackageLocationsInput::verified(
      {{R"(C:\Program Files\Belmuth\b.exe)", inventory::LocationRole::Executable, fx::token(7)}});
  // The root is not inferred from an executable, even though b.exe lies directly in the target's
  // directory.
  EXPECT_EQ(check_msi_root_target(record, target, Os::Windows).error(),
            PlanError::with(PlanErrorKind::NeedsPackageMetadata, "recorded MSI installation root needs inspection"));
  package.locations = inventory::PackageLocationsInput::unresolved();
  EXPECT_EQ(check_msi_root_target(record, target, Os::Windows).error(),
            PlanError::with(PlanErrorKind::NeedsPackageMetadata,
                            "recorded MSI location is unresolved; inspect the registered installation"));
}

}  // namespace
}  // namespace orvane::planning
