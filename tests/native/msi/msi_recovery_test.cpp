// The ownership commit, the journal's sequence rule and the recovery of a pending MSI
// transaction, over states that real runs of the msiexec stand-in leave on a temporary
// machine. The crash cases run the commit in a child process (this executable again) that
// dies right after its Nth durable write; the parent then recovers and must reach the same
// end state.
#include "native/msi/msi_recovery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "native/inventory_store/snapshot.h"
#include "native/msi/msi_verdicts.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/native/msi/msi_test_support.h"

namespace orvane::test::msi {
namespace {

using namespace orvane::msi;
namespace tx = orvane::transaction;
namespace fs = std::filesystem;
using Kind = TransactionOutcome::Kind;

// 32 hex digits, the length that the receipt and pointer cases below require. The generation of a
// verified install carries this id too, so the receipt's file name can be worked out from it.
const std::string kRecoveryId = "0123456789abcdef0123456789abcdef";
const std::string kSnapshot = "owned-inventory-v1.json";

// A temporary machine with the stand-in in place of msiexec, the golden package and a state
// directory held as the queue holds it.
struct RecoveryBed {
  // The members depend on their order: `root` is taken from `temp`, `machine` is opened on `root`,
  // and `registry` and `at` are built on `machine`. They are destroyed in reverse, so the `state`
  // handle is released before the temporary directory.
  TempDir temp;
  fs::path root;
  platform::Machine machine;
  platform::Registry registry{machine};
  MsiMachine at{machine, registry};
  WebView2Pins pins = shipped_webview2_pins();
  const std::string msiexec = "C:\\Windows\\System32\\msiexec.exe";
  const std::string package = "C:\\Users\\alice\\Downloads\\belmuth.msi";
  const std::string log = "C:\\Windows\\Temp\\belmuth.log";
  const std::string destination = "C:\\Program Files\\Belmuth";
  const std::string state_path = "C:\\Users\\alice\\AppData\\Local\\Orvane\\state";
  platform::FileHandle state;

  RecoveryBed() : RecoveryBed(fs::path()) {}
  // `existing`: the root of another process's bed (the crash tests' child), taken as it is.
  explicit RecoveryBed(const fs::path& existing)
      : root(existing.empty() ? temp.path() / "windows" : existing), machine([this] {
          // `root` can be read here because it is declared, and so initialized, before `machine`.
          platform::MachineOptions options;
          options.root = root;
          options.user_name = "alice";
          return *platform::Machine::open(options);
        }()) {
    // An adopted root already holds the folders and both files, and `copy_file` throws when its
    // target exists. Leaving it alone also keeps the state the parent built for the child.
    if (existing.empty()) {
      for (const auto* p : {&msiexec, &package, &log}) fs::create_directories(host(*p).parent_path());
      fs::create_directories(host(state_path));
      fs::create_directories(host("C:\\Program Files"));
      fs::copy_file(ORVANE_MSIEXEC_STANDIN, host(msiexec));
      fs::copy_file(MsiWorld::get().golden, host(package));
    }
    platform::OpenOptions o;
    // Opened after the folders exist and kept for the life of the bed, since the journal and the
    // pointer are opened relative to this handle.
    o.directory = true;
    state = *platform::open_path(machine, state_path, o);
  }

  fs::path host(const std::string& windows) const { return *machine.to_host_path(windows); }
  fs::path in_state(const std::string& name) const { return host(state_path) / name; }
  MsiRecoveryHost recovery(DurableWriteHook hook = {}) const { return {machine, registry, pins, std::move(hook)}; }
  HeldStateDirectory held() const { return {state, state_path}; }

  std::uint32_t run(const std::string& action) {
    const std::string target = action == "/x" ? golden_recipe().product : package;
    platform::ProcessCommand command;
    command.program = msiexec;
    // The paths go through `quote_argument`, but msiexec wants a property as NAME="value" with the
    // quotes around the value alone, so those are written by hand. A property set to an empty text
    // counts as not set.
    command.command_line = "\"" + msiexec + "\" " + action + " " + platform::quote_argument(target) +
                           " /qb /norestart /L*V " + platform::quote_argument(log) + " INSTALLDIR=\"" + destination +
                           "\" AUTOLAUNCHAPP=\"\" LAUNCHAPPARGS=\"\" WIXUI_EXITDIALOGOPTIONALCHECKBOX=\"\"";
    auto process = platform::start_process(machine, command);
    EXPECT_TRUE(process.has_value());
    // A process that didn't start also gives 0, which callers take for success; the EXPECT above
    // has failed the test by then.
    return process ? *process->wait() : 0;
  }

