/*
 * Runs download_artifact against a local test server and checks the held file, the progress
 * events, the requests the server saw and the time spent on a fake clock. A run hands an empty
 * file to the download, which resumes with byte ranges after a drop and ends either verified
 * against size and digest or with a DownloadError. The cancel callback also serves as a hook for
 * acting between two attempts. A second group gives files set ages and checks what
 * remove_stale_downloads leaves in their folder. Small tests cover range parsing, pauses, partial
 * names and error texts.
 */
#include "native/http/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "native/core/log.h"
#include "native/core/sha256.h"
#include "tests/native/http/http_test_support.h"
#include "tests/support/host_files.h"
#include "tests/support/test_support.h"
#include "tests/support/log_capture.h"

#include <atomic>
#include <stdexcept>

namespace orvane::http {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Kind = DownloadProgress::Kind;

// The i / 7 term keeps the bytes from repeating every 256: out[0] is 0 while out[256] is 36. The
// pattern repeats only after 7 * 256 = 1792 bytes, and 70000 and 100000 are no multiples of that,
// so a part resumed from the wrong place would show in the content.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return out;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The order of the members matters, as they are initialized in this order: machine needs dir,
// client needs server and clock, and digest needs content. The clock is fake, so pauses of many
// seconds show up in its offset without real waiting.
class DownloadTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kSize = 300000;
  test::TempDir dir;
  test::TestServer server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::unique_ptr<HttpClient> client = new_http_client(testing::server_config(server, clock));
  const std::string content = pattern(kSize);
  const std::string digest = sha256_hex(content);
  std::vector<DownloadProgress> events;
  // run() calls this through the fixture on each poll, so a test can replace it before a run. It
  // must hold a function: calling an empty std::function throws.
  std::function<bool()> cancel = [] { return false; };

  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});

  std::filesystem::path target() const { return machine.drive_c() / "asset.zip.part"; }
  std::string windows(const std::filesystem::path& host) const { return *machine.to_windows_path(host); }
  // download_artifact takes only an empty file, so the target is written anew before each open; a
  // test that calls run() several times relies on it. The handle is opened by the Windows form of
  // the path that target() names on the host.
  std::unique_ptr<HandleDownloadFile> open_file(const std::string& initial = "") {
    test::write_file(target(), initial);
    auto file = HandleDownloadFile::open(machine, windows(target()));
    EXPECT_TRUE(file);
    return std::move(*file);
  }
  // An empty sha stands for the digest of content. The file handle is local, so it is closed by
  // the time run() returns and a test reads the target.
  tl::expected<void, DownloadError> run(std::string_view path, std::uint64_t size = kSize,
                                      std::string sha = "") {
    auto file = open_file();
    return download_artifact(*client, server.url(test::kWebHost, path), *file, size,
                             sha.empty() ? digest : sha, [this] { return cancel(); },
                             [this](const DownloadProgress& p) { events.push_back(p); });
  }
  std::vector<std::string> ranges_asked(std::string_view path) const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
      if (r.path == path) out.push_back(r.header("Range").value_or("-"));
    }
    return out;
  }
};

TEST_F(DownloadTest, CompleteDownloadIsVerifiedAgainstThePin) {
  server.serve("/asset", test::Reply{.body = content});
  ASSERT_TRUE(run("/asset"));
  EXPECT_EQ(test::read_file(target()), content);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), (DownloadProgress{Kind::Transferring, 0, kSize}));
  EXPECT_EQ(events.back(), (DownloadProgress{Kind::Transferring, kSize, kSize}));
  EXPECT_EQ(server.requests()[0].header("Accept-Encoding"), "identity");
  EXPECT_EQ(server.requests()[0].header("Range"), std::nullopt);
}

TEST_F(DownloadTest, DigestsMatchInEitherCase) {
  server.serve("/asset", test::Reply{.body = content});
  EXPECT_TRUE(run("/asset", kSize, upper(digest)));
  const auto wrong = std::string(64, 'a');
  EXPECT_EQ(run("/asset", kSize, wrong).error(), DownloadError::failed("The download does not match its selected size or checksum."));
}

