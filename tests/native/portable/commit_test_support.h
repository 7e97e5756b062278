#pragma once
// The commit's bed: a prepared transaction over an owned old version, run with a hook at
// every status word and probe point, and the table form of the refusals.

#include <gmock/gmock.h>

#include <functional>

#include "native/transaction/commit.h"
#include "tests/native/portable/portable_test_support.h"

namespace orvane::portable::test {

inline const std::map<std::string, std::string> kOld{{"Lumivar.exe", "old exe"}, {"old.dll", "old dll"},
                                                     {"resources\\app.pak", "old pak"}};

struct CommitBed : Bed {
  Prepared p;
  std::function<void(std::string_view)> hook;

  // The owned inventory records the old version, whose files are on disk.
  void install_old() {
    put(state_host / "owned-inventory-v1.json", snapshot_of({app_record(kOld)}));
    put(root_host / "Lumivar.exe", "old exe");
    put(root_host / "old.dll", "old dll");
    put(root_host / "resources" / "app.pak", "old pak");
  }

  Result<transaction::CommitOutcome> run() {
    p.words.clear();
    transaction::CommitInputs in = inputs_of(*this, p);
    in.status = [this](std::string_view, std::string_view w) {
      p.words.emplace_back(w);
      if (hook) hook(w);
    };
    return transaction::detail::run_portable_commit_probed(std::move(in), [this](std::string_view at) {
      if (hook) hook(at);
    });
  }

  std::vector<tx::Event> journal_records() {
    platform::FileHandle dir = open_dir("C:\\apps\\Lumivar\\" + p.transaction_host.filename().string());
    auto file = value(tx::open_journal_file_at(dir, "journal.jsonl", tx::JournalAccess::Inspect), "journal");
    return value(tx::read_journal(std::move(file)), "read journal").records;
  }

  void expect_material_kept() {
    EXPECT_TRUE(fs::exists(state_host / ".orvane-pending.json"));
    EXPECT_TRUE(fs::exists(p.transaction_host / "journal.jsonl"));
    EXPECT_TRUE(fs::exists(state_host / transaction::inventory_stage_name(p.header.id)));
  }
};

struct Commit : ::testing::Test, CommitBed {};

// A disk edit made between two steps, and the refusal it must meet.
struct CommitRefusal {
  std::string name;
  TransactionAction action;
  bool old_version;
  std::function<void(CommitBed&)> before_prepare;
  std::function<void(CommitBed&)> after_prepare;
  std::string at;  // a status word or probe point
  std::function<void(CommitBed&)> edit;
  std::string_view message;
};

// Runs one refusal; it must leave the marker, journal and stages.
inline void check_refusal(const CommitRefusal& c) {
  SCOPED_TRACE(c.name);
  CommitBed t;
  if (c.old_version) t.install_old();
  if (c.before_prepare) c.before_prepare(t);
  prepare(t, t.p, c.action, {{"Lumivar.exe", "exe 1"}});
  if (c.after_prepare) c.after_prepare(t);
  bool edited = false;
  t.hook = [&](std::string_view at) {
    if (at == c.at && !edited) {
      edited = true;
      c.edit(t);
    }
  };
  auto out = t.run();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), c.message);
  if (c.at != "pointer-removed") t.expect_material_kept();
  if (c.message == transaction::kInstallDiscardsText || c.message == transaction::kLeafDiffersText) {
    EXPECT_THAT(t.p.words, ::testing::IsEmpty());  // nothing journalled for the file
  }
}

}  // namespace orvane::portable::test
