/*
 * Checks observe_target_occupancy, which looks at the disk for each planned file effect and
 * reports what occupies the path, which findings follow and which witnesses stand for the folders
 * involved. The fixture plants a state under the host folder and builds a plan set naming the same
 * place by its Windows path. The observer looks twice, and a callback run between the looks lets a
 * test change the disk and expect a refusal. The last test calls witness_for_path directly to
 * check how folder handles are budgeted through a WitnessCache.
 */
#include "native/planning/occupancy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/native/planning/review_fixtures.h"
#include "tests/native/transaction/transaction_test_support.h"
#include "tests/support/host_files.h"

namespace orvane::planning {
namespace {

using namespace test;
using F = PlanFinding;
namespace fs = std::filesystem;

struct TargetOccupancy : transaction::test::WorkFolder {
  // bound attaches a record pair to the effect, marking the target as one an installation record
  // already accounts for.
  PlanEffect effect(InstallShape shape, EffectKind kind, std::string relative, bool bound = false) {
    std::optional<RecordPair> binding;
    if (bound) binding = RecordPair{fx::token(1), fx::token(2)};
    return {PlanEffect::File{shape, fx::sid_scope(kSid), binding, windows + "\\" + relative, kind,
                             EffectCategory::ApplicationFiles}};
  }

  TargetPlanSet plans(std::vector<PlanEffect> effects) {
    TargetPlanSet set;
    set.context = windows_context();
    set.settings_revision = "options-3";
    TargetPlan plan;
    plan.request = {PlannedOperation{PlannedOperation::Install{verified(fx::portable_artifact())}}, "lumivar",
                    fx::sid_scope(kSid)};
    plan.effects = std::move(effects);
    // The effect findings expected below start with OwnershipUnverified but leave out
    // RuntimePrerequisitesUnverified, although the plan carries both.
    plan.findings = {F::OwnershipUnverified, F::RuntimePrerequisitesUnverified};
    set.plans.push_back(std::move(plan));
    return set;
  }

