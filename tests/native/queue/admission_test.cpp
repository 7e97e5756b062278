/*
 * Runs queue admission on a test machine and checks either the admitted queue or the exact refusal
 * text. Requests start out acceptable, and a test or table row then changes the detail under test.
 * How far admission got is read from side effects: the recorded installer-package calls, the lock
 * file and the count of active slots. An admitted queue holds the lock on the state folder, so a
 * test has to drop it before it admits again. Tests that loop over one bed also reset recorded
 * calls or folders, or the leftovers of one row would decide the next.
 */
#include "native/queue/admission.h"

#include <gtest/gtest.h>

#include <functional>

#include "native/errors/review_errors.h"
#include "native/transaction/budgets.h"
#include "native/portable/preserved_data.h"
#include "native/portable/prepared_validation.h"
#include "native/transaction/header.h"
#include "tests/native/queue/queue_test_support.h"
#include "tests/support/host_files.h"

namespace orvane::queue::test {
namespace {

using Calls = std::vector<std::string>;

// These two come from the production error table and follow any rewording there, whereas
// kMsiRefusal is spelled out and has to be kept equal to the production text by hand.
const std::string kSettingsChanged(errors::review_error_text(errors::ReviewError::OptionsChanged));
const std::string kRecordsChanged(errors::review_error_text(errors::ReviewError::PriorInstallationChanged));
const std::string kMsiRefusal = "This selection requires a separately supported installer or runtime recipe.";

struct Admission : ::testing::Test, QueueBed {
  // Kept in the fixture because a row's change function returns before admission starts; a local
  // lock would be released by then. As a member of the derived struct it is also destroyed before
  // the bed it locks.
  std::optional<transaction::OperationLock> other_lock;

  // `count` targets of distinct apps sharing one program witness.
  std::vector<ReviewTarget> many(std::size_t count, OperationKind operation) {
    // Captured once, outside the loop: the targets differ in app name but hold the same witness
    // pointer, so large counts add items without adding directories.
    const SharedWitness shared = witness("C:\\apps\\Shared");
    std::vector<ReviewTarget> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(target("app" + std::to_string(i), operation, shared));
    return out;
  }