TEST_F(DownloadTest, RefusesWhatItCannotPin) {
  server.serve("/asset", test::Reply{.body = content});
  // The four calls break one rule each: size 0, a size one over the maximum, a digest of 63
  // digits, and one of 64 characters with a g, which is no hex digit.
  EXPECT_EQ(run("/asset", 0).error(), DownloadError::failed("The download requires an exact bounded size and SHA256."));
  EXPECT_EQ(run("/asset", kMaxArtifactSize + 1).error(), DownloadError::failed("The download requires an exact bounded size and SHA256."));
  EXPECT_EQ(run("/asset", kSize, digest.substr(1)).error(), DownloadError::failed("The download requires an exact bounded size and SHA256."));
  EXPECT_EQ(run("/asset", kSize, "g" + digest.substr(1)).error(), DownloadError::failed("The download requires an exact bounded size and SHA256."));

  auto file = open_file("leftover");
  EXPECT_EQ(download_artifact(*client, server.url(test::kWebHost, "/asset"), *file, kSize, digest, nullptr, nullptr).error(),
            DownloadError::failed("The download requires an owned empty regular file."));
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(DownloadTest, ALinkToAnEmptyFileIsNeverOpened) {
  // A link to an empty file is no owned file either.
  test::write_file(machine.drive_c() / "real", "");
  const auto link = test::make_file_link(machine.drive_c() / "link", machine.drive_c() / "real");
  if (!link) GTEST_SKIP() << "this system cannot make a symbolic link: " << link.why;
  EXPECT_EQ(HandleDownloadFile::open(machine, "C:\\link").error().code,
            platform::win32::stopped_on_symlink);
}

TEST_F(DownloadTest, ResumesAfterDropsWithRanges) {
  // Every answer stops after 70,000 bytes; each attempt still adds bytes, so it never pauses.
  server.serve("/asset", test::Reply{.body = content, .ranges = true, .drop_after = 70000});
  ASSERT_TRUE(run("/asset"));
  EXPECT_EQ(test::read_file(target()), content);
  // 300000 bytes arrive as four parts of 70000 and a last one of 20000, which ends before the
  // drop.
  EXPECT_THAT(ranges_asked("/asset"), ElementsAre("-", "bytes=70000-", "bytes=140000-", "bytes=210000-", "bytes=280000-"));
  // After progress the next attempt is number 1 again: a one-second pause each time.
  EXPECT_EQ(clock->offset(), 4s);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.kind == Kind::Reconnecting; }), 4);
  EXPECT_THAT(events, ::testing::Contains(DownloadProgress{Kind::Reconnecting, 70000, kSize}));
}

TEST_F(DownloadTest, AServerThatIgnoresRangesRestartsFromTheStart) {
  std::atomic<int> calls = 0;
  server.serve("/asset", [&](const test::ServerRequest&) {
    // Without ranges the second answer is a full 200 body although bytes=100000- was asked for.
    // Appending it would give 400000 bytes, so the 100000 held ones must be thrown away first.
    return test::Reply{.body = content, .drop_after = calls++ == 0 ? std::optional<std::size_t>(100000) : std::nullopt};
  });
  ASSERT_TRUE(run("/asset"));
  EXPECT_EQ(test::read_file(target()), content);
  EXPECT_THAT(ranges_asked("/asset"), ElementsAre("-", "bytes=100000-"));
}

TEST_F(DownloadTest, RangeAnswersThatDoNotFitArefinal) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* message;
  };
  const auto end = std::to_string(kSize - 1);
  const auto total = std::to_string(kSize);
  // The fitting answer would be bytes 1000-299999/300000, with an inclusive end. The cases spoil
  // one thing each: an end of 300000 is one too far, and an unknown total, which
  // parse_content_range accepts, is not enough here.
  const std::vector<Case> cases = {
      {"no total", {{"Content-Range", "bytes 1000-" + end + "/*"}}, "The artifact range differs from the selected bytes."},
      {"wrong start", {{"Content-Range", "bytes 999-" + end + "/" + total}}, "The artifact range differs from the selected bytes."},
      {"wrong end", {{"Content-Range", "bytes 1000-" + total + "/" + total}}, "The artifact range differs from the selected bytes."},
      {"wrong total", {{"Content-Range", "bytes 1000-" + end + "/" + end}}, "The artifact range differs from the selected bytes."},
      {"missing", {}, "Missing artifact range."},
      {"unparsable", {{"Content-Range", "bytes=1000-" + end + "/" + total}}, "Invalid artifact range."},
  };
  for (const auto& c : cases) {
    server.clear_requests();
    std::atomic<int> calls = 0;
    server.serve("/asset", [&](const test::ServerRequest&) {
      if (calls++ == 0) return test::Reply{.body = content, .drop_after = 1000};
      return test::Reply{.status = 206, .headers = c.headers, .body = content.substr(1000)};
    });
    EXPECT_EQ(run("/asset").error(), DownloadError::failed(c.message)) << c.name;
    // Exactly two calls: the drop is retried, the bad range answer is not.
    EXPECT_EQ(calls.load(), 2) << c.name;
  }
}

