/*
 * Gives the integrity tests a planted tree, a record that matches it and helpers that run the
 * walk. SetUp writes the files, record wraps a list of entries with the root's present identity,
 * and walk passes that record to the integrity check. expect_verdicts joins these steps for a
 * table of cases. The tree in SetUp and the list in intact_entries describe the same five entries
 * and must change together.
 */
#pragma once
// The integrity walk's fixture: an installed tree under C:\work\app, its record, the walk
// and the verdicts of a table of entries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/core/sha256.h"
#include "native/transaction/integrity.h"
#include "native/transaction/operations_fs.h"
#include "tests/native/transaction/transaction_test_support.h"

namespace orvane::transaction::test {

using inventory::EntryInput;
using Verdict = IntegrityVerdict;

// The digest and size come from the given content, not from the disk, so a test can record
// something other than what it planted.
inline EntryInput file_entry(std::string path, std::string_view content) {
  return EntryInput{inventory::FileEntry{std::move(path), sha256_hex(content), content.size()}};
}
inline EntryInput dir_entry(std::string path) { return EntryInput{inventory::DirectoryEntry{std::move(path)}}; }
inline EntryInput link_entry(std::string path, std::string target) {
  return EntryInput{inventory::SymlinkEntry{std::move(path), std::move(target)}};
}

// The entry count is the highest the walk accepts. Files hashed under this budget must total at
// most 1,000,000 bytes.
constexpr IntegrityBudget kBudget{100'000, 1'000'000};

struct IntegrityTest : WorkFolder {
  std::filesystem::path app = host / "app";
  std::string app_windows = "C:\\work\\app";
  std::string canonical = "\\\\?\\C:\\work\\app";

  void SetUp() override {
    WorkFolder::SetUp();
    write("app/bin/tool.exe", "tool bytes");
    write("app/readme.txt", "read me");
    write("app/empty.dat", "");
    std::filesystem::create_directories(app / "data");
  }

  inventory::RecordInput record(std::vector<EntryInput> entries) {
    inventory::RecordInput r;
    r.app_id = "lumivar";
    r.platform = {Os::Windows, Arch::X64};
    r.artifact.tag = "v1.2.0";
    inventory::FilesystemInstallation fs;
    fs.root = app_windows;
    fs.canonical_root = canonical;
    // Reads the identity from the disk at each call. When the root cannot be read, the identity
    // keeps its default value and no failure is raised here.
    if (auto st = platform::stat_path(machine, app_windows, false)) {
      const Identity id = identity_of(st->identity);
      fs.identity = {id.volume, id.file};
    }
    fs.executable = "bin\\tool.exe";
    fs.entries = std::move(entries);
    r.installation.variant = std::move(fs);
    return r;
  }

  std::vector<EntryInput> intact_entries() {
    return {dir_entry("bin"), file_entry("bin\\tool.exe", "tool bytes"), file_entry("readme.txt", "read me"),
            file_entry("empty.dat", ""), dir_entry("data")};
  }

  IntegrityResult<IntegrityReport> walk(const inventory::RecordInput& r, IntegrityBudget budget = kBudget,
                                        CancelCheck cancel = {}) {
    return verify_installation_integrity(machine, r, budget, cancel);
  }

  std::vector<Verdict> verdicts(const IntegrityReport& report) {
    std::vector<Verdict> out;
    for (const auto& f : report.findings) out.push_back(f.verdict);
    return out;
  }

  // The verdict is the one expected for the entry, matched by position in the report.
  struct Case {
    EntryInput entry;
    Verdict verdict;
  };

  // One walk over the cases' entries, each with its verdict.
  IntegrityReport expect_verdicts(const std::vector<Case>& cases) {
    std::vector<EntryInput> entries;
    for (const auto& c : cases) entries.push_back(c.entry);
    auto report = walk(record(entries));
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a report; a stopped walk gives the caller an empty one.
    EXPECT_TRUE(report) << report.error().message;
    if (!report) return {};
    EXPECT_EQ(report->findings.size(), cases.size());
    // Both sizes bound the loop, so a report with too few findings fails the size check above
    // without being read past its end.
    for (std::size_t i = 0; i < cases.size() && i < report->findings.size(); ++i) {
      EXPECT_EQ(report->findings[i].verdict, cases[i].verdict) << cases[i].entry.path();
    }
    return *report;
  }
};

}  // namespace orvane::transaction::test
