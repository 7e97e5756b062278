/*
 * Checks what prepare_uninstall answers for a queue and the recorded installations: a list of
 * witnesses for preserved data, or an error with an exact text. Each test builds a small queue
 * with queue_of(), adjusts the queue or the records, and compares the result through error_of() or
 * directly. The cases cover the handle budget, inputs that cannot be counted, the limits on
 * preserved paths, and the reuse of witnesses the review already holds. The handle sums depend on
 * the folders the fixture creates, so changing those changes the expected numbers.
 */
#include "native/queue/uninstall_admission.h"

#include <gtest/gtest.h>

#include <functional>

#include "native/transaction/budgets.h"
#include "tests/native/queue/queue_test_support.h"

namespace orvane::queue::test {
namespace {

struct Preservation : ::testing::Test, QueueBed {
  // Both program folders exist before any witness is captured, which gives C:\apps\Lumivar its
  // three existing prefixes in the sums below.
  Preservation() {
    fs::create_directories(machine.drive_c() / "apps" / "Lumivar");
    fs::create_directories(machine.drive_c() / "apps" / "Belmuth");
  }

  // The queue so far: one target on an existing program folder (C:\, C:\apps and the folder:
  // 3 handles) and the state witness (C:\ and C:\state: 2 more).
  OperationQueue queue_of(ReviewTarget target, std::uint64_t reserve = 0) {
    OperationQueue q;
    q.review.targets.push_back(std::move(target));
    q.state_witness = witness("C:\\state");
    q.archive_handle_reserve = reserve;
    return q;
  }
  ReviewTarget lumivar() { return target("lumivar", OperationKind::Uninstall, witness("C:\\apps\\Lumivar")); }

