// The archive cache and the pinned provider against the loopback HTTPS server, on a private
// machine whose cache root is C:\cache\prepared-archives.

#include <gtest/gtest.h>

#include "tests/native/archive/archive_cache_test_support.h"
#include "tests/support/host_files.h"

namespace orvane::portable::test {
namespace {

// Provides one package of each kind, then drops the provider and checks what is left on disk: both
// payloads are gone, while their scratch folders stay behind, empty.
TEST(ArchiveProvider, ProvidesThePinnedFileAndRemovesOnlyThePayloadWhenDropped) {
  CacheBed bed;
  LogCapture log;
  const std::string zip(200'000, 'z');
  const std::string msi = "msi package bytes";
  auto provider = bed.provider();
  EXPECT_EQ(provider->reserve_counts().root_ancestors, 2u);  // C:\ and C:\cache
  // The two ancestors and the cache root itself make three.
  EXPECT_EQ(provider->reserve_counts().guards, 3u);
  EXPECT_EQ(provider->reserve_counts().root_prefixes, 3u);

  std::vector<fs::path> payloads;
  for (const auto& [pin, bytes, payload] :
       {std::tuple{bed.zip_pin(zip), zip, archive::kZipPayloadName}, std::tuple{bed.msi_pin(msi), msi, archive::kMsiPayloadName}}) {
    auto path = provider->provide(pin, never());
    ASSERT_TRUE(path) << path.error();
    auto parsed = value(platform::parse_windows_path(*path), "parse");
    // The scratch folder is looked up at size minus two, so a shorter path must stop the test
    // before that subtraction wraps.
    ASSERT_GE(parsed.components.size(), 2u);
    EXPECT_TRUE(is_scratch_name(parsed.components[parsed.components.size() - 2])) << *path;
    EXPECT_EQ(parsed.components.back(), payload);
    EXPECT_TRUE(path->starts_with("C:\\cache\\prepared-archives\\.orvane-archive-")) << *path;
    EXPECT_EQ(Bed::get(bed.host(*path)), bytes);
    // A count of one shows that no second name, such as a temporary one, still refers to the
    // payload.
    EXPECT_EQ(links(bed.host(*path)), 1u);
    payloads.push_back(bed.host(*path));
  }
  EXPECT_EQ(provider->archives_held(), 2u);
  {
    // The list is filled by the progress callback, so it is read under its mutex; the block ends
    // the lock before the provider is dropped.
    std::lock_guard lock(bed.progress_mutex);
    ASSERT_FALSE(bed.progress.empty());
    EXPECT_EQ(bed.progress.front().first, "quorvale/lumivar");
    EXPECT_EQ(bed.progress.back().first, "quorvale/belmuth");
    // The packages were provided zip first, so the last report belongs to the msi and must have
    // reached its full 17 bytes.
    EXPECT_EQ(bed.progress.back().second.done, msi.size());
  }

  provider.reset();
  for (const fs::path& payload : payloads) {
    EXPECT_FALSE(fs::exists(payload));
    EXPECT_TRUE(fs::is_directory(payload.parent_path()));
    EXPECT_TRUE(fs::is_empty(payload.parent_path()));
  }
  EXPECT_EQ(entries(bed.root_host).size(), 2u);
  EXPECT_TRUE(warnings(log).empty());
}

// The same pin is provided 32 times, and each call takes a unit and a folder of its own, since
// equal pins are not shared. The refused call must change neither count.
TEST(ArchiveProvider, The33rdProvideIsRefusedAndDroppingFreesEveryUnit) {
  CacheBed bed;
  auto provider = bed.provider();
  const auto pin = bed.zip_pin("zip bytes");
  for (int i = 0; i < 32; ++i) {
    auto path = provider->provide(pin, never());
    ASSERT_TRUE(path) << i << ": " << path.error();
  }
  EXPECT_EQ(provider->archives_held(), 32u);
  LogCapture log;
  auto full = provider->provide(pin, never());
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), archive::sentences::kArchiveCapacityFull);
  EXPECT_EQ(warnings(log), std::vector<std::string>{refused(archive::sentences::kArchiveCapacityFull)});
  EXPECT_EQ(provider->archives_held(), 32u);
  // Still 32 folders after 33 calls: the capacity is checked before a scratch folder is made.
  const auto folders = entries(bed.root_host);
  EXPECT_EQ(folders.size(), 32u);

