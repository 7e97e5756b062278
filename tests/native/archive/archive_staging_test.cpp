/*
 * Checks how a pinned portable ZIP becomes numbered stage files in a transaction directory, and
 * which inputs are refused with what text. The layout decision is tested alone on split paths,
 * then whole archives go through staging with an actual journal and directory handle. StagingBed
 * writes the ZIP to the cache, derives a pin from the same bytes and passes both to the stager,
 * while its context collects the phase words. A successful staging leaves a layout folder behind,
 * so a test that needs another full run takes a new bed.
 */
#include "native/archive/archive_staging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "native/core/sha256.h"
#include "native/transaction/budgets.h"
#include "native/transaction/journal_file.h"
#include "tests/native/portable/portable_test_support.h"
#include "tests/support/zip_writer.h"

namespace orvane::portable {
namespace {

using orvane::test::build_zip;
using orvane::test::ZipFile;
namespace fs = std::filesystem;
namespace tx = transaction;

// Dereferences the lookup unchecked, so the catalog must contain this id.
const catalog::CatalogApp& lumivar() { return *catalog::catalog_entry("lumivar"); }

// Splits each text at slashes and drops empty parts: "App/data/x.bin" gives three parts, while
// "App/" gives just "App". The trailing slash that marks a folder is therefore lost, which is why
// the cases pass files and entries separately.
std::vector<std::vector<std::string>> paths(std::initializer_list<std::string_view> texts) {
  std::vector<std::vector<std::string>> out;
  for (auto text : texts) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Runs one step past the last character so that the final part, which has no slash after it,
    // is also stored.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == '/') {
        if (i > start) parts.emplace_back(text.substr(start, i - start));
        start = i + 1;
      }
    }
    out.push_back(parts);
  }
  return out;
}

// A machine with C:\cache for archives and an empty transaction directory with its journal.
struct StagingBed {
  orvane::test::TempDir temp;
  platform::Machine machine = test::Bed::make_machine_at(temp.path() / "windows");
  fs::path cache = machine.drive_c() / "cache";
  fs::path transaction = machine.drive_c() / "apps" / ".orvane-transaction-1";
  platform::FileHandle directory;
  tx::JournalWriter journal;
  std::vector<std::string> words;
  std::vector<tx::Event> events;
  // The callback captures this, so a copied or moved bed would still append to the old object's
  // words. The context is also set up before the constructor assigns the opened journal, so
  // journal has to be declared above it.
  transaction::JournalContext context{journal, "lumivar", [this](std::string_view, std::string_view w) { words.emplace_back(w); },
                         events};

  // The steps depend on each other: the folder must exist before its handle is opened, and the
  // journal is created relative to that handle. CreateNew fits because each bed has its own
  // temporary tree.
  StagingBed() {
    fs::create_directories(cache);
    fs::create_directories(transaction);
    platform::OpenOptions options;
    options.directory = true;
    directory = test::value(platform::open_path(machine, "C:\\apps\\.orvane-transaction-1", options), "tx dir");
    auto file = test::value(tx::open_journal_file_at(directory, "journal.jsonl", tx::JournalAccess::CreateNew), "journal");
    journal = tx::JournalWriter::start(std::move(file));
  }

  // Each call overwrites artifact.zip, so an operation made earlier from other bytes no longer
  // matches the file. Tests alter the returned operation to break one condition at a time.
  transaction::PortableOperation operation(const std::string& zip, TransactionAction action = TransactionAction::Install) {
    {
      // The inner block closes the stream, so the bytes are written out before the stager reads
      // the file.
      std::ofstream out(cache / "artifact.zip", std::ios::binary);
      out << zip;
    }
    transaction::PortableOperation op;
    op.app_id = "lumivar";
    op.action = action;
    release::VerifiedPackage pin;
    pin.repo = "quorvale/lumivar";
    pin.expected_sha256 = sha256_hex(zip);
    pin.size = zip.size();
    // An uninstall carries no pin, although the file is still written; that lets a test pass an
    // archive path to an uninstall and see it refused.
    if (action != TransactionAction::Uninstall) op.artifact = pin;
    return op;
  }

  // Passing nullopt means no archive is supplied, which differs from a path to a file that does
  // not exist. The last two arguments are left empty here; tests of the handle budget or
  // cancellation call the stager directly.
  Result<archive::StagedLayout> stage(const transaction::PortableOperation& op, std::optional<std::string_view> path = "C:\\cache\\artifact.zip") {
    return archive::stage_pinned_archive(machine, op, path, directory, context, {}, {});
  }
  Result<archive::StagedLayout> stage(const std::string& zip) { return stage(operation(zip)); }