  // Plants `state` at `relative`; false (with `unplanted` saying why) when this system cannot
  // make a folder link.
  std::string unplanted;
  bool plant(const std::string& state, std::string relative) {
    // Effects use Windows separators, while the host path is built with forward slashes.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const auto at = host / relative;
    // The parent is made even for "absent", so that case lacks nothing but the last path
    // component.
    fs::create_directories(at.parent_path());
    if (state == "dir") fs::create_directories(at);
    if (state == "file") orvane::test::write_file(at, "x");
    if (state == "link") {
      fs::create_directories(host / "elsewhere");
      const auto link = orvane::test::make_folder_link(at, host / "elsewhere");
      if (!link) unplanted = link.why;
      return bool(link);
    }
    return true;
  }
};

TEST_F(TargetOccupancy, FindingsAndWitnessesByEffectAndDisk) {
  struct Case {
    const char* name;
    InstallShape shape;
    EffectKind kind;
    const char* disk;
    bool bound;
    Occupancy seen;
    std::vector<F> findings;
    bool own_witness;
  };
  using S = InstallShape;
  using K = EffectKind;
  // A binding removes UnrecognizedFiles, as the two "create over" rows show. UnexpectedFileType
  // appears when a Create or Replace meets the wrong type, but not for Keep. A Tree has its own
  // witness when its path is absent or a real folder, and none when it is a file or a link. A
  // SingleFile is witnessed through its parent, so it has one even with a folder in its place.
  const Case cases[] = {
      {"create a new folder", S::Tree, K::Create, "absent", false, Occupancy::Absent, {F::OwnershipUnverified}, true},
      {"create over a folder", S::Tree, K::Create, "dir", false, Occupancy::Directory,
       {F::OwnershipUnverified, F::UnrecognizedFiles}, true},
      {"create over a bound folder", S::Tree, K::Create, "dir", true, Occupancy::Directory, {F::OwnershipUnverified}, true},
      {"replace a tree that is a file", S::Tree, K::Replace, "file", false, Occupancy::File,
       {F::OwnershipUnverified, F::UnrecognizedFiles, F::UnexpectedFileType}, false},
      {"replace a file that is a folder", S::SingleFile, K::Replace, "dir", true, Occupancy::Directory,
       {F::OwnershipUnverified, F::FileIdentitiesUnverified, F::UnexpectedFileType}, true},
      {"keep a folder that is a file", S::Tree, K::Keep, "file", false, Occupancy::File, {F::OwnershipUnverified}, false},
      {"a link is never a folder", S::Tree, K::Create, "link", false, Occupancy::Link,
       {F::OwnershipUnverified, F::UnrecognizedFiles, F::UnexpectedFileType}, false},
  };
  for (const auto& c : cases) {
    // The case's index in the array names its parent folder (apps0, apps1 and so on), so no case
    // sees what another planted.
    const std::string relative = std::string("apps") + std::to_string(&c - cases) + "\\lumivar";
    if (!plant(c.disk, relative)) continue;
    auto review = observe_target_occupancy(machine, plans({effect(c.shape, c.kind, relative, c.bound)}));
    ASSERT_TRUE(review) << c.name << ": " << fmt_plan_error_kind(review.error());
    const auto& e = review->targets[0].effects[0];
    EXPECT_EQ(e.occupancy, static_cast<std::uint8_t>(c.seen)) << c.name;
    EXPECT_EQ(e.findings, c.findings) << c.name;
    EXPECT_EQ(e.witness != nullptr, c.own_witness) << c.name;
    ASSERT_FALSE(e.extra_witnesses.empty()) << c.name;
    // The first extra witness is the target's parent folder, whatever sits at the target itself.
    EXPECT_EQ(e.extra_witnesses[0]->destination, windows + "\\apps" + std::to_string(&c - cases)) << c.name;
  }
  // Skipping waits until the loop is done, so the cases that could be planted have already been
  // checked.
  if (!unplanted.empty()) GTEST_SKIP() << "the link case: this system cannot make a folder link: " << unplanted;
}

TEST_F(TargetOccupancy, EffectsUnderOneFolderShareItsWitness) {
  fs::create_directories(host / "apps");
  auto review = observe_target_occupancy(
      machine, plans({effect(InstallShape::Tree, EffectKind::Create, "apps\\a"),
                      effect(InstallShape::SingleFile, EffectKind::Create, "apps\\b.exe")}));
  ASSERT_TRUE(review) << fmt_plan_error_kind(review.error());
  const auto& effects = review->targets[0].effects;
  // These are pointer comparisons: both effects hold the same witness object, not two equal ones.
  EXPECT_EQ(effects[0].extra_witnesses[0], effects[1].extra_witnesses[0]);
  EXPECT_EQ(effects[1].witness, effects[1].extra_witnesses[0]);  // a single file's own witness is its folder
  EXPECT_EQ(review->settings_tag, "options-3");
}

TEST_F(TargetOccupancy, TheSecondLookSeesChanges) {
  fs::create_directories(host / "apps");
  const auto plan = plans({effect(InstallShape::SingleFile, EffectKind::Create, "apps\\b.exe"),
                           effect(InstallShape::Tree, EffectKind::Create, "apps\\tree")});
  // The callback creates b.exe after the first look found nothing there. Its parent folder was
  // already witnessed, so the change is reported as one of occupancy.
  auto file_appeared = observe_target_occupancy(machine, plan, [&] { orvane::test::write_file(host / "apps" / "b.exe", "x"); });
  ASSERT_FALSE(file_appeared);
  EXPECT_EQ(file_appeared.error(), PlanError::with(PlanErrorKind::Capture, "target occupancy changed during preparation"));

  // The plan is used again, so b.exe is removed to bring the disk back to its starting state. This
  // time a folder appears at the Tree target, which is reported as a topology change.
  fs::remove(host / "apps" / "b.exe");
  auto folder_appeared = observe_target_occupancy(machine, plan, [&] { fs::create_directory(host / "apps" / "tree"); });
  ASSERT_FALSE(folder_appeared);
  EXPECT_EQ(folder_appeared.error(),
            PlanError::with(PlanErrorKind::Capture, std::string(transaction::kTopologyChangedText)));
}

TEST_F(TargetOccupancy, RefusalsBeforeAnyLook) {
  auto set = plans({effect(InstallShape::Tree, EffectKind::Create, "apps\\a")});
  set.context.os = Os::Linux;
  EXPECT_EQ(observe_target_occupancy(machine, set).error(), PlanError::of(PlanErrorKind::ForeignPlatform));

  // A SingleFile is witnessed through its parent folder, and a drive root has none.
  set = plans({PlanEffect{PlanEffect::File{InstallShape::SingleFile, fx::sid_scope(kSid), {}, "C:\\", EffectKind::Create}}});
  EXPECT_EQ(observe_target_occupancy(machine, set).error(), PlanError::invalid_input("file target has no parent"));
}

TEST_F(TargetOccupancy, TheHandleBudgetIsCheckedBeforeACapture) {
  WitnessCache cache;
  // The full need is counted up front: 510 + 3 is 513 and is refused, while 509 + 3 is 512 and
  // passes.
  cache.handles = 510;  // C:\work\apps needs three
  EXPECT_EQ(witness_for_path(machine, cache, windows + "\\apps").error(), PlanError::resource_limit());
  // A refusal leaves no entry in the cache.
  EXPECT_TRUE(cache.entries.empty());
  cache.handles = 509;
  EXPECT_TRUE(witness_for_path(machine, cache, windows + "\\apps"));
  // Only handles really held are charged, so the count ends at 509 + 2, below the three that were
  // reserved for.
  EXPECT_EQ(cache.handles, 511u);  // C:\ and C:\work held; C:\work\apps is missing
}

}  // namespace
}  // namespace orvane::planning
