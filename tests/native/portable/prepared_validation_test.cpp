/*
 * Checks when a reviewed target becomes a portable operation and with which text it is refused.
 * The fixture builds an install or uninstall target that passes; the table tests then break one
 * aspect of a fresh copy per row and compare the error text. Targets, context and inventory are
 * tied together by the account from sid() and by a digest of the inventory bytes, so the inventory
 * has to be written before a target is bound to it. The remaining tests cover downgrades, program
 * files observed again after planning, and the comparison of a maintenance subject with its
 * record.
 */
#include "native/portable/prepared_validation.h"

#include <gtest/gtest.h>

#include "native/planning/plan_records.h"
#include "tests/native/portable/operation_test_support.h"

namespace orvane::portable::test {
namespace {

using planning::EffectCategory;
using planning::EffectKind;
using planning::PlanEffect;

// Being a struct keeps its members and both bases public, which lets the free function check_rows
// and the row lambdas call the helpers from outside the class.
struct Validation : ::testing::Test, OperationBed {
  // The pak entry is three bytes long. QueuedLeavesAreObservedAgain depends on that when it swaps
  // in three other bytes to change the content but not the size.
  AppFiles files{{"lumivar.exe", native_program()}, {"resources/app.pak", "pak"}};
  std::string roaming = "C:\\Users\\alice\\AppData\\Roaming\\Lumivar";

  inventory::ScopeInput user() { return inventory::ScopeInput::user(inventory::PrincipalInput::windows_sid(sid())); }

  // Effect and witness come from the same path, so they agree until a row resets the witness.
  // Leaving out the binding ties the effect to no ownership record, as an install needs; the
  // maintenance targets pass the record id and generation for the folders that the record owns.
  PreparedEffect file_effect(const std::string& path, EffectKind kind, EffectCategory category,
                             std::optional<planning::RecordPair> binding = std::nullopt) {
    PlanEffect::File file;
    file.shape = inventory::InstallShape::Tree;
    file.scope = user();
    file.binding = std::move(binding);
    file.path = path;
    file.kind = kind;
    file.category = category;
    return PreparedEffect{PlanEffect{file}, witness(path), {}};
  }

  // The actor uses the same sid() as user(), so actor and target scope agree by default. The
  // machine-wide row breaks that agreement from the scope side.
  planning::CapturedContext context() {
    planning::CapturedContext c;
    c.actor = inventory::PrincipalInput::windows_sid(sid());
    return c;
  }

  // The rows of InstallTargets rely on the effect order: index 0 is the parent container and index
  // 1 the program folder, so effects[1] edits the program and pop_back() leaves none. No revision
  // is set, which suits a review made while no inventory exists.
  PreparedPortableTarget install_target(const release::VerifiedPackage& pin) {
    PreparedPortableTarget t{planning::PlannedOperation{planning::PlannedOperation::Install{pin}}, "lumivar", {}};
    t.effects.push_back(file_effect("C:\\apps", EffectKind::Container, EffectCategory::ApplicationFiles));
    t.effects.push_back(file_effect(root, EffectKind::Create, EffectCategory::ApplicationFiles));
    t.scope = user();
    return t;
  }

  // Installed, with one preserved folder recorded; the uninstall target the review made of it.
  PreparedPortableTarget uninstall_target() {
    // The install has to run first, because it creates the record and the inventory that the
    // following steps edit and bind.
    run_ok(TransactionAction::Install, archive("1.0.0", files));
    auto all = records();
    all.front().preserved_data = {{roaming, inventory::DataPurpose::Settings}};
    // Written back before inventory_bytes() is read below, so the digest and size in the revision
    // cover the preserved folder too. Hashing the earlier bytes would bind the target to a
    // snapshot that is no longer on disk.
    Bed::put(state_host / "owned-inventory-v1.json", snapshot_of(all));
    const inventory::RecordInput& record = all.front();
    const planning::RecordPair pair{record.record_id, record.generation};
    PreparedPortableTarget t{planning::PlannedOperation{planning::PlannedOperation::Uninstall{
                                 planning::maintenance_subject(record)}},
                             "lumivar", {}};
    t.effects.push_back(file_effect("C:\\apps", EffectKind::Container, EffectCategory::ApplicationFiles));
    t.effects.push_back(file_effect(root, EffectKind::Remove, EffectCategory::ApplicationFiles, pair));
    // Matches the preserved_data entry recorded above. It stays last because one row removes it
    // with pop_back() and another reaches it as effects[2].
    t.effects.push_back(file_effect(roaming, EffectKind::Keep, EffectCategory::UserData, pair));
    const std::string bytes = *inventory_bytes();
    t.revision = planning::RevisionBinding{sha256_hex(bytes), pair, bytes.size()};
    t.scope = user();
    return t;
  }