  // Describes an install over a state directory without an inventory: `before` and `before_id`
  // stay unset, and the tests that start from an existing snapshot fill them in.
  tx::Intent intent(std::string id = kRecoveryId) const {
    tx::Intent i;
    i.id = std::move(id);
    i.actor = inventory::PrincipalInput::windows_sid("S-1-5-21-0-0-0-1000");
    i.state = state_path;
    // Read from the open handle, because recovery compares it with the directory it is given; a
    // single changed bit is refused in the pointer cases below.
    i.state_id = *tx::handle_identity(state);
    i.destination = destination;
    i.canonical_destination = "\\\\?\\" + destination;
    i.recipe = golden_recipe();
    i.artifact = golden_asset();
    i.artifact.url = "https://github.com/quorvale/belmuth/releases/download/belmuth-3.0.7/belmuth-3.0.7-windows-x64.msi";
    i.artifact.size = fs::file_size(host(package));  // a copy of the golden package
    i.artifact.expected_sha256 = std::string(64, 'a');
    return i;
  }

  // The pointer and a journal of the given steps after `Prepared`, as the executor leaves them.
  tx::JournalWriter pending(const tx::Intent& i, const std::vector<tx::Step>& after) {
    auto file = *tx::open_checked_file_at(state, tx::msi_journal_name(i.id), true, true, 1);
    auto journal = tx::JournalWriter::start(std::move(file));
    // The intent is in the journal before the pointer names the transaction, so a pointer left by
    // this function has a journal that starts with `Prepared`.
    EXPECT_TRUE(tx::append_msi_journal_step(journal, tx::Step{tx::step::Prepared{i}}));
    // Made from the same intent as the `Prepared` record; the sequence rule refuses a journal
    // whose intent differs from the pointer's.
    EXPECT_TRUE(tx::write_metadata_stage(state, tx::kPendingPointerName, tx::serialize_intent(i)));
    for (const auto& s : after) EXPECT_TRUE(tx::append_msi_journal_step(journal, s));
    // The writer keeps the journal open. Tests that go on to recover drop it first, as a crashed
    // run would.
    return journal;
  }

  // The journal the parent wrote, read to its end for appending.
  tx::JournalWriter reopened_journal(const tx::Intent& i) const {
    auto file = tx::open_checked_file_at(state, tx::msi_journal_name(i.id), false, true, 1);
    // The child's exit codes tell the parent where it stopped: 5 when the journal can't be read
    // back, 3 when the install isn't verified, 4 when the commit is refused, 42 at the chosen
    // crash and 0 when done.
    if (!file) std::_Exit(5);
    auto read = tx::read_msi_journal(std::move(*file));
    if (!read) std::_Exit(5);
    return std::move(read->writer);
  }

