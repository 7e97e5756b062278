// What only the Linux model lets another program do while the archive cache holds its
// handles: move a guarded folder or rewrite and move a provided payload. Windows refuses each
// (archive_cache_windows_test.cpp), so there the cache never meets them.

#include <gtest/gtest.h>

#include "tests/native/archive/archive_cache_test_support.h"

namespace orvane::portable::test {
namespace {

// The provider is opened before each edit, so its guards stand for the folder chain as it was
// then, and the check compares that with what the paths name now. Each row needs a bed of its own,
// since the edits rearrange the cache folder itself.
TEST(ArchiveCache, GuardsDetectMovedAndReplacedDirectories) {
  struct Row {
    std::string name;
    std::function<void(const fs::path& cache)> edit;
    bool changed = true;
  };
  const std::vector<Row> rows = {
      {"untouched", [](const fs::path&) {}, false},
      {"moved away and back",
       [](const fs::path& c) {
         // Two renames bring the same folder back to its name, so a guard must go by which folder
         // is there, not by whether it ever moved.
         fs::rename(c / "prepared-archives", c / "elsewhere");
         fs::rename(c / "elsewhere", c / "prepared-archives");
       },
       false},
      {"root moved, a new folder in its place",
       [](const fs::path& c) {
         fs::rename(c / "prepared-archives", c / "elsewhere");
         fs::create_directory(c / "prepared-archives");
       }},
      {"root moved, a link in its place",
       [](const fs::path& c) {
         // The link leads to the very folder that was guarded, so a check that followed links
         // would find nothing wrong.
         fs::rename(c / "prepared-archives", c / "elsewhere");
         fs::create_directory_symlink(c / "elsewhere", c / "prepared-archives");
       }},
      {"ancestor moved, a link in its place",
       [](const fs::path& c) {
         // The cache root itself is untouched here and still reachable through the link; the
         // change shows only at its parent, which is why ancestors are guarded too.
         fs::rename(c, c.parent_path() / "cache2");
         fs::create_directory_symlink(c.parent_path() / "cache2", c);
       }},
  };
  for (const Row& row : rows) {
    CacheBed bed;
    auto provider = bed.provider();
    row.edit(bed.machine.drive_c() / "cache");
    auto checked = archive::check_namespace_guards(bed.machine, provider->archive_namespace().guards);
    if (!row.changed) {
      EXPECT_TRUE(checked) << row.name << ": " << checked.error();
      continue;
    }
    ASSERT_FALSE(checked) << row.name;
    EXPECT_EQ(checked.error().message(), archive::sentences::kNamespaceChanged) << row.name;
    // A provide refuses before it creates anything.
    LogCapture log;
    EXPECT_FALSE(provider->provide(bed.zip_pin("zip"), never())) << row.name;
    EXPECT_EQ(warnings(log).size(), 1u) << row.name;
  }
}

TEST(ArchiveProvider, APayloadThatIsNoLongerItsOwnIsPreserved) {
  struct Row {
    std::string name;
    std::function<void(const fs::path& payload)> edit;
    std::string foreign;  // what the name holds afterwards
    std::string reason;
  };
  const std::string bytes = "the published archive";
  // Each edit defeats a simpler comparison: the first keeps the length at 21 bytes, the second
  // keeps the bytes and changes only the file behind the name.
  const std::vector<Row> rows = {
      {"bytes changed in place", [](const fs::path& p) { Bed::put(p, "THE PUBLISHED ARCHIVE"); },
       "THE PUBLISHED ARCHIVE", std::string(archive::sentences::kPayloadChanged)},
      {"name now holds another file",
       [bytes](const fs::path& p) {
         fs::rename(p, p.parent_path() / "moved");
         Bed::put(p, bytes);
       },
       bytes, std::string(archive::sentences::kPayloadReplaced)},
  };
  for (const Row& row : rows) {
    CacheBed bed;
    auto provider = bed.provider();
    auto path = provider->provide(bed.zip_pin(bytes), never());
    ASSERT_TRUE(path) << path.error();
    const fs::path payload = bed.host(*path);
    row.edit(payload);
    LogCapture log;
    // Dropping the provider runs the cleanup, which has no caller to answer, so a refusal shows
    // only as a warning in the log.
    provider.reset();
    EXPECT_EQ(warnings(log), std::vector<std::string>{"Archive cleanup refused: " + row.reason}) << row.name;
    EXPECT_EQ(Bed::get(payload), row.foreign) << row.name;
  }
}

}  // namespace
}  // namespace orvane::portable::test
