/*
 * Tests how an app's pictures are found: first in a cache folder on disk, then from a web server,
 * with accepted downloads kept for the next pass. The fixture puts a temporary machine, a loopback
 * server and a recording logger around fetch_screenshots; tests prepare cached files and server
 * replies, run a pass, then look at the results, requests, warnings and files. Much of it turns on
 * one distinction: a server failure is reused for the rest of the pass, while a problem with one
 * picture concerns that picture alone. The last test drives the same work through the backend
 * worker and its event list.
 */
#include "native/screenshots/screenshots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "native/core/log.h"
#include "native/http/requests.h"
#include "platform/machine.h"
#include "tests/native/http/http_test_support.h"
#include "tests/native/screenshots/picture_bytes.h"
#include "tests/support/test_support.h"
#include "tests/test_server/test_server.h"

namespace orvane::screenshots {
namespace {

using testing::as_text;
using testing::Bytes;
using testing::jpeg;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Outcome = tl::expected<Bytes, std::string>;

// Results arrive in this order, and the tests index them by it: 0 is library, 1 editor, 2 export
// and 3 settings.
constexpr std::array<catalog::Screenshot, 4> kShots{{
    {"library", "Library"}, {"editor", "Editor"}, {"export", "Export"}, {"settings", "Settings"}}};
const catalog::CatalogDetails kApp{"lumivar", "", "", {}, kShots, ""};

TEST(PictureAddresses, UrlAndCachePathForms) {
  http::ServiceHosts hosts;
  EXPECT_EQ(screenshot_base(hosts), "https://raw.githubusercontent.com/quorvale/wrenn-launcher-assets");
  EXPECT_EQ(screenshot_url(screenshot_base(hosts), "lumivar", "editor"),
            "https://raw.githubusercontent.com/quorvale/wrenn-launcher-assets/v1/lumivar/editor.jpg");
  EXPECT_EQ(screenshot_cache_path("C:\\Users\\u\\AppData\\Local\\Orvane", "lumivar", "editor"),
            "C:\\Users\\u\\AppData\\Local\\Orvane\\screenshots\\v1\\lumivar\\editor.jpg");
  // A folder that already ends in a backslash doesn't get a second one.
  EXPECT_EQ(screenshot_cache_path("C:\\cache\\", "a", "b"), "C:\\cache\\screenshots\\v1\\a\\b.jpg");
  // An id or stem that would leave the folder or that Windows would alter makes no path.
  const std::pair<const char*, const char*> refused[] = {
      {"..\\..\\..", "b"}, {"..", "b"}, {"a/b", "b"}, {"CON", "b"}, {"lpt1.x", "b"}, {"a.", "b"}, {"a ", "b"},
      {"a", "..\\b"},      {"a", "nul"}, {"a", "b:c"}, {"", "b"},
  };
  // CON, nul and lpt1.x are refused because Windows reserves device names in either letter case,
  // even with an extension. Windows also drops a trailing dot or space, so "a." would end up in
  // the folder of "a".
  for (const auto& [app, stem] : refused) {
    EXPECT_EQ(screenshot_cache_path("C:\\cache", app, stem), std::nullopt) << app << " " << stem;
  }
}

// Members are built in declaration order and destroyed in reverse. The client is made from the
// server and the clock, so it has to stay below them, just as files has to stay below machine.
class FetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loopback server can hang in its destructor when it never accepted a connection;
    // one request up front avoids that and is forgotten before the test looks.
    (void)http::get_bounded(*client, server.url(test::kRawHost, "/warm-up"), 16);
    // The tests count requests exactly, so the warm-up must not be among them.
    server.clear_requests();
    // Installed after the warm-up, so the records begin with the test's own pass.
    logger = std::make_shared<log::RecordingLogger>();
    log::set_logger(logger);
  }
  // Takes the recorder out again, so that later tests don't log into this one's.
  void TearDown() override { log::set_logger(nullptr); }

  // Has to match the path that screenshot_url builds for kApp, or the fetcher's request would miss
  // the prepared reply.
  std::string target(std::string_view stem) const { return "/quorvale/wrenn-launcher-assets/v1/lumivar/" + std::string(stem) + ".jpg"; }
  std::string cache_path(std::string_view stem) const { return *screenshot_cache_path(cache_folder, "lumivar", stem); }
  std::filesystem::path host_path(std::string_view stem) const { return *machine.to_host_path(cache_path(stem)); }
  // Writes straight to disk without the fetcher's checks, which lets a test plant files that the
  // fetcher would never keep.
  void cache(std::string_view stem, const Bytes& bytes) const {
    std::filesystem::create_directories(host_path(stem).parent_path());
    test::write_file(host_path(stem), as_text(bytes));
  }
  void serve(std::string_view stem, const Bytes& bytes) {
    server.serve(std::string(test::kRawHost), target(stem), test::Reply{.status = 200, .body = as_text(bytes)});
  }