  std::string read_host(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST(ZipLayout, DecidesTheTopFolderOrAFlatLayout) {
  const struct {
    std::vector<std::vector<std::string>> files, entries;
    // No value means the case expects a refusal with the error below. An empty vector means a flat
    // layout with nothing stripped, and {"App"} means that folder is removed from each file path.
    std::optional<std::vector<std::string>> top;
    std::vector<std::vector<std::string>> stripped;
    std::string error;
  } cases[] = {
      {paths({"App/lumivar.exe", "App/data/x.bin"}), paths({"App/", "App/lumivar.exe", "App/data/x.bin"}),
       std::vector<std::string>{"App"}, paths({"lumivar.exe", "data/x.bin"}), ""},
      {paths({"LUMIVAR.EXE", "extras/y.txt"}), paths({"LUMIVAR.EXE", "extras/y.txt"}), std::vector<std::string>{},
       paths({"LUMIVAR.EXE", "extras/y.txt"}), ""},
      {paths({"a/x.exe", "b/y.exe"}), paths({"a/x.exe", "b/y.exe"}), std::nullopt, {}, std::string(archive::kUnsupportedLayoutText)},
      {paths({"readme.txt", "App/lumivar.exe"}), paths({"readme.txt", "App/lumivar.exe"}), std::nullopt, {},
       std::string(archive::kUnsupportedLayoutText)},
      {paths({"App/lumivar.exe", "app/readme.txt"}), paths({"App/lumivar.exe", "app/readme.txt"}), std::nullopt, {},
       std::string(archive::kUnsupportedLayoutText)},
      {paths({"App/lumivar.exe"}), paths({"App/lumivar.exe", "Other/"}), std::nullopt, {},
       std::string(archive::kUnsupportedLayoutText)},
      {{}, paths({"App/"}), std::nullopt, {}, std::string(archive::kNoFilesText)},
  };
  // The accepted cases have one shared top folder or the executable at the root. Refusals include
  // App beside app, whose spelling differs in case, and a lone folder entry Other/ outside the top
  // folder, even though it holds no file.
  for (const auto& c : cases) {
    auto layout = archive::check_portable_zip_layout(lumivar(), c.files, c.entries);
    if (!c.top) {
      ASSERT_FALSE(layout);
      EXPECT_EQ(layout.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(layout) << layout.error();
    EXPECT_EQ(layout->top, *c.top);
    EXPECT_EQ(layout->files, c.stripped);
  }
  // The whole path is compared without regard to case, so a folder in front or an extra extension
  // after .exe makes the name fail.
  EXPECT_TRUE(archive::is_root_executable(std::string_view("Lumivar.Exe"), lumivar()));
  EXPECT_FALSE(archive::is_root_executable(std::string_view("bin/lumivar.exe"), lumivar()));
  EXPECT_FALSE(archive::is_root_executable(std::string_view("lumivar.exe.txt"), lumivar()));
  const catalog::CatalogApp& quillot = *catalog::catalog_entry("quillot");
  // front() on an empty list would be undefined behaviour, so the test stops here if there are no
  // legacy ids.
  ASSERT_FALSE(quillot.legacy_ids.empty());
  // A legacy id plus .exe counts as the root executable too, again in any case.
  EXPECT_TRUE(archive::is_root_executable(std::string(quillot.legacy_ids.front()) + ".EXE", quillot));
}

TEST(ArchiveStaging, StagesANestedArchiveInFileOrder) {
  StagingBed bed;
  auto staged = bed.stage(build_zip({
      {.name = "App/", .data = "", .unix_mode = 040755},
      {.name = "App/zeta.txt", .data = "last by path", .deflate = true},
      {.name = "App/empty/", .data = ""},
      {.name = "App/data/x.bin", .data = "xx"},
      {.name = "App/lumivar.exe", .data = "MZ program"},
  }));
  ASSERT_TRUE(staged) << staged.error();
  // Five entries give three staged files, because App/ and App/empty/ are folders and get no stage
  // file.
  ASSERT_EQ(staged->size(), 3U);
  std::vector<std::string> keys;
  for (const auto& [path, _] : *staged) keys.push_back(path);
  EXPECT_EQ(keys, (std::vector<std::string>{"data/x.bin", "lumivar.exe", "zeta.txt"}));
  // Numbers follow the order in the archive, not the sorted order of the result. zeta.txt is the
  // first file entry and becomes s0, although its path sorts last; the folder entry between it and
  // x.bin uses up no number.
  EXPECT_EQ(staged->at("zeta.txt").stage_name, "s0");
  EXPECT_EQ(staged->at("data/x.bin").stage_name, "s1");
  EXPECT_EQ(staged->at("lumivar.exe").stage_name, "s2");
  EXPECT_EQ(staged->at("lumivar.exe").evidence.sha256, sha256_hex(std::string("MZ program")));
  // The evidence describes unpacked content: "last by path" is 12 bytes, whatever length its
  // deflated form has.
  EXPECT_EQ(staged->at("zeta.txt").evidence.bytes, 12U);
  EXPECT_EQ(bed.read_host(bed.transaction / "s0"), "last by path");
  EXPECT_EQ(test::links(bed.transaction / "s2"), 1U);
  // The rehearsal tree: folders on the way to files, one empty file per file entry.
  EXPECT_TRUE(fs::is_regular_file(bed.transaction / "layout" / "data" / "x.bin"));
  EXPECT_EQ(fs::file_size(bed.transaction / "layout" / "lumivar.exe"), 0U);
  // The empty folder has an entry in the archive but leads to no file, so the rehearsal leaves it
  // out.
  EXPECT_FALSE(fs::exists(bed.transaction / "layout" / "empty"));
  EXPECT_EQ(bed.words, (std::vector<std::string>{"downloaded", "verified"}));

  // A second staging in the same directory meets the rehearsal folder.
  auto again = bed.stage(build_zip({{.name = "lumivar.exe", .data = "MZ"}}));
  // Staging does not clear or reuse an existing layout folder, so even a valid archive is refused
  // here.
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message().find("exists"), std::string::npos) << again.error().message();
}

TEST(ArchiveStaging, StagesAFlatArchive) {
  StagingBed bed;
  // With the executable at the root nothing is stripped, and the keys keep the archive's own
  // spelling, including capitals.
  auto staged = bed.stage(build_zip({{.name = "extras/y.txt", .data = "y"}, {.name = "LUMIVAR.EXE", .data = "MZ"}}));
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(staged->at("extras/y.txt").stage_name, "s0");
  EXPECT_EQ(staged->at("LUMIVAR.EXE").stage_name, "s1");
}

TEST(ArchiveStaging, RefusesUnsafeNamesLinksAndDuplicates) {
  // One text serves several refusals: names that collide when case is ignored, backslashes, a
  // drive prefix, and entries whose Unix mode marks a link or a FIFO.
  const std::string dup(archive::kDuplicatePathsText);
  // Where a name holds a NUL, the explicit length of 7 keeps the bytes after it. The two size
  // cases declare 3 bytes but hold 4 and 2, so both too much and too little data must be noticed.
  const struct {
    std::vector<ZipFile> files;
    std::string error;
  } cases[] = {
      {{{.name = "App/Readme.txt", .data = ""}, {.name = "App/README.TXT", .data = ""}}, dup},
      {{{.name = "App/x/", .data = ""}, {.name = "App/X", .data = ""}}, dup},
      {{{.name = "App/\xc3\x84.txt", .data = "", .utf8_flag = true}, {.name = "App/\xc3\xa4.txt", .data = "", .utf8_flag = true}}, dup},
      {{{.name = "App\\lumivar.exe", .data = ""}}, dup},
      {{{.name = "C:/App/lumivar.exe", .data = ""}}, dup},
      {{{.name = "App/lumivar.exe", .data = "", .unix_mode = 0120777}}, dup},
      {{{.name = "App/fifo", .data = "", .unix_mode = 010644}}, dup},
      {{{.name = "../lumivar.exe", .data = ""}}, "Unsafe ZIP path."},
      {{{.name = std::string("App/a\0b", 7), .data = ""}}, "Unsafe ZIP path."},
      {{{.name = "App/\xff.exe", .data = "", .utf8_flag = true}},
       "Owned inventory is invalid: non-Unicode native path is unsupported by schema v1. Preserve it for recovery."},
      {{{.name = "App/" + std::string(32'800, 'a'), .data = ""}},
       "Owned inventory exceeds the supported path bytes limit. Use a compatible manager; do not truncate it."},
      {{{.name = "App/.orvane-pending.json", .data = ""}}, "The package collides with manager metadata."},
      {{{.name = "App/lumivar.exe", .data = ""}, {.name = "App/readme.txt", .data = ""}, {.name = "readme.txt", .data = ""}},
       std::string(archive::kUnsupportedLayoutText)},
      {{{.name = "App/other.exe", .data = ""}}, "The expected root executable is absent."},
      {{{.name = "App/lumivar.exe", .data = "abcd", .declared_size = 3}}, "Unpacked size differs from the archive declaration."},
      {{{.name = "App/lumivar.exe", .data = "ab", .declared_size = 3}}, "Unpacked size differs from the archive declaration."},
  };
  for (const auto& c : cases) {
    // A new bed for each case, since a layout folder left by one attempt could make the next fail
    // for that reason instead of its own.
    StagingBed bed;
    auto staged = bed.stage(build_zip(c.files));
    ASSERT_FALSE(staged) << c.error;
    EXPECT_EQ(staged.error().message(), c.error);
  }
  // A colon inside a component is refused by the package-path rule, before the name check.
  StagingBed bed;
  auto colon = bed.stage(build_zip({{.name = "App/x.txt:s", .data = ""}}));
  ASSERT_FALSE(colon);
  EXPECT_NE(colon.error().message(), dup);
}

TEST(ArchiveStaging, EntryAndByteBoundsAndFreeSpace) {
  {
    std::vector<ZipFile> files{{.name = "lumivar.exe", .data = "MZ"}};
    // One file plus 127 folders makes exactly 128 entries, which passes. Folders count towards the
    // bound although they are not staged, so the next one brings the total to 129 and is refused.
    for (int i = 1; i < 128; ++i) files.push_back({.name = "d" + std::to_string(i) + "/", .data = ""});
    StagingBed bed;
    EXPECT_TRUE(bed.stage(build_zip(files)));
    files.push_back({.name = "one-more/", .data = ""});
    // The first bed already holds a layout folder from its successful run, so the refusal is
    // tested in another one.
    StagingBed over;
    EXPECT_EQ(over.stage(build_zip(files)).error().message(), "Portable archive exceeds this executor's 128-entry bound.");
  }
  // 4 GiB declared without data: the byte bound passes exactly, and the free-space check
  // (need = declared + backups + 128 MiB) comes next.
  const std::uint64_t four_gib = 4'294'967'296ULL;
  // Splits 4 GiB over two entries: big(1) declares 4294967295 and 1, which add up to the bound
  // exactly.
  auto big = [&](std::uint64_t second) {
    return build_zip({{.name = "lumivar.exe", .data = "", .declared_size = four_gib - second},
                      {.name = "b.bin", .data = "", .declared_size = second}});
  };
  StagingBed bed;
  // The need is 4294967296 + 134217728 = 4429185024 bytes, and the override offers one byte less.
  bed.machine.set_free_space_override(four_gib + archive::kStagingReserve - 1);
  EXPECT_EQ(bed.stage(big(1)).error().message(), "Insufficient staging space: need 4429185024 bytes, available 4429185023. No "
                                       "active file was changed.");
  // One byte above the bound now. Space is still too small as well, so getting the byte limit text
  // shows that this bound is checked first.
  EXPECT_EQ(bed.stage(build_zip({{.name = "lumivar.exe", .data = "", .declared_size = four_gib},
                                 {.name = "b.bin", .data = "", .declared_size = 1}}))
                .error().message(),
            "Portable archive byte limit exceeded.");

  // Backups count: a need equal to the space passes, one byte more does not.
  const std::string zip = build_zip({{.name = "lumivar.exe", .data = "MZ"}});
  transaction::PortableOperation op = bed.operation(zip);
  // The captured file adds 1000 bytes of backup. The entry without evidence adds nothing, as the
  // total in the message below shows.
  op.captured_program_files["lumivar.exe"] = tx::Evidence{{}, 1000, std::string(64, '0')};
  op.captured_program_files["gone.txt"] = std::nullopt;
  // The need is 2 bytes of program, 1000 of backup and the 134217728 reserve, 134218730 in all;
  // one less is available.
  bed.machine.set_free_space_override(2 + 1000 + archive::kStagingReserve - 1);
  EXPECT_EQ(bed.stage(op).error().message(), "Insufficient staging space: need 134218730 bytes, available 134218729. No active "
                                   "file was changed.");
  // Reusing the bed also shows that the refusal for space came before the layout folder was made,
  // otherwise this run would fail on it.
  bed.machine.set_free_space_override(2 + 1000 + archive::kStagingReserve);
  EXPECT_TRUE(bed.stage(op));
}

TEST(ArchiveStaging, PinnedArchiveChecks) {
  const std::string zip = build_zip({{.name = "lumivar.exe", .data = "MZ"}});
  {
    StagingBed bed;
    // With neither pin nor path an uninstall succeeds with an empty layout, and it still reports
    // both phase words.
    auto staged = bed.stage(bed.operation(zip, TransactionAction::Uninstall), std::nullopt);
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_TRUE(staged->empty());
    EXPECT_EQ(bed.words, (std::vector<std::string>{"downloaded", "verified"}));
  }
  {
    StagingBed bed;
    EXPECT_EQ(bed.stage(bed.operation(zip, TransactionAction::Uninstall)).error().message(),
              "Uninstall does not consume an archive.");
    // The refusal comes before any phase is reported; this has to be checked before the later
    // calls on the same bed.
    EXPECT_TRUE(bed.words.empty());
    EXPECT_EQ(bed.stage(bed.operation(zip), std::nullopt).error().message(), "The exact pinned archive is required.");
    // A bare file name has no folder part, so it is refused without being looked up in the cache.
    EXPECT_EQ(bed.stage(bed.operation(zip), "artifact.zip").error().message(), "Archive has no parent.");
  }
  {
    StagingBed bed;
    transaction::PortableOperation op = bed.operation(zip);
    // The digest still matches; the size alone, off by one, must be enough to refuse. The words
    // then stop at "downloaded", because "verified" is reported after the comparison succeeds.
    op.artifact->size += 1;
    EXPECT_EQ(bed.stage(op).error().message(), "The downloaded artifact does not match the reviewed digest and size.");
    EXPECT_EQ(bed.words, std::vector<std::string>{"downloaded"});
    op.artifact.reset();
    EXPECT_EQ(bed.stage(op).error().message(), "Missing artifact pin.");
    // Rebuilt because the pin was just removed; otherwise the missing pin could hide the unknown
    // app.
    op = bed.operation(zip);
    op.app_id = "nobody";
    EXPECT_EQ(bed.stage(op).error().message(), "Unknown app.");
    op = bed.operation(zip);
    // UINT64_MAX + 1 would wrap to 0 in 64 bits and make the backups look free, so the sum has to
    // be refused instead of wrapping.
    op.captured_program_files["a"] = tx::Evidence{{}, UINT64_MAX, ""};
    op.captured_program_files["b"] = tx::Evidence{{}, 1, ""};
    EXPECT_EQ(bed.stage(op).error().message(), "Backup byte total overflow.");
    // The archive and its pin are valid here, so the handle counts passed in are what causes the
    // refusal.
    EXPECT_EQ(archive::stage_pinned_archive(bed.machine, bed.operation(zip), "C:\\cache\\artifact.zip", bed.directory,
                                   bed.context, {.outside_handles = 0, .total_handles = 479}, {})
                  .error().message(),
              std::string(transaction::kWitnessBudgetText));
    // Code 2 means file not found both on Windows and as ENOENT, so the same check works on either
    // platform.
    EXPECT_EQ(bed.stage(bed.operation(zip), "C:\\cache\\missing.zip").error().message().find("(os error 2)") != std::string::npos,
              true);
  }
  {
    StagingBed bed;
    int polls = 0;
    // The ZIP has one entry, so the first poll, in the scan, returns false and the second, before
    // extraction, returns true. That stops the run with the rehearsal tree built but no s0
    // written.
    auto cancelled = archive::stage_pinned_archive(bed.machine, bed.operation(zip), "C:\\cache\\artifact.zip", bed.directory,
                                          bed.context, {}, [&] { return ++polls > 1; });
    // Polled once per entry in the scan, then once per file before its extraction.
    EXPECT_EQ(cancelled.error().message(), std::string(transaction::kCancelledText));
    EXPECT_TRUE(fs::exists(bed.transaction / "layout" / "lumivar.exe"));
    EXPECT_FALSE(fs::exists(bed.transaction / "s0"));
    StagingBed early;
    EXPECT_EQ(archive::stage_pinned_archive(early.machine, early.operation(zip), "C:\\cache\\artifact.zip", early.directory,
                                   early.context, {}, [] { return true; })
                  .error().message(),
              std::string(transaction::kCancelledText));
    // Cancelling at the first poll ends the run during the scan, before the layout folder is
    // created.
    EXPECT_FALSE(fs::exists(early.transaction / "layout"));
  }
}

}  // namespace
}  // namespace orvane::portable
