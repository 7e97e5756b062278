/*
 * Checks how file effects are added to a TargetPlan and what they cost. push_file_effect gets a
 * plan, a path and a MetadataBudget; it either appends one effect and charges the budget, or
 * returns a PlanError and leaves plan.effects as it was. keep_recorded_integrations then walks an
 * inventory record and turns its recorded files into Keep effects bound to that record. The tests
 * read both plan.effects and budget.used, because a refusal adds no effect but can still leave a
 * partial charge behind.
 */
#include "native/planning/effects.h"

#include <gtest/gtest.h>

#include "tests/support/inventory/record_fixtures.h"

namespace orvane::planning {
namespace {

namespace fx = inventory::fixtures;

// The scope given here reappears in the file effects pushed onto the plan, so a test chooses
// machine or account ownership through this argument.
TargetPlan plan_for(ScopeInput scope) {
  TargetPlan plan;
  plan.request.app_id = "lumivar";
  plan.request.scope = std::move(scope);
  return plan;
}

TEST(FileEffects, SixteenthPassesSeventeenthIsRefused) {
  auto plan = plan_for(ScopeInput::machine());
  MetadataBudget budget;
  // The names f0 to f15 and the later g all differ, so the refusal comes from the count of 16 and
  // not from a repeated path.
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(push_file_effect(plan, "C:\\Apps\\f" + std::to_string(i), InstallShape::SingleFile, EffectKind::Create,
                                 EffectCategory::ApplicationFiles, std::nullopt, Os::Windows, budget));
  }
  const auto used = budget.used;
  EXPECT_EQ(push_file_effect(plan, "C:\\Apps\\g", InstallShape::SingleFile, EffectKind::Create,
                             EffectCategory::ApplicationFiles, std::nullopt, Os::Windows, budget)
                .error(),
            PlanError::resource_limit());
  EXPECT_EQ(plan.effects.size(), 16u);
  EXPECT_EQ(budget.used, used);  // nothing charged for the refused effect
}

TEST(FileEffects, RootOnlyForContainersAndChargesInOrder) {
  // The sums below use this SID's length as a plain 46, so the size is asserted before anything is
  // charged.
  const std::string sid = "S-1-5-21-1004336348-1177238915-682003330-10010";
  ASSERT_EQ(sid.size(), 46u);
  auto plan = plan_for(fx::sid_scope(sid));
  MetadataBudget budget;
  ASSERT_TRUE(push_file_effect(plan, "C:\\", InstallShape::Tree, EffectKind::Container,
                               EffectCategory::ApplicationFiles, std::nullopt, Os::Windows, budget));
  EXPECT_EQ(budget.used, 3u + 46u);
  // A drive root is accepted as a Container only: the same path and shape fail once the kind is
  // Create.
  EXPECT_EQ(push_file_effect(plan, "C:\\", InstallShape::Tree, EffectKind::Create, EffectCategory::ApplicationFiles,
                             std::nullopt, Os::Windows, budget)
                .error()
                .kind,
            PlanErrorKind::InvalidPath);
  ASSERT_TRUE(push_file_effect(plan, "/", InstallShape::Tree, EffectKind::Container, EffectCategory::ApplicationFiles,
                               std::nullopt, Os::Linux, budget));

  const RecordPair pair{fx::token(1), fx::token(2)};
  MetadataBudget bound;
  ASSERT_TRUE(push_file_effect(plan, "C:\\Apps\\X", InstallShape::Tree, EffectKind::Replace,
                               EffectCategory::ApplicationFiles, pair, Os::Windows, bound));
  // A new budget isolates this effect: 9 for C:\Apps\X, 46 for the SID and 32 for each of the two
  // binding tokens, 119 in all.
  EXPECT_EQ(bound.used, 9u + 46u + 32u + 32u);
  EXPECT_EQ(plan.effects.back(), (PlanEffect{PlanEffect::File{InstallShape::Tree, fx::sid_scope(sid), pair,
                                                               "C:\\Apps\\X", EffectKind::Replace,
                                                               EffectCategory::ApplicationFiles}}));

  // A control character in the binding is refused after the path and the SID were charged.
  MetadataBudget partial;
  EXPECT_EQ(push_file_effect(plan, "C:\\Apps\\Y", InstallShape::Tree, EffectKind::Replace,
                             EffectCategory::ApplicationFiles, RecordPair{"a\tb", "g"}, Os::Windows, partial)
                .error(),
            PlanError::invalid_input("overlong or control-containing metadata"));
  EXPECT_EQ(partial.used, 9u + 46u);
  // Three of the five pushes were accepted: C:\, / and C:\Apps\X.
  EXPECT_EQ(plan.effects.size(), 3u);
}

TEST(FileEffects, RecordedIntegrationsStay) {
  auto record = fx::portable_record();
  // The fixture holds a shortcut and a registration; the registration cannot be kept.
  auto plan = plan_for(ScopeInput::machine());
  MetadataBudget budget;
  EXPECT_EQ(keep_recorded_integrations(plan, record, Os::Windows, budget).error(),
            PlanError::with(PlanErrorKind::NeedsPackageMetadata,
                            "recorded registration integration needs an explicit retention/migration model"));

  // With the non-file integrations gone, the record can be kept. The desktop entry appended next
  // guarantees that the last effect has the DesktopEntry purpose.
  std::erase_if(record.integrations, [](const auto& i) { return i.as_file() == nullptr; });
  inventory::FileIntegration entry{"C:\\Users\\Ana\\Desktop\\Lumivar.lnk", fx::digest(3), 10,
                                   inventory::IntegrationPurpose::DesktopEntry};
  record.integrations.push_back({entry});
  TargetPlan kept = plan_for(ScopeInput::machine());
  ASSERT_TRUE(keep_recorded_integrations(kept, record, Os::Windows, budget));
  // The loop pairs effects with integrations by index, so the sizes must agree before it runs.
  ASSERT_EQ(kept.effects.size(), record.integrations.size());
  for (std::size_t i = 0; i < kept.effects.size(); ++i) {
    const auto* file = kept.effects[i].as_file();
    ASSERT_NE(file, nullptr);
    const auto* recorded = record.integrations[i].as_file();
    EXPECT_EQ(file->path, recorded->path);
    EXPECT_EQ(file->kind, EffectKind::Keep);
    EXPECT_EQ(file->shape, InstallShape::SingleFile);
    EXPECT_EQ(file->binding, record_binding(&record));
    EXPECT_EQ(file->category, recorded->purpose == inventory::IntegrationPurpose::DesktopEntry
                                  ? EffectCategory::DesktopShortcut
                                  : EffectCategory::SystemIntegration);
  }
  EXPECT_EQ(kept.effects.back().as_file()->category, EffectCategory::DesktopShortcut);
  EXPECT_EQ(record_binding(nullptr), std::nullopt);
}

}  // namespace
}  // namespace orvane::planning