  // An empty string means that the request was admitted. The queue is a local here, so its lock
  // and slot are given back on return, which lets loops call this repeatedly on one state folder.
  std::string admit_error(AdmissionRequest request) {
    auto queue = admit_operation_queue(services, std::move(request));
    return queue ? "" : queue.error().message();
  }
};

TEST_F(Admission, AReviewWithoutInventoryIsAdmittedAndHoldsTheStateFolderUntilDropped) {
  accept_msi();
  auto queue = admit_operation_queue(services, request({msi_install()}));
  ASSERT_TRUE(queue) << queue.error();
  EXPECT_EQ(msi.calls, (Calls{"probe", "validate"}));
  EXPECT_EQ(msi.probe_handles, (std::vector<std::uint64_t>{2}));  // C:\ and C:\apps of the one target
  ASSERT_TRUE(queue->msi_operation);
  EXPECT_TRUE(queue->portable_operations.empty());
  EXPECT_TRUE(queue->created_directories.empty());
  EXPECT_TRUE(queue->preserved_witnesses.empty());
  ASSERT_TRUE(queue->exclusion);
  EXPECT_EQ(queue->exclusion->path, "C:\\state");
  EXPECT_EQ(queue->exclusion->canonical_path, queue->state_witness->nearest_existing->canonical_path);
  ASSERT_TRUE(queue->inventory_cursor);
  // The cursor is present but has no bytes, which records that no inventory file existed. A file
  // that appears afterwards can then be told apart from one that was there all along.
  EXPECT_FALSE(queue->inventory_cursor->bytes);
  EXPECT_EQ(queue->archive_handle_reserve, 0u);
  EXPECT_TRUE(fs::exists(state_host / ".orvane-operation-lock"));
  EXPECT_EQ(slots->active.load(), 1u);

  // `queue` is still alive and holds the lock, so an otherwise identical request fails on the lock
  // alone.
  EXPECT_EQ(admit_error(request({msi_install()})), transaction::kLockBusyText);
  // Assigning an error destroys the queue held in the result. That releases the lock and the slot,
  // and the same request is admitted on the line after next.
  queue = orvane::fail(std::string("dropped"));
  EXPECT_EQ(slots->active.load(), 0u);
  EXPECT_EQ(admit_error(request({msi_install()})), "");
}

TEST_F(Admission, AdmitsAPortableInstallBesideTheInstallerPackage) {
  accept_msi();
  ReviewTarget install = target("lumivar", OperationKind::Install, witness("C:\\apps"));
  // The parent folder becomes a container effect and the app folder below it the one to create.
  // Both carry the user scope that the target itself gets further down.
  install.effects.front() = file_effect(witness("C:\\apps"), EffectKind::Container, EffectCategory::ApplicationFiles,
                                        std::nullopt, user());
  install.effects.push_back(file_effect(witness("C:\\apps\\Lumivar"), EffectKind::Create,
                                        EffectCategory::ApplicationFiles, std::nullopt, user()));
  install.scope = user();
  AdmissionRequest r = request({msi_install(), install});
  r.claim.review.context->actor = inventory::PrincipalInput::windows_sid(sid());
  // The checked variant takes the same request but refuses more: the test on preserved data below
  // has a request that admit_operation_queue admits and this one does not.
  auto queue = admit_checked_queue(services, std::move(r));
  ASSERT_TRUE(queue) << queue.error();
  // Two targets went in, but the installer package is kept apart in msi_operation, so a single
  // portable operation remains.
  ASSERT_EQ(queue->portable_operations.size(), 1u);
  EXPECT_EQ(queue->portable_operations.front().app_id, "lumivar");
  EXPECT_EQ(queue->portable_operations.front().action, TransactionAction::Install);
  EXPECT_TRUE(queue->msi_operation);
}

// Each refusal comes after every earlier step passed and before any later one ran: a lock
// file only from the lock step on, the installer-package probe from its step on, and the
// installer-package validation only at the end.
TEST_F(Admission, RefusesInStepOrder) {
  // `change` spoils a request that would otherwise be admitted, or the bed around it. `calls` and
  // `lock_file` then show the step at which admission stopped, which the error text alone would
  // not prove.
  struct Row {
    std::string name;
    std::function<void(Admission&, AdmissionRequest&)> change;
    std::string error;
    Calls calls;
    bool lock_file;
  };
  // Default reserve counts, because the rows that use this provider are about item limits and not
  // about the handle budget.
  auto provider = [] { return std::make_shared<CountingProvider>(archive::ArchiveReserveCounts{}); };
  const std::vector<Row> rows = {
      {"33 archive items and no state witness",
       [&](Admission& b, AdmissionRequest& r) {
         r.claim.review.targets = b.many(33, OperationKind::Install);
         r.archive_provider = provider();
         // A second defect on purpose. The row expects the item limit's text, so that limit has to
         // be checked before the state witness is looked at.
         r.state_witness.reset();
       },
       "Archive provider item limit exceeded.", {}, false},
      {"no state witness", [](Admission&, AdmissionRequest& r) { r.state_witness.reset(); }, "Missing state witness.",
       {}, false},
      {"a state folder that does not exist yet",
       [](Admission& b, AdmissionRequest& r) { r.state_witness = b.witness("C:\\fresh\\state"); },
       "The manager state directory must already exist.", {}, false},
      {"the lock held by another operation",
       [](Admission& b, AdmissionRequest&) {
         // This holder creates the lock file itself, so `true` in the last column does not mean
         // that admission obtained the lock in this row. The empty call list shows that the probe
         // was not reached.
         b.other_lock = value(transaction::acquire_operation_lock(b.open_state()), "lock");
       },
       std::string(transaction::kLockBusyText), {}, true},
      {"an installer-package transaction that recovery could not settle",
       [](Admission& b, AdmissionRequest&) {
         // Text returned by the probe becomes the refusal word for word; an empty optional would
         // let admission go on.
         b.msi.probe = [](const auto&, auto, auto) { return std::optional<std::string>("Inspect the MSI journal."); };
       },
       "Inspect the MSI journal.", {"probe"}, true},
      {"a pending marker",
       [](Admission& b, AdmissionRequest&) {
         // A default header is enough of a marker. The probe still accepts here, so the refusal
         // comes from the marker check that follows it.
         std::string marker;
         tx::write_header(marker, tx::Header{});
         Bed::put(b.state_host / ".orvane-pending.json", marker);
       },
       "An earlier operation requires recovery before a new operation.", {"probe"}, true},
      {"33 uninstalls with an archive provider",
       [&](Admission& b, AdmissionRequest& r) {
         // Uninstalls are not archive items, so 33 of them pass the early provider limit that
         // stopped 33 installs in the first row. The limit of 32 portable items then refuses them,
         // after the lock and the probe.
         r.claim.review.targets = b.many(33, OperationKind::Uninstall);
         r.archive_provider = provider();
       },
       "Portable queue exceeds 32 items.", {"probe"}, true},
      {"32 archive items and an uninstall",
       [&](Admission& b, AdmissionRequest& r) {
         r.claim.review.targets = b.many(33, OperationKind::Install);
         // Replacing the last install leaves 32 archive items, which is exactly what the provider
         // limit allows, while the total of 33 is still one too many for the queue.
         r.claim.review.targets.back() = target("app32", OperationKind::Uninstall, b.witness("C:\\apps"));
         r.archive_provider = provider();
       },
       "Portable queue exceeds 32 items.", {"probe"}, true},
      {"no captured context", [](Admission&, AdmissionRequest& r) { r.claim.review.context.reset(); },
       "Prepared plan has no captured context.", {"probe"}, true},
      {"settings changed", [](Admission&, AdmissionRequest& r) { r.settings.prereleases = true; }, kSettingsChanged,
       {"probe"}, true},
      {"another settings tag", [](Admission&, AdmissionRequest& r) { r.settings_tag = "options-4"; },
       kSettingsChanged, {"probe"}, true},
      {"two targets of one app",
       [](Admission& b, AdmissionRequest& r) { r.claim.review.targets.push_back(b.msi_install()); },
       kRecordsChanged, {"probe"}, true},
      {"a package record of a portable app",
       [](Admission& b, AdmissionRequest& r) {
         b.put_inventory({inventory::fixtures::msi_record()});
         ReviewTarget t = target("tonquin", OperationKind::Uninstall, b.witness("C:\\apps"));
         // The record pair gets this target past the binding check, as the expected text is not
         // kRecordsChanged. What is refused is the kind of record: a package record for an app
         // handled as portable.
         t.revision = b.binding_now(planning::RecordPair{inventory::fixtures::token(4), inventory::fixtures::token(5)});
         r.claim.review.targets = {t};
       },
       "Expected a supported installation record.", {"probe"}, true},
      {"a second program effect without its witness",
       [](Admission&, AdmissionRequest& r) {
         // The first effect keeps its witness and only the added copy lacks one, so a check that
         // stopped at the first effect would miss it.
         ObservedEffect loose = r.claim.review.targets.front().effects.front();
         loose.witness.reset();
         r.claim.review.targets.front().effects.push_back(loose);
       },
       "Prepared program target has no native evidence.", {"probe"}, true},
      {"the installer-package validation refuses", [](Admission& b, AdmissionRequest&) { b.msi.validate = nullptr; },
       kMsiRefusal, {"probe", "validate"}, true},
      {"the inventory appears during admission",
       [](Admission& b, AdmissionRequest&) {
         // Validation is the last service call, so a file written from inside it appears after
         // admission has read the inventory. Only a second look at the file at the end can notice
         // it, and an inventory with no records already counts as a change from no file.
         b.msi.validate = [&b](const msi::ReviewTarget&, const auto&, auto) {
           b.put_inventory({});
           return Result<msi::MsiOperation>(msi::MsiOperation{});
         };
       },
       std::string(transaction::kInventoryChangedOutsideText), {"probe", "validate"}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    other_lock.reset();  // Windows removes no file that a handle holds
    fs::remove_all(state_host);
    fs::remove_all(machine.drive_c() / "apps");
    fs::create_directories(state_host);
    fs::create_directories(machine.drive_c() / "apps");
    // A new recorder drops the call list as well as any probe or validate function that the
    // previous row installed; accept_msi then puts the accepting answers back.
    msi = testing::RecordedMsiServices();
    accept_msi();
    // Built after the folders exist again, because the request carries witnesses of them. The
    // row's change comes last, so it acts on a complete request.
    AdmissionRequest r = request({msi_install()});
    row.change(*this, r);
    EXPECT_EQ(admit_error(std::move(r)), row.error);
    EXPECT_EQ(msi.calls, row.calls);
    EXPECT_EQ(lock_file_anywhere(), row.lock_file);
    // A refusal must not create the missing state folder on the way; this matters for the row that
    // names C:\fresh\state.
    EXPECT_FALSE(fs::exists(machine.drive_c() / "fresh"));
    EXPECT_EQ(slots->active.load(), 0u);
  }
}

// The reviewed binding against the inventory as admission reads it.
TEST_F(Admission, BindsTheReviewToTheInventoryItSaw) {
  using inventory::fixtures::token;
  struct Row {
    std::string name;
    std::optional<std::vector<inventory::RecordInput>> inventory;  // none: no file
    // A function and not a value, because binding_now describes the inventory file at the moment
    // of the call and the loop writes that file first.
    std::function<std::optional<planning::RevisionBinding>(Admission&)> binding;
    bool changed;
  };
  const auto none = [](Admission&) { return std::optional<planning::RevisionBinding>(); };
  const std::vector<inventory::RecordInput> other = {inventory::fixtures::msi_record()};
  // Presence counts in both directions: no binding with an inventory now, even one without
  // records, is a change, and so is a binding with no inventory now. With a file on both sides,
  // digest, length and record pair each have to match.
  const std::vector<Row> rows = {
      {"no inventory at review or now", std::nullopt, none, false},
      {"an inventory created after review", std::vector<inventory::RecordInput>{}, none, true},
      {"an inventory removed after review", std::nullopt,
       [](Admission&) { return std::optional(planning::RevisionBinding{inventory::fixtures::digest(1), {}, 10}); },
       true},
      {"the same inventory", other, [](Admission& b) { return std::optional(b.binding_now()); }, false},
      {"other bytes",
       other,
       [](Admission& b) {
         // Starts from the true binding and alters one field, so the refusal can only come from
         // that field. The next row does the same with the length.
         auto w = b.binding_now();
         w.snapshot_revision = inventory::fixtures::digest(2);
         return std::optional(w);
       },
       true},
      {"another length",
       other,
       [](Admission& b) {
         auto w = b.binding_now();
         ++w.snapshot_stamp;
         return std::optional(w);
       },
       true},
      {"a record pair for an app without a record", other,
       [](Admission& b) { return std::optional(b.binding_now(planning::RecordPair{token(4), token(5)})); }, true},
  };
  accept_msi();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows without an inventory need the file to be absent, and the previous row may have written
    // one.
    fs::remove(state_host / "owned-inventory-v1.json");
    if (row.inventory) put_inventory(*row.inventory);
    ReviewTarget t = msi_install();
    t.revision = row.binding(*this);
    EXPECT_EQ(admit_error(request({t})), row.changed ? kRecordsChanged : "");
  }

  // A generation bumped after review, on an app that has a record.
  inventory::RecordInput record = inventory::fixtures::portable_record();
  // Without preserved data in the record, no preserved path takes part in these two cases.
  record.preserved_data.clear();
  put_inventory({record});
  for (const bool bumped : {false, true}) {
    SCOPED_TRACE(bumped ? "another generation" : "the reviewed generation");
    ReviewTarget t = target("lumivar", OperationKind::Uninstall, witness("C:\\apps"));
    // The record id is right in both rounds, so the generation alone decides.
    t.revision = binding_now(planning::RecordPair{record.record_id, bumped ? token(77) : record.generation});
    const std::string error = admit_error(request({t}));
    if (bumped) {
      EXPECT_EQ(error, kRecordsChanged);
    } else {
      EXPECT_NE(error, kRecordsChanged);
      EXPECT_NE(error, "");  // the synthetic target is refused later, by the portable validation
    }
  }
}

// The archive path's reserve joins the witness budget of the preserved data: C:\state and
// C:\apps\Belmuth hold 4 directories, the queue creates one, and the longest destination has
// 3 prefixes (6 doubled): 4 + (1 + reserve) + 6 must stay within 480.
TEST_F(Admission, ReservesHandlesForTheArchivePath) {
  struct Row {
    std::string name;
    archive::ArchiveReserveCounts counts;
    std::vector<std::pair<std::string, OperationKind>> more;  // further targets on the same witness
    // Empty means admitted, "other" means that the budgets passed and a later check refused, and
    // anything else is the exact text expected.
    std::string error;
  };
  const std::string over(kUninstallBudgetText);
  // The reserve is the first count, 5 for each archive item, the second and third counts, and 2.
  // At 469 the total is 4 + 470 + 6 = 480, the last that fits; at 470 it is 481. A second archive
  // item costs 5 more, so the middle count drops from 457 to 452 to reach 469 again.
  const std::vector<Row> rows = {
      {"2 + 5 + 457 + 3 + 2 = 469", {2, 457, 3}, {}, ""},
      {"470", {2, 458, 3}, {}, over},
      {"two archive items: 2 + 10 + 452 + 3 + 2", {2, 452, 3}, {{"lumivar", OperationKind::Install}}, "other"},
      {"two archive items: 470", {2, 453, 3}, {{"lumivar", OperationKind::Install}}, over},
      {"an uninstall reserves nothing",
       {2, 452, 3},
       {{"lumivar", OperationKind::Install}, {"tonquin", OperationKind::Uninstall}},
       "other"},
  };
  accept_msi();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    msi.calls.clear();
    ReviewTarget first = msi_install();
    std::vector<ReviewTarget> targets{first};
    // Reusing the first target's witness keeps the directory count at 4 in every row, so only the
    // reserve changes.
    for (const auto& [app, operation] : row.more) targets.push_back(target(app, operation, first.effects[0].witness));
    auto queue = admit_operation_queue(services, request(targets, std::make_shared<CountingProvider>(row.counts)));
    if (row.error.empty()) {
      ASSERT_TRUE(queue) << queue.error();
      // The number is fixed because just one row expects admission. Another admitted row with a
      // different reserve would need its own expected value.
      EXPECT_EQ(queue->archive_handle_reserve, 469u);
      EXPECT_TRUE(queue->archive_provider);
    } else if (row.error == "other") {
      // Past the budgets: the installer package was validated, the portable target refused.
      ASSERT_FALSE(queue);
      EXPECT_NE(queue.error().message(), over);
      EXPECT_EQ(msi.calls, (Calls{"probe", "validate"}));
    } else {
      ASSERT_FALSE(queue);
      EXPECT_EQ(queue.error().message(), row.error);
      // The budget refuses before the installer package is validated, so the probe is the only
      // call.
      EXPECT_EQ(msi.calls, (Calls{"probe"}));
    }
  }
}

// A witness whose nearest existing directory is `nearest` and whose single missing component
// has `length` bytes: the queue namespace then holds one path of that text.
SharedWitness long_witness(QueueBed& bed, const std::string& nearest, std::size_t length) {
  // A copy of a real witness with its text replaced: the handles stay valid and nothing of this
  // length is created on disk. The destination has to be rebuilt from the same component, or the
  // two fields would disagree.
  tx::DestinationWitness w = *bed.witness(nearest);
  w.missing_components = std::string(length, 'n');
  w.destination = nearest + "\\" + w.missing_components;
  return std::make_shared<const tx::DestinationWitness>(std::move(w));
}

TEST_F(Admission, BoundsTheQueueNamespaceAt256KiB) {
  // A folder link in the chain (a junction on Windows) makes path and canonical path differ
  // in length, so that odd totals are reachable too.
  const auto link = orvane::test::make_folder_link(machine.drive_c() / "lnk", machine.drive_c() / "apps");
  accept_msi();
  // 256 KiB is 262,144 bytes, the last total admitted; one byte more is refused.
  for (const std::uint64_t total : {262'144u, 262'145u}) {
    SCOPED_TRACE(total);
    // Without a folder link the odd total cannot be built. The skip is reported only after the
    // loop, so the even total is still checked on such a system.
    if (total % 2 == 1 && !link) continue;
    msi.calls.clear();
    const std::string nearest = total % 2 == 0 ? "C:\\apps" : "C:\\lnk";
    const auto held = witness(nearest)->nearest_existing;
    // The missing component counts twice, below the path and below the canonical path, so the
    // total is this fixed part plus twice its length. With C:\lnk leading to C:\apps, the fixed
    // part is 6 + 7 + 2 = 15, and a length of 131,065 gives 262,145.
    const std::uint64_t fixed = held->path.size() + held->canonical_path.size() + 2;  // two separators
    // An odd remainder would be rounded down by the division below, and the test would miss the
    // limit by one byte without notice.
    ASSERT_EQ((total - fixed) % 2, 0u);
    ReviewTarget t = msi_install();
    t.effects.front() = file_effect(long_witness(*this, nearest, (total - fixed) / 2), EffectKind::Create,
                                    EffectCategory::ApplicationFiles);
    const std::string error = admit_error(request({t}));
    EXPECT_EQ(error, total == 262'144u ? "" : "Queue namespace metadata exceeds 256 KiB.");
  }
  if (!link) GTEST_SKIP() << "this system cannot make a junction, so no odd total (" << link.why << ")";
}

// 114 recorded files in two folders: X = 114 + 2 (files and their folders) + 1 (C:\ above
// C:\state) + 0 (nothing to create) + 4 + 3 (prefixes of C:\apps\Lumivar) = 124, Y = 114,
// and X + 2Y = 352 is the most that fits beside the 160 reserved handles.
TEST_F(Admission, ChecksEachTargetAgainstThe512HandleBudget) {
  // The install folder has to exist, so that the uninstall target's three prefixes are all
  // existing directories and nothing is left to create.
  fs::create_directories(machine.drive_c() / "apps" / "Lumivar");
  fs::create_directories(machine.drive_c() / "apps" / "Belmuth");
  accept_msi();
  // The second round adds one folder: X = 125, and 125 + 228 = 353, which with the 160 reserved
  // handles makes 513, one above the limit.
  for (const std::size_t folders : {2u, 3u}) {
    SCOPED_TRACE(folders);
    msi.calls.clear();
    inventory::RecordInput record = inventory::fixtures::portable_record();
    record.preserved_data.clear();
    auto& files = std::get<inventory::FilesystemInstallation>(record.installation.variant);
    files.entries.clear();
    for (std::size_t i = 0; i < 114; ++i) {
      // The root counts as a folder too. With 2 folders only file 0 goes into d0, with 3 files 0
      // and 1 go into d0 and d1, and the rest stay in the root; the number of files does not
      // change.
      const std::string folder = i < folders - 1 ? "d" + std::to_string(i) + "\\" : "";
      files.entries.push_back({inventory::FileEntry{folder + "f" + std::to_string(i) + ".bin",
                                                    inventory::fixtures::digest(30), 1}});
    }
    // The entries were replaced, so the executable is pointed at one of the new ones: f113.bin,
    // which lies in the root in both rounds.
    files.executable = files.entries.back().path();
    put_inventory({record});
    ReviewTarget belmuth = msi_install();
    // Bound to the inventory without a record pair, because this app has no record and a pair
    // would be refused as a change.
    belmuth.revision = binding_now();
    ReviewTarget lumivar = target("lumivar", OperationKind::Uninstall, witness("C:\\apps\\Lumivar"));
    lumivar.revision = binding_now(planning::RecordPair{record.record_id, record.generation});
    const std::string error = admit_error(request({belmuth, lumivar}));
    if (folders == 2) {
      EXPECT_NE(error, transaction::kHandleBudgetText);
      // The second call shows that the budget was passed; whatever the portable validation says
      // later does not matter here.
      EXPECT_EQ(msi.calls, (Calls{"probe", "validate"}));
    } else {
      EXPECT_EQ(error, transaction::kHandleBudgetText);
      EXPECT_EQ(msi.calls, (Calls{"probe"}));
    }
  }
}

TEST_F(Admission, TheCheckedQueueRefusesPreservedDataInsideTheStateFolder) {
  accept_msi();
  inventory::RecordInput other = inventory::fixtures::msi_record();
  // The preserved path belongs to the record of another app, not to the one being installed, so
  // the check has to cover the data of the whole inventory.
  other.preserved_data = {{"C:\\state\\data", inventory::DataPurpose::Settings}};
  put_inventory({other});
  // Admission consumes its request, so each of the two calls below needs one of its own, built
  // from the same parts.
  const auto make = [&] {
    ReviewTarget install = target("lumivar", OperationKind::Install, witness("C:\\apps"));
    install.effects.front() = file_effect(witness("C:\\apps"), EffectKind::Container,
                                          EffectCategory::ApplicationFiles, std::nullopt, user());
    install.effects.push_back(file_effect(witness("C:\\apps\\Lumivar"), EffectKind::Create,
                                          EffectCategory::ApplicationFiles, std::nullopt, user()));
    install.scope = user();
    install.revision = binding_now();
    AdmissionRequest r = request({install});
    r.claim.review.context->actor = inventory::PrincipalInput::windows_sid(sid());
    return r;
  };
  {
    // The enclosing block drops this queue before the checked admission starts. Otherwise that one
    // would fail on the busy lock and never reach the preserved data.
    auto queue = admit_operation_queue(services, make());
    ASSERT_TRUE(queue) << queue.error();
    ASSERT_EQ(queue->preserved_witnesses.size(), 1u);
    EXPECT_EQ(queue->preserved_witnesses.front()->destination, "C:\\state\\data");
  }
  auto checked = admit_checked_queue(services, make());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(), portable::sentences::kPreservedConflictsStorage);
  EXPECT_EQ(slots->active.load(), 0u);
}

// Checks the wording alone; no queue is built that overflows the count.
TEST(QueueHandleBudget, HasItsSentence) { EXPECT_EQ(queue_handle_budget_error(), "Queue handle budget overflow."); }

}  // namespace
}  // namespace orvane::queue::test
