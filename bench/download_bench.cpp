// Downloads a 256 MiB file from the loopback HTTPS server with download_artifact (resume
// logic, progress, the SHA-256 reread), then fetches the same file with the curl program and
// hashes it with sha256sum, one after the other. Prints both times and their ratio; the goal
// is a ratio of at most 1.1. ORVANE_BENCH_MIB changes the size.

#include "native/core/sha256.h"
#include "native/http/download.h"
#include "tests/support/test_support.h"
#include "tests/test_server/test_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

using Seconds = std::chrono::duration<double>;

template <typename F>
double timed(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Prepares the file, the server and the client before either clock starts, so only the transfers
// and their hashing are compared. A failure on either side returns 1 before a ratio is printed.
int main() {
  using namespace orvane;
  const char* mib_text = std::getenv("ORVANE_BENCH_MIB");
  const std::size_t mib = mib_text ? std::strtoul(mib_text, nullptr, 10) : 256;
  const std::size_t size = mib * 1024 * 1024;

  std::string body(size, '\0');
  // The fixed seed gives the same bytes in each run of a given size. The size is a whole number of
  // MiB and so a multiple of 8: 1 MiB is filled by 131072 steps with no rest.
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const auto value = random();
    std::memcpy(body.data() + i, &value, 8);
  }
  // Taken before the body is moved into the server's reply; both downloads are checked against it.
  const auto digest = sha256_hex(body);

  test::TestServer server;
  server.serve("/asset.zip", test::Reply{.body = std::move(body)});
  test::TempDir dir;
  const auto url = server.url(test::kWebHost, "/asset.zip");

  http::HttpClientConfig config;
  // These lookups answer nothing, so settings of the machine running the benchmark don't reach the
  // client through them.
  config.env = [](std::string_view) { return std::optional<std::string>(); };
  config.internet_settings = [] { return std::unique_ptr<http::InternetSettings>(); };
  config.ca_file = server.ca_file().string();
  config.resolve = server.resolve_list();
  const auto client = http::new_http_client(std::move(config));

  const auto ours_path = dir.path() / "ours.part";
  // Empty, so there is no earlier part to resume and the whole file has to be fetched.
  test::write_file(ours_path, "");
  const auto machine = platform::Machine::open({.root = dir.path() / "root"});
  if (!machine) {
    std::fprintf(stderr, "%s\n", machine.error().message.c_str());
    return 1;
  }
  auto file = http::HandleDownloadFile::open(*machine, *machine->to_windows_path(ours_path));
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().message.c_str());
    return 1;
  }
  // Declared outside the timed call, so that the outcome is examined after the clock has stopped.
  tl::expected<void, http::DownloadError> result;
  const double ours = timed([&] { result = http::download_artifact(*client, url, **file, size, digest, nullptr, nullptr); });
  if (!result) {
    std::fprintf(stderr, "download failed: %s\n", http::download_error_text(result.error()).c_str());
    return 1;
  }

  const auto theirs_path = dir.path() / "curl.bin";
  test::ProgramResult fetched, hashed;
  // The time covers starting both programs as well as their work. curl gets the same certificate
  // file and is pointed at the loopback server by --resolve; --fail turns an HTTP error into a
  // non-zero exit code.
  const double theirs = timed([&] {
    fetched = test::run_program("/usr/bin/curl", {"--silent", "--show-error", "--fail", "--http1.1", "--cacert",
                                         server.ca_file().string(), "--resolve", std::string(test::kWebHost) + ":" + std::to_string(server.port()) + ":127.0.0.1",
                                         "--output", theirs_path.string(), url});
    hashed = test::run_program("/usr/bin/sha256sum", {theirs_path.string()});
  });
  // sha256sum prints the 64 hex digits before the file name, so the comparison also proves that
  // curl stored the complete file.
  if (fetched.exit_code != 0 || hashed.exit_code != 0 || hashed.out.substr(0, 64) != digest) {
    std::fprintf(stderr, "curl + sha256sum failed: %s%s\n", fetched.err.c_str(), hashed.err.c_str());
    return 1;
  }

  std::printf("download_artifact, %zu MiB:     %.3f s\n", mib, ours);
  std::printf("curl + sha256sum, %zu MiB:      %.3f s\n", mib, theirs);
  // Above 1 means download_artifact was slower: 1.2 s against 1.0 s gives 1.200 and misses the
  // goal.
  std::printf("ratio (ours / curl+sha256sum): %.3f (goal <= 1.1)\n", ours / theirs);
  return 0;
}
