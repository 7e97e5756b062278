// What only the Linux model lets another program do to a running transaction: append to the
// journal and replace the pending marker while the executor holds them (Windows refuses both,
// executor_windows_test.cpp).
#include "native/portable/precommit_abort.h"
#include "tests/native/portable/executor_test_support.h"

namespace orvane::portable::test {
namespace {

// Each row forces a failure before commit, by a program that is no PE image or an archive that
// misses its pin, and plants its change just before. Both must end in Error with the marker kept,
// since the abort can no longer tell that the state is its own.
TEST_F(Executor, PrecommitAbortRowsOfTheLinuxModel) {
  const std::vector<AbortRow> rows{
      {"namespace intent journalled", false, true,
       [](OperationBed& bed, int step, bool&) {
         if (step != 21) return;
         platform::OpenOptions o;
         o.directory = true;
         auto dir = value(platform::open_path(bed.machine, *bed.slot, o), "tx");
         auto file = value(tx::open_journal_file_at(dir, "journal.jsonl", tx::JournalAccess::Append), "journal");
         auto read = value(tx::read_journal(std::move(file)), "read");
         const transaction::Identity id = value(tx::handle_identity(dir), "id");
         // The created event carries the identity of the transaction folder, so no Lumivar folder
         // has to exist and check_abort_row can still expect the root to be missing.
         for (tx::Event e : {tx::Event{tx::event::Staged{}}, tx::Event{tx::event::NamespaceIntent{tx::AnchorKind::Anchor, "Lumivar"}},
                             tx::Event{tx::event::NamespaceCreated{tx::AnchorKind::Anchor, "Lumivar", id}}}) {
           value(tx::append_journal_event(read.writer, e), "append");
         }
       },
       Kind::Error, {std::string(sentences::kPrecommitAmbiguous)}, true},
      {"marker replaced by a file of the same content", true, false,
       [](OperationBed& bed, int step, bool&) {
         if (step != 20) return;
         const fs::path marker = bed.state_host / ".orvane-pending.json";
         const std::string bytes = Bed::get(marker);
         // Removing first makes the put create a new file: the bytes are equal and only the
         // identity differs, which either of the two accepted messages may report.
         fs::remove(marker);
         Bed::put(marker, bytes);
       },
       Kind::Error, {std::string(sentences::kPendingOwnership), std::string(sentences::kPendingIdentity)}, true},
  };
  for (const auto& row : rows) check_abort_row(row);
}

}  // namespace
}  // namespace orvane::portable::test
