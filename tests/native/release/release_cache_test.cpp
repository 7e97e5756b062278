/*
 * Tests the release cache at three levels: the conversion between entries and JSON bytes, lookup
 * and storing in memory, and reading and saving the file through a test machine whose Windows
 * paths map to host files. One sample of entries with extreme values serves as the reference and
 * is compared with fixture files in both directions. Reading is forgiving towards the caller: a
 * refused or missing file gives an empty cache. A failed save is logged and leaves both the
 * entries and what is on disk as they were.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "native/core/log.h"
#include "native/release/machine_cache_io.h"
#include "native/release/release_cache.h"
#include "platform/machine.h"
#include "tests/native/release/release_cache_test_support.h"
#include "tests/support/test_support.h"

namespace orvane::release {
namespace {

namespace fs = std::filesystem;
using cache_test::kLocal;
using cache_test::TestMachine;

// The text must be a valid semantic version, as the result is dereferenced without a check.
Version version(std::string_view text) { return *parse_version(text); }

// Every shape the file can hold: absent values, empty lists and texts, extreme integers,
// escapes and non-ASCII text.
CacheEntries sample_entries() {
  // This content is mirrored in cache_full.json and cache_accepted_pretty.json; a change here
  // needs the same change in both.
  CacheEntries entries;
  Release full;
  full.tag = "v1.2.0-rc.1+build.5";
  full.version = version("1.2.0-rc.1+build.5");
  full.name = "Lumivar \"Aurora\" 1.2 – café";
  full.published_at = 1715949045;
  full.html_url = "https://github.com/quorvale/lumivar/releases/tag/v1.2.0-rc.1+build.5";
  // Control characters with and without a short JSON escape, a backslash, a slash and a non-ASCII
  // sign, so the exact-bytes test fixes how each is written.
  full.notes = std::string("## Notes\n\t- fixed\\ a/b\r\x01\x1f\x7f\b\f ✓");
  full.prerelease = true;
  full.assets = {
      {"lumivar-1.2.0-windows-x64.zip", UINT64_MAX,
       "https://github.com/quorvale/lumivar/releases/download/v1.2.0-rc.1+build.5/lumivar-1.2.0-windows-x64.zip",
       std::string(64, 'a')},
      {"lumivar-1.2.0-windows-x64.msi", 0,
       "https://github.com/quorvale/lumivar/releases/download/v1.2.0-rc.1+build.5/lumivar-1.2.0-windows-x64.msi",
       std::nullopt},
  };
  entries["quorvale/lumivar"] = {"W/\"abc\"", full, true, INT64_MAX, 1715949000};

  // Has no version, since its tag is not one, and a publishing time at the lower end of the 64-bit
  // range.
  Release bare;
  bare.tag = "nightly";
  bare.name = "nightly";
  bare.published_at = INT64_MIN;
  bare.html_url = "https://github.com/quorvale/belmuth/releases";
  entries["quorvale/belmuth"] = {std::nullopt, bare, false, -1, std::nullopt};

  // An entry without a release is valid too and must survive writing and reading.
  entries["quorvale/strakel"] = {"", std::nullopt, false, 0, 0};
  return entries;
}

std::string fixture(const std::string& name) { return test::read_file(test::fixture_path("release/" + name)); }

TEST(ReleaseCacheFileTest, EmptyCacheIsFourteenBytes) {
  // Counted out: two outer braces, nine bytes for the quoted name, a colon and two inner braces
  // make 14.
  EXPECT_EQ(render_release_cache({}), std::string("{\"entries\":{}}"));
  EXPECT_EQ(fixture("cache_empty.json"), "{\"entries\":{}}");
  EXPECT_EQ(parse_release_cache(fixture("cache_empty.json")), CacheEntries{});
}

TEST(ReleaseCacheFileTest, WritesTheExactBytesAndReadsThemBack) {
  const std::string written = *render_release_cache(sample_entries());
  // The bytes are compared, not just the content, so a change in member order, spacing or escaping
  // shows up here.
  EXPECT_EQ(written, fixture("cache_full.json"));
  EXPECT_EQ(written.back(), '}');  // compact, no final line break
  EXPECT_EQ(parse_release_cache(written), sample_entries());
  // Entries stand in the byte order of their repository names.
  EXPECT_LT(written.find("quorvale/belmuth"), written.find("quorvale/lumivar"));
  EXPECT_LT(written.find("quorvale/lumivar"), written.find("quorvale/strakel"));
}

TEST(ReleaseCacheFileTest, RepositoryOrderIsByteOrder) {
  CacheEntries entries;
  // Inserted out of order on purpose. 'B' is 0x42 and 'a' 0x61, so the capital comes first; "a"
  // precedes "a-b" as its prefix, and '-' (0x2D) sorts before 'b' (0x62). The byte 0xC3 must
  // compare as unsigned to come last; as a signed value it would be negative and come first.
  for (const char* repo : {"quorvale/ab", "quorvale/\xC3\xA9", "quorvale/a", "quorvale/B", "quorvale/a-b"}) {
    entries[repo] = Entry{};
  }
  std::vector<std::string> order;
  for (const auto& [repo, entry] : entries) order.push_back(repo);
  EXPECT_THAT(order, testing::ElementsAre("quorvale/B", "quorvale/a", "quorvale/a-b", "quorvale/ab", "quorvale/\xC3\xA9"));
}

TEST(ReleaseCacheFileTest, ReadsOtherSpellingsOfTheSameContent) {
  // Pretty-printed, members in another order, unknown members at every level, optional
  // members missing instead of null.
  EXPECT_EQ(parse_release_cache(fixture("cache_accepted_pretty.json")), sample_entries());
  // A repository named twice keeps the later entry.
  const auto twice = parse_release_cache(fixture("cache_accepted_repeated_repo.json"));
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->size(), 1u);
  // The value comes from the later of the two entries, so the repeated name replaces rather than
  // fails. A repeated member inside an entry is refused, as the next test shows.
  EXPECT_EQ(twice->at("quorvale/lumivar").fetched_at, 2);
}

// The two number limits fail in different ways. A size above the unsigned 64-bit range is taken
// for a floating-point number and so has the wrong type. A fetched_at of 9223372036854775808, one
// above the signed maximum, is still an integer and fails by its value.
TEST(ReleaseCacheFileTest, RefusedFilesGiveAnEmptyCache) {
  // Each file breaks one rule; the reason is checked so that a file is not refused by accident.
  const std::pair<const char*, const char*> refused[] = {
      {"refused_missing_fetched_at.json", "missing field `fetched_at`"},
      {"refused_missing_entries.json", "missing field `entries`"},
      {"refused_missing_asset_url.json", "missing field `url`"},
      {"refused_duplicate_member.json", "duplicate field `prereleases`"},
      {"refused_duplicate_asset_member.json", "duplicate field `size`"},
      {"refused_version_with_v.json", "invalid semantic version: v1.0.0"},
      {"refused_version_not_semver.json", "invalid semantic version: 1.0"},
      {"refused_negative_size.json", "invalid value: integer `-1`, expected u64"},
      {"refused_fraction_size.json", "invalid type: floating point `1.0`, expected u64"},
      {"refused_exponent_size.json", "invalid type: floating point"},
      {"refused_size_over_u64.json", "invalid type: floating point"},
      {"refused_fetched_at_over_i64.json", "invalid value: integer `9223372036854775808`, expected i64"},
      {"refused_trailing_text.json", "trailing characters"},
      {"refused_wrong_kind_prerelease.json", "invalid type: integer `0`, expected a boolean"},
      {"refused_entries_array.json", "invalid type: sequence, expected a map"},
      {"refused_etag_number.json", "invalid type: integer `5`, expected a string"},
      {"refused_invalid_utf8.json", "invalid unicode code point"},
      {"refused_truncated.json", "EOF while parsing"},
  };
  TestMachine m;
  for (const auto& [name, reason] : refused) {
    const std::string bytes = fixture(name);
    const auto parsed = parse_release_cache(bytes);
    ASSERT_FALSE(parsed) << name;
    // Just the start is compared, which leaves the rest of the parser's message open.
    EXPECT_THAT(parsed.error(), testing::StartsWith(reason)) << name;
    const std::string path = std::string(kLocal) + "\\" + name;
    test::write_file(m.host(path), bytes);
    // The same bytes go through the file reader, which gives an empty cache instead of passing the
    // reason on.
    EXPECT_TRUE(read_release_cache(path, *m.io).empty()) << name;
  }
  EXPECT_TRUE(read_release_cache(std::string(kLocal) + "\\absent.json", *m.io).empty());
}

// A reader that went through a double would round UINT64_MAX up to 2^64 and INT64_MAX up to 2^63,
// so these values reveal any such detour.
TEST(ReleaseCacheFileTest, IntegersAreExactAtTheirLimits) {
  const auto read = parse_release_cache(fixture("cache_full.json"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at("quorvale/lumivar").release->assets[0].size, UINT64_MAX);
  EXPECT_EQ(read->at("quorvale/lumivar").fetched_at, INT64_MAX);
  EXPECT_EQ(read->at("quorvale/belmuth").release->published_at, INT64_MIN);
}

TEST(ReleaseCacheFileTest, TextThatIsNotUtf8IsNotWritten) {
  CacheEntries entries;
  // The byte 0xFF does not occur in UTF-8 at all, so the whole rendering fails rather than writing
  // a file that the reader would refuse.
  entries["quorvale/lumivar"].etag = std::string("\xFF");
  EXPECT_FALSE(render_release_cache(entries));
}

TEST(ReleaseCacheTest, LookupIsPerChannelAndStoreReplaces) {
  TestMachine m;
  // This test does not save, so the path is a mere placeholder.
  ReleaseCache cache("C:\\unused.json", sample_entries(), m.io);
  // The sample entry was stored with pre-releases included, so it answers that channel and not the
  // other.
  EXPECT_TRUE(release_cache_lookup(cache, "quorvale/lumivar", true));
  EXPECT_FALSE(release_cache_lookup(cache, "quorvale/lumivar", false));
  EXPECT_FALSE(release_cache_lookup(cache, "quorvale/absent", false));

  Entry stable;
  stable.fetched_at = 7;
  release_cache_store(cache, "quorvale/lumivar", stable);
  // A repository has one entry for both channels: storing the stable one, whose channel flag is
  // false by default, displaces the pre-release one. The count of three below confirms a
  // replacement.
  EXPECT_FALSE(release_cache_lookup(cache, "quorvale/lumivar", true));
  EXPECT_EQ(release_cache_lookup(cache, "quorvale/lumivar", false), stable);
  EXPECT_EQ(cache.entries().size(), 3u);
}

class ReleaseCacheSaveTest : public testing::Test {
 protected:
  void SetUp() override { log::set_logger(logger_); }
  // The logger is global, so it is taken out again; otherwise later tests would write into this
  // test's records.
  void TearDown() override { log::set_logger(nullptr); }
  std::shared_ptr<log::RecordingLogger> logger_ = std::make_shared<log::RecordingLogger>();
  TestMachine m_;
};

TEST_F(ReleaseCacheSaveTest, FirstStartThenSaveCreatesTheFolderAndFile) {
  const std::string path = std::string(kLocal) + "\\Orvane\\cache\\releases.json";
  // The usual start-up order: read the file, then build the cache from what was found. Here
  // nothing exists yet, so it starts empty.
  ReleaseCache cache(path, read_release_cache(path, *m_.io), m_.io);
  EXPECT_TRUE(cache.entries().empty());
  save_release_cache(cache);
  // Saving created both missing folders on the way, even with no entry to write.
  EXPECT_EQ(test::read_file(m_.host(path)), "{\"entries\":{}}");

  for (auto& [repo, entry] : sample_entries()) cache.store(repo, entry);
  cache.save();
  EXPECT_EQ(test::read_file(m_.host(path)), fixture("cache_full.json"));
  EXPECT_EQ(read_release_cache(path, *m_.io), sample_entries());
  // Neither the missing file at the start nor the two saves may leave a warning.
  EXPECT_TRUE(logger_->records().empty());
}

// Only a plain file of ours within the limit is read; anything else counts as no cache, is
// named in a warning and stays as it is. (Links and FIFOs as the host makes them:
// release_cache_linux_test.cpp; links and held files on Windows: release_cache_windows_test.cpp.)
TEST_F(ReleaseCacheSaveTest, OnlyAPlainFileWithinTheLimitIsRead) {
  const std::string folder = std::string(kLocal) + "\\Orvane";
  fs::create_directories(m_.host(folder + "\\folder"));
  test::write_file(m_.host(folder + "\\huge"), "");
  // Grows the file by setting its length, without writing 64 MiB of content, to one byte above the
  // limit.
  fs::resize_file(m_.host(folder + "\\huge"), kMaxReleaseCacheBytes + 1);
  const std::pair<const char*, const char*> cases[] = {
      {"folder", "not a plain file"},
      {"huge", "larger than 64 MiB"},
  };
  for (const auto& [name, why] : cases) cache_test::expect_no_cache(*m_.io, *logger_, folder + "\\" + name, why);
  EXPECT_EQ(logger_->records().size(), std::size(cases));
  // Being refused must not shorten or remove the file.
  EXPECT_EQ(fs::file_size(m_.host(folder + "\\huge")), kMaxReleaseCacheBytes + 1);
  // A missing file is no cache without a word.
  EXPECT_TRUE(read_release_cache(folder + "\\absent", *m_.io).empty());
  // The count has not grown, so the missing file added no record.
  EXPECT_EQ(logger_->records().size(), std::size(cases));
}

TEST_F(ReleaseCacheSaveTest, AFailedSaveLogsOnceAndKeepsEverything) {
  // The cache folder cannot be created: a file stands where it should be.
  const std::string blocked = std::string(kLocal) + "\\blocked";
  // A plain file holds the folder's name, so creating the folder fails whatever rights the test
  // runs with.
  test::write_file(m_.host(blocked), "x");
  const std::string path = blocked + "\\releases.json";
  ReleaseCache cache(path, sample_entries(), m_.io);
  cache.save();
  const auto records = logger_->records();
  // One record for the whole save: after the folder fails, no later step may add a second warning.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(records[0].target, "belmuth_launcher_native::source");
  EXPECT_THAT(records[0].message, testing::StartsWith("release cache: couldn't create "));
  // The entries stay in memory, so a failed save costs the running program nothing it had read.
  EXPECT_EQ(cache.entries(), sample_entries());
  EXPECT_EQ(test::read_file(m_.host(blocked)), "x");
}

TEST_F(ReleaseCacheSaveTest, ARenderingFailureIsLoggedAndTheOldFileStays) {
  const std::string path = std::string(kLocal) + "\\releases.json";
  test::write_file(m_.host(path), "{\"entries\":{}}");
  CacheEntries bad;
  // 0xC3 opens a two-byte character, and without its second byte the text is not valid UTF-8.
  bad["quorvale/lumivar"].etag = std::string("\xC3");
  ReleaseCache cache(path, bad, m_.io);
  cache.save();
  ASSERT_EQ(logger_->records().size(), 1u);
  EXPECT_THAT(logger_->records()[0].message, testing::StartsWith("release cache: "));
  // The old content survives, so a failed rendering must not have emptied or replaced the file.
  EXPECT_EQ(test::read_file(m_.host(path)), "{\"entries\":{}}");
}

}  // namespace
}  // namespace orvane::release
