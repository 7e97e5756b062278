// Admission of a reviewed MSI target: one accepted install and one accepted repair, then one
// change per row over each rule, with real witnesses on a temporary machine.
#include "native/msi/msi_admission.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "native/errors/review_errors.h"
#include "native/planning/context.h"
#include "native/source/release_source.h"
#include "tests/support/test_support.h"

namespace orvane::msi {
namespace {

using planning::EffectCategory;
using planning::EffectKind;
using planning::PlanEffect;
namespace fs = std::filesystem;

// The review carries this product code in upper case, while install() gives the expected
// registration key in lower case, so the accepted install shows that the two are compared without
// regard to case.
constexpr std::string_view kAdmissionProduct = "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";
constexpr std::string_view kRoot = R"(C:\Program Files\Belmuth)";

// The arguments of one validate_prepared_msi_operation call apart from the machine. They are held
// by value, so a row can change its own Admission without affecting the next one.
struct Admission {
  ReviewTarget target;
  std::optional<planning::CapturedContext> context;
  std::vector<inventory::RecordInput> records;
};

// Builds accepted admissions from helpers, so that a test states only what it changes. temp comes
// before machine because members are initialised in declaration order and the machine's root lies
// under temp.path().
struct AdmissionTest : ::testing::Test {
  test::TempDir temp;
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = temp.path() / "windows";
    options.user_name = "alice";
    return *platform::Machine::open(options);
  }();

  // Captures what the path looks like on the temporary machine at this moment. Admission checks
  // the witness against the disk again later, so a folder created after this call counts as a
  // change.
  SharedWitness witness(std::string_view path) const {
    auto captured = transaction::capture_destination_witness(machine, path, 512, transaction::kUnlimitedWitnessMetadata);
    EXPECT_TRUE(captured);
    return std::make_shared<const transaction::DestinationWitness>(std::move(*captured));
  }

  // Only the tag can vary. package("belmuth-3.0.8") keeps the 3.0.7 name, URL and digest, so the
  // release tag alone makes it differ from the recorded artifact.
  static release::VerifiedPackage package(std::string tag = "belmuth-3.0.7") {
    release::VerifiedPackage p;
    p.repo = "quorvale/belmuth";
    p.tag = std::move(tag);
    p.name = "belmuth-3.0.7-windows-x64.msi";
    p.url = "https://github.com/quorvale/belmuth/releases/download/belmuth-3.0.7/belmuth-3.0.7-windows-x64.msi";
    p.size = 4096;
    p.id = 77;
    p.expected_sha256 = std::string(64, 'a');
    p.release_id = 5;
    p.kind = PackageKind::Msi;
    return p;
  }

  // Kind and category are stored twice, inside the File and on the observed effect around it.
  // repair() and several rows change only the outer kind: the repair is still admitted and the
  // rows are refused, so the outer value is the one that decides.
  static ObservedEffect file(std::string path, inventory::InstallShape shape, EffectKind kind, EffectCategory category,
                             SharedWitness witness = {}) {
    PlanEffect::File f;
    f.shape = shape;
    f.scope = inventory::ScopeInput::machine();
    f.path = std::move(path);
    f.kind = kind;
    f.category = category;
    return {PlanEffect{f}, std::move(witness), {}, kind, category};
  }

  // The identity is the product that the review names and the key is the one its registration
  // entry expects. They are separate parameters so that the accepted case can spell them
  // differently.
  static ObservedEffect registration(std::string identity, std::string key, EffectKind kind = EffectKind::Create) {
    PlanEffect::PackageRegistration r;
    r.scope = inventory::ScopeInput::machine();
    r.identity = std::move(identity);
    r.verification_revision = std::string(32, 'b');
    // Admission wants exactly one entry, in the MSI/Product namespace and for the same product.
    // Rows below break each of these three conditions.
    r.registrations = {{"MSI/Product", std::move(key), inventory::RegistrationAction::Create}};
    r.kind = kind;
    return {PlanEffect{r}, {}, {}, kind, EffectCategory::SystemRegistration};
  }