TEST_F(DownloadTest, FinalStatusesAndHeaders) {
  struct Case {
    const char* name;
    test::Reply reply;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"404", test::Reply{.status = 404}, "The file is no longer on the release page."});
  cases.push_back({"410", test::Reply{.status = 410}, "The file is no longer on the release page."});
  cases.push_back({"416", test::Reply{.status = 416}, "The server refused an incomplete artifact range."});
  cases.push_back({"gzip", test::Reply{.body = content, .gzip = true}, "Encoded artifact responses are unsupported."});
  // Here Content-Length says 300005, so the headers alone can refute the answer; the next case has
  // no Content-Length, so its one byte too many is noticed only while the body is read.
  cases.push_back({"length", test::Reply{.body = content + "extra"}, "The server length differs from the selected artifact size."});
  cases.push_back({"overlong", test::Reply{.body = content + "x", .no_content_length = true},
                   "The server sent an overlong artifact body."});
  for (auto& c : cases) {
    server.serve("/asset", c.reply);
    EXPECT_EQ(run("/asset").error(), DownloadError::failed(c.message)) << c.name;
  }
  EXPECT_EQ(clock->offset(), 0s);  // no retries
}

TEST_F(DownloadTest, EightAttemptsWithoutProgressThenPaused) {
  server.serve("/asset", test::Reply{.status = 503});
  std::vector<Clock::Duration> reconnect_times;
  auto file = open_file();
  const auto result = download_artifact(*client, server.url(test::kWebHost, "/asset"), *file, kSize, digest, nullptr,
                                        [&](const DownloadProgress& p) {
                                          // The event comes before its pause, so the times are the
                                          // sums of the pauses so far: 0, 1, 1 + 2 = 3, 3 + 4 = 7.
                                          if (p.kind == Kind::Reconnecting) reconnect_times.push_back(clock->offset());
                                        });
  EXPECT_EQ(result.error(), DownloadError::paused());
  EXPECT_EQ(server.count("/asset"), 8u);
  // Pauses of 1, 2, 4, 8, 16, 30 and 30 s before attempts 1 to 7.
  EXPECT_THAT(reconnect_times, ElementsAreArray(std::vector<Clock::Duration>{0s, 1s, 3s, 7s, 15s, 31s, 61s}));
  // The last event at 61 s plus its pause of 30 s; after the eighth attempt no further pause
  // follows.
  EXPECT_EQ(clock->offset(), 91s);
  for (const auto& sleep : clock->sleeps()) EXPECT_LE(sleep, 100ms);  // polled about every 100 ms
}

TEST_F(DownloadTest, TheRetryLogNamesTheUrlAndTheReason) {
  test::LogCapture logger;
  std::atomic<int> calls = 0;
  server.serve("/asset", [&](const test::ServerRequest&) {
    return calls++ == 0 ? test::Reply{.status = 500} : test::Reply{.body = content};
  });
  ASSERT_TRUE(run("/asset"));
  const auto records = logger.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "belmuth_launcher_native::http");
  EXPECT_EQ(records[0].message, server.url(test::kWebHost, "/asset") + ": HTTP 500; retrying held download");
}

TEST_F(DownloadTest, CancellationDuringAPauseEndsIt) {
  server.serve("/asset", test::Reply{.status = 503});
  // The first four pauses take 1 + 2 + 4 + 8 = 15 s, so the fifth request goes out at 15 s and the
  // next pause would last until 31 s. Cancelling at 16.2 s falls inside it.
  cancel = [this] { return clock->offset() >= 1s + 15s + 200ms; };  // inside the 16 s pause
  EXPECT_EQ(run("/asset").error(), DownloadError::cancelled());
  EXPECT_EQ(server.count("/asset"), 5u);
  // The pause is slept in steps of at most 100 ms with a poll between them, so it ends no later
  // than 16.3 s.
  EXPECT_LE(clock->offset(), 1s + 15s + 300ms);
}