  Result<transaction::PortableOperation> validate(const PreparedPortableTarget& target,
                                     const planning::CapturedContext& with_context) {
    // The view points into this local, which therefore has to live until the call returns. A
    // missing inventory is passed as nullopt, which is distinct from an inventory that exists but
    // is empty.
    const auto bytes = inventory_bytes();
    std::optional<std::string_view> view;
    if (bytes) view = *bytes;
    return validate_prepared_portable_operation(machine, witness("C:\\state"), target, with_context, view);
  }
};

struct Row {
  std::string name;
  // Receives the bed as well, so that a row can build further effects with file_effect.
  std::function<void(PreparedPortableTarget&, planning::CapturedContext&, Validation&)> change;
  std::string_view error;
};

// Calls make and context() again for each row, so an edit made by one row can't reach the next. A
// passing result is compared as the empty string, which is why rows that should pass carry an
// empty error.
void check_rows(Validation& bed, const std::function<PreparedPortableTarget()>& make, const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    PreparedPortableTarget target = make();
    planning::CapturedContext context = bed.context();
    row.change(target, context, bed);
    const auto op = bed.validate(target, context);
    EXPECT_EQ(op ? "" : op.error().message(), row.error) << row.name;
  }
}

TEST_F(Validation, InstallTargets) {
  const Archive a = archive("1.0.0", files);
  const auto make = [&] { return install_target(a.pin); };
  auto fine = validate(make(), context());
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(fine->action, TransactionAction::Install);
  fine = orvane::fail(std::string());

  check_rows(*this, make, {
      {"passes", [](auto&, auto&, auto&) {}, ""},
      {"a desktop shortcut besides the layout",
       [](auto& t, auto&, Validation& b) {
         // The added effect is well formed and has its own witness; it is refused because the
         // layout of this package doesn't account for a desktop shortcut.
         t.effects.push_back(b.file_effect("C:\\Users\\alice\\Desktop\\Lumivar.lnk", EffectKind::Create,
                                           EffectCategory::DesktopShortcut));
       },
       sentences::kLayoutDiffers},
      {"a record binding on an install",
       [](auto& t, auto&, auto&) {
         std::get<PlanEffect::File>(t.effects[1].effect.variant).binding = planning::RecordPair{"a", "b"};
       },
       sentences::kOwnershipAction},
      {"no program target", [](auto& t, auto&, auto&) { t.effects.pop_back(); }, sentences::kNoProgramTarget},
      {"two program targets", [](auto& t, auto&, auto&) { t.effects.push_back(t.effects[1]); },
       sentences::kAmbiguousProgramTargets},
      {"a replace for an install",
       [](auto& t, auto&, auto&) { std::get<PlanEffect::File>(t.effects[1].effect.variant).kind = EffectKind::Replace; },
       sentences::kProgramEffectAction},
      {"a registration integration",
       [](auto& t, auto&, auto&) { t.effects.push_back(PreparedEffect{PlanEffect{PlanEffect::RegistrationIntegration{}}, {}, {}}); },
       sentences::kRegistrationAdapter},
      {"a program without its witness", [](auto& t, auto&, auto&) { t.effects[1].witness.reset(); },
       sentences::kNoNativeEvidence},
      {"a machine-wide target", [](auto& t, auto&, auto&) { t.scope = inventory::ScopeInput::machine(); },
       sentences::kActorOrScopeChanged},
      {"desktop data in the context", [](auto&, auto& c, auto&) { c.desktop_data = planning::DesktopData{}; },
       sentences::kOtherExecutor},
  });

  // Reviewed before the inventory existed, admitted after it appeared.
  Bed::put(state_host / "owned-inventory-v1.json", snapshot_of({}));
  // The target still carries no revision, and an inventory without a single record is enough to
  // refuse it: what counts is that a snapshot now exists, not what it lists.
  const auto late = validate(make(), context());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), sentences::kSnapshotChanged);
}