  // Effects in review order: the root's parent, the root, its executable, kept user data,
  // the registration (its expected key in lower case).
  Admission install() const {
    Admission a;
    a.target.operation = planning::PlannedOperation{planning::PlannedOperation::Install{package()}};
    a.target.app_id = "belmuth";
    // One capture serves both the root and its executable. It has to be taken while the root is
    // still missing, since the accepted install is one that creates it.
    const auto root = witness(kRoot);
    using enum inventory::InstallShape;
    // The rows reach these effects by position, for example 1 for the root and 4 for the
    // registration. An extra effect belongs at the end, because one put in between would make rows
    // change the wrong effect.
    a.target.effects = {
        file(R"(C:\Program Files)", Tree, EffectKind::Container, EffectCategory::ApplicationFiles,
             witness(R"(C:\Program Files)")),
        file(std::string(kRoot), Tree, EffectKind::Create, EffectCategory::ApplicationFiles, root),
        file(std::string(kRoot) + R"(\belmuth.exe)", SingleFile, EffectKind::Create, EffectCategory::ApplicationFiles,
             root),
        file(R"(C:\Users\alice\AppData\Roaming\Belmuth)", Tree, EffectKind::Keep, EffectCategory::UserData),
        registration(std::string(kAdmissionProduct), "{3f2504e0-4f89-41d3-9a0c-0305e82c3301}"),
    };
    // The default folder must lead to the reviewed root and the first scope value must be "1". The
    // overrides stay unset: an override counts even when it is an empty string, which is what the
    // per-user row relies on.
    planning::MsiDirectoryBinding binding;
    binding.property = "INSTALLDIR";
    binding.default_dir = std::string(kRoot);
    binding.first_scope_default = "1";
    a.target.package_binding = binding;
    // An install carries no record pair here. repair() fills it in, and a row that fills it in for
    // an install is refused as an invalid plan.
    a.target.revision = planning::RevisionBinding{std::string(64, 'c'), std::nullopt, 1};
    a.target.scope = inventory::ScopeInput::machine();
    a.context = planning::CapturedContext{};
    // The actor must be the account that the machine reports as current; a row with another SID is
    // refused.
    a.context->actor = *planning::current_account_sid(machine);
    return a;
  }

  // The inventory entry of an installation made from package(). Its artifact is derived from that
  // same package, which is what lets a repair with package() pass as the identical release.
  static inventory::RecordInput record() {
    inventory::RecordInput r;
    r.record_id = std::string(32, '1');
    r.generation = std::string(32, '2');
    r.app_id = "belmuth";
    r.scope = inventory::ScopeInput::machine();
    r.artifact = release::selected_artifact_identity(package());
    return r;
  }

  // The same target as a repair of the recorded installation.
  Admission repair() const {
    // Starting from the accepted install keeps both cases on the same effects, so only what
    // maintenance needs is changed below.
    Admission a = install();
    a.records = {record()};
    // The subject copies the record's id, generation and artifact. Changing a.records afterwards
    // therefore makes the two disagree, which the row with the moved generation uses.
    planning::MaintenanceSubject subject{a.records[0].record_id, a.records[0].generation, a.records[0].artifact};
    a.target.operation = planning::PlannedOperation{planning::PlannedOperation::Repair{
        std::make_shared<const release::VerifiedPackage>(package()), subject}};
    a.target.revision->record = planning::RecordPair{subject.record_id, subject.generation};
    // The directory binding belongs to the install case; the accepted repair has none.
    a.target.package_binding.reset();
    for (auto& e : a.target.effects) {
      // The kind has to change before the next test reads it. The root and the executable turn
      // from Create to Replace and then get the record pair, the registration only changes its
      // kind, and the container and the kept user data stay as they are.
      if (e.kind == EffectKind::Create) e.kind = EffectKind::Replace;
      if (auto* f = std::get_if<PlanEffect::File>(&e.effect.variant); f && e.kind == EffectKind::Replace) {
        f->binding = planning::RecordPair{subject.record_id, subject.generation};
      }
    }
    return a;
  }