TEST_F(DownloadTest, CancellationDuringTheBody) {
  server.serve("/asset", test::Reply{.body = content});
  cancel = [this] { return !events.empty() && events.back().done >= 65536; };
  EXPECT_EQ(run("/asset").error(), DownloadError::cancelled());
  EXPECT_LT(std::filesystem::file_size(target()), kSize);
}

TEST_F(DownloadTest, ABodyThatBreaksAfterEveryByteArrivedIsFinal) {
  // Chunked framing cut off after the last data byte, before the closing chunk.
  server.serve("/asset", test::Reply{.body = content, .chunked = true, .drop_after = kSize});
  const auto result = run("/asset");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message, ::testing::StartsWith("Artifact body framing or length is invalid: "));
  // One request only: all 300000 bytes are held, so there is no range left to ask for, yet without
  // the closing chunk the answer does not count as complete.
  EXPECT_EQ(server.count("/asset"), 1u);
}

#ifdef _WIN32
// Windows enforces the download's sharing: another writer cannot fill the file between two
// attempts, as it can on Linux (below).
TEST_F(DownloadTest, NoOtherWriterReachesTheFileBetweenAttempts) {
  server.serve("/asset", test::Reply{.status = 500});
  bool tried = false;
  // cancel is polled between attempts, which makes it the place to write from. The count of 1 says
  // that the first request has reached the server; tried keeps the write to one time, and
  // returning it ends the run right after.
  cancel = [this, &tried] {
    if (server.count("/asset") == 1 && !tried) {
      tried = true;
      EXPECT_THROW(test::write_file(target(), content), std::runtime_error);
    }
    return tried;
  };
  EXPECT_EQ(run("/asset").error(), DownloadError::cancelled());
  EXPECT_TRUE(tried);
  EXPECT_EQ(std::filesystem::file_size(target()), 0u);
}
#else
// The cancel callback fills the file and returns false, so the run goes on and finds bytes it did
// not write. The test for size 0 keeps it from writing again. Even the right content is refused,
// since no HTTP answer delivered it.
TEST_F(DownloadTest, AFileHoldingEveryByteAtTheTopOfAnAttemptIsRefused) {
  server.serve("/asset", test::Reply{.status = 500});
  // Something else fills the file between two attempts.
  cancel = [this] {
    if (server.count("/asset") == 1 && std::filesystem::file_size(target()) == 0) test::write_file(target(), content);
    return false;
  };
  EXPECT_EQ(run("/asset").error(), DownloadError::failed("Selected bytes without successful HTTP completion are not a verified download."));
  cancel = [this] {
    if (server.count("/asset") == 1 && std::filesystem::file_size(target()) == 0) test::write_file(target(), content + "+");
    return false;
  };
  // The callback waits for a request count of 1, so the count has to start from zero for the
  // second run.
  server.clear_requests();
  EXPECT_EQ(run("/asset").error(), DownloadError::failed("The owned download exceeded its selected size."));
}
#endif

TEST(ContentRange, Parsing) {
  // The result holds the start and the total; a total given as * becomes nullopt. Spaces around
  // the numbers and a plus sign are accepted.
  EXPECT_EQ(parse_content_range(" bytes 5-9/10 "), (ContentRange{5, 10}));
  EXPECT_EQ(parse_content_range("bytes +5-9/*"), (ContentRange{5, std::nullopt}));
  EXPECT_EQ(parse_content_range("bytes  5 -9/ 10"), (ContentRange{5, 10}));
  for (const char* bad : {"bytes 5-9", "bytes 5/10", "Bytes 5-9/10", "bytes=5-9/10", "bytes -9/10", "bytes 5-9/x",
                          "bytes 5-9/", "items 5-9/10"}) {
    EXPECT_EQ(parse_content_range(bad), std::nullopt) << bad;
  }
}