  // Every file of the state directory with its bytes, read sharing everything (on Windows a
  // journal held for appending is readable only so).
  std::map<std::string, std::string> disk() const {
    // Tests compare two of these maps to show that a call changed nothing, down to the bytes and
    // the set of names. Subdirectories aren't looked into.
    std::map<std::string, std::string> out;
    platform::OpenOptions reader;
    reader.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
    for (const auto& e : fs::directory_iterator(host(state_path))) {
      if (!e.is_regular_file()) continue;
      auto file = platform::open_at(state, e.path().filename().string(), reader);
      EXPECT_TRUE(file) << e.path();
      if (!file) continue;
      auto bytes = platform::read_to_end(*file, 64 << 20);
      EXPECT_TRUE(bytes) << e.path();
      out[e.path().filename().string()] = bytes ? *bytes : "";
    }
    return out;
  }
};

// The steps of a run that started msiexec and saw it end. The journal allows them straight after
// `Prepared`, without the runtime steps.
std::vector<tx::Step> launched(TransactionOutcome outcome) {
  return {tx::Step{tx::step::MsiLaunch{}}, tx::Step{tx::step::MsiExit{outcome}}};
}

// Each round gets a new machine, a fresh install and a journal that stops after `MsiExit`. With w
// durable writes in the commit, rounds 1 to w crash and round w + 1 ends with 0, because its count
// is never reached; three writes, say, would mean rounds 0 to 4. Crashed or finished, a round must
// pass the same checks at its end.
TEST(MsiCommit, InstallCommitsReceiptAndInventoryAndRecoveryResumesFromEveryDurableWrite) {
  // n = 0: nothing ran after MsiExit; then the child dies after the nth durable write.
  for (int n = 0;; ++n) {
    SCOPED_TRACE("crash after write " + std::to_string(n));
    RecoveryBed bed;
    ASSERT_EQ(bed.run("/i"), 0u);
    const auto i = bed.intent();
    auto journal = bed.pending(i, launched(TransactionOutcome::completed()));
    bool finished = false;
    journal = tx::JournalWriter{};  // a crashed run holds nothing; the child opens its own
    if (n > 0) {
      // The child finds this bed through the two variables and shares no objects with the parent,
      // so recovery has nothing but the machine's files to go by.
      const auto code = run_case_in_child(bed.machine, "MsiCommitChild.DISABLED_CommitsUntilTheNthDurableWrite",
                                          {{"ORVANE_MSI_TEST_ROOT", bed.root.string()},
                                           {"ORVANE_MSI_CRASH_AFTER", std::to_string(n)}});
      ASSERT_TRUE(code == 42 || code == 0) << code;
      finished = code == 0;
    }
    if (!finished) {
      // `MsiExit` says completed, so recovery has to finish the commit and not just drop the
      // pointer: the snapshot and the receipt checked below must exist even in round 0.
      const auto recovered = probe_pending_msi_transaction(bed.recovery(), bed.held(), 0);
      ASSERT_TRUE(recovered) << recovered.error();
    } else {
      // The commit itself ran through; only the pointer is the executor's to remove.
      fs::remove(bed.in_state(std::string(tx::kPendingPointerName)));
    }
    const auto files = bed.disk();
    EXPECT_FALSE(files.contains(std::string(tx::kPendingPointerName)));
    EXPECT_FALSE(files.contains(msi_inventory_stage_name(kRecoveryId)));
    ASSERT_TRUE(files.contains(kSnapshot));
    auto snapshot = inventory::decode_inventory(files.at(kSnapshot));
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->records.size(), 1u);
    EXPECT_EQ(snapshot->records[0].app_id, "belmuth");
    // A second name for the file, such as a stage linked into place and not removed, would make
    // this 2.
    EXPECT_EQ(fs::hard_link_count(bed.in_state(kSnapshot)), 1u);
    // The snapshot's record must lead to a receipt that matches it. The two are separate files
    // written one after the other, so a crash can fall between them.
    const auto receipt = check_msi_ownership_receipt(bed.machine, bed.state, snapshot->records[0]);
    ASSERT_TRUE(receipt) << receipt.error();
    const auto root = resolve_owned_msi_root(bed.machine, bed.state_path, snapshot->records[0]);
    // `value_or` puts the error text in place of the path, so a failure prints the reason.
    EXPECT_EQ(root.value_or(root.error().message()), "C:\\Program Files\\Belmuth\\belmuth.exe");
    if (finished) break;
    // Keeps a child that crashes in each round from looping forever. Round 12 may still finish,
    // which allows for up to 11 durable writes.
    ASSERT_LT(n, 12) << "the commit never finished";
  }
}

// The child of the test above, on its parent's machine: verifies the install and commits,
// and its process ends right after the Nth durable write (42), or when the commit is done.
TEST(MsiCommitChild, DISABLED_CommitsUntilTheNthDurableWrite) {
  const auto root = child_variable("ORVANE_MSI_TEST_ROOT");
  const auto after = child_variable("ORVANE_MSI_CRASH_AFTER");
  // Without both variables there is no parent's machine to work on, so a run of the disabled tests
  // by hand skips this one.
  if (!root || !after) GTEST_SKIP() << "runs in the child of InstallCommitsReceiptAndInventoryAndRecoveryResumes...";
  RecoveryBed bed{fs::path(*root)};
  // Rebuilt and not passed over: the id is fixed, and the state identity and package size are read
  // from the parent's files, so it equals the intent in the journal.
  const auto i = bed.intent();
  auto journal = bed.reopened_journal(i);
  const int n = std::stoi(*after);
  int writes = 0;
  auto owned = verify_msi_outcome(bed.at, i);
  if (!owned) std::_Exit(3);
  auto done = commit_msi_inventory_receipt(bed.state, i, std::move(*owned), journal, [&](std::string_view) {
    // `_Exit` runs no destructors, so the files stay as the Nth write left them. The count is
    // raised before it is compared, so 1 means the first write.
    if (++writes == n) std::_Exit(42);
  });
  std::_Exit(done ? 0 : 4);
}

// The state directory is altered between verification and commit. A receipt left by an earlier
// attempt is accepted when it has the exact bytes this commit would write, and refused otherwise.
TEST(MsiCommit, AcceptsOnlyByteIdenticalEarlierWorkAndTheRecordedInventory) {
  struct Case {
    const char* what;
    std::function<void(RecoveryBed&, const tx::Intent&, const tx::Ownership&)> before_commit;
    std::string error;
  };
  // The changed receipt keeps its length: its last byte becomes a space. The inventory that
  // appears is empty but valid, and it is refused because the intent was recorded without any
  // inventory.
  const std::vector<Case> cases{
      {"clean", [](RecoveryBed&, auto&, auto&) {}, ""},
      {"same receipt already there",
       [](RecoveryBed& b, auto&, const tx::Ownership& o) {
         write_file(b.in_state(*tx::receipt_file_name(o.record.generation)), tx::serialize_ownership(o));
       },
       ""},
      {"receipt one byte changed",
       [](RecoveryBed& b, auto&, const tx::Ownership& o) {
         auto text = tx::serialize_ownership(o);
         text.back() = ' ';
         write_file(b.in_state(*tx::receipt_file_name(o.record.generation)), text);
       },
       std::string(tx::kReceiptChanged)},
      {"stage with other bytes",
       [](RecoveryBed& b, auto&, auto&) { write_file(b.in_state(msi_inventory_stage_name(kRecoveryId)), "{}"); },
       std::string(kStageDiffersText)},
      {"inventory appeared",
       [](RecoveryBed& b, auto&, auto&) { write_file(b.in_state(kSnapshot), *inventory::encode_inventory({})); },
       std::string(kInventoryChangedBeforeCommitText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecoveryBed bed;
    ASSERT_EQ(bed.run("/i"), 0u);
    const auto i = bed.intent();
    auto journal = bed.pending(i, launched(TransactionOutcome::completed()));
    auto owned = verify_msi_outcome(bed.at, i);
    // Two layers: the check must not fail, and it must have found an installation. An empty
    // ownership is what an uninstall commits, so it would turn this into a different commit.
    ASSERT_TRUE(owned && *owned);
    c.before_commit(bed, i, **owned);
    const auto before = bed.disk();
    // `owned` is moved from here, so the case's change, which needs it, has to run first.
    const auto done = commit_msi_inventory_receipt(bed.state, i, std::move(*owned), journal);
    EXPECT_EQ(error_of(done), c.error);
    // The receipt comes before the stage, so only a refused stage leaves a new receipt.
    if (!c.error.empty() && c.error != kStageDiffersText) {
      // The planted file is part of `before`, so this also shows that a refused commit leaves it
      // in place.
      EXPECT_EQ(bed.disk(), before);
    }
  }
}

// The bytes recorded before the transaction are still there, but in another file. The commit has
// to compare the file's identity as well, since equal bytes alone can't tell an untouched snapshot
// from a replaced one.
TEST(MsiCommit, SameBytesUnderAnotherIdentityAreAChangedInventory) {
  RecoveryBed bed;
  write_file(bed.in_state(kSnapshot), *inventory::encode_inventory({}));
  auto i = bed.intent();
  const auto read = *transaction::read_owned_inventory(bed.state);
  i.before = tx::Bytes(read.bytes->begin(), read.bytes->end());
  i.before_id = read.identity;
  auto journal = bed.pending(i, launched(TransactionOutcome::completed()));
  const std::string bytes = read_file(bed.in_state(kSnapshot));
  fs::rename(bed.in_state(kSnapshot), bed.in_state("moved"));  // kept, so its file id is not reused
  write_file(bed.in_state(kSnapshot), bytes);
  EXPECT_EQ(error_of(commit_msi_inventory_receipt(bed.state, i, std::nullopt, journal)),
            kInventoryChangedBeforeCommitText);
  // An uninstall over the untouched snapshot commits a snapshot without the app.
  i.before_id = *tx::file_identity(*platform::open_at(bed.state, kSnapshot, {}));
  // The empty inventory has no record of this generation, so the file is unrelated to the commit
  // and its text must survive.
  const std::string doomed_receipt = *tx::receipt_file_name(std::string(32, 'b'));
  write_file(bed.in_state(doomed_receipt), "kept");
  EXPECT_EQ(error_of(commit_msi_inventory_receipt(bed.state, i, std::nullopt, journal)), "");
  // Dropping an app that isn't listed leaves an empty inventory, and that encodes to the same
  // bytes as before.
  EXPECT_EQ(read_file(bed.in_state(kSnapshot)), bytes);
  EXPECT_EQ(read_file(bed.in_state(doomed_receipt)), "kept");
}

TEST(MsiReceipt, RefusesBadNamesForeignRecordsAndTrailingText) {
  RecoveryBed bed;
  ASSERT_EQ(bed.run("/i"), 0u);
  const auto owned = **verify_msi_outcome(bed.at, bed.intent());
  const std::string name = *parse_owned_msi_generation(owned.record.generation);
  EXPECT_EQ(name, ".orvane-ai-owned-" + kRecoveryId + ".json");
  write_file(bed.in_state(name), tx::serialize_ownership(owned));
  struct Case {
    const char* what;
    // `change` alters the record that is looked up and `receipt_tail` the file it leads to, so a
    // case can break either side alone.
    std::function<void(inventory::RecordInput&)> change;
    std::string receipt_tail;
    std::string error;
  };
  const std::string mismatch(tx::kReceiptMismatch);
  const std::vector<Case> cases{
      {"as written", [](auto&) {}, "", ""},
      {"trailing white space", [](auto&) {}, " \r\n\t", ""},
      {"31 digits", [](auto& r) { r.generation.pop_back(); }, "", std::string(tx::kInvalidGeneration)},
      {"not hex", [](auto& r) { r.generation.back() = 'g'; }, "", std::string(tx::kInvalidGeneration)},
      {"other record id", [](auto& r) { r.record_id = std::string(32, 'c'); }, "", mismatch},
      {"trailing text", [](auto&) {}, "x", "trailing characters at line 1 column "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(bed.in_state(name), tx::serialize_ownership(owned) + c.receipt_tail);
    auto record = inventory::clone_record_input(owned.record);
    c.change(record);
    const auto got = check_msi_ownership_receipt(bed.machine, bed.state, record);
    // Just the start is compared, because the parser's message goes on after the word `column`.
    // For an empty `error` this holds for any result, so the next line checks success itself.
    EXPECT_EQ(error_of(got).substr(0, c.error.size()), c.error);
    EXPECT_EQ(got.has_value(), c.error.empty());
  }
  // The record asked about stays unchanged here; the account in the receipt is another one, and
  // that is enough for a mismatch.
  auto foreign = owned;
  foreign.actor = inventory::PrincipalInput::windows_sid("S-1-5-21-9-9-9-1001");
  write_file(bed.in_state(name), tx::serialize_ownership(foreign));
  EXPECT_EQ(error_of(check_msi_ownership_receipt(bed.machine, bed.state, owned.record)), mismatch);
}

// The rule is called on step lists alone; no journal is written and nothing is installed. A list
// may stop early, as after `Prepared`, because a crash can end a journal between two steps.
TEST(MsiJournalSequence, AllowsOnlyTheTransactionOrder) {
  RecoveryBed bed;
  const auto i = bed.intent();
  const tx::Step prepared{tx::step::Prepared{i}};
  const tx::Step rl{tx::step::RuntimeLaunch{}}, re{tx::step::RuntimeExit{TransactionOutcome::completed()}};
  const tx::Step ml{tx::step::MsiLaunch{}}, me{tx::step::MsiExit{TransactionOutcome::completed()}};
  const std::string empty = *inventory::encode_inventory({});
  // The published bytes have to decode as an inventory. An encoded empty one does, while the `{}`
  // below is refused as a sequence error.
  const tx::Step pub{tx::step::Publish{tx::Bytes(empty.begin(), empty.end()), {}}};
  const tx::Step bad_pub{tx::step::Publish{tx::Bytes{'{', '}'}, {}}};
  const tx::Step committed{tx::step::Committed{}};
  auto other = i;
  other.destination += "x";
  const std::string seq(kInvalidSequenceText), disagree(tx::kJournalPointerDisagree);
  struct Case {
    const char* what;
    std::vector<tx::Step> steps;
    std::string error;
  };
  // The longest order has seven records: `Prepared`, the runtime launch and exit, the MSI launch
  // and exit, publish and commit. The runtime pair may be left out as a whole, but a launch needs
  // its exit before the next step. Nine records are refused with the pointer message, not the
  // sequence one.
  const std::vector<Case> cases{
      {"empty", {}, std::string(tx::kMissingJournalIntent)},
      {"starts elsewhere", {ml}, std::string(tx::kMissingJournalIntent)},
      {"prepared only", {prepared}, ""},
      {"longest", {prepared, rl, re, ml, me, pub, committed}, ""},
      {"no runtime", {prepared, ml, me, pub}, ""},
      {"other intent", {tx::Step{tx::step::Prepared{other}}}, disagree},
      {"nine records", {prepared, rl, re, ml, me, pub, committed, committed, committed}, disagree},
      {"msi launch after runtime launch", {prepared, rl, ml}, seq},
      {"publish before exit", {prepared, ml, pub}, seq},
      {"publish of no inventory", {prepared, ml, me, bad_pub}, seq},
      {"second prepared", {prepared, prepared}, seq},
      {"committed without publish", {prepared, ml, me, committed}, seq},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(validate_msi_journal_sequence(i, c.steps)), c.error);
  }
}

TEST(MsiRecovery, DecidesByJournalShapeAndTouchesNothingItMayNot) {
  const std::string inspect(kInspectionText);
  struct Case {
    const char* what;
    std::vector<tx::Step> steps;
    std::string error;  // empty: the pointer is removed and nothing else changes
  };
  // A launch without its exit leaves the result unknown, and an interrupted run is no better, so
  // the pointer stays for inspection. With `Prepared` alone nothing was started, and a failed or
  // busy run that left nothing behind needs no undoing, so the pointer can go.
  const std::vector<Case> cases{
      {"prepared only", {}, ""},
      {"msi launched", {tx::Step{tx::step::MsiLaunch{}}}, inspect},
      {"runtime launched", {tx::Step{tx::step::RuntimeLaunch{}}}, inspect},
      {"runtime exited, runtime absent",
       {tx::Step{tx::step::RuntimeLaunch{}}, tx::Step{tx::step::RuntimeExit{TransactionOutcome::completed()}}},
       std::string(kRestartForRuntimeText)},
      {"msi interrupted", launched(TransactionOutcome::interrupted()), inspect},
      {"msi failed, nothing left", launched(TransactionOutcome::failed(1603)), ""},
      {"msi busy, nothing left", launched(TransactionOutcome::busy()), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecoveryBed bed;
    // The returned writer is destroyed at the end of this statement, so the test itself no longer
    // holds the journal when the probe reads it.
    bed.pending(bed.intent(), c.steps);
    auto expected = bed.disk();
    EXPECT_EQ(error_of(probe_pending_msi_transaction(bed.recovery(), bed.held(), 0)), c.error);
    // The journal stays in the expected set: a settled transaction loses its pointer and no other
    // file.
    if (c.error.empty()) expected.erase(std::string(tx::kPendingPointerName));
    EXPECT_EQ(bed.disk(), expected);
    // A kept transaction is refused again on the next admission.
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(probe_pending_msi_transaction(bed.recovery(), bed.held(), 0)), c.error);
    }
  }
}

TEST(MsiRecovery, BindsThePointerToThisStateDirectoryAndAccount) {
  struct Case {
    const char* what;
    std::function<void(tx::Intent&)> change;
    std::string error;
  };
  const std::string foreign(tx::kPointerNotOurs);
  // Hex digits in upper case are fine as an id, 31 digits are not. `volume ^= 1` flips the lowest
  // bit, which gives a different identity whatever the real one is.
  const std::vector<Case> cases{
      {"upper-case id", [](auto& i) { i.id = "0123456789ABCDEF0123456789ABCDEF"; }, ""},
      {"other state path", [](auto& i) { i.state += "2"; }, foreign},
      {"other state identity", [](auto& i) { i.state_id.volume ^= 1; }, foreign},
      {"other account", [](auto& i) { i.actor = inventory::PrincipalInput::windows_sid("S-1-5-21-9-9-9-1001"); },
       foreign},
      {"short id", [](auto& i) { i.id.pop_back(); }, foreign},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecoveryBed bed;
    auto i = bed.intent();
    // Changed before anything is written, so journal and pointer carry the same intent and the
    // refusal can't come from a disagreement between them.
    c.change(i);
    bed.pending(i, {});
    const auto before = bed.disk();
    EXPECT_EQ(error_of(probe_pending_msi_transaction(bed.recovery(), bed.held(), 0)), c.error);
    // The accepted case is left out because recovery removes its pointer.
    if (!c.error.empty()) {
      EXPECT_EQ(bed.disk(), before);
    }
  }
}

TEST(MsiRecovery, NoPointerLeavesTheCoordinationFolderAlone) {
  RecoveryBed bed;
  EXPECT_TRUE(probe_pending_msi_transaction(bed.recovery(), bed.held(), 0));
  // This folder would sit beside the state directory; a probe with nothing pending must not create
  // it.
  EXPECT_FALSE(fs::exists(bed.host("C:\\Users\\alice\\AppData\\Local\\Orvane\\coordination")));
}

// A failed run that left nothing behind loses its pointer in the cases above. Here the snapshot
// has the recorded bytes under a new identity, so it isn't the file the intent recorded, and the
// pointer is kept.
TEST(MsiRecovery, FailedTransactionOverACopiedInventoryIsKept) {
  RecoveryBed bed;
  write_file(bed.in_state(kSnapshot), *inventory::encode_inventory({}));
  auto i = bed.intent();
  const auto read = *transaction::read_owned_inventory(bed.state);
  i.before = tx::Bytes(read.bytes->begin(), read.bytes->end());
  i.before_id = read.identity;
  bed.pending(i, launched(TransactionOutcome::failed(1603)));
  const std::string bytes = read_file(bed.in_state(kSnapshot));
  fs::rename(bed.in_state(kSnapshot), bed.in_state("moved"));  // kept, so its file id is not reused
  write_file(bed.in_state(kSnapshot), bytes);
  EXPECT_EQ(error_of(probe_pending_msi_transaction(bed.recovery(), bed.held(), 0)), kFailedSnapshotDiffersText);
  EXPECT_TRUE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
}

TEST(MsiOwnedRoot, NeedsAVerifiedInstallationRoot) {
  RecoveryBed bed;
  ASSERT_EQ(bed.run("/i"), 0u);
  const auto owned = **verify_msi_outcome(bed.at, bed.intent());
  struct Case {
    const char* what;
    std::function<void(inventory::PackageInstallation&)> change;
    std::string error;
  };
  // In the last case the one verified location has the executable role. It isn't taken for the
  // root, even though its path is the install folder.
  const std::vector<Case> cases{
      {"verified root", [](auto&) {}, ""},
      {"unresolved", [](auto& p) { p.locations = inventory::PackageLocationsInput::unresolved(); },
       std::string(kOwnedLocationUnresolvedText)},
      {"no root role",
       [](auto& p) {
         p.locations = inventory::PackageLocationsInput::verified(
             {{"C:\\Program Files\\Belmuth", inventory::LocationRole::Executable, kRecoveryId}});
       },
       std::string(kMissingOwnedRootText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto receipt = owned;
    // The same changed copy is written as the receipt and passed as the record, so the two match
    // and a refusal comes from the locations.
    c.change(std::get<inventory::PackageInstallation>(receipt.record.installation.variant));
    const std::string name = *tx::receipt_file_name(receipt.record.generation);
    // On the first round there is no file yet; `fs::remove` then returns false without an error.
    fs::remove(bed.in_state(name));
    write_file(bed.in_state(name), tx::serialize_ownership(receipt));
    const auto got = resolve_owned_msi_root(bed.machine, bed.state_path, receipt.record);
    EXPECT_EQ(error_of(got), c.error);
    if (got) {
      EXPECT_EQ(*got, "C:\\Program Files\\Belmuth\\belmuth.exe");
    }
  }
  // The state directory is given as a path here, not as a handle, and a relative one has to be
  // refused.
  EXPECT_NE(error_of(resolve_owned_msi_root(bed.machine, "Orvane\\state", owned.record)), "");
}

}  // namespace
}  // namespace orvane::test::msi