TEST_F(Validation, MaintenanceTargets) {
  // uninstall_target() installs and rewrites the inventory, so it runs once and the rows work on
  // copies. The bytes on disk then stay the ones whose digest the revision holds.
  const PreparedPortableTarget base = uninstall_target();
  const auto make = [&] { return base; };
  check_rows(*this, make, {
      {"passes", [](auto&, auto&, auto&) {}, ""},
      {"the Keep effect missing", [](auto& t, auto&, auto&) { t.effects.pop_back(); }, sentences::kLayoutOmitted},
      {"downgrade permission", [](auto& t, auto&, auto&) { t.allow_downgrade = true; },
       sentences::kMaintenanceDowngrade},
      {"another artifact in the subject",
       [](auto& t, auto&, auto&) {
         // One byte more in the size is enough, although record id and generation still match.
         std::get<planning::PlannedOperation::Uninstall>(t.operation.variant).subject.artifact.size += 1;
       },
       sentences::kSubjectChanged},
      {"another generation bound to the program",
       [](auto& t, auto&, auto&) {
         // The revision and the Keep effect keep the right generation, so a single effect that
         // disagrees is enough to refuse the target.
         std::get<PlanEffect::File>(t.effects[1].effect.variant).binding->generation = inventory::fixtures::token(77);
       },
       sentences::kGenerationChanged},
      {"the Keep effect of another account",
       [](auto& t, auto&, auto&) {
         // Path, kind and record binding stay as they were; the scope alone makes the effect
         // differ from the expected layout.
         std::get<PlanEffect::File>(t.effects[2].effect.variant).scope =
             inventory::ScopeInput::user(inventory::PrincipalInput::windows_sid("S-1-5-21-0-0-0-1"));
       },
       sentences::kLayoutDiffers},
  });
}

TEST_F(Validation, AnUpdateAllowedToGoDownBecomesADowngrade) {
  run_ok(TransactionAction::Install, archive("1.4.0", files));
  const inventory::RecordInput record = records().front();
  const planning::RecordPair pair{record.record_id, record.generation};
  // 1.3.9 is below the installed 1.4.0 even though 9 is greater than 0: the middle numbers, 3
  // against 4, decide first. The target still asks for an Update, and the validator has to notice
  // the direction itself.
  PreparedPortableTarget t{planning::PlannedOperation{planning::PlannedOperation::Update{archive("1.3.9", files).pin}},
                           "lumivar", {}};
  t.effects.push_back(file_effect("C:\\apps", EffectKind::Container, EffectCategory::ApplicationFiles));
  t.effects.push_back(file_effect(root, EffectKind::Replace, EffectCategory::ApplicationFiles, pair));
  const std::string bytes = *inventory_bytes();
  t.revision = planning::RevisionBinding{sha256_hex(bytes), pair, bytes.size()};
  t.scope = user();
  auto refused = validate(t, context());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), sentences::kDowngrade);
  // Nothing else changes between the two calls, so the flag alone turns the refusal into an
  // operation, and its action is Downgrade rather than the Update that was asked for.
  t.allow_downgrade = true;
  auto op = validate(t, context());
  ASSERT_TRUE(op) << op.error();
  EXPECT_EQ(op->action, TransactionAction::Downgrade);
}

TEST_F(Validation, QueuedLeavesAreObservedAgain) {
  const Archive a = archive("1.0.0", files);
  // Planned while the program folder is not installed yet, so this first check covers a leaf that
  // is expected to be absent.
  auto fresh = plan(TransactionAction::Install, a.pin);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_TRUE(revalidate_queued_program_leaf(machine, *fresh));

  run_ok(TransactionAction::Install, a);
  // Planned after the install, so the operation captures the files as installed. The check passes
  // until one of them is altered below.
  auto op = plan(TransactionAction::Uninstall, std::nullopt);
  ASSERT_TRUE(op) << op.error();
  EXPECT_TRUE(revalidate_queued_program_leaf(machine, *op));
  Bed::put(root_host / "resources" / "app.pak", "PAK");  // same size, other bytes
  const auto changed = revalidate_queued_program_leaf(machine, *op);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(), sentences::kLeafChanged);
}

TEST(PreparedTargetDiffers, ComparesIdGenerationAndEveryArtifactField) {
  const inventory::RecordInput record = inventory::fixtures::portable_record();
  const planning::MaintenanceSubject same = planning::maintenance_subject(record);
  EXPECT_FALSE(prepared_target_differs(same, record));
  // Each edit is applied to a new copy of the matching subject, so one field differs at a time.
  // This needs a fixture record that has a digest and a tag other than "v9"; otherwise the reset
  // or the assignment would change nothing.
  const std::vector<std::function<void(planning::MaintenanceSubject&)>> edits{
      [](auto& s) { s.record_id += "0"; },
      [](auto& s) { s.generation += "0"; },
      [](auto& s) { s.artifact.tag = "v9"; },
      [](auto& s) { s.artifact.asset_sha256.reset(); },
      [](auto& s) { s.artifact.prerelease = !s.artifact.prerelease; },
  };
  for (const auto& edit : edits) {
    planning::MaintenanceSubject changed = same;
    edit(changed);
    EXPECT_TRUE(prepared_target_differs(changed, record));
  }
}

}  // namespace
}  // namespace orvane::portable::test