TEST(PauseSequence, GrowsToThirtySeconds) {
  std::vector<long> pauses;
  // The pause doubles from 1 s up to 16 s for attempt 5; attempt 6 would give 32 and is held at
  // 30.
  for (int n = 1; n <= 9; ++n) pauses.push_back(static_cast<long>(pause_before_attempt(n).count()));
  EXPECT_THAT(pauses, ElementsAre(1, 2, 4, 8, 16, 30, 30, 30, 30));
}

TEST(NumberedPartials, Names) {
  EXPECT_TRUE(is_numbered_partial("asset.zip.3.part"));
  EXPECT_TRUE(is_numbered_partial("asset.zip.12.part"));
  // A numbered partial needs a name, a dot, digits alone and .part: 3.part has no name before its
  // number, 3a is not all digits, and two dots leave the number empty.
  for (const char* name : {"asset.zip.part", "3.part", ".part", "asset.zip.3a.part", "asset.zip..part", "asset.3"}) {
    EXPECT_FALSE(is_numbered_partial(name)) << name;
  }
}

// The sweep gets now as an argument, so ages are exact to the second and do not depend on how long
// the test takes. Write times are set in Unix seconds, while the sweep counts in FILETIME.
class SweepTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;  // FILETIME of 1970
  test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path() / "root", .user_name = std::string("tester")});
  const std::filesystem::path folder = machine.drive_c() / "downloads";
  const std::int64_t now_unix = 1750000000;
  // FILETIME counts steps of 100 ns, 10000000 to a second: 116444736000000000 + 1750000000 *
  // 10000000 = 133944736000000000.
  const std::uint64_t now = kUnixEpoch + static_cast<std::uint64_t>(now_unix) * 10000000;

  SweepTest() { std::filesystem::create_directories(folder); }
  std::string windows(const std::filesystem::path& host) const { return *machine.to_windows_path(host); }
  void age(const std::filesystem::path& path, std::chrono::seconds by) const {
    test::set_write_time(path, now_unix - by.count());
  }
  void file(const std::string& name, std::chrono::seconds by, const std::filesystem::path& in = {}) {
    const auto path = (in.empty() ? folder : in) / name;
    test::write_file(path, "x");
    // Ageing comes after the write, which would set the time to the present again. A negative age
    // gives a time in the future: -3600 s is one hour after now.
    age(path, by);
  }
  static std::vector<std::string> left(const std::filesystem::path& in) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(in)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> left() const { return left(folder); }
  // 2592000 s is 30 days, for numbered partials; 604800 s is 7 days, for complete downloads.
  void sweep() { remove_stale_downloads(machine, windows(folder), 2592000s, 604800s, now); }
};

TEST_F(SweepTest, RemovesByAge) {
  file("fresh.part", 59s);                // written within the last minute
  file("asset.zip.part", 61s);            // unnumbered partial: removed at once
  file("asset.zip.2.part", 2592000s);     // numbered partial at its limit: kept
  file("asset.zip.3.part", 2592001s);     // past 30 days
  file("asset.zip", 604800s);             // complete download at its limit: kept
  file("other.zip", 604801s);             // past 7 days
  file("future.zip", -3600s);             // written after now
  std::filesystem::create_directory(folder / "sub");
  age(folder / "sub", 9999999s);

  test::LogCapture logger;
  sweep();
  EXPECT_THAT(left(), ElementsAre("asset.zip", "asset.zip.2.part", "fresh.part", "future.zip", "sub"));
  ASSERT_EQ(logger.records().size(), 3u);
  for (const auto& record : logger.records()) {
    EXPECT_EQ(record.target, "belmuth_launcher_native::http");
    EXPECT_THAT(record.message, ::testing::StartsWith("removing stale download " + windows(folder) + "\\"));
  }
}

TEST_F(SweepTest, LinksInTheFolderStay) {
  // Old links to a file and to a folder: neither the links nor what they lead to go.
  file("asset.zip", 0s);
  std::filesystem::create_directory(folder / "sub");
  const auto file_link = test::make_file_link(folder / "link.part", folder / "asset.zip");
  const auto folder_link = test::make_folder_link(folder / "folder.part", folder / "sub");
  if (file_link) age(folder / "link.part", 9999999s);
  if (folder_link) age(folder / "folder.part", 9999999s);
  sweep();
  std::vector<std::string> expected = {"asset.zip", "sub"};
  if (file_link) expected.push_back("link.part");
  if (folder_link) expected.push_back("folder.part");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left(), expected);
  // The skip comes after the checks, so a system that can make only one kind of link still tests
  // that one.
  if (!file_link || !folder_link) {
    GTEST_SKIP() << "this system cannot make every link:" << (file_link ? "" : " symbolic link: " + file_link.why)
                 << (folder_link ? "" : " folder link: " + folder_link.why);
  }
}

