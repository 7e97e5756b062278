#pragma once
// The executor's bed: two versions of the app, what is on disk and in the records, and the
// rows of the precommit abort.

#include <gmock/gmock.h>

#include "native/portable/executor.h"
#include "tests/native/portable/operation_test_support.h"

namespace orvane::portable::test {

using Kind = PortableTransactionResult::Kind;

inline const std::vector<std::string> kCommittedPhases{"Prepared", "PendingRecorded", "Downloaded", "Verified",
                                                       "Staged"};

// Failures of staging, inspection and the replacement budget with a system directory go to
// the precommit abort; each row changes the disk or the journal between two steps.
struct AbortRow {
  std::string name;
  bool corrupt_archive = false;  // the archive no longer matches its pin
  bool plain_program = false;    // the program is no PE image: inspection fails
  std::function<void(OperationBed&, int step, bool& cancel)> between;
  Kind kind;
  std::vector<std::string> messages;  // any of these
  bool marker_stays;
};

struct Executor : ::testing::Test, OperationBed {
  AppFiles v1{{"lumivar.exe", native_program()}, {"old.dll", orvane::test::build_pe({}) + "old"}, {"resources/app.pak", "pak 1"}};
  AppFiles v2{{"lumivar.exe", native_program() + "2"}, {"new.dll", orvane::test::build_pe({}) + "new"}, {"resources/app.pak", "pak 1"}};

  std::map<std::string, std::string> files_on_disk() {
    std::map<std::string, std::string> out;
    if (!fs::exists(root_host)) return out;
    for (auto it = fs::recursive_directory_iterator(root_host); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (name.starts_with(".orvane-")) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) out[fs::relative(it->path(), root_host).generic_string()] = Bed::get(it->path());
    }
    return out;
  }

  std::map<std::string, std::string> record_files() {
    std::map<std::string, std::string> out;
    for (const auto& r : records()) {
      for (const auto& e : std::get<inventory::FilesystemInstallation>(r.installation.variant).entries) {
        const auto& f = std::get<inventory::FileEntry>(e.variant);
        out[f.path] = f.sha256;
      }
    }
    return out;
  }

  static std::map<std::string, std::string> digests(const AppFiles& files) {
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : files) out[path] = sha256_hex(bytes);
    return out;
  }

  const tx::event::Staged& staged_of(const std::vector<tx::Event>& records) {
    for (const auto& r : records) {
      if (const auto* s = std::get_if<tx::event::Staged>(&r.value)) return *s;
    }
    throw std::runtime_error("no Staged record");
  }

  // Runs one row: an install of v1 with a system directory, the row's change between steps.
  void check_abort_row(const AbortRow& row) {
    SCOPED_TRACE(row.name);
    OperationBed bed;
    AppFiles files = v1;
    if (row.plain_program) files["lumivar.exe"] = "not a program";
    const Archive a = bed.archive("1.0.0", files);
    if (row.corrupt_archive) Bed::put(bed.host(a.path), "other bytes");
    auto op = bed.plan(TransactionAction::Install, a.pin);
    ASSERT_TRUE(op) << op.error();
    bool cancel = false;
    RunOptions options;
    options.archive = a.path;
    options.system_directory = true;
    options.cancel = [&cancel] { return cancel; };
    options.after_step = [&](int step) {
      if (row.between) row.between(bed, step, cancel);
    };
    const auto result = bed.execute(std::move(*op), options);
    EXPECT_EQ(result.kind, row.kind) << result.message;
    EXPECT_THAT(row.messages, ::testing::Contains(result.message));
    EXPECT_EQ(bed.marker_present(), row.marker_stays);
    ASSERT_TRUE(bed.slot);
    // The transaction folder with its journal and the marker's stage always stay; the root
    // was never made.
    EXPECT_TRUE(fs::exists(bed.host(*bed.slot) / "journal.jsonl"));
    EXPECT_FALSE(fs::exists(bed.root_host));
    const std::string id = bed.slot->substr(bed.slot->rfind('-') + 1);
    EXPECT_TRUE(fs::exists(bed.state_host / transaction::pending_stage_name(id)));
    if (!row.marker_stays) {
      EXPECT_EQ(links(bed.state_host / transaction::pending_stage_name(id)), 1u);
      EXPECT_EQ(result.inventory.bytes, std::nullopt);
      // After the abort the next operation is admitted and completes.
      bed.run_ok(TransactionAction::Install, bed.archive("1.0.0", v1));
    }
  }
};

}  // namespace orvane::portable::test