  // Runs one pass and returns the results in the order they were reported. With use_client false
  // the fetcher gets a null client, which stands for having no network. The callback holds a
  // reference to the local list, so this relies on the results being reported before
  // fetch_screenshots returns.
  std::vector<std::pair<std::string, Outcome>> run(const http::HttpClient* with = nullptr, bool use_client = true) {
    std::vector<std::pair<std::string, Outcome>> out;
    fetch_screenshots(kApp, use_client ? (with ? with : client.get()) : nullptr, cache_folder, *files,
                      [&](std::string_view stem, Outcome result) { out.emplace_back(std::string(stem), std::move(result)); });
    return out;
  }

  // Keeps only warnings under the fetcher's own target, so lines logged by other parts, such as
  // the HTTP client, don't disturb the exact comparisons.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& r : logger->records()) {
      if (r.target == kLogTarget && r.level == log::Level::Warn) out.push_back(r.message);
    }
    return out;
  }

  test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});
  std::string cache_folder = "C:\\Users\\tester\\AppData\\Local\\Orvane";
  std::shared_ptr<const PictureFiles> files = machine_picture_files(machine);
  test::TestServer server;
  std::shared_ptr<http::testing::FakeClock> clock = std::make_shared<http::testing::FakeClock>();
  std::unique_ptr<http::HttpClient> client = http::new_http_client(http::testing::server_config(server, clock));
  std::shared_ptr<log::RecordingLogger> logger;
};

TEST_F(FetcherTest, CachedPicturesNeedNoRequestAndNoNetwork) {
  // The widths run from 100 to 103, so a picture reported under the wrong stem would be noticed.
  for (std::size_t i = 0; i < kShots.size(); ++i) cache(kShots[i].stem, jpeg(100 + i, 50));
  for (const bool with_client : {true, false}) {
    const auto got = run(nullptr, with_client);
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t i = 0; i < kShots.size(); ++i) {
      EXPECT_EQ(got[i].first, kShots[i].stem);
      EXPECT_EQ(got[i].second, Outcome(jpeg(100 + i, 50)));
    }
  }
  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(FetcherTest, AServerFailureIsRememberedForTheRestOfThePass) {
  // The cached pictures stand before and after the failing one, to show that the cache is still
  // used once the server has failed.
  cache("library", jpeg(10, 10));
  cache("settings", jpeg(40, 40));
  server.serve(std::string(test::kRawHost), target("editor"), test::Reply{.status = 503, .body = "busy"});
  serve("export", jpeg(30, 30));  // would answer, but is never asked
  const std::string message = server.authority(test::kRawHost) + " answered HTTP 503";
  const auto got = run();
  EXPECT_THAT(got, ElementsAre(std::pair{std::string("library"), Outcome(jpeg(10, 10))},
                               std::pair{std::string("editor"), Outcome(tl::unexpect, message)},
                               std::pair{std::string("export"), Outcome(tl::unexpect, message)},
                               std::pair{std::string("settings"), Outcome(jpeg(40, 40))}));
  // Only editor was requested: library and settings came from the cache, and export was given
  // editor's message without being asked for.
  EXPECT_EQ(server.requests().size(), 1u);
  // One failure gives one warning, although two pictures went without.
  EXPECT_THAT(warnings(), ElementsAre("picture lumivar/editor unavailable: " + message));
  EXPECT_FALSE(std::filesystem::exists(host_path("editor")));
}

TEST_F(FetcherTest, PictureProblemsAreNotRemembered) {
  // library: not published; editor: a PNG; export: too many pixels; settings: fine.
  server.serve(std::string(test::kRawHost), target("editor"),
               test::Reply{.status = 200, .body = "\x89PNG\r\n\x1a\n0000000000000000"});
  // The limit is on pixels: 8193 by 8192 is 67,117,056 and is refused, while the 67,108,864 of
  // 8192 by 8192 are accepted.
  serve("export", jpeg(8193, 8192));
  serve("settings", jpeg(8192, 8192));
  const auto got = run();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].second, Outcome(tl::unexpect, "this picture isn't published"));
  EXPECT_EQ(got[1].second, Outcome(tl::unexpect, "the answer isn't a JPEG picture"));
  EXPECT_EQ(got[2].second, Outcome(tl::unexpect, "the picture's dimensions are too large"));
  EXPECT_EQ(got[3].second, Outcome(jpeg(8192, 8192)));
  // All four were requested, so none of the three problems stopped the pictures after it.
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_THAT(warnings(), ElementsAre("picture lumivar/library unavailable: this picture isn't published",
                                      "picture lumivar/editor unavailable: the answer isn't a JPEG picture",
                                      "picture lumivar/export unavailable: the picture's dimensions are too large"));
  // Only the acceptable picture is kept, and the next pass takes it from the cache.
  EXPECT_FALSE(std::filesystem::exists(host_path("editor")));
  EXPECT_FALSE(std::filesystem::exists(host_path("export")));
  EXPECT_EQ(test::read_file(host_path("settings")), as_text(jpeg(8192, 8192)));
  server.clear_requests();
  EXPECT_EQ(run()[3].second, Outcome(jpeg(8192, 8192)));
  EXPECT_EQ(server.count(target("settings")), 0u);
  // Failures are not carried over to a later pass, so library is asked for again.
  EXPECT_EQ(server.count(target("library")), 1u);
}