TEST_F(SweepTest, NeverRemovesADownloadThatIsBeingWritten) {
  file("asset.zip.part", 3600s);
  {
    auto writing = HandleDownloadFile::open(machine, windows(folder / "asset.zip.part"));
    ASSERT_TRUE(writing);
    // At 3600 s the unnumbered partial is old enough to go, so it stays only because it is in use.
    // Both hold and handle end with the block, and the next sweep removes the file.
    const auto held = ActiveDownloads::hold(*(*writing)->identity());
    sweep();
    EXPECT_THAT(left(), ElementsAre("asset.zip.part"));
  }
  sweep();
  EXPECT_TRUE(left().empty());
}

TEST_F(SweepTest, LeavesAnythingButAFolderOfItsOwnAlone) {
  // The downloads folder replaced by a file: one warning, nothing removed. A missing folder
  // is no error and no warning.
  test::LogCapture logger;
  std::filesystem::remove(folder);
  test::write_file(folder, "x");
  age(folder, 9999999s);
  sweep();
  ASSERT_EQ(logger.records().size(), 1u);
  EXPECT_EQ(logger.records()[0].level, log::Level::Warn);
  EXPECT_THAT(logger.records()[0].message, ::testing::StartsWith("not sweeping " + windows(folder) + ": "));
  EXPECT_EQ(test::read_file(folder), "x");

  std::filesystem::remove(folder);
  sweep();
  EXPECT_EQ(logger.records().size(), 1u);
}

TEST_F(SweepTest, AFolderLinkInPlaceOfTheFolderIsNotSwept) {
  // The downloads folder replaced by a link to a folder of old files: one warning, nothing
  // removed.
  const auto elsewhere = dir.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // Both files are older than either limit, so a sweep that followed the link would remove them.
  file("old.zip", 9999999s, elsewhere);
  file("old.zip.part", 9999999s, elsewhere);
  std::filesystem::remove(folder);
  const auto link = test::make_folder_link(folder, elsewhere);
  if (!link) GTEST_SKIP() << "this system cannot make a folder link: " << link.why;

  test::LogCapture logger;
  sweep();
  EXPECT_THAT(left(elsewhere), ElementsAre("old.zip", "old.zip.part"));
  ASSERT_EQ(logger.records().size(), 1u);
  EXPECT_EQ(logger.records()[0].level, log::Level::Warn);
  EXPECT_THAT(logger.records()[0].message, ::testing::StartsWith("not sweeping " + windows(folder) + ": "));
}

TEST(DownloadErrorText, NamesTheStopsAndKeepsTheSentence) {
  EXPECT_EQ(download_error_text(DownloadError::cancelled()), "cancelled");
  EXPECT_EQ(download_error_text(DownloadError::paused()), "paused");
  EXPECT_EQ(download_error_text(DownloadError::failed("Missing artifact range.")), "Missing artifact range.");
}

TEST_F(DownloadTest, ResumesThroughARedirectToAnotherHost) {
  // Asset addresses redirect to a second host, and every answer there stops after 75 bytes:
  // the byte range goes with the redirect, so each attempt adds bytes and it completes.
  const std::string small = content.substr(0, 300);
  server.serve(std::string(test::kWebHost), "/asset",
               test::Reply{.status = 302, .headers = {{"Location", server.url(test::kRawHost, "/object")}}});
  server.serve(std::string(test::kRawHost), "/object", test::Reply{.body = small, .ranges = true, .drop_after = 75});
  // 300 = 4 * 75, so the fourth answer holds exactly 75 bytes and is complete when its stop is
  // reached. Size and digest are those of the short text, not the defaults of run().
  ASSERT_TRUE(run("/asset", small.size(), sha256_hex(small)));
  EXPECT_EQ(test::read_file(target()), small);
  EXPECT_THAT(ranges_asked("/object"), ElementsAre("-", "bytes=75-", "bytes=150-", "bytes=225-"));
}

}  // namespace
}  // namespace orvane::http