  // An empty string stands for success, so one comparison covers both accepted and refused rows.
  std::string error_of(const OperationQueue& q, const std::vector<inventory::RecordInput>& records) {
    auto witnesses = prepare_uninstall(machine, q, records);
    return witnesses ? "" : witnesses.error().message();
  }
};

// Takes the record by value, so the caller's copy keeps its preserved paths. Clearing them leaves
// the handle count as the only thing a row can fail on.
inventory::RecordInput without_data(inventory::RecordInput record) {
  record.preserved_data.clear();
  return record;
}

// Ten recorded files in two folders: c = 10, k = 2.
inventory::RecordInput ten_files() {
  inventory::RecordInput record = without_data(inventory::fixtures::portable_record());
  auto& files = std::get<inventory::FilesystemInstallation>(record.installation.variant);
  files.entries = {{inventory::DirectoryEntry{"bin"}}};
  // The first four files, f0 to f3, go under bin and the other six into the root. That makes the
  // two folders, bin and the root itself, and with the directory entry the list has 11 entries.
  for (int i = 0; i < 10; ++i) {
    const std::string path = (i < 4 ? "bin\\f" : "f") + std::to_string(i);
    files.entries.push_back({inventory::FileEntry{path, inventory::fixtures::digest(30), 1}});
  }
  return record;
}

// Each row is tried at its largest fitting reserve and at one more, which pins the limit from both
// sides. For the portable record, 5 + 437 + 12 + 26 is exactly 480, and a reserve of 438 must be
// refused.
TEST_F(Preservation, KeepsTheWholeQueueWithin480Handles) {
  struct Row {
    std::string name;
    std::string app;
    std::vector<inventory::RecordInput> records;
    std::uint64_t fitting_reserve;  // the largest reserve that fits
  };
  inventory::RecordInput belmuth = without_data(inventory::fixtures::msi_record());
  belmuth.app_id = "belmuth";
  const std::vector<Row> rows = {
      // 5 + reserve + 6 (C:\apps\Lumivar's 3 prefixes, doubled)
      {"no records", "lumivar", {}, 469},
      // 5 + reserve + (10 + 2) + 2 x (3 + 10)
      {"a portable record", "lumivar", {ten_files()}, 437},
      // 5 + reserve + 16 + 6
      {"the installer package's record", "belmuth", {belmuth}, 453},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The target keeps the default portable kind and the Lumivar folder in every row, so rows
    // differ only in the app id, what is built from it, and the records.
    ReviewTarget t = target(row.app, OperationKind::Uninstall, witness("C:\\apps\\Lumivar"));
    EXPECT_EQ(error_of(queue_of(t, row.fitting_reserve), row.records), "");
    EXPECT_EQ(error_of(queue_of(t, row.fitting_reserve + 1), row.records), kUninstallBudgetText);
  }
}

TEST_F(Preservation, RefusesWhatCannotBeCounted) {
  struct Row {
    std::string name;
    std::function<void(OperationQueue&, std::vector<inventory::RecordInput>&)> change;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"no state witness", [](OperationQueue& q, auto&) { q.state_witness.reset(); }, "Missing state witness."},
      {"a target with only a container",
       [](OperationQueue& q, auto&) { q.review.targets.front().effects.front().kind = EffectKind::Container; },
       "Missing program target."},
      {"a target whose program has no witness",
       [](OperationQueue& q, auto&) { q.review.targets.front().effects.front().witness.reset(); },
       "Missing program target."},
      {"a package record of a portable app",
       [](OperationQueue&, auto& records) {
         // The id is changed to the target's app, so the record belongs to the app being
         // uninstalled and its package form is what gets refused.
         records.push_back(without_data(inventory::fixtures::msi_record()));
         records.back().app_id = "lumivar";
       },
       "Expected a supported installation record."},
      {"a record of 129 entries",
       [](OperationQueue&, auto& records) {
         records.push_back(ten_files());
         // Starting from 11 entries, the loop appends 118 copies of the last file to reach 129.
         // The repeated path is not what the expected error is about; the number of entries is.
         auto& files = std::get<inventory::FilesystemInstallation>(records.back().installation.variant);
         while (files.entries.size() < 129) files.entries.push_back(files.entries.back());
       },
       std::string(transaction::kPathBudgetText)},
      {"the reserve overflows with the recorded files",
       [](OperationQueue& q, auto& records) {
         // The ten files and two folders add 12, and UINT64_MAX - 11 + 12 no longer fits in 64
         // bits. Without the record, 5 + reserve + 6 would be exactly UINT64_MAX, so it is the
         // recorded files that cause the overflow.
         q.archive_handle_reserve = UINT64_MAX - 11;
         records.push_back(ten_files());
       },
       "Uninstall handle budget overflow."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh queue and record list per row keep one row's change out of the next.
    OperationQueue q = queue_of(lumivar());
    std::vector<inventory::RecordInput> records;
    row.change(q, records);
    EXPECT_EQ(error_of(q, records), row.error);
  }
}

// The preserved paths are bounded before anything else is counted: 512 paths of at most
// 262,144 bytes in all, duplicates counted once. A full reserve stops whatever passes at the
// handle budget, before any capture.
TEST_F(Preservation, BoundsThePreservedPaths) {
  // Pads each path to exactly the asked length. The prefix has 8 characters and the number 4, so
  // length must be at least 12; a smaller value would wrap the unsigned subtraction.
  const auto paths = [](std::size_t count, std::size_t length) {
    inventory::RecordInput record = without_data(inventory::fixtures::portable_record());
    // The queue uninstalls lumivar, so these rows show that the paths preserved by another app's
    // record count towards the limits too.
    record.app_id = "tonquin";
    for (std::size_t i = 0; i < count; ++i) {
      std::string path = "C:\\keep\\" + std::to_string(1000 + i);
      path += std::string(length - path.size(), 'x');
      record.preserved_data.push_back({path, inventory::DataPurpose::Other});
    }
    return record;
  };
  struct Row {
    std::string name;
    std::vector<inventory::RecordInput> records;
    bool refused;
  };
  // Holds 513 entries but 512 distinct paths, so it passes only if repeats are removed before
  // counting.
  inventory::RecordInput twice = paths(512, 12);
  twice.preserved_data.push_back(twice.preserved_data.front());
  const std::vector<Row> rows = {
      {"512 paths", {paths(512, 12)}, false},
      {"513 paths", {paths(513, 12)}, true},
      {"512 paths and a repeated one", {twice}, false},
      {"262,144 bytes", {paths(2, 131'072)}, false},
      {"262,145 bytes", {paths(1, 131'072), paths(1, 131'073)}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The 5 handles of the queue and the reserve of 480 already exceed 480, so a row within the
    // path limits still ends in an error, but a different one.
    EXPECT_EQ(error_of(queue_of(lumivar(), 480), row.records),
              row.refused ? kPreservationMetadataText : kUninstallBudgetText);
  }
}

// Four paths are recorded: roaming twice, the models folder, and one in a Linux record. Two
// witnesses come back, so the repeat is merged and the Linux record contributes nothing.
TEST_F(Preservation, SharesReviewedWitnessesAndCapturesTheRest) {
  const std::string roaming = "C:\\Users\\alice\\AppData\\Roaming\\Lumivar";
  fs::create_directories(value(machine.to_host_path(roaming), "host"));
  ReviewTarget t = lumivar();
  t.effects.push_back(file_effect(witness(roaming), EffectKind::Keep, EffectCategory::UserData));
  // Holds the reviewed witness itself. Copying the target into the queue shares the pointer, which
  // lets the test compare identity below.
  const SharedWitness reviewed = t.effects.back().witness;

  inventory::RecordInput mine = without_data(inventory::fixtures::portable_record());
  mine.preserved_data = {{roaming, inventory::DataPurpose::Settings}};
  inventory::RecordInput other = without_data(inventory::fixtures::msi_record());
  other.preserved_data = {{"C:\\data\\Models", inventory::DataPurpose::Models},
                          {roaming, inventory::DataPurpose::Settings}};
  inventory::RecordInput foreign = without_data(inventory::fixtures::portable_record());
  foreign.app_id = "ardent";
  foreign.platform.os = Os::Linux;
  foreign.preserved_data = {{"C:\\linux", inventory::DataPurpose::Cache}};

  auto witnesses = prepare_uninstall(machine, queue_of(t), std::vector{mine, other, foreign});
  ASSERT_TRUE(witnesses) << witnesses.error();
  ASSERT_EQ(witnesses->size(), 2u);  // byte order: "C:\U..." before "C:\d..."
  // Compares addresses, not contents: an equal witness captured anew would fail here.
  EXPECT_EQ((*witnesses)[0].get(), reviewed.get());
  const tx::DestinationWitness& models = *(*witnesses)[1];
  EXPECT_EQ(models.destination, "C:\\data\\Models");
  EXPECT_EQ(models.nearest_existing->path, "C:\\");
  EXPECT_EQ(models.missing_components, "data\\Models");
  EXPECT_FALSE(fs::exists(machine.drive_c() / "data"));

  // Without preserved data nothing is captured.
  witnesses = prepare_uninstall(machine, queue_of(lumivar()), std::vector{without_data(mine)});
  ASSERT_TRUE(witnesses) << witnesses.error();
  EXPECT_TRUE(witnesses->empty());
}

}  // namespace
}  // namespace orvane::queue::test
