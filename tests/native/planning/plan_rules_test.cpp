/*
 * Exercises the small rules that planning relies on: text limits, scope ownership, path joining,
 * folder choice and the fit between an operation and its record revision. A metadata budget is
 * passed through successive checks and grows only when a text is accepted, so the order of calls
 * on one budget matters. The scope and folder tests start from one shared context and change
 * copies of it, which keeps the Windows and Linux cases apart.
 */
#include "native/planning/plan_rules.h"

#include <gtest/gtest.h>

#include "tests/support/inventory/record_fixtures.h"

namespace orvane::planning {
namespace {

namespace fx = inventory::fixtures;

const std::string kActorSid = "S-1-5-21-1004336348-1177238915-682003330-1001";

// Describes a Windows user with two install defaults: portable zips in the user's own scope and
// MSI packages for the machine. The absent pairs matter too, since a portable zip for the machine
// finds no default and the folder test relies on that refusal.
CapturedContext actor_context() {
  CapturedContext c;
  c.context_revision = std::string(32, 'a');
  c.actor = PrincipalInput::windows_sid(kActorSid);
  c.home = "C:\\Users\\Ana";
  c.defaults = {{"C:\\Users\\Ana\\AppData\\Local\\Programs", fx::sid_scope(kActorSid), PackageKind::PortableZip},
                {"C:\\Program Files", ScopeInput::machine(), PackageKind::Msi}};
  c.accepted_kinds = {PackageKind::Msi, PackageKind::PortableZip};
  c.os = Os::Windows;
  return c;
}

TEST(PlanMetadata, LengthsControlsAndBudget) {
  struct Case {
    std::string text;
    std::optional<PlanErrorKind> refused;
  };
  // One text may have at most 32,768 bytes. Control characters include DEL and the two-byte C1
  // range, so U+0085 is refused while U+00A0, the first character after that range, passes.
  const Case cases[] = {
      {std::string(32768, 'x'), std::nullopt},
      {std::string(32769, 'x'), PlanErrorKind::InvalidInput},
      {"a\tb", PlanErrorKind::InvalidInput},
      {"a\u0085b", PlanErrorKind::InvalidInput},
      {"a\x7f", PlanErrorKind::InvalidInput},
      {"a\u00a0b", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    MetadataBudget budget;
    const auto result = check_plan_metadata(c.text, budget);
    if (c.refused) {
      ASSERT_FALSE(result) << c.text.size();
      EXPECT_EQ(result.error(), PlanError::invalid_input("overlong or control-containing metadata"));
      EXPECT_EQ(budget.used, 0u);
    } else {
      EXPECT_TRUE(result);
      EXPECT_EQ(budget.used, c.text.size());
    }
  }

  // The budget may reach exactly 262,144; then only empty texts pass.
  MetadataBudget budget;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(check_plan_metadata(std::string(32768, 'x'), budget));
  EXPECT_EQ(budget.used, 262144u);
  EXPECT_TRUE(check_plan_metadata("", budget));
  EXPECT_EQ(check_plan_metadata("x", budget).error(), PlanError::resource_limit());
  EXPECT_EQ(budget.used, 262144u);

  MetadataBudget near{262144 - 10};
  // The charge has to be compared with the room left, not added first: 262,134 + UINT64_MAX wraps
  // round to 262,133, which would look as if it fitted. The charge of 10 that follows fills the
  // remaining room exactly and shows that the refusal left the budget alone.
  EXPECT_EQ(charge_metadata(UINT64_MAX, near).error(), PlanError::resource_limit());
  EXPECT_TRUE(charge_metadata(10, near));
}

TEST(PlanMetadata, ArtifactAndScopeTexts) {
  VerifiedArtifact a;
  a.repo = "quorvale/lumivar";
  a.tag = "v1.0.0";
  a.name = "Lumivar-1.0.0-windows-x64.zip";
  a.url = "https://example/u";
  a.expected_sha256 = std::string(64, 'b');
  MetadataBudget budget;
  ASSERT_TRUE(check_artifact_metadata(a, budget));
  const auto without_digest = budget.used;
  // The artifact has no sha256 yet, so only the expected digest's 64 bytes count: 16 + 6 + 29 + 17
  // + 64 = 132. The second call charges the same texts again plus 64 for sha256, giving 328 in
  // total.
  EXPECT_EQ(without_digest, a.repo.size() + a.tag.size() + a.name.size() + a.url.size() + 64);
  a.sha256 = std::string(64, 'c');
  ASSERT_TRUE(check_artifact_metadata(a, budget));
  EXPECT_EQ(budget.used, 2 * without_digest + 64);

  MetadataBudget scopes;
  ASSERT_TRUE(check_optional_scope_metadata(ScopeInput::machine(), scopes));
  ASSERT_TRUE(check_optional_scope_metadata(fx::uid_scope(), scopes));
  EXPECT_EQ(scopes.used, 0u);
  ASSERT_TRUE(check_optional_scope_metadata(fx::sid_scope(kActorSid), scopes));
  EXPECT_EQ(scopes.used, kActorSid.size());
}

TEST(PlanScope, MachineAlwaysUserOnlyTheActor) {
  const auto ctx = actor_context();
  EXPECT_TRUE(check_requested_scope(ScopeInput::machine(), ctx));
  EXPECT_TRUE(check_requested_scope(fx::sid_scope(kActorSid), ctx));
  const auto mismatch = PlanError::of(PlanErrorKind::ScopeMismatch);
  EXPECT_EQ(check_requested_scope(fx::sid_scope("S-1-5-21-1-2-3-1002"), ctx).error(), mismatch);
  EXPECT_EQ(check_requested_scope(fx::uid_scope(), ctx).error(), mismatch);  // a uid on Windows

  // Platform and actor change together, because a user scope must suit both: the SID that passed
  // on Windows is refused here.
  auto linux_ctx = ctx;
  linux_ctx.os = Os::Linux;
  linux_ctx.actor = PrincipalInput::unix_uid(1000);
  EXPECT_TRUE(check_requested_scope(fx::uid_scope(1000), linux_ctx));
  EXPECT_EQ(check_requested_scope(fx::uid_scope(1001), linux_ctx).error(), mismatch);
  EXPECT_EQ(check_requested_scope(fx::sid_scope(kActorSid), linux_ctx).error(), mismatch);
}

TEST(PlanPaths, JoinsAndParents) {
  struct Join {
    std::string base, relative;
    Os os;
    std::optional<std::string_view> joined;  // none: refused
    PlanErrorKind refusal = PlanErrorKind::InvalidPath;
  };
  // A separator is added only when the base does not already end in one, and an existing one is
  // kept as written. The last row would join 3 + 32,760 + 1 + 8 = 32,772 bytes and is refused for
  // its size, so it names ResourceLimit in place of the default InvalidPath.
  const Join joins[] = {
      {"C:\\Apps", "X", Os::Windows, "C:\\Apps\\X"},
      {"C:\\Apps\\", "X", Os::Windows, "C:\\Apps\\X"},
      {"C:\\Apps/", "X", Os::Windows, "C:\\Apps/X"},
      {"C:\\", "X", Os::Windows, "C:\\X"},
      {"/opt", "x", Os::Linux, "/opt/x"},
      {"/opt/", "x", Os::Linux, "/opt/x"},
      {"/opt\\", "x", Os::Linux, "/opt\\/x"},  // a backslash is a name character elsewhere
      {"C:\\Apps", "..\\X", Os::Windows, std::nullopt},
      {"C:\\Apps", "", Os::Windows, std::nullopt},
      {"Apps", "X", Os::Windows, std::nullopt},
      {"C:\\Apps", "a:b", Os::Windows, std::nullopt},
      {"C:\\" + std::string(32760, 'a'), "bbbbbbbb", Os::Windows, std::nullopt, PlanErrorKind::ResourceLimit},
  };
  for (const auto& j : joins) {
    const auto result = join_plan_path(j.base, j.relative, j.os);
    if (j.joined) {
      ASSERT_TRUE(result) << j.base << " + " << j.relative << ": " << fmt_plan_error_kind(result.error());
      EXPECT_EQ(*result, *j.joined);
    } else {
      ASSERT_FALSE(result) << j.base << " + " << j.relative;
      EXPECT_EQ(result.error().kind, j.refusal) << j.base;
    }
  }

  struct Parent {
    std::string_view path;
    Os os;
    std::optional<std::string_view> parent;
  };
  const Parent parents[] = {
      {"C:\\Apps\\X", Os::Windows, "C:\\Apps"},
      {"C:\\X", Os::Windows, "C:\\"},
      {"C:/Apps/X", Os::Windows, "C:/Apps"},
      {"/opt/x", Os::Linux, "/opt"},
      {"/x", Os::Linux, "/"},
  };
  for (const auto& p : parents) {
    const auto result = absolute_target_parent(p.path, p.os);
    ASSERT_TRUE(result) << p.path << ": " << fmt_plan_error_kind(result.error());
    EXPECT_EQ(*result, *p.parent);
  }
  EXPECT_EQ(absolute_target_parent("C:\\", Os::Windows).error().kind, PlanErrorKind::InvalidPath);  // a root is no target
  EXPECT_EQ(absolute_target_parent("X", Os::Windows).error().kind, PlanErrorKind::InvalidPath);

  // The last argument decides whether a root is acceptable. Drive letter case and slash direction
  // must not change the key, or one folder would look like two.
  EXPECT_TRUE(plan_path_key("C:\\", Os::Windows, true));
  EXPECT_FALSE(plan_path_key("C:\\", Os::Windows, false));
  EXPECT_EQ(*plan_path_key("c:/Apps/X", Os::Windows, false), *plan_path_key("C:\\Apps\\X", Os::Windows, false));
}

TEST(PlanFolders, CustomFolderResolution) {
  const auto ctx = actor_context();
  const auto user = fx::sid_scope(kActorSid);
  catalog::BackendSettings none;
  EXPECT_EQ(*check_custom_folder("lumivar", PackageKind::PortableZip, user, ctx, none),
            "C:\\Users\\Ana\\AppData\\Local\\Programs");
  EXPECT_EQ(*check_custom_folder("lumivar", PackageKind::Msi, ScopeInput::machine(), ctx, none), "C:\\Program Files");
  EXPECT_EQ(check_custom_folder("lumivar", PackageKind::PortableZip, ScopeInput::machine(), ctx, none).error(),
            PlanError::of(PlanErrorKind::MissingDefault));

  struct Case {
    std::optional<std::string> root;
    std::optional<std::string> per_app;  // for lumivar
    Os os;
    std::optional<std::string> folder;   // none: refused with `refusal`
    PlanErrorKind refusal = PlanErrorKind::MissingDefault;
  };
  // The app's own folder is taken before the common root. A tilde stands for the home folder and
  // may be followed by a backslash only on Windows; elsewhere the backslash is part of a name,
  // which leaves a relative path that is refused.
  const Case cases[] = {
      {"D:\\Apps", std::nullopt, Os::Windows, "D:\\Apps"},
      {"D:\\Apps", "E:\\Mine", Os::Windows, "E:\\Mine"},  // the app's own folder first
      {std::nullopt, "~", Os::Windows, "C:\\Users\\Ana"},
      {std::nullopt, "~/Apps", Os::Windows, "C:\\Users\\Ana\\Apps"},
      {std::nullopt, "~\\Apps", Os::Windows, "C:\\Users\\Ana\\Apps"},
      {std::nullopt, "Apps", Os::Windows, std::nullopt, PlanErrorKind::InvalidPath},
      {std::nullopt, "~/Apps", Os::Linux, "/home/ana/Apps"},
      {std::nullopt, "~\\Apps", Os::Linux, std::nullopt, PlanErrorKind::InvalidPath},  // taken literally
  };
  for (const auto& c : cases) {
    auto context = ctx;
    if (c.os == Os::Linux) {
      context.os = Os::Linux;
      context.home = "/home/ana";
    }
    catalog::BackendSettings settings;
    settings.install_locations.root = c.root;
    if (c.per_app) settings.install_locations.per_app["lumivar"] = *c.per_app;
    const auto result = check_custom_folder("lumivar", PackageKind::PortableZip, user, context, settings);
    if (c.folder) {
      ASSERT_TRUE(result) << *c.per_app << ": " << fmt_plan_error_kind(result.error());
      EXPECT_EQ(*result, *c.folder);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, c.refusal);
    }
    // Without a home folder the tilde forms have no meaning.
    if (c.per_app && c.per_app->starts_with("~") && c.folder) {
      // Rows already refused are skipped by the condition above: the Linux form with a backslash
      // is taken literally and so does not depend on the home folder.
      context.home.reset();
      EXPECT_EQ(check_custom_folder("lumivar", PackageKind::PortableZip, user, context, settings).error(),
                PlanError::of(PlanErrorKind::MissingDefault));
    }
  }

  auto sandbox = ctx;
  sandbox.captured_sandbox = true;
  catalog::BackendSettings same_as_default;
  // Even a custom folder equal to the default is refused in the sandbox, so the rule looks at
  // whether one is set and not at where it points.
  same_as_default.install_locations.per_app["lumivar"] = ctx.defaults[0].path;
  EXPECT_EQ(check_custom_folder("lumivar", PackageKind::PortableZip, user, sandbox, same_as_default).error(),
            PlanError::invalid_input("custom folders are unavailable in the captured sandbox"));
}

TEST(PlanRevision, BindingMustFitTheOperation) {
  VerifiedArtifact artifact;
  const MaintenanceSubject subject{fx::token(1), fx::token(2), fx::portable_artifact()};
  const PlannedOperation install{PlannedOperation::Install{artifact}};
  const PlannedOperation update{PlannedOperation::Update{artifact}};
  const PlannedOperation repair{
      PlannedOperation::Repair{std::make_shared<const VerifiedArtifact>(artifact), subject}};
  const PlannedOperation uninstall{PlannedOperation::Uninstall{subject}};
  const RevisionBinding unbound{std::string(64, 'd'), std::nullopt, 10};
  const RevisionBinding bound{std::string(64, 'd'), RecordPair{fx::token(1), fx::token(2)}, 10};
  // Shares the first token with the subject and differs only in the second, so a check of the
  // first half alone would wrongly accept it.
  const RevisionBinding other{std::string(64, 'd'), RecordPair{fx::token(1), fx::token(3)}, 10};
  const RevisionBinding upper{std::string(64, 'd'), RecordPair{"A" + fx::token(1).substr(1), fx::token(2)}, 10};

  struct Case {
    const PlannedOperation& operation;
    std::optional<RevisionBinding> revision;
    bool passes;
  };
  // An install has no earlier record, so its revision is optional and must not name a pair. An
  // update must name one. Repair and uninstall must name the very pair of their subject, which is
  // why tokens 1 and 3 are refused for a subject with 1 and 2.
  const Case cases[] = {
      {install, std::nullopt, true},  {install, unbound, true},      {install, bound, false},
      {update, std::nullopt, false},  {update, unbound, false},      {update, bound, true},
      {repair, bound, true},          {repair, other, false},        {repair, unbound, false},
      {repair, std::nullopt, false},  {uninstall, bound, true},      {uninstall, other, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto result = check_snapshot_revision(cases[i].operation, cases[i].revision);
    EXPECT_EQ(result.has_value(), cases[i].passes) << i;
    if (!result) {
      EXPECT_EQ(result.error(), errors::ReviewError::InvalidPlan);
    }
  }
  // A record id that is not 32 lowercase hex digits never binds maintenance.
  MaintenanceSubject upper_subject = subject;
  // The subject takes the same uppercase id as the revision, so the two agree and the refusal can
  // come only from the form of the id.
  upper_subject.record_id = upper.record->record_id;
  EXPECT_FALSE(check_snapshot_revision(PlannedOperation{PlannedOperation::Uninstall{upper_subject}}, upper));
}

}  // namespace
}  // namespace orvane::planning