  provider.reset();
  for (const fs::path& folder : folders) EXPECT_TRUE(fs::is_empty(folder)) << folder;
}

TEST(ArchiveProvider, CatalogAndSizeRulesRefuseBeforeAnyFolder) {
  CacheBed bed;
  const auto zip = bed.zip_pin("zip");
  const auto msi = bed.msi_pin("msi");
  // The pin is taken by value, so each row alters a copy and the two good pins stay usable for the
  // rows after it and for the last provide.
  auto with = [](release::VerifiedPackage p, std::string repo, PackageKind kind, std::uint64_t size) {
    p.repo = std::move(repo);
    p.kind = kind;
    p.size = size;
    return p;
  };
  const std::string catalog(archive::sentences::kArchiveCatalogOnly);
  const std::string size(archive::sentences::kArchiveSize);
  struct Row {
    std::string name;
    release::VerifiedPackage pin;
    std::string answer;
  };
  release::VerifiedPackage foreign_url = zip;
  foreign_url.url = "https://github.com/quorvale/lumivar/releases/download/v1.2.0/other.zip";
  // The two size limits are tested on both sides: 4,294,967,296 bytes (4 GiB) and 268,435,456
  // bytes (256 MiB) pass, and one byte more is refused. A row that passes the rules answers
  // "cancelled" instead of a rule's sentence.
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
    // Cancelling from the start lets the rows at the exact limits show that they got past the size
    // rule without a download of gigabytes.
    auto answer = provider->provide(row.pin, [] { return true; });
    ASSERT_FALSE(answer) << row.name;
    EXPECT_EQ(answer.error().message(), row.answer) << row.name;
    EXPECT_EQ(warnings(log), std::vector<std::string>{refused(row.answer)}) << row.name;
    EXPECT_EQ(provider->archives_held(), 0u) << row.name;
    EXPECT_TRUE(fs::is_empty(bed.root_host)) << row.name;
  }
  EXPECT_EQ(bed.server.requests().size(), 0u);
  // Refusals leave the provider usable.
  EXPECT_TRUE(provider->provide(zip, never()));
  EXPECT_EQ(provider->archives_held(), 1u);
}

// Unlike a refusal by rule, these failures come after the scratch folder exists, so the folder
// remains and only its contents must be gone.
TEST(ArchiveProvider, AFailedDownloadLeavesTheScratchFolderEmpty) {
  CacheBed bed;
  const std::string bytes = "the published archive";
  struct Row {
    std::string name;
    Reply reply;
    bool cancel_on_progress = false;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"other bytes of the same size", Reply{.body = std::string(bytes.size(), 'x'), .ranges = true}, false,
       "The download does not match its selected size or checksum."},
      {"cancelled while transferring", Reply{.body = bytes, .ranges = true}, true, "cancelled"},
  };
  for (const Row& row : rows) {
    auto pin = bed.zip_pin(bytes);
    // The reply is set after the pin is made from the good bytes, so what the server sends can
    // differ from what the pin expects.
    bed.server.serve(std::string(orvane::test::kWebHost),
                     "/quorvale/lumivar/releases/download/v1.2.0/lumivar-1.2.0-windows-x64-portable.zip", row.reply);
    // Declared before the provider, whose progress callback holds a reference to it; the callback
    // sets it and the cancel check of the provide reads it.
    std::atomic<bool> stop = false;
    auto provider = value(archive::open_archive_cache(
                              bed.machine, bed.client, bed.witness(kRoot),
                              [&](std::string_view, const http::DownloadProgress&) {
                                if (row.cancel_on_progress) stop = true;
                              },
                              0),
                          "open");
    LogCapture log;
    auto answer = provider->provide(pin, [&] { return stop.load(); });
    ASSERT_FALSE(answer) << row.name;
    EXPECT_EQ(answer.error().message(), row.answer) << row.name;
    EXPECT_EQ(warnings(log), std::vector<std::string>{refused(row.answer)}) << row.name;
    EXPECT_EQ(provider->archives_held(), 0u) << row.name;
    const auto folders = entries(bed.root_host);
    ASSERT_EQ(folders.size(), 1u) << row.name;
    EXPECT_TRUE(is_scratch_name(folders[0].filename().string()));
    EXPECT_TRUE(fs::is_empty(folders[0])) << row.name;
    // The rows share one bed, so the folder is removed to let the next row count exactly one
    // again.
    fs::remove(folders[0]);
  }
}

