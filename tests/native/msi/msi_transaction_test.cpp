// The MSI transaction end to end on a temporary machine: the msiexec stand-in in the system
// folder, the runtime installer stand-in in a bundle beside the manager, a held state
// directory as the queue holds it, and the golden package as the provided download. The
// package replaced under the executor's handle is msi_transaction_linux_test.cpp (Windows
// refuses it: msi_transaction_windows_test.cpp).
#include "native/msi/msi_transaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "native/core/sha256.h"
#include "native/inventory_store/snapshot.h"
#include "native/msi/msi_recovery.h"
#include "native/msi/runtime_bundle.h"
#include "native/transaction/msi_steps.h"
#include "native/transaction/operations_fs.h"
#include "platform/authenticode.h"
#include "platform/files.h"
#include "platform/process.h"
// Before the MSI test helpers, whose namespace would hide the subsystem's.
#include "tests/support/webview2/webview2_fixtures.h"
#include "tests/native/msi/msi_test_support.h"
#include "tests/native/msi/msi_transaction_bed.h"

namespace orvane::test::msi {
namespace {

using namespace orvane::msi;
namespace tx = orvane::transaction;
namespace fs = std::filesystem;
using Word = MsiResultWord;

// The artefacts of one run are tied together here: the id read from the journal names the MSI log,
// and the generation in the decoded inventory names the receipt file, so a run that mixed ids
// would fail even if it ended as Completed.
TEST(MsiTransaction, FreshInstallRunsTheRuntimeThenMsiexecAndCommits) {
  Bed bed;
  bed.scenario("");
  MsiTransactionRecord record;
  const auto result = bed.run(bed.install(), record);
  ASSERT_EQ(result.word, Word::Completed) << result.message;
  const std::string id = bed.journal_id();
  // The whole list is compared in order, so an extra, missing or moved phase fails. Both runtime
  // phases come before MsiLaunch, and Publish stands between MsiExit and Committed.
  EXPECT_EQ(bed.phases(id), (std::vector<std::string>{"Prepared", "RuntimeLaunch", "RuntimeExit", "MsiLaunch",
                                                       "MsiExit", "Publish", "Committed"}));
  // A committed transaction leaves no pending pointer for recovery to find, while its MSI log
  // stays in the state directory.
  EXPECT_FALSE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
  EXPECT_TRUE(fs::exists(bed.in_state(msi_log_name(id))));
  EXPECT_FALSE(record.note);
  // These assertions stop the test before an empty cursor, undecodable bytes or an empty record
  // list would be dereferenced below.
  ASSERT_TRUE(bed.cursor && bed.cursor->bytes);
  auto snapshot = inventory::decode_inventory(*bed.cursor->bytes);
  ASSERT_TRUE(snapshot && snapshot->records.size() == 1);
  EXPECT_TRUE(fs::exists(bed.in_state(*tx::receipt_file_name(snapshot->records[0].generation))));
  const std::string log = read_file(bed.host("C:\\Windows\\Temp\\msiexec-standin.log"));
  EXPECT_NE(log.find("sha256: " + bed.artifact().expected_sha256), std::string::npos) << log;
}

TEST(MsiTransaction, RefusesChangedStateBeforeAnyInstallerRuns) {
  struct Case {
    const char* what;
    // The bed is passed too because one case has to change the disk and not just the operation.
    std::function<void(Bed&, MsiOperation&)> change;
    std::string error;
  };
  const std::vector<Case> cases{
      {"other account",
       [](Bed&, MsiOperation& op) { op.actor = inventory::PrincipalInput::windows_sid("S-1-5-21-9-9-9-1001"); },
       std::string(kAccountChangedText)},
      {"existing unowned folder",
       [](Bed& b, MsiOperation& op) {
         // The folder is made before its witness is taken, so the witness matches the disk and the
         // refusal is about ownership, not about a stale witness.
         fs::create_directories(b.host(b.destination));
         op.root_witness = b.witness(b.destination);
       },
       std::string(kUnownedDestinationText)},
      {"other bytes", [](Bed&, MsiOperation& op) { op.artifact.expected_sha256 = std::string(64, 'b'); },
       std::string(kBytesChangedText)},
      {"other product code", [](Bed&, MsiOperation& op) { op.product_code = "{ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB}"; },
       std::string(kProductDiffersText)},
      {"repair without receipt", [](Bed&, MsiOperation& op) { op.action = OperationKind::Repair; },
       std::string(tx::kRepairRecipeDiffers)},
      {"no recipe at all", [](Bed&, MsiOperation& op) { op.target.reset(); }, std::string(kOfflineUninstallText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh machine for each case keeps a folder or log of one case out of the next.
    Bed bed;
    bed.scenario("");
    auto op = bed.install();
    c.change(bed, op);
    MsiTransactionRecord record;
    const auto result = bed.run(std::move(op), record);
    EXPECT_EQ(result.word, Word::Error);
    EXPECT_EQ(result.message, c.error);
    const auto log = bed.host("C:\\Windows\\Temp\\msiexec-standin.log");
    EXPECT_FALSE(fs::exists(log)) << read_file(log);
  }
}

TEST(MsiTransaction, FailedMsiexecLeavesInventoryAndNoPointer) {
  Bed bed;
  bed.scenario("exit 1603\n");
  MsiTransactionRecord record;
  const auto result = bed.run(bed.install(), record);
  EXPECT_EQ(result.word, Word::Failed);
  EXPECT_EQ(result.message, "Windows Installer returned Failed(1603). The original registration remains.");
  EXPECT_FALSE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
  // This machine had no inventory before, so a missing file means that nothing was published.
  EXPECT_FALSE(fs::exists(bed.in_state("owned-inventory-v1.json")));
}

TEST(MsiTransaction, RuntimeRestartLeavesThePointerUntilTheRuntimeRegisters) {
  Bed bed;
  // The second argument scripts the runtime installer: it places nothing and exits with 3010,
  // success with a restart needed. The transaction must then stop before msiexec and keep its
  // pointer.
  bed.scenario("", "nothing\nexit 3010\n");
  MsiTransactionRecord record;
  const auto result = bed.run(bed.install(), record);
  EXPECT_EQ(result.word, Word::RestartRequired) << result.message;
  EXPECT_TRUE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
  EXPECT_FALSE(fs::exists(bed.host("C:\\Windows\\Temp\\msiexec-standin.log")));
  // The first hold is given up before the directory is held again, as a later process would do.
  // The state below takes its handle from the new hold, so hold_state must come first.
  bed.exclusion.reset();
  bed.hold_state();
  const MsiRecoveryHost host{bed.machine, bed.registry, bed.pins, {}};
  const HeldStateDirectory state{bed.exclusion->handle, bed.state_path};
  EXPECT_EQ(error_of(probe_pending_msi_transaction(host, state, 0)), kRestartForRuntimeText);
  // After the restart the runtime is there.
  auto prepared = prepare_runtime_bundle_installer(bed.machine, {}, 512, bed.pins.bundle);
  ASSERT_TRUE(prepared);
  bed.scenario("", "place machine\n");
  platform::ProcessCommand command;
  command.program = prepared->installer_path;
  command.command_line = "\"" + prepared->installer_path + "\" /silent /install";
  // The runtime installer runs outside any transaction here, so the machine changes while the
  // pending journal stays as it was.
  ASSERT_EQ(*platform::start_process(bed.machine, command)->wait(), 0u);
  // Host and state are the same objects as in the first probe, so the changed answer comes from
  // looking at the machine again. A successful probe also clears the pointer.
  EXPECT_EQ(error_of(probe_pending_msi_transaction(host, state, 0)), "");
  EXPECT_FALSE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
}

}  // namespace
}  // namespace orvane::test::msi
