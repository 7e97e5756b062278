// What only the Linux model lets another program do while the commit runs: rewrite a backup
// the commit holds (Windows refuses the write, commit_windows_test.cpp).
#include "tests/native/portable/commit_test_support.h"

namespace orvane::portable::test {
namespace {

TEST(CommitOnLinux, ARequiredBackupRewrittenWhileHeldBlocksCompletion) {
  check_refusal({"required backup rewritten", TransactionAction::Update, true,
                 [](CommitBed& c) { Bed::put(c.root_host / "resources" / "app.pak", "user pak"); }, {}, "file-done",
                 [](CommitBed& c) { Bed::put(c.p.transaction_host / "b2", "tampered"); }, transaction::kRequiredBackupChangedText});
}

}  // namespace
}  // namespace orvane::portable::test