TEST(ArchiveProvider, APoisonedBookkeepingRefusesAndCleansThePayload) {
  CacheBed bed;
  auto provider = bed.provider();
  // An exception thrown while the bookkeeping lock is held leaves the bookkeeping unusable, and a
  // later provide must refuse instead of relying on it.
  EXPECT_THROW(provider->hold_bookkeeping_lock_for_test([] { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  LogCapture log;
  auto answer = provider->provide(bed.zip_pin("zip bytes"), never());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(), archive::sentences::kBookkeepingUnavailable);
  EXPECT_EQ(warnings(log), std::vector<std::string>{refused(archive::sentences::kBookkeepingUnavailable)});
  EXPECT_EQ(provider->archives_held(), 0u);
  const auto folders = entries(bed.root_host);
  // The one folder shows that the refusal came after the scratch folder was made, so cleanup had
  // to work without the bookkeeping.
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::is_empty(folders[0]));
}

TEST(ArchiveCache, OpeningChecksExistenceBudgetAndChain) {
  CacheBed bed;
  {
    auto missing = bed.open("C:\\cache\\not-yet");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), archive::sentences::kCacheRootMissing);
    EXPECT_FALSE(fs::exists(bed.machine.drive_c() / "cache" / "not-yet"));
  }
  // Both chains of C:\cache\prepared-archives hold three paths.
  EXPECT_TRUE(bed.open(kRoot, 474));
  auto over = bed.open(kRoot, 475);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), archive::sentences::kNamespaceHandleBudget);
  // Adding six to this count would wrap round to 5, so the budget check must refuse it without
  // being fooled by the overflow.
  EXPECT_EQ(bed.open(kRoot, UINT64_MAX).error().message(), archive::sentences::kNamespaceHandleBudget);

  // C:\ and 126 folders below it is the longest chain.
  std::string path = "C:";
  fs::path host = bed.machine.drive_c();
  for (int depth = 1; depth <= 127; ++depth) {
    path += "\\d";
    host /= "d";
    fs::create_directory(host);
    if (depth == 126) {
      // The chain's final paths are longer than MAX_PATH on the host.
      if (auto final = platform::canonicalize_path(bed.machine, path); !final) {
        GTEST_SKIP() << "this system gives no final path longer than MAX_PATH: " << final.error().message
                     << " (os error " << final.error().code << ")";
      }
      auto longest = bed.open(path);
      ASSERT_TRUE(longest) << longest.error();
      EXPECT_EQ((*longest)->archive_namespace().guards.size(), 127u);
    }
  }
  auto too_long = bed.open(path);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message(), archive::sentences::kNamespaceChainTooLong);
}

TEST(ArchiveCache, ALinkWhereAGuardOpensIsRefused) {
  CacheBed bed;
  const auto link = orvane::test::make_folder_link(bed.machine.drive_c() / "link", bed.root_host);
  if (!link) GTEST_SKIP() << "this system cannot make a folder link: " << link.why;
  // The link's target is the real cache root, so opening through the link would succeed; the guard
  // must refuse the link itself.
  auto guard = archive::open_namespace_guard(bed.machine, "C:\\link");
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().message(), archive::sentences::kNamespaceChanged);
}

}  // namespace
}  // namespace orvane::portable::test
