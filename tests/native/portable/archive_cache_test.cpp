// The archive cache and the pinned provider against the loopback HTTPS server, on a private
// machine whose cache root is C:\cache\prepared-archives.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native/core/sha256.h"
#include "native/portable/archive_cache.h"
#include "native/transaction/destination_witness.h"
#include "platform/windows_path.h"
#include "tests/native/http/http_test_support.h"
#include "tests/native/portable/portable_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/test_server/test_server.h"

namespace orvane::portable::test {
namespace {

using orvane::test::LogCapture;
using orvane::test::Reply;
using orvane::test::TestServer;

constexpr std::string_view kTarget = kArchiveProviderLogTarget;
const std::string kRoot = "C:\\cache\\prepared-archives";

// The warning wraps the reason in this sentence, while the caller of provide receives the bare
// reason. Tests compare the two separately.
std::string refused(std::string_view answer) {
  return "Pinned archive download refused; any ambiguous cache evidence is preserved: " + std::string(answer);
}

// Filters by target and level so that messages from other components do not count. A LogCapture is
// created just before the step under test, which keeps setup out of the result.
std::vector<std::string> warnings(const LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& r : log.records()) {
    if (r.target == kTarget && r.level == log::Level::Warn) out.push_back(r.message);
  }
  return out;
}

// Sorted because directory iteration has no defined order.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The length is compared first. This keeps the start of the digit range inside the string and
// fixes the digit count at 32; capital hex letters are refused.
bool is_scratch_name(const std::string& name) {
  if (name.size() != kScratchPrefix.size() + 32 || !name.starts_with(kScratchPrefix)) return false;
  return std::all_of(name.begin() + kScratchPrefix.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A private machine, server and client for one test. Tests declare the bed before the provider, so
// the provider is destroyed first; its progress callback points back into the bed, and its cleanup
// needs the temporary folder to exist still.
struct CacheBed {
  orvane::test::TempDir temp;
  platform::Machine machine = Bed::make_machine_at(temp.path() / "windows");
  TestServer server;
  std::shared_ptr<http::testing::FakeClock> clock = std::make_shared<http::testing::FakeClock>();
  std::shared_ptr<const http::HttpClient> client = http::new_http_client(http::testing::server_config(server, clock));
  fs::path root_host = machine.drive_c() / "cache" / "prepared-archives";
  std::mutex progress_mutex;
  std::vector<std::pair<std::string, http::DownloadProgress>> progress;

  // The root is created here because opening a cache refuses a missing root and does not make one.
  CacheBed() { fs::create_directories(root_host); }

  // Captures the destination anew on each call. A failure throws, since it means broken setup and
  // not a result under test.
  SharedWitness witness(const std::string& path) {
    auto w = tx::capture_and_recheck_destination(machine, path);
    if (!w) throw std::runtime_error("witness " + path + ": " + tx::io_error_message(w.error()));
    return std::make_shared<const tx::DestinationWitness>(std::move(*w));
  }

  // in_use stands for handles already taken elsewhere and counts against the budget checked on
  // opening.
  Result<std::shared_ptr<PinnedArchiveProvider>> open(const std::string& path = kRoot, std::uint64_t in_use = 0) {
    return open_archive_cache(
        machine, client, witness(path),
        [this](std::string_view repo, const http::DownloadProgress& p) {
          // Guards the list against the reads in the test, which take the same lock. The
          // repository name is copied because it arrives as a view.
          std::lock_guard lock(progress_mutex);
          progress.emplace_back(std::string(repo), p);
        },
        in_use);
  }
  std::shared_ptr<PinnedArchiveProvider> provider() { return value(open(), "open cache"); }

  // A served ZIP of the lumivar app and its pin.
  release::VerifiedPackage zip_pin(const std::string& bytes, const std::string& version = "1.2.0") {
    const std::string name = "lumivar-" + version + "-windows-x64-portable.zip";
    release::VerifiedPackage p;
    p.repo = "quorvale/lumivar";
    p.tag = "v" + version;
    p.name = name;
    p.url = "https://github.com/quorvale/lumivar/releases/download/v" + version + "/" + name;
    p.sha256 = sha256_hex(bytes);
    p.size = bytes.size();
    p.id = 99000001;
    p.expected_sha256 = sha256_hex(bytes);
    p.release_id = 184467440;
    p.kind = PackageKind::PortableZip;
    server.serve(std::string(orvane::test::kWebHost), "/quorvale/lumivar/releases/download/v" + version + "/" + name,
                 Reply{.body = bytes, .ranges = true});
    return p;
  }
  // Sets expected_sha256 and leaves sha256 at its default; the pin is still expected to be
  // provided.
  release::VerifiedPackage msi_pin(const std::string& bytes) {
    release::VerifiedPackage p;
    p.repo = "quorvale/belmuth";
    p.tag = "belmuth-3.0.7";
    p.name = "belmuth-3.0.7-windows-x64.msi";
    p.url = "https://github.com/quorvale/belmuth/releases/download/belmuth-3.0.7/belmuth-3.0.7-windows-x64.msi";
    p.size = bytes.size();
    p.id = 99000002;
    p.expected_sha256 = sha256_hex(bytes);
    p.release_id = 184467441;
    p.kind = PackageKind::Msi;
    server.serve(std::string(orvane::test::kWebHost),
                 "/quorvale/belmuth/releases/download/belmuth-3.0.7/belmuth-3.0.7-windows-x64.msi",
                 Reply{.body = bytes, .ranges = true});
    return p;
  }

  // The host path of a provided Windows path.
  fs::path host(const std::string& windows) { return value(machine.to_host_path(windows), "host path " + windows); }
};

CancelCheck never() {
  return [] { return false; };
}

TEST(ArchiveProvider, ProvidesThePinnedFileAndRemovesOnlyThePayloadWhenDropped) {
  CacheBed bed;
  LogCapture log;
  const std::string zip(200'000, 'z');
  const std::string msi = "msi package bytes";
  auto provider = bed.provider();
  // The root has the two ancestors noted here, and the root itself makes the third guard.
  EXPECT_EQ(provider->reserve_counts().root_ancestors, 2u);  // C:\ and C:\cache
  EXPECT_EQ(provider->reserve_counts().guards, 3u);
  EXPECT_EQ(provider->reserve_counts().root_prefixes, 3u);

  std::vector<fs::path> payloads;
  // Both pins are built before the loop starts, so both files are served by the time the first is
  // provided.
  for (const auto& [pin, bytes, payload] :
       {std::tuple{bed.zip_pin(zip), zip, kZipPayloadName}, std::tuple{bed.msi_pin(msi), msi, kMsiPayloadName}}) {
    auto path = provider->provide(pin, never());
    ASSERT_TRUE(path) << path.error();
    auto parsed = value(platform::parse_windows_path(*path), "parse");
    ASSERT_GE(parsed.components.size(), 2u);
    // The payload name is fixed per package kind, so the random folder one level up is what keeps
    // archives apart.
    EXPECT_TRUE(is_scratch_name(parsed.components[parsed.components.size() - 2])) << *path;
    EXPECT_EQ(parsed.components.back(), payload);
    EXPECT_TRUE(path->starts_with("C:\\cache\\prepared-archives\\.orvane-archive-")) << *path;
    EXPECT_EQ(Bed::get(bed.host(*path)), bytes);
    // A single link means that no second name, such as a leftover temporary one, still refers to
    // the payload.
    EXPECT_EQ(links(bed.host(*path)), 1u);
    payloads.push_back(bed.host(*path));
  }
  EXPECT_EQ(provider->archives_held(), 2u);
  {
    // Downloads run in the order of the loop, so the first report belongs to the ZIP and the last
    // to the MSI. The last one has to show the complete size.
    std::lock_guard lock(bed.progress_mutex);
    ASSERT_FALSE(bed.progress.empty());
    EXPECT_EQ(bed.progress.front().first, "quorvale/lumivar");
    EXPECT_EQ(bed.progress.back().first, "quorvale/belmuth");
    EXPECT_EQ(bed.progress.back().second.done, msi.size());
  }

  // Cleanup happens when the last reference goes. It deletes the payloads it made but leaves their
  // folders, empty, and logs no warning.
  provider.reset();
  for (const fs::path& payload : payloads) {
    EXPECT_FALSE(fs::exists(payload));
    EXPECT_TRUE(fs::is_directory(payload.parent_path()));
    EXPECT_TRUE(fs::is_empty(payload.parent_path()));
  }
  EXPECT_EQ(entries(bed.root_host).size(), 2u);
  EXPECT_TRUE(warnings(log).empty());
}

TEST(ArchiveProvider, The33rdProvideIsRefusedAndDroppingFreesEveryUnit) {
  CacheBed bed;
  auto provider = bed.provider();
  const auto pin = bed.zip_pin("zip bytes");
  // The same pin each time: a provide does not reuse an earlier archive, so every call takes one
  // of the 32 units and a folder of its own.
  for (int i = 0; i < 32; ++i) {
    auto path = provider->provide(pin, never());
    ASSERT_TRUE(path) << i << ": " << path.error();
  }
  EXPECT_EQ(provider->archives_held(), 32u);
  LogCapture log;
  auto full = provider->provide(pin, never());
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), sentences::kArchiveCapacityFull);
  EXPECT_EQ(warnings(log), std::vector<std::string>{refused(sentences::kArchiveCapacityFull)});
  EXPECT_EQ(provider->archives_held(), 32u);
  // Still 32 folders, so the 33rd call was refused before it created anything.
  const auto folders = entries(bed.root_host);
  EXPECT_EQ(folders.size(), 32u);

  provider.reset();
  for (const fs::path& folder : folders) EXPECT_TRUE(fs::is_empty(folder)) << folder;
}

TEST(ArchiveProvider, CatalogAndSizeRulesRefuseBeforeAnyFolder) {
  CacheBed bed;
  const auto zip = bed.zip_pin("zip");
  const auto msi = bed.msi_pin("msi");
  // Takes the pin by value and replaces three fields. The URL and name stay as they were, so a row
  // with another repository has to be stopped by the catalog rule before the artifact rule is
  // reached.
  auto with = [](release::VerifiedPackage p, std::string repo, PackageKind kind, std::uint64_t size) {
    p.repo = std::move(repo);
    p.kind = kind;
    p.size = size;
    return p;
  };
  const std::string catalog(sentences::kArchiveCatalogOnly);
  const std::string size(sentences::kArchiveSize);
  struct Row {
    std::string name;
    release::VerifiedPackage pin;
    std::string answer;
  };
  // A plausible release URL whose file name is not the pinned one.
  release::VerifiedPackage foreign_url = zip;
  foreign_url.url = "https://github.com/quorvale/lumivar/releases/download/v1.2.0/other.zip";
  // The size limits include their end: 4,294,967,296 and 268,435,456 bytes get past the size rule
  // and one byte more does not. Rows that pass the rules end in "cancelled", since the cancel
  // check in the loop answers true from the start.
  const std::vector<Row> rows = {
      {"zip of the installer app", with(zip, "quorvale/belmuth", PackageKind::PortableZip, 3), catalog},
      {"msi of a portable app", with(msi, "quorvale/lumivar", PackageKind::Msi, 3), catalog},
      {"AppImage", with(zip, "quorvale/lumivar", PackageKind::AppImage, 3), catalog},
      {"AppImage of the installer app", with(msi, "quorvale/belmuth", PackageKind::AppImage, 3), catalog},
      {"letter case", with(zip, "quorvale/Lumivar", PackageKind::PortableZip, 3), catalog},
      {"foreign repository", with(zip, "other/lumivar", PackageKind::PortableZip, 3), catalog},
      {"empty zip", with(zip, zip.repo, zip.kind, 0), size},
      {"zip over 4 GiB", with(zip, zip.repo, zip.kind, 4'294'967'297), size},
      {"msi over 256 MiB", with(msi, msi.repo, msi.kind, 268'435'457), size},
      {"zip of exactly 4 GiB", with(zip, zip.repo, zip.kind, 4'294'967'296), "cancelled"},
      {"msi of exactly 256 MiB", with(msi, msi.repo, msi.kind, 268'435'456), "cancelled"},
      {"artifact rule", foreign_url,
       "Owned inventory is invalid: artifact URL is not the exact release asset. Preserve it for recovery."},
  };
  auto provider = bed.provider();
  for (const Row& row : rows) {
    LogCapture log;
    // Cancelling at once lets the two largest sizes be tested without a transfer. It also shows
    // the order of checks, because the other rows report their own rule and not the cancellation.
    auto answer = provider->provide(row.pin, [] { return true; });
    ASSERT_FALSE(answer) << row.name;
    EXPECT_EQ(answer.error(), row.answer) << row.name;
    EXPECT_EQ(warnings(log), std::vector<std::string>{refused(row.answer)}) << row.name;
    EXPECT_EQ(provider->archives_held(), 0u) << row.name;
    EXPECT_TRUE(fs::is_empty(bed.root_host)) << row.name;
  }
  // None of the refusals got as far as the network.
  EXPECT_EQ(bed.server.requests().size(), 0u);
  // Refusals leave the provider usable.
  EXPECT_TRUE(provider->provide(zip, never()));
  EXPECT_EQ(provider->archives_held(), 1u);
}

TEST(ArchiveProvider, AFailedDownloadLeavesTheScratchFolderEmpty) {
  CacheBed bed;
  const std::string bytes = "the published archive";
  struct Row {
    std::string name;
    Reply reply;
    bool cancel_on_progress = false;
    std::string answer;
  };
  // The wrong bytes have the right length, so the size check passes and the checksum has to catch
  // them.
  const std::vector<Row> rows = {
      {"other bytes of the same size", Reply{.body = std::string(bytes.size(), 'x'), .ranges = true}, false,
       "The download does not match its selected size or checksum."},
      {"cancelled while transferring", Reply{.body = bytes, .ranges = true}, true, "cancelled"},
  };
  for (const Row& row : rows) {
    auto pin = bed.zip_pin(bytes);
    // Has to follow zip_pin, which serves the correct bytes under the same path.
    bed.server.serve(std::string(orvane::test::kWebHost),
                     "/quorvale/lumivar/releases/download/v1.2.0/lumivar-1.2.0-windows-x64-portable.zip", row.reply);
    // Declared before the provider, whose callback refers to it. The callback sets it and the
    // cancel check reads it.
    std::atomic<bool> stop = false;
    auto provider = value(open_archive_cache(
                              bed.machine, bed.client, bed.witness(kRoot),
                              [&](std::string_view, const http::DownloadProgress&) {
                                // Setting the flag from the first progress report cancels after
                                // the transfer has begun, unlike a check that is true from the
                                // start.
                                if (row.cancel_on_progress) stop = true;
                              },
                              0),
                          "open");
    LogCapture log;
    auto answer = provider->provide(pin, [&] { return stop.load(); });
    ASSERT_FALSE(answer) << row.name;
    EXPECT_EQ(answer.error(), row.answer) << row.name;
    EXPECT_EQ(warnings(log), std::vector<std::string>{refused(row.answer)}) << row.name;
    EXPECT_EQ(provider->archives_held(), 0u) << row.name;
    const auto folders = entries(bed.root_host);
    // The folder itself stays behind after a failure; what must be gone is the partial download.
    ASSERT_EQ(folders.size(), 1u) << row.name;
    EXPECT_TRUE(is_scratch_name(folders[0].filename().string()));
    EXPECT_TRUE(fs::is_empty(folders[0])) << row.name;
    // Clears the root so that the next row again finds exactly one folder.
    fs::remove(folders[0]);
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
  // The first edit keeps the length and changes the content, so size alone would not reveal it.
  // The second puts identical bytes into a new file under the old name, so content alone would not
  // reveal it either. Cleanup therefore has to check both the content and the identity of the file
  // before deleting.
  const std::vector<Row> rows = {
      {"bytes changed in place", [](const fs::path& p) { Bed::put(p, "THE PUBLISHED ARCHIVE"); },
       "THE PUBLISHED ARCHIVE", std::string(sentences::kPayloadChanged)},
      {"name now holds another file",
       [bytes](const fs::path& p) {
         fs::rename(p, p.parent_path() / "moved");
         Bed::put(p, bytes);
       },
       bytes, std::string(sentences::kPayloadReplaced)},
  };
  for (const Row& row : rows) {
    CacheBed bed;
    auto provider = bed.provider();
    auto path = provider->provide(bed.zip_pin(bytes), never());
    ASSERT_TRUE(path) << path.error();
    const fs::path payload = bed.host(*path);
    row.edit(payload);
    // Started after the edit and before the drop, so the one warning expected is the one from
    // cleanup.
    LogCapture log;
    provider.reset();
    EXPECT_EQ(warnings(log), std::vector<std::string>{"Archive cleanup refused: " + row.reason}) << row.name;
    // The file under the payload name is left as found, because deleting it could destroy
    // something the provider did not write.
    EXPECT_EQ(Bed::get(payload), row.foreign) << row.name;
  }
}

TEST(ArchiveProvider, APoisonedBookkeepingRefusesAndCleansThePayload) {
  CacheBed bed;
  auto provider = bed.provider();
  // An exception thrown while the lock is held marks the bookkeeping as unusable for later calls.
  EXPECT_THROW(provider->hold_bookkeeping_lock_for_test([] { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  LogCapture log;
  auto answer = provider->provide(bed.zip_pin("zip bytes"), never());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), sentences::kBookkeepingUnavailable);
  EXPECT_EQ(warnings(log), std::vector<std::string>{refused(sentences::kBookkeepingUnavailable)});
  EXPECT_EQ(provider->archives_held(), 0u);
  const auto folders = entries(bed.root_host);
  // The folder shows that the provide had started its work. Since the archive could not be
  // recorded, nothing would remove the payload later, so it has to be gone already.
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::is_empty(folders[0]));
}

TEST(ArchiveCache, OpeningChecksExistenceBudgetAndChain) {
  CacheBed bed;
  {
    auto missing = bed.open("C:\\cache\\not-yet");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), sentences::kCacheRootMissing);
    // A refused open must not create the folder it was looking for.
    EXPECT_FALSE(fs::exists(bed.machine.drive_c() / "cache" / "not-yet"));
  }
  // Both chains of C:\cache\prepared-archives hold three paths.
  EXPECT_TRUE(bed.open(kRoot, 474));
  // With 474 handles in use this root still fits the budget; one more does not.
  auto over = bed.open(kRoot, 475);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), sentences::kNamespaceHandleBudget);
  // A plain addition to the largest value would wrap round to a small number and pass.
  EXPECT_EQ(bed.open(kRoot, UINT64_MAX).error(), sentences::kNamespaceHandleBudget);

  // C:\ and 126 folders below it is the longest chain.
  std::string path = "C:";
  fs::path host = bed.machine.drive_c();
  for (int depth = 1; depth <= 127; ++depth) {
    path += "\\d";
    host /= "d";
    fs::create_directory(host);
    if (depth == 126) {
      auto longest = bed.open(path);
      ASSERT_TRUE(longest) << longest.error();
      EXPECT_EQ((*longest)->archive_namespace().guards.size(), 127u);
    }
  }
  auto too_long = bed.open(path);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), sentences::kNamespaceChainTooLong);
}

TEST(ArchiveCache, GuardsDetectMovedAndReplacedDirectories) {
  struct Row {
    std::string name;
    std::function<void(const fs::path& cache)> edit;
    bool changed = true;
  };
  // The guards follow the directory itself and not its name. Moving it away and back passes, while
  // a new folder under the same name fails. A link also fails although it leads to the very same
  // directory, and this holds for an ancestor as much as for the root.
  const std::vector<Row> rows = {
      {"untouched", [](const fs::path&) {}, false},
      {"moved away and back",
       [](const fs::path& c) {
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
         fs::rename(c / "prepared-archives", c / "elsewhere");
         fs::create_directory_symlink(c / "elsewhere", c / "prepared-archives");
       }},
      {"ancestor moved, a link in its place",
       [](const fs::path& c) {
         fs::rename(c, c.parent_path() / "cache2");
         fs::create_directory_symlink(c.parent_path() / "cache2", c);
       }},
  };
  for (const Row& row : rows) {
    // A new bed for each row, because the edits rearrange the folders that the next row starts
    // from.
    CacheBed bed;
    auto provider = bed.provider();
    row.edit(bed.machine.drive_c() / "cache");
    auto checked = check_namespace_guards(bed.machine, provider->archive_namespace().guards);
    if (!row.changed) {
      EXPECT_TRUE(checked) << row.name << ": " << checked.error();
      continue;
    }
    ASSERT_FALSE(checked) << row.name;
    EXPECT_EQ(checked.error(), sentences::kNamespaceChanged) << row.name;
    // A provide refuses before it creates anything.
    LogCapture log;
    // The provider repeats the guard check itself, so a caller does not have to run it before each
    // provide.
    EXPECT_FALSE(provider->provide(bed.zip_pin("zip"), never())) << row.name;
    EXPECT_EQ(warnings(log).size(), 1u) << row.name;
  }
  // A link where a guard opens is refused as well.
  CacheBed bed;
  // The link leads to a perfectly good cache root. It is refused at opening because a guard has to
  // hold a real directory, not something that can be pointed elsewhere.
  fs::create_directory_symlink(bed.root_host, bed.machine.drive_c() / "link");
  auto guard = open_namespace_guard(bed.machine, "C:\\link");
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error(), sentences::kNamespaceChanged);
}

}  // namespace
}  // namespace orvane::portable::test
