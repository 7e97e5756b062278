/*
 * Builds a private setting in which archive cache tests can open a provider and feed it packages.
 * A pin helper puts bytes on the test server and returns a package whose expected digest and size
 * describe those same bytes. Opening captures a witness of the cache folder, then joins it with
 * the bed's machine and HTTP client, while a callback records download progress in the bed. The
 * remaining helpers turn logs, folder contents and error text into values that a test can compare
 * directly.
 */
#pragma once
// A private machine whose cache root is C:\cache\prepared-archives, the loopback HTTPS server
// that serves the pinned archives, and what the provider logged.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native/core/sha256.h"
#include "native/archive/archive_cache.h"
#include "native/transaction/destination_witness.h"
#include "platform/windows_path.h"
#include "tests/native/http/http_test_support.h"
#include "tests/native/portable/portable_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/test_server/test_server.h"

namespace orvane::portable::test {

using orvane::test::LogCapture;
using orvane::test::Reply;
using orvane::test::TestServer;

inline constexpr std::string_view kTarget = archive::kArchiveProviderLogTarget;
inline const std::string kRoot = "C:\\cache\\prepared-archives";

// The prefix is the full fixed text, so a test comparing with this result fails if either the
// wording or the answer at its end changes.
inline std::string refused(std::string_view answer) {
  return "Pinned archive download refused; any ambiguous cache evidence is preserved: " + std::string(answer);
}

// Both target and level must match, so warnings from other components and quieter records from the
// provider do not affect a test. Messages keep the order of the records.
inline std::vector<std::string> warnings(const LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& r : log.records()) {
    if (r.target == kTarget && r.level == log::Level::Warn) out.push_back(r.message);
  }
  return out;
}

inline std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
  // directory_iterator promises no order, so sorting is what lets a test compare the result with a
  // fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

inline bool is_scratch_name(const std::string& name) {
  // The exact length is checked first, which also keeps the iterator offset below within the
  // string. After the prefix come 32 lowercase hex digits; an uppercase A or a 33rd digit makes
  // the name fail.
  if (name.size() != archive::kScratchPrefix.size() + 32 || !name.starts_with(archive::kScratchPrefix)) return false;
  return std::all_of(name.begin() + archive::kScratchPrefix.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Member order matters: machine needs temp, client needs server and clock, and root_host needs
// machine. Destruction runs in reverse, so the temporary folder goes last.
struct CacheBed {
  orvane::test::TempDir temp;
  platform::Machine machine = Bed::make_machine_at(temp.path() / "windows");
  TestServer server;
  std::shared_ptr<http::testing::FakeClock> clock = std::make_shared<http::testing::FakeClock>();
  std::shared_ptr<const http::HttpClient> client = http::new_http_client(http::testing::server_config(server, clock));
  // Host side of the folder that kRoot names in Windows form; the two must change together.
  fs::path root_host = machine.drive_c() / "cache" / "prepared-archives";
  std::mutex progress_mutex;
  std::vector<std::pair<std::string, http::DownloadProgress>> progress;

  CacheBed() { fs::create_directories(root_host); }

  // Throws if the folder cannot be witnessed, so such a path never reaches open() as an error
  // Result.
  transaction::SharedWitness witness(const std::string& path) {
    auto w = tx::capture_and_recheck_destination(machine, path);
    if (!w) throw std::runtime_error("witness " + path + ": " + tx::io_error_message(w.error()));
    return std::make_shared<const tx::DestinationWitness>(std::move(*w));
  }

  Result<std::shared_ptr<archive::PinnedArchiveProvider>> open(const std::string& path = kRoot, std::uint64_t in_use = 0) {
    // The callback captures this bed, so the provider must not report progress after the bed is
    // gone.
    return archive::open_archive_cache(
        machine, client, witness(path),
        [this](std::string_view repo, const http::DownloadProgress& p) {
          // Lets the callback run on a thread other than the test's. The repo view is copied into
          // a string so that the record outlives the call.
          std::lock_guard lock(progress_mutex);
          progress.emplace_back(std::string(repo), p);
        },
        in_use);
  }
  std::shared_ptr<archive::PinnedArchiveProvider> provider() { return value(open(), "open cache"); }

  // A served ZIP of the lumivar app and its pin.
  release::VerifiedPackage zip_pin(const std::string& bytes, const std::string& version = "1.2.0") {
    // Version 1.2.0 gives tag v1.2.0 and file lumivar-1.2.0-windows-x64-portable.zip. Name, URL
    // and served path all derive from the version, so different versions can be served side by
    // side.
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
  release::VerifiedPackage msi_pin(const std::string& bytes) {
    release::VerifiedPackage p;
    p.repo = "quorvale/belmuth";
    p.tag = "belmuth-3.0.7";
    p.name = "belmuth-3.0.7-windows-x64.msi";
    p.url = "https://github.com/quorvale/belmuth/releases/download/belmuth-3.0.7/belmuth-3.0.7-windows-x64.msi";
    // Unlike zip_pin, this pin leaves sha256 at its default and carries the digest in
    // expected_sha256 alone.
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

inline CancelCheck never() {
  return [] { return false; };
}

}  // namespace orvane::portable::test