  Result<MsiOperation> admit(const Admission& a) const {
    return validate_prepared_msi_operation(machine, a.target, a.context, a.records);
  }
};

// The accepted cases come first, because the refusals below mean something only if the unchanged
// admissions pass. Each field of the result is compared with the input it has to come from.
TEST_F(AdmissionTest, AnInstallAndARepairAreAdmitted) {
  const Admission a = install();
  auto operation = admit(a);
  ASSERT_TRUE(operation) << operation.error();
  EXPECT_EQ(operation->product_code, kAdmissionProduct);
  EXPECT_EQ(operation->artifact, release::selected_artifact_identity(package()));
  EXPECT_EQ(operation->actor, a.context->actor);
  EXPECT_EQ(operation->target, package());
  EXPECT_FALSE(operation->recorded);
  // Shared pointers compare by address, so this shows that the operation keeps the reviewed
  // witness itself and not a new capture of the same path.
  EXPECT_EQ(operation->root_witness, a.target.effects[1].witness);
  EXPECT_EQ(operation->action, OperationKind::Install);

  const Admission r = repair();
  auto repaired = admit(r);
  ASSERT_TRUE(repaired) << repaired.error();
  EXPECT_EQ(repaired->recorded, r.records[0]);
  EXPECT_EQ(repaired->action, OperationKind::Repair);
  EXPECT_FALSE(fs::exists(*machine.to_host_path(kRoot)));  // nothing written
}

// Each row builds an accepted admission, applies its change and compares the whole message.
// Comparing the message, and not just the failure, shows which rule refused.
TEST_F(AdmissionTest, EachRuleRefusesWithItsSentence) {
  // The general sentence, expected where the target as a whole does not qualify: its app, release,
  // context, actor or scope.
  const std::string reviewed(kReviewedOperationText);
  // std::get throws if the effect at that position is not a file, so a reordered effect list fails
  // loudly instead of changing something else.
  const auto file_of = [](Admission& a, std::size_t i) -> PlanEffect::File& {
    return std::get<PlanEffect::File>(a.target.effects[i].effect.variant);
  };
  const auto registration_of = [](Admission& a) -> PlanEffect::PackageRegistration& {
    return std::get<PlanEffect::PackageRegistration>(a.target.effects[4].effect.variant);
  };
  // Only for rows that start from repair(), since get_if gives null for an install. The new
  // operation copies the subject before the assignment replaces the Repair that the pointer leads
  // into.
  const auto uninstall = [&](Admission& a) {
    const auto* repair = std::get_if<planning::PlannedOperation::Repair>(&a.target.operation.variant);
    a.target.operation = planning::PlannedOperation{planning::PlannedOperation::Uninstall{repair->subject}};
    for (auto& e : a.target.effects) {
      if (e.kind == EffectKind::Replace) e.kind = EffectKind::Remove;
    }
  };
  // maintenance selects the starting point: repair() when true, install() when false.
  struct Row {
    const char* what;
    bool maintenance;
    std::function<void(Admission&)> change;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"another app", false, [](Admission& a) { a.target.app_id = "belmuth-beta"; }, reviewed},
      {"a pre-release", false,
       [](Admission& a) { a.target.operation = {planning::PlannedOperation::Update{[] {
                            auto p = package();
                            p.prerelease = true;
                            return p;
                          }()}}; },
       reviewed},
      {"a sandbox", false, [](Admission& a) { a.context->captured_sandbox = true; }, reviewed},
      {"another actor", false, [](Admission& a) { a.context->actor = inventory::PrincipalInput::windows_sid("S-1-5-21-0-0-0-7"); },
       reviewed},
      {"no context", false, [](Admission& a) { a.context.reset(); }, reviewed},
      {"no scope", false, [](Admission& a) { a.target.scope.reset(); }, reviewed},
      {"a user scope", false,
       [](Admission& a) { a.target.scope = inventory::ScopeInput::user(a.context->actor); }, reviewed},
      {"an install bound to a record", false,
       [](Admission& a) { a.target.revision->record = planning::RecordPair{std::string(32, '1'), std::string(32, '2')}; },
       std::string(errors::review_error_text(errors::ReviewError::InvalidPlan))},
      {"repair with downgrade", true, [](Admission& a) { a.target.allow_downgrade = true; },
       "MSI maintenance cannot carry downgrade permission."},
      {"install over a record", false, [](Admission& a) { a.records = {record()}; },
       "The exact owned MSI installation is required for maintenance."},
      {"uninstall without a record", true, [&](Admission& a) { uninstall(a), a.records[0].app_id = "other"; },
       "The exact owned MSI installation is required for maintenance."},
      {"the record's generation moved", true, [](Admission& a) { a.records[0].generation = std::string(32, '3'); },
       "The owned MSI maintenance subject changed."},
      {"no root", false, [](Admission& a) { a.target.effects.erase(a.target.effects.begin() + 1); },
       "The MSI installation root is missing from review."},
      {"two roots", false, [](Admission& a) { a.target.effects.push_back(a.target.effects[1]); },
       "The MSI review has multiple installation roots."},
      {"an unwitnessed root", false, [](Admission& a) { a.target.effects[1].witness.reset(); },
       "The MSI root has no retained filesystem witness."},
      {"the root appeared meanwhile", false,
       [this](Admission&) { fs::create_directories(*machine.to_host_path(kRoot)); },
       "The destination resolution or existing/missing topology changed; prepare it again."},
      {"an extra witness moved", false,
       [this](Admission& a) {
         // The folder is missing when the witness is captured and is created right after. The user
         // data effect has no main witness, so this refusal can come only from checking the extra
         // ones.
         a.target.effects[3].extra_witnesses = {witness(R"(C:\Users\alice\Music)")};
         fs::create_directories(*machine.to_host_path(R"(C:\Users\alice\Music)"));
       },
       "The destination resolution or existing/missing topology changed; prepare it again."},
      {"a desktop shortcut", false,
       [](Admission& a) {
         // Added at the end, so the five accepted effects keep their positions and stay valid.
         a.target.effects.push_back(file(R"(C:\Users\Public\Desktop\Belmuth.lnk)", inventory::InstallShape::SingleFile,
                                         EffectKind::Create, EffectCategory::DesktopShortcut));
       },
       "The MSI review contains unsupported filesystem effects."},
      {"user data replaced", false, [](Admission& a) { a.target.effects[3].kind = EffectKind::Replace; },
       "The MSI review contains unsupported filesystem effects."},
      {"another parent", false, [&](Admission& a) { file_of(a, 0).path = R"(C:\Program Files (x86))"; },
       "The MSI review contains unsupported filesystem effects."},
      {"a root on a volume root", false,
       [&, this](Admission& a) {
         // Witness and path both move to the volume root, so they still agree with each other and
         // the refusal comes from the root having no parent folder.
         a.target.effects[1].witness = witness("C:\\");
         file_of(a, 1).path = "C:\\";
       },
       "Missing parent."},
      {"another executable", false, [&](Admission& a) { file_of(a, 2).path = std::string(kRoot) + R"(\other.exe)"; },
       "The MSI review contains unsupported filesystem effects."},
      {"an install bound to a record in its file", false,
       [&](Admission& a) { file_of(a, 2).binding = planning::RecordPair{std::string(32, '1'), std::string(32, '2')}; },
       "The MSI review contains unsupported filesystem effects."},
      {"a repair bound to another generation", true,
       [&](Admission& a) { file_of(a, 1).binding->generation = std::string(32, '9'); },
       "The MSI review contains unsupported filesystem effects."},
      {"an integration", false,
       [](Admission& a) { a.target.effects.push_back({PlanEffect{PlanEffect::RegistrationIntegration{}}, {}, {},
                                                      EffectKind::Keep, EffectCategory::SystemIntegration}); },
       "The MSI review contains unsupported external effects."},
      {"a registration of another kind", false, [](Admission& a) { a.target.effects[4].kind = EffectKind::Keep; },
       "The MSI review contains unsupported external effects."},
      {"a registration of another category", false,
       [](Admission& a) { a.target.effects[4].category = EffectCategory::SystemIntegration; },
       "The MSI review contains unsupported external effects."},
      {"a malformed product", false, [&](Admission& a) { registration_of(a).identity = "{3F2504E0}"; },
       "Invalid MSI product identity."},
      {"two registrations", false, [](Admission& a) { a.target.effects.push_back(a.target.effects[4]); },
       "Unexpected MSI registration effects."},
      {"another namespace", false, [&](Admission& a) { registration_of(a).registrations[0].namespace_ = "MSI/Patch"; },
       "Unexpected MSI registration effects."},
      {"another product expected", false,
       [&](Admission& a) { registration_of(a).registrations[0].key = "{3F2504E0-4F89-41D3-9A0C-0305E82C3302}"; },
       "Unexpected MSI registration effects."},
      {"two expected entries", false,
       [&](Admission& a) { registration_of(a).registrations.push_back(registration_of(a).registrations[0]); },
       "Unexpected MSI registration effects."},
      {"another property", false, [](Admission& a) { a.target.package_binding->property = "TARGETDIR"; },
       "The MSI directory/scope binding changed."},
      {"another bound folder", false,
       [](Admission& a) { a.target.package_binding->override_dir = R"(C:\Program Files\Other)"; },
       "The MSI directory/scope binding changed."},
      {"a per-user scope value", false, [](Admission& a) { a.target.package_binding->first_scope_override = ""; },
       "The MSI directory/scope binding changed."},
      {"a second value", false, [](Admission& a) { a.target.package_binding->second_scope_default = "1"; },
       "The MSI directory/scope binding changed."},
      {"a relative bound folder", false, [](Admission& a) { a.target.package_binding->default_dir = "Belmuth"; },
       "Owned inventory is invalid: expected an absolute drive or UNC path. Preserve it for recovery."},
      {"a repair of another release", true,
       [](Admission& a) {
         // Only the package of the repair is exchanged. The subject and the record still name
         // 3.0.7 while the package now says 3.0.8.
         auto& repair = std::get<planning::PlannedOperation::Repair>(a.target.operation.variant);
         repair.artifact = std::make_shared<const release::VerifiedPackage>(package("belmuth-3.0.8"));
       },
       "Repair requires the identical recorded MSI release."},
      {"no registration", false, [](Admission& a) { a.target.effects.pop_back(); },
       "Missing MSI product registration."},
  };
  for (const auto& row : rows) {
    // The rows share one machine, and some create folders on it. The cleanup has to run before
    // install() or repair(), because those capture the root's witness and would otherwise record a
    // root left by an earlier row. Removing a missing folder is not an error.
    fs::remove_all(*machine.to_host_path(kRoot));
    fs::remove_all(*machine.to_host_path(R"(C:\Users\alice\Music)"));
    Admission a = row.maintenance ? repair() : install();
    row.change(a);
    auto operation = admit(a);
    // An accepted row gives the text "admitted", so a rule that no longer refuses appears as a
    // readable mismatch naming the row, and error() is not called on a success.
    EXPECT_EQ(operation ? std::string("admitted") : operation.error().message(), row.expected) << row.what;
  }
}