TEST_F(FetcherTest, UnacceptableCachedFilesAreFetchedAgainAndReplaced) {
  cache("library", jpeg(10, 10, kMaxPictureBytes + 1));  // 2,097,153 bytes
  // Being in the cache isn't enough: the content is checked as a download's is, so text that isn't
  // a JPEG counts as no picture.
  cache("editor", Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
  cache("export", jpeg(8193, 8192));
  // The download can't be written over a folder, so this picture is fetched but not kept.
  std::filesystem::create_directories(host_path("settings"));  // a folder where the file belongs
  // The new sizes differ from the cached ones, so the results show which copy was used.
  serve("library", jpeg(11, 11));
  serve("editor", jpeg(12, 12));
  serve("export", jpeg(13, 13));
  serve("settings", jpeg(14, 14));
  const auto got = run();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].second, Outcome(jpeg(11, 11)));
  EXPECT_EQ(got[1].second, Outcome(jpeg(12, 12)));
  EXPECT_EQ(got[2].second, Outcome(jpeg(13, 13)));
  // A picture that couldn't be kept is still shown.
  EXPECT_EQ(got[3].second, Outcome(jpeg(14, 14)));
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(test::read_file(host_path("library")), as_text(jpeg(11, 11)));
  EXPECT_EQ(test::read_file(host_path("editor")), as_text(jpeg(12, 12)));
  // The three bad cached files cause no warning; only the failed write does.
  const auto w = warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_THAT(w[0], ::testing::StartsWith("couldn't keep " + cache_path("settings") + ": "));
}

TEST_F(FetcherTest, TooLargeAnswersAndMissingClientsFailThePass) {
  // One byte over the limit counts as a failure of the server, unlike too many pixels, so editor
  // gets the same message although its reply is fine.
  serve("library", jpeg(10, 10, kMaxPictureBytes + 1));
  serve("editor", jpeg(10, 10));
  const std::string too_large = server.authority(test::kRawHost) + " sent more than 2097152 bytes";
  const auto got = run();
  EXPECT_EQ(got[0].second, Outcome(tl::unexpect, too_large));
  EXPECT_EQ(got[1].second, Outcome(tl::unexpect, too_large));
  EXPECT_EQ(server.requests().size(), 1u);

  // An answer of exactly 2 MiB is fine.
  server.clear_requests();
  // Takes the place of the oversized reply, while editor's reply from above still stands. This
  // pass therefore caches both pictures, which the offline pass below needs.
  serve("library", jpeg(10, 10, kMaxPictureBytes));
  const auto exact = run();
  EXPECT_EQ(exact[0].second, Outcome(jpeg(10, 10, kMaxPictureBytes)));

  const auto offline = run(nullptr, false);
  // Without a client the two pictures now cached are still shown.
  EXPECT_EQ(offline[0].second, Outcome(jpeg(10, 10, kMaxPictureBytes)));
  EXPECT_EQ(offline[1].second, Outcome(jpeg(10, 10)));
  // Export and settings never had a reply, so nothing was cached for them and only the missing
  // client is left to report.
  for (std::size_t i = 2; i < offline.size(); ++i) {
    EXPECT_EQ(offline[i].second, Outcome(tl::unexpect, "secure connections aren't available"));
  }
}

TEST_F(FetcherTest, TheBackendWorkerEmitsEventsAndEndsTheRequest) {
  auto shared = std::make_shared<backend::BackendShared>(nullptr, backend::InstallManifest{}, nullptr);
  // Two apps are marked as requested, to show at the end that the worker clears only its own. The
  // lock is a temporary that ends with the statement, so it isn't held while the worker runs.
  shared->screenshots_requested.lock()->insert("lumivar");
  shared->screenshots_requested.lock()->insert("strakel");
  cache("library", jpeg(10, 10));
  const auto worker = screenshot_worker(machine);
  // The null client makes this an offline job: library comes from the cache and the other three
  // fail.
  backend::ScreenshotJob job{backend::ScreenshotContext{shared, "lumivar"}, nullptr,
                             backend::BackendFolders{"C:\\data", cache_folder}, &kApp};
  worker(job);
  // The worker has finished when the call returns, so the list can be copied at once, with one
  // event for each of the four pictures.
  const auto events = *shared->events.lock();
  ASSERT_EQ(events.size(), 4u);
  const auto* first = events[0].as<backend::BackendEvent::ScreenshotResult>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->app, "lumivar");
  EXPECT_EQ(first->stem, "library");
  EXPECT_EQ(first->result, Outcome(jpeg(10, 10)));
  const auto* last = events[3].as<backend::BackendEvent::ScreenshotResult>();
  EXPECT_EQ(last->stem, "settings");
  EXPECT_EQ(last->result, Outcome(tl::unexpect, "secure connections aren't available"));
  // The lumivar mark is gone even though three of its pictures failed, so the end of the job
  // clears it, not success.
  EXPECT_THAT(*shared->screenshots_requested.lock(), ElementsAre("strakel"));
}

}  // namespace
}  // namespace orvane::screenshots