TEST_F(AdmissionTest, BoundFoldersCompareByTheirKeysAndUninstallsCarryNoTarget) {
  Admission a = install();
  // Differs from kRoot in letter case only, while the effect and its witness keep the original
  // spelling. A plain string comparison would refuse it.
  a.target.package_binding->default_dir = R"(c:\program files\BELMUTH)";
  auto cased = admit(a);
  EXPECT_TRUE(cased) << cased.error();

  Admission r = repair();
  const auto* repair = std::get_if<planning::PlannedOperation::Repair>(&r.target.operation.variant);
  r.target.operation = planning::PlannedOperation{planning::PlannedOperation::Uninstall{repair->subject}};
  // Turns the repair's Replace effects into Remove, the registration among them. The record pairs
  // that repair() put on the root and the executable stay, as an uninstall acts on the same
  // recorded installation.
  for (auto& e : r.target.effects) {
    if (e.kind == EffectKind::Replace) e.kind = EffectKind::Remove;
  }
  auto operation = admit(r);
  ASSERT_TRUE(operation) << operation.error();
  // An uninstall brings no package, so the target is empty and the artifact is the recorded one.
  EXPECT_FALSE(operation->target);
  EXPECT_EQ(operation->artifact, r.records[0].artifact);
}

}  // namespace
}  // namespace orvane::msi
