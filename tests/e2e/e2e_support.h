#pragma once
// The box the program runs in: the code-hosting service on 127.0.0.1:443 under its real
// names, trusted through a CA bind-mounted over the system bundle; the program as a
// background process; pictures of its window kept as artifacts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image_write.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "native/catalog/catalog.h"
#include "native/core/sha256.h"
#include "tests/native/source/source_test_support.h"
#include "native/msi/webview2_runtime.h"
#include "platform/registry.h"
// The WebView2 fixtures before the MSI tables: inside orvane::test they name orvane::msi.
#include "tests/support/webview2/webview2_fixtures.h"
#include "tests/support/webview2/code_signing.h"
#include "tests/support/msi/msi_tables.h"
#include "tests/support/pe_builder.h"
#include "tests/support/zip_writer.h"
#include "tests/support/test_support.h"
#include "tests/test_server/test_server.h"

// X last: its macros (None, Bool, Status) clash with names above.
#include "tests/apps/belmuth-launcher/window/x_windows.h"
#include <X11/extensions/XTest.h>

extern char** environ;

namespace orvane::e2e {

namespace fs = std::filesystem;

// Why the private namespace could not be made (empty when it was).
std::string& namespace_refusal();

// A new network namespace starts with its loopback interface down.
inline bool bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return ok;
}

// Why the namespace could not be made (empty when it was). Call it before any thread starts:
// a new mount namespace can't be made once threads share the process's file-system state.
inline std::string enter_private_namespace() {
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return std::string("unshare refused: ") + std::strerror(errno);
  // Bind mounts made here must not leak back into the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making / private refused: ") + std::strerror(errno);
  }
  if (!bring_loopback_up()) return std::string("bringing lo up refused: ") + std::strerror(errno);
  return {};
}

// Makes the rest of the run the first process of a PID namespace of its own: when it ends,
// however it ends (a failed step, a crash, a time limit that kills it), the kernel ends every
// process left in the namespace, whatever started it and wherever it moved (its own session,
// an orphan). This process forks: the child returns and is the namespace's first process; the
// parent only waits for it and ends as it ended. Call it before any thread starts. Empty
// when done, else why not.
inline std::string enter_own_pid_namespace() {
  if (::unshare(CLONE_NEWPID) != 0) return std::string("unshare refused: ") + std::strerror(errno);
  const pid_t child = ::fork();
  if (child < 0) return std::string("fork refused: ") + std::strerror(errno);
  if (child == 0) {
    // A time limit kills the waiting parent; the run ends with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A namespace's first process never gets a signal it has no handler for, abort()'s own
    // SIGABRT among them: glibc then falls through to a fault, and after a sanitizer's fatal
    // error (abort_on_error) the run spun until ctest's time limit. End as an abort ends.
    ::signal(SIGABRT, [](int) { ::_exit(128 + SIGABRT); });
    return {};
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// The journeys' box: a PID namespace of their own (nothing they start outlives them), a
// private mount and network namespace, and the namespace's own /proc, so process numbers read
// there are the ones this namespace gives (the sanitizers' leak check attaches by them).
inline std::string enter_journey_box() {
  if (auto refusal = enter_own_pid_namespace(); !refusal.empty()) return refusal;
  if (auto refusal = enter_private_namespace(); !refusal.empty()) return refusal;
  if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    return std::string("mounting /proc refused: ") + std::strerror(errno);
  }
  return {};
}

// The Windows program under Wine, for the e2e_windows_* entries (ORVANE_E2E_SYSTEM=windows):
// orvane.exe from the Windows build and the folder whose "fresh" prefix scripts/wine-test made.
struct WindowsRun {
  fs::path program;   // ORVANE_E2E_WINDOWS_PROGRAM
  fs::path prefixes;  // ORVANE_E2E_WINE_PREFIXES
  fs::path fresh() const { return prefixes / "fresh"; }
  // The installed app of the same Windows build, which records each start beside itself.
  fs::path started_app() const {
    return program.parent_path().parent_path().parent_path() / "tests/e2e/e2e_started_app.exe";
  }
  // The code-signing root and keys of the same build, under which its tests sign the images
  // Windows verifies (tests/native/msi/CMakeLists.txt).
  test::webview2::CodeSigningKeys code_signing() const {
    const fs::path dir = program.parent_path().parent_path().parent_path() / "tests/native/msi/code_signing";
    return {dir / "root.pem", dir / "root.key", dir / "leaf.key"};
  }
};

inline bool on_windows() {
  const char* system = std::getenv("ORVANE_E2E_SYSTEM");
  return system != nullptr && std::string_view(system) == "windows";
}

// What the Windows entries run (nothing on Linux, or when the variables are missing).
inline const std::optional<WindowsRun>& windows_run() {
  static const std::optional<WindowsRun> run = []() -> std::optional<WindowsRun> {
    const char* program = std::getenv("ORVANE_E2E_WINDOWS_PROGRAM");
    const char* prefixes = std::getenv("ORVANE_E2E_WINE_PREFIXES");
    if (!on_windows() || program == nullptr || prefixes == nullptr || !*program || !*prefixes) return std::nullopt;
    return WindowsRun{program, prefixes};
  }();
  return run;
}

// Why a Windows entry can't run here (empty when it can, and on Linux).
inline std::string windows_refusal() {
  if (!on_windows()) return {};
  const auto& run = windows_run();
  if (!run) return "needs ORVANE_E2E_WINDOWS_PROGRAM (orvane.exe of the Windows build) and ORVANE_E2E_WINE_PREFIXES "
                   "(the folder of scripts/wine-test's fresh prefix); scripts/test-windows sets both";
  if (!fs::exists(run->program)) return "no Windows program at " + run->program.string();
  if (!fs::exists(run->fresh() / ".orvane-fresh")) return "no fresh Wine prefix in " + run->prefixes.string();
  if (!fs::exists(run->started_app())) return "no started app at " + run->started_app().string();
  return {};
}

#define ORVANE_E2E_NEEDS_BOX()                                                                 \
  do {                                                                                         \
    if (!::orvane::e2e::namespace_refusal().empty()) {                                         \
      GTEST_SKIP() << "needs private PID, mount and network namespaces (run as root): "        \
                   << ::orvane::e2e::namespace_refusal();                                      \
    }                                                                                          \
    if (const auto refusal = ::orvane::e2e::windows_refusal(); !refusal.empty()) {             \
      GTEST_SKIP() << refusal;                                                                 \
    }                                                                                          \
  } while (false)

// The same journey's step on Linux only, with why Windows has none.
#define ORVANE_E2E_LINUX_ONLY(why)                                                             \
  do {                                                                                         \
    if (::orvane::e2e::on_windows()) GTEST_SKIP() << "not on Windows: " << why;                \
  } while (false)

// A copy of the fresh prefix, as scripts/wine-test makes one: Wine's own read-only files are
// hard links (Wine refuses to open them for writing), everything else is copied.
inline void copy_prefix(const fs::path& fresh, const fs::path& to) {
  fs::create_directories(to);
  for (auto it = fs::recursive_directory_iterator(fresh); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path target = to / it->path().lexically_relative(fresh);
    if (it->is_symlink()) {
      fs::copy_symlink(it->path(), target);
    } else if (it->is_directory()) {
      fs::create_directories(target);
    } else if (it->path().filename() != ".orvane-fresh") {
      const bool read_only = (it->status().permissions() & fs::perms::owner_write) == fs::perms::none;
      std::error_code linked;
      if (read_only) fs::create_hard_link(it->path(), target, linked);
      if (!read_only || linked) fs::copy_file(it->path(), target);
    }
  }
}

// Runs a Wine tool (wine, wineserver) for one prefix and waits for it; its exit code.
inline int run_wine_tool(const fs::path& prefix, std::vector<std::string> args, const fs::path& out = "/dev/null") {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("WINEPREFIX=")) env_text.emplace_back(*e);
  }
  env_text.push_back("WINEPREFIX=" + prefix.string());
  env_text.emplace_back("WINEDEBUG=-all");
  env_text.emplace_back("WINEDLLOVERRIDES=winemenubuilder.exe=d");
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
inline const std::vector<std::string> kHostNames = {"api.github.com", "github.com", "objects.githubusercontent.com",
                                                    "raw.githubusercontent.com"};

// A file bind-mounted over a system file for the life of the object.
class BindMount {
 public:
  BindMount(const fs::path& source, const fs::path& target) : target_(target) {
    ok_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~BindMount() {
    if (ok_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool ok() const { return ok_; }

 private:
  fs::path target_;
  bool ok_ = false;
};

inline std::string release_etag(std::string_view id, std::string_view version = "1.2.0") {
  return fmt::format("W/\"{}-{}\"", id, version);
}

// An x64 Windows program image importing one system component, as the portable recipe's
// inspection wants; `mark` makes each version's bytes its own.
// For the Windows program, which starts installed apps itself, it is an app that runs (it
// records each start beside itself in "<its file>.record").
inline std::string windows_program(std::string_view mark) {
  if (const auto& run = windows_run()) {
    static const std::string app = test::read_file(run->started_app());
    return app + std::string(mark);
  }
  test::PeSpec spec;
  spec.imports = {"KERNEL32.dll"};
  return test::build_pe(spec) + std::string(mark);
}

// One portable release of an app: "<Name>/<id>.exe" and a resource file in a ZIP.
struct PortableFixture {
  std::string version;
  std::string asset;  // "<id>-<version>-windows-x64-portable.zip"
  std::string zip;
  std::string sha256;
  std::uint64_t asset_id = 0;
};

inline PortableFixture portable_fixture(const catalog::CatalogApp& app, std::string_view version, std::uint64_t id) {
  PortableFixture f;
  f.version = std::string(version);
  f.asset = fmt::format("{}-{}-windows-x64-portable.zip", app.id, version);
  const std::string top = std::string(app.name) + "/";
  f.zip = test::build_zip({{.name = top + std::string(app.id) + ".exe", .data = windows_program(version)},
                           {.name = top + "resources/app.pak", .data = fmt::format("pak {}", version)}});
  f.sha256 = sha256_hex(f.zip);
  f.asset_id = id;
  return f;
}

// A cabinet of one file, stored as it is (no compression): one folder, one file, data blocks of
// at most 32 KiB without checksums (a zero checksum is none).
inline std::string stored_cabinet(const std::string& name, const std::string& data) {
  const auto le = [](std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  constexpr std::size_t block = 32768;
  const std::size_t blocks = (data.size() + block - 1) / block;
  const std::size_t header = 36, folder = 8, file = 16 + name.size() + 1;
  const std::size_t data_start = header + folder + file;
  const std::size_t total = data_start + blocks * 8 + data.size();
  std::string out = "MSCF";
  le(out, 0, 4);
  le(out, total, 4);
  le(out, 0, 4);
  le(out, header + folder, 4);  // the first file entry
  le(out, 0, 4);
  out.push_back(3);  // version 1.3
  out.push_back(1);
  le(out, 1, 2);  // folders
  le(out, 1, 2);  // files
  le(out, 0, 2);  // flags
  le(out, 0, 2);  // set id
  le(out, 0, 2);  // cabinet number
  le(out, data_start, 4);
  le(out, blocks, 2);
  le(out, 0, 2);  // no compression
  le(out, data.size(), 4);
  le(out, 0, 4);       // offset in the folder
  le(out, 0, 2);       // folder
  le(out, 0x5A21, 2);  // 2025-01-01
  le(out, 0, 2);
  le(out, 0x20, 2);  // archive
  out += name;
  out.push_back('\0');
  for (std::size_t at = 0; at < data.size(); at += block) {
    const std::size_t n = std::min(block, data.size() - at);
    le(out, 0, 4);
    le(out, n, 2);
    le(out, n, 2);
    out.append(data, at, n);
  }
  return out;
}

// The versions every app has on the service; the latest is 1.2.0 unless a journey moves it.
inline const std::vector<std::string> kVersions = {"1.1.0", "1.2.0", "1.3.0"};

// The code-hosting service for the thirteen catalog apps. REST answers carry an entity tag
// and the rate-limit headers; a matching If-None-Match gets 304. Release assets are real
// portable ZIPs whose download address redirects to the objects host, which answers byte
// ranges; each tag has its "SHA256SUMS.txt". Switches per journey: the latest version, a
// truncated download, a checksum document with the wrong digests, the MSI of belmuth.
class CodeHost {
 public:
  CodeHost() : server_(test::TestServerOptions{.hosts = kHostNames, .port = 443}) {
    test::write_file(folder_.path() / "hosts", [] {
      std::string text = "127.0.0.1 localhost\n";
      for (const auto& host : kHostNames) text += "127.0.0.1 " + host + "\n";
      return text;
    }());
    hosts_ = std::make_unique<BindMount>(folder_.path() / "hosts", "/etc/hosts");
    bundle_ = std::make_unique<BindMount>(server_.ca_file(), kSystemBundle);
    std::uint64_t next_id = 90001;
    for (const catalog::CatalogApp& app : catalog::catalog()) {
      for (const auto& version : kVersions) {
        serve_release(app, fixtures_[std::string(app.id)][version] = portable_fixture(app, version, next_id++));
      }
      serve_latest(app);
    }
  }
  bool ready() const { return hosts_->ok() && bundle_->ok(); }
  test::TestServer& server() { return server_; }
  const PortableFixture& fixture(std::string_view app, const std::string& version = "1.2.0") const {
    return fixtures_.at(std::string(app)).at(version);
  }

  // Every latest-release answer from now on is `reply` (with the rate-limit headers added).
  void answer_latest_with(test::Reply reply) {
    std::lock_guard lock(mutex_);
    override_ = std::move(reply);
  }
  // Back to the release answers.
  void answer_latest_with_release() {
    std::lock_guard lock(mutex_);
    override_.reset();
  }
  void set_latest(std::string version) {
    std::lock_guard lock(mutex_);
    latest_ = std::move(version);
  }
  // From now on belmuth's latest release is the golden MSI package (release 3.0.7, built with
  // msibuild at test time) with its checksum document, in place of the portable ZIP.
  // For Windows' own installer the package carries its file: the golden layout names
  // belmuth.exe but has no media for it, which only the stand-in installer does without. There
  // it is the started app (padded to the recorded size) in a cabinet inside the package, as
  // WiX builds one: a Media row naming the embedded "#belmuth.cab" and the file compressed.
  std::string offer_msi() {
    const auto path = folder_.path() / "belmuth-3.0.7-windows-x64.msi";
    auto spec = test::msi::golden_package();
    if (windows_run()) {
      spec.set("File", "belmuth.exe", "Attributes", std::int32_t{512 | 16384});  // vital, compressed
      using test::msi::ColumnKind;
      spec.tables.push_back({"Media",
                             {{"DiskId", ColumnKind::Short, 2, false, true},
                              {"LastSequence", ColumnKind::Short, 2},
                              {"DiskPrompt", ColumnKind::String, 64, true, false, true},
                              {"Cabinet", ColumnKind::String, 255, true},
                              {"VolumeLabel", ColumnKind::String, 32, true},
                              {"Source", ColumnKind::String, 72, true}},
                             {{std::int32_t{1}, std::int32_t{1}, std::monostate{}, std::string("#belmuth.cab"),
                               std::monostate{}, std::monostate{}}}});
    }
    if (auto complaint = test::msi::build_with_msibuild(spec, path.string()); !complaint.empty()) return complaint;
    if (windows_run()) {
      std::string exe = windows_program("");
      if (exe.size() > test::msi::kGoldenExecutableBytes) return "the started app is larger than the golden executable";
      exe.resize(test::msi::kGoldenExecutableBytes, '\0');
      const auto cab = folder_.path() / "belmuth.cab";
      test::write_file(cab, stored_cabinet("belmuth.exe", exe));
      const auto added = test::run_program("/usr/bin/msibuild", {path.string(), "-a", "belmuth.cab", cab.string()});
      if (added.exit_code != 0) return "msibuild -a: " + added.err + added.out;
    }
    const catalog::CatalogApp& app = *catalog::catalog_entry("belmuth");
    PortableFixture f;
    f.version = "3.0.7";
    f.asset = path.filename().string();
    f.zip = test::read_file(path);
    f.sha256 = sha256_hex(f.zip);
    f.asset_id = 70;
    {
      std::lock_guard lock(mutex_);
      fixtures_["belmuth"]["3.0.7"] = f;
      latest_for_["belmuth"] = "3.0.7";
    }
    serve_release(app, f);
    return {};
  }
  // Downloads are cut short: the first answer ends after half of the package (its head still
  // declares the whole size), every later one before its first byte.
  void truncate_downloads(bool on) {
    std::lock_guard lock(mutex_);
    truncate_ = on;
  }
  // Downloads carry other bytes than the release names (one byte changed, the size kept).
  void corrupt_downloads(bool on) {
    std::lock_guard lock(mutex_);
    corrupt_ = on;
  }
  // Checksum documents name a digest that is not the asset's.
  void wrong_checksums(bool on) {
    std::lock_guard lock(mutex_);
    wrong_checksums_ = on;
  }

  // The API's latest-release requests that arrived, per repository.
  std::map<std::string, std::vector<test::ServerRequest>> latest_requests() const {
    std::map<std::string, std::vector<test::ServerRequest>> out;
    for (const auto& r : server_.requests()) {
      if (r.host != "api.github.com" || !r.path.ends_with("/releases/latest")) continue;
      out[r.path.substr(7, r.path.size() - 7 - 16)].push_back(r);
    }
    return out;
  }
  std::size_t latest_count() const {
    std::size_t n = 0;
    for (const auto& [repo, list] : latest_requests()) n += list.size();
    return n;
  }
  // What the service was asked since its log was last cleared, for a failure's message.
  std::string requests_text() const {
    const auto all = server_.requests();
    if (all.empty()) return "no request";
    std::string out = std::to_string(all.size()) + " requests:";
    for (const auto& r : all) out += " " + r.method + " " + r.host + r.target + ";";
    return out;
  }
  // Requests for one host whose path ends with `suffix`.
  std::vector<test::ServerRequest> requests_to(std::string_view host, std::string_view suffix = "") const {
    std::vector<test::ServerRequest> out;
    for (auto& r : server_.requests()) {
      if (r.host == host && r.path.ends_with(suffix)) out.push_back(std::move(r));
    }
    return out;
  }

 private:
  static void add_rate_headers(test::Reply& reply, int remaining) {
    reply.headers.emplace_back("X-RateLimit-Limit", "60");
    reply.headers.emplace_back("X-RateLimit-Remaining", std::to_string(remaining));
    reply.headers.emplace_back("X-RateLimit-Reset", "4102444800");
    reply.headers.emplace_back("X-RateLimit-Resource", "core");
  }

  static std::string release_body(const catalog::CatalogApp& app, const PortableFixture& f) {
    return release::testing::release_json(
        release::testing::ReleaseSpec{f.asset_id / 10, "v" + f.version, false, false,
                                      {{f.asset, f.asset_id, f.zip.size(), f.sha256, ""},
                                       {"SHA256SUMS.txt", f.asset_id + 50000, 64 + 2 + f.asset.size() + 1, std::nullopt, ""}}},
        std::string(app.repo));
  }

  test::Reply api_answer(const test::ServerRequest& request, std::string body, const std::string& etag) {
    const int remaining = 59 - static_cast<int>(served_++ % 59);
    if (override_) {
      test::Reply reply = *override_;
      add_rate_headers(reply, reply.status == 403 ? 0 : remaining);
      return reply;
    }
    test::Reply reply{.status = 200, .headers = {{"ETag", etag}}, .body = std::move(body),
                      .content_type = "application/json"};
    if (request.header("If-None-Match") == etag) {
      reply.status = 304;
      reply.body.clear();
    }
    add_rate_headers(reply, remaining);
    return reply;
  }

  void serve_release(const catalog::CatalogApp& app, const PortableFixture& f) {
    const std::string repo(app.repo);
    const std::string tag = "v" + f.version;
    const std::string body = release_body(app, f);
    const std::string etag = release_etag(app.id, f.version);
    server_.serve("api.github.com", fmt::format("/repos/{}/releases/tags/{}", repo, tag),
                  [this, body, etag](const test::ServerRequest& request) {
                    std::lock_guard lock(mutex_);
                    return api_answer(request, body, etag);
                  });
    // The check reads the checksum document straight from the release's download address.
    server_.serve("github.com", fmt::format("/{}/releases/download/{}/SHA256SUMS.txt", repo, tag),
                  [this, f](const test::ServerRequest&) {
                    std::lock_guard lock(mutex_);
                    const std::string digest = wrong_checksums_ ? std::string(64, 'e') : f.sha256;
                    return test::Reply{.body = digest + "  " + f.asset + "\n", .content_type = "text/plain"};
                  });
    // Assets live on a second host, as the site's download addresses redirect there.
    const std::string object = fmt::format("/{}/{}/{}", repo, f.asset_id, f.asset);
    server_.serve("github.com", fmt::format("/{}/releases/download/{}/{}", repo, tag, f.asset),
                  test::Reply{.status = 302,
                              .headers = {{"Location", "https://objects.githubusercontent.com" + object}},
                              .content_type = "text/html"});
    server_.serve("objects.githubusercontent.com", object, [this, f](const test::ServerRequest& request) {
      std::lock_guard lock(mutex_);
      test::Reply reply{.body = f.zip, .ranges = true};
      if (truncate_) reply.drop_after = request.header("Range") ? 0 : f.zip.size() / 2;
      if (corrupt_) reply.body[reply.body.size() / 2] ^= 0x01;
      hold_half(reply, f.zip.size());
      return reply;
    });
  }

  void serve_latest(const catalog::CatalogApp& app) {
    const std::string repo(app.repo);
    // The release page's latest address leads to the tag's page, as the site does.
    server_.serve("github.com", fmt::format("/{}/releases/latest", repo), [this, repo, &app](const test::ServerRequest&) {
      std::lock_guard lock(mutex_);
      const auto special = latest_for_.find(std::string(app.id));
      const std::string& version = special != latest_for_.end() ? special->second : latest_;
      return test::Reply{
          .status = 302,
          .headers = {{"Location", fmt::format("https://github.com/{}/releases/tag/v{}", repo, version)}},
          .content_type = "text/html"};
    });
    server_.serve("api.github.com", fmt::format("/repos/{}/releases/latest", repo),
                  [this, &app](const test::ServerRequest& request) {
                    std::lock_guard lock(mutex_);
                    const auto special = latest_for_.find(std::string(app.id));
                    const std::string& version = special != latest_for_.end() ? special->second : latest_;
                    const auto& f = fixtures_.at(std::string(app.id)).at(version);
                    return api_answer(request, release_body(app, f), release_etag(app.id, version));
                  });
  }

  test::TempDir folder_;
  test::TestServer server_;
  std::unique_ptr<BindMount> hosts_;
  std::unique_ptr<BindMount> bundle_;
  std::map<std::string, std::map<std::string, PortableFixture>> fixtures_;
  mutable std::mutex mutex_;
  std::optional<test::Reply> override_;
  std::string latest_ = "1.2.0";
  std::map<std::string, std::string> latest_for_;  // per app, over latest_
  bool truncate_ = false;
  bool corrupt_ = false;
  bool wrong_checksums_ = false;
  std::size_t served_ = 0;

 public:
  // Downloads send half of their bytes and then hold the connection open, until released
  // (or the service ends).
  void hold_downloads(bool on) {
    std::lock_guard lock(hold_->mutex);
    hold_->on = on;
    hold_->released = false;
  }
  // How many downloads sent their half and are holding now.
  std::size_t held_downloads() const {
    std::lock_guard lock(hold_->mutex);
    return hold_->held;
  }
  void release_downloads() {
    {
      std::lock_guard lock(hold_->mutex);
      hold_->on = false;
      hold_->released = true;
    }
    hold_->wake.notify_all();
  }
  ~CodeHost() { release_downloads(); }

 private:
  struct Hold {
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool on = false;
    bool released = false;
    std::size_t held = 0;
  };
  // Shared with the service's threads, which may still wake from a hold as the host ends.
  void hold_half(test::Reply& reply, std::size_t size) {
    {
      std::lock_guard lock(hold_->mutex);
      if (!hold_->on) return;
    }
    reply.chunk = std::max<std::size_t>(size / 2, 1);
    reply.before_chunk = [hold = hold_, half = reply.chunk](std::size_t offset) {
      if (offset < half) return;
      std::unique_lock lock(hold->mutex);
      ++hold->held;
      hold->wake.wait(lock, [&] { return hold->released; });
      --hold->held;
    };
  }
  std::shared_ptr<Hold> hold_ = std::make_shared<Hold>();
};

// One user's home: the machine root lives under XDG_DATA_HOME as on any desktop. For the
// Windows program the machine is a Wine prefix copied fresh for the case: drive C: is its
// drive_c, the registry Wine's own.
struct Home {
  test::TempDir temp;
  Home() {
    if (const auto& run = windows_run()) {
      copy_prefix(run->fresh(), machine());
      // A Windows 10 desktop, as the program checks before an install: the fresh prefix is
      // Windows 10 to programs asking (HKCU\Software\Wine) but its registry still says
      // Windows 7; winecfg sets the version keys, and every Windows 10 desktop has
      // InstallationType "Client", which Wine leaves out.
      run_wine_tool(machine(), {"wine", "winecfg", "-v", "win10"});
      run_wine_tool(machine(), {"wine", "reg", "add", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "/v",
                                "InstallationType", "/d", "Client", "/f"});
    }
  }
  ~Home() { end_wine(); }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;
  fs::path machine() const { return on_windows() ? temp.path() / "prefix" : temp.path() / "data/orvane/windows"; }
  // Windows names it "Users"; a Wine prefix "users" (the same folder to Windows' names).
  fs::path users() const { return machine() / (on_windows() ? "drive_c/users" : "drive_c/Users"); }
  fs::path profile() const {
    for (const auto& e : fs::directory_iterator(users())) {
      if (e.path().filename() != "Public") return e.path();
    }
    return {};
  }
  fs::path store() const { return profile() / "AppData/Roaming/app.orvane.manager/data/app.ron"; }
  // Whether the fresh prefix has this file (Wine's own, not the program's).
  bool wine_brought(const fs::path& file) const {
    const auto& run = windows_run();
    return run && fs::exists(fs::symlink_status(run->fresh() / file.lexically_relative(machine())));
  }
  // Ends every Windows process of the prefix and its server, which then writes the registry's
  // files (user.reg, system.reg).
  void end_wine() const {
    if (!windows_run()) return;
    run_wine_tool(machine(), {"wineserver", "-k"});
    run_wine_tool(machine(), {"wineserver", "-w"});
  }
  // What a Windows machine brings before the program's first start: the system components
  // portable programs import, and the program runner (the stand-in records each start). Wine's
  // prefix has them, and Windows starts programs itself.
  void add_windows_components() const {
    if (on_windows()) return;
    fs::create_directories(machine() / "drive_c/Windows/System32");
    for (const char* dll : {"kernel32.dll", "kernelbase.dll"}) {
      test::write_file(machine() / "drive_c/Windows/System32" / dll, test::build_pe({}));
    }
    test::write_file(machine() / "program-runner.txt", std::string(ORVANE_PROGRAM_RUNNER_STANDIN) + "\n");
  }
  // A genuine WebView2 runtime of `version` under Program Files (x86), registered for the
  // machine as its installer does. In a Wine prefix the image carries an Authenticode
  // signature under the Windows build's code-signing root (Windows finds its signer there
  // alone) and "pv" goes in through Wine's own reg, into the 32-bit view.
  void register_webview2_runtime(const std::string& version) const {
    if (const auto& run = windows_run()) {
      const auto keys = run->code_signing();
      ASSERT_TRUE(fs::exists(keys.leaf_key)) << "no code-signing keys at " << keys.leaf_key;
      const auto image = test::webview2::authenticode_signed(test::webview2::runtime_image(version), keys,
                                                             test::webview2::kMicrosoftSigner.common_name,
                                                             test::webview2::kMicrosoftSigner.organization);
      const fs::path exe = machine() / "drive_c/Program Files (x86)" / std::string(msi::kWebView2RuntimeFolder) /
                           version / std::string(msi::kWebView2ExecutableName);
      fs::create_directories(exe.parent_path());
      test::write_file(exe, std::string(image.begin(), image.end()));
      ASSERT_EQ(run_wine_tool(machine(), {"wine", "reg", "add", "HKLM\\" + std::string(msi::kWebView2ClientKey), "/v",
                                          "pv", "/d", version, "/f", "/reg:32"}),
                0);
      return;
    }
    auto windows = platform::Machine::open({.root = machine()});
    ASSERT_TRUE(windows) << windows.error().message;
    test::webview2::write_runtime(*windows, "C:\\Program Files (x86)", version, test::webview2::runtime_image(version));
    platform::Registry registry(*windows);
    auto key = registry.create_key(platform::RegistryRoot::LocalMachine, msi::kWebView2ClientKey,
                                   platform::RegistryView::View32);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set_value("pv", platform::RegistryValue::string(version)));
  }
  // One key of the prefix's registry as Wine's reg lists it (`reg query <key> /reg:32|64`);
  // none when the key is missing.
  std::optional<std::string> wine_reg_query(const std::string& key, bool view32 = false) const {
    const fs::path out = temp.path() / "reg-query.txt";
    if (run_wine_tool(machine(), {"wine", "reg", "query", key, view32 ? "/reg:32" : "/reg:64"}, out) != 0) {
      return std::nullopt;
    }
    return test::read_file(out);
  }
  // The starts the program runner recorded, one block per start.
  std::string runner_launches() const {
    const auto file = machine() / "runner-launches.txt";
    return test::read_file_if_there(file).value_or("");
  }
  std::vector<std::string> env() const {
    std::vector<std::string> out = {"HOME=" + temp.path().string(), "XDG_DATA_HOME=" + (temp.path() / "data").string(),
                                    "HTTPS_PROXY=", "https_proxy=", "HTTP_PROXY=", "http_proxy=", "ALL_PROXY=",
                                    "all_proxy=", "NO_PROXY=", "no_proxy="};
    if (on_windows()) {
      // SDL's Windows driver; no output from Wine's channels, no menu entries on the host.
      // ORVANE_E2E_WINEDEBUG names Wine's channels for a look at a failing journey.
      const char* channels = std::getenv("ORVANE_E2E_WINEDEBUG");
      for (std::string e : {"WINEPREFIX=" + machine().string(), "WINEDEBUG=" + std::string(channels ? channels : "-all"),
                            std::string("WINEDLLOVERRIDES=winemenubuilder.exe=d"), std::string("SDL_VIDEODRIVER=windows")}) {
        out.push_back(std::move(e));
      }
    }
    return out;
  }
};

// The real program, unmodified, beside the test; its standard error kept in a file. It runs
// in a process group of its own, which its end takes down with it: whatever the program
// started and left behind goes too (what leaves the group ends with the journeys' box).
// `more_env` adds variables to the home's ("NAME=value").
class Program {
 public:
  Program(const Home& home, const std::string& name, const std::vector<std::string>& more_env = {})
      : err_(home.temp.path() / (name + ".err")) {
    auto extra = home.env();
    extra.insert(extra.end(), more_env.begin(), more_env.end());
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const auto key = entry.substr(0, entry.find('=') + 1);
      if (key == "ORVANE_MACHINE_ROOT=" || key == "ORVANE_INSTANCE_PORT=") continue;
      if (std::none_of(extra.begin(), extra.end(), [&](const std::string& x) { return x.rfind(key, 0) == 0; })) {
        env_text.emplace_back(entry);
      }
    }
    env_text.insert(env_text.end(), extra.begin(), extra.end());
    // No leak check at the program's exit: the sanitizer runtime's own tracer now and then
    // crashes there while the window's and the renderer's threads end ("Tracer caught signal
    // 11"), which would fail a journey for nothing the program did. The start-up tests check
    // the real program for leaks, the screenshot tests the window's code.
    const auto asan = std::find_if(env_text.begin(), env_text.end(), [](const std::string& e) { return e.starts_with("ASAN_OPTIONS="); });
    if (asan == env_text.end()) {
      env_text.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    } else {
      *asan += ":detect_leaks=0";
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ORVANE_BINARY;
    std::string windows_program;
    std::vector<char*> argv = {program.data(), nullptr};
    if (const auto& run = windows_run()) {
      // wine starts it; its server starts inside the box, in the namespaces of the journey.
      program = "wine";
      windows_program = run->program.string();
      argv = {program.data(), windows_program.data(), nullptr};
      prefix_ = home.machine();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    if (posix_spawnp(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    group_ = pid_;
  }
  ~Program() { end_group(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  std::optional<int> wait(std::chrono::milliseconds limit = test::kAnswerLimit) {
    std::optional<int> code;
    test::wait_until(
        [&] {
          int status = 0;
          if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
          }
          return code.has_value();
        },
        limit);
    return code;
  }
  // The signal that ended it (0: it exited), once `wait` has seen its end.
  int ended_by_signal() const { return signal_; }
  // Its standard error: what it logged (and on Windows what Wine said).
  std::string err() const { return test::read_file(err_); }
  // Whether it is still running (it is not reaped here).
  bool running() const {
    siginfo_t info{};
    return pid_ > 0 && ::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  // SIGKILL, as a crash or a power cut would end it, and reaped; what it started goes too.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    end_group();
  }

 private:
  // Every process still in the group is killed and reaped: the journeys' box is the first
  // process of its namespace, so the group's orphans are its children.
  void end_group() {
    if (group_ <= 0) return;
    // Wine's processes of the prefix, its server among them, are in no group of ours.
    if (!prefix_.empty()) run_wine_tool(prefix_, {"wineserver", "-k"});
    ::kill(-group_, SIGKILL);
    while (true) {
      if (::waitpid(-group_, nullptr, 0) < 0 && errno != EINTR) break;
    }
    pid_ = -1;
    group_ = -1;
  }

  fs::path err_;
  fs::path prefix_;  // the Wine prefix of the Windows program
  pid_t pid_ = -1;
  pid_t group_ = -1;  // the program's process group, which outlives the program's own end
  int signal_ = 0;
};

// The service asked for the latest release of every app, by the check the program makes.
inline ::testing::AssertionResult every_app_checked(const CodeHost& host, const Program* program = nullptr) {
  if (test::wait_until([&] { return host.latest_count() >= 13; })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << test::never_came(
             "the latest-release request of every app",
             std::to_string(host.latest_count()) + " of 13 asked" + (program ? "; the program said: " + program->err() : ""));
}

// One connection for the whole run: Xvfb starts over when its last client leaves.
inline test::XWindows& x_server() {
  static test::XWindows x;
  return x;
}

// The pointer's own connection to the X server.
inline Display* pointer_display() {
  static Display* const display = XOpenDisplay(nullptr);
  return display;
}

// The shown top-level windows with this name (empty: none) and window class, and where.
struct TopLevel {
  Window window;
  test::XWindows::Place place;
};
inline std::vector<TopLevel> shown_top_levels(const std::string& name, const std::string& app_class) {
  std::vector<TopLevel> found;
  Display* const display = pointer_display();
  if (!display) return found;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XSync(display, False);
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
    char* window_name = nullptr;
    const bool has_name = XFetchName(display, children[i], &window_name) && window_name;
    const bool named = has_name ? name == window_name : name.empty();
    if (window_name) XFree(window_name);
    XClassHint hint{};
    if (named && XGetClassHint(display, children[i], &hint)) {
      if (hint.res_class && app_class == hint.res_class) found.push_back({children[i], {a.x, a.y, a.width, a.height}});
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
  }
  if (children) XFree(children);
  return found;
}

// Presses a button of the real pointer at a point of the screen, holds it and releases it
// there. The press and the release carry the point, so nothing waits for the pointer's move.
inline bool press_at(int x, int y, unsigned button) {
  Display* const display = pointer_display();
  int base = 0, error = 0, major = 0, minor = 0;
  if (!display || !XTestQueryExtension(display, &base, &error, &major, &minor)) return false;
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(test::kPressHold);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
  return true;
}

// The pointer in the screen's corner, out of every window, so no hover look or tooltip stays
// in later pictures.
inline void park_pointer() {
  Display* const display = pointer_display();
  if (!display) return;
  XTestFakeMotionEvent(display, -1, DisplayWidth(display, 0) - 1, DisplayHeight(display, 0) - 1, CurrentTime);
  XSync(display, False);
}

// The whole screen as artifacts/<name>.png, for a step that did not find what it looked for.
inline void keep_screen(const std::string& name) {
  Display* const display = pointer_display();
  if (!display) return;
  const int width = DisplayWidth(display, 0), height = DisplayHeight(display, 0);
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return;
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long px = XGetPixel(image, x, y);
      for (const int shift : {16, 8, 0}) rgba.push_back(static_cast<std::uint8_t>((px >> shift) & 0xff));
      rgba.push_back(255);
    }
  }
  XDestroyImage(image);
  const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
  const fs::path dir = fs::path(bin ? bin : ".") / "artifacts";
  fs::create_directories(dir);
  stbi_write_png((dir / (name + ".png")).c_str(), width, height, 4, rgba.data(), width * 4);
}

// The tray icon's menu, opened as the user does (a right click on the icon) and its last
// entry, "Quit Orvane", chosen. Under Wine the notification area is Wine's own "Wine System
// Tray" window (no desktop shell here shows one), the program's icon its first, and the menu
// the program's own pop-up window.
inline bool quit_from_tray() {
  std::vector<TopLevel> trays;
  if (!test::wait_until([&] { return !(trays = shown_top_levels("Wine System Tray", "explorer.exe")).empty(); })) {
    keep_screen("e2e-no-tray");
    ADD_FAILURE() << test::never_came("a notification area on the screen", "none (artifacts/e2e-no-tray.png)");
    return false;
  }
  std::vector<TopLevel> menus;
  const auto menu_shown = [&] {
    menus = shown_top_levels("", "orvane.exe");
    // Wine's helper windows of the program are 1x1.
    std::erase_if(menus, [](const TopLevel& t) { return t.place.width < 40 || t.place.height < 40; });
    return !menus.empty();
  };
  // The icon may be added a moment after the window shows, and a notification's short-lived
  // icon may stand before it: right-click each icon's place (the area's icons are 20 pixels
  // apart) until the program's menu opens. A killed program's Wine may leave its area on the
  // screen a moment, and Wine may move or remake its area: every area is found again before
  // each try. A menu that opens late is taken when it comes, and each round of tries waits
  // longer for it than the last.
  int slot = 0;
  const bool opened = test::wait_until([&] {
    if (menu_shown()) return true;
    trays = shown_top_levels("Wine System Tray", "explorer.exe");
    if (trays.empty()) return false;
    const int per_area = 8;
    const int tries = per_area * static_cast<int>(trays.size());
    const int at = slot++ % tries;
    const auto& area = trays[static_cast<std::size_t>(at / per_area)].place;
    const int icon = (at % per_area) % std::max(1, area.width / 20);
    if (!press_at(area.x + 10 + 20 * icon, area.y + area.height / 2, 3)) return false;
    const auto round = std::min(slot / tries, 3);
    return test::wait_until(menu_shown, std::chrono::seconds(2) * (1 << round));
  });
  if (!opened) {
    keep_screen("e2e-tray-not-opened");
    ADD_FAILURE() << test::never_came("the tray icon's menu",
                                      std::to_string(trays.size()) + " notification areas and no menu (artifacts/e2e-tray-not-opened.png)");
    return false;
  }
  const auto& menu = menus.front().place;
  return press_at(menu.x + menu.width / 2, menu.y + menu.height - 12, 1);
}

// The X class of the program's window: Wine names it after the executable.
inline const char* window_class() { return on_windows() ? "orvane.exe" : "app.orvane.manager"; }

// Wine's own notification area (no desktop shell here has one) is a small window at the
// screen's top left, over the program's window: moved to the bottom left, below it, it stays
// out of the pictures and clicks.
inline void park_wine_tray() {
  Display* const display = pointer_display();
  if (!display) return;
  // Side by side: a killed program's Wine may leave its area a moment beside the new one.
  int x = 0;
  for (const auto& tray : shown_top_levels("Wine System Tray", "explorer.exe")) {
    XMoveWindow(display, tray.window, x, DisplayHeight(display, 0) - tray.place.height);
    x += tray.place.width + 4;
  }
  XSync(display, False);
}

// The program's one window, once it is shown.
inline std::optional<Window> shown_window() {
  std::optional<Window> window;
  auto& x = x_server();
  if (!test::wait_until([&] { return (window = x.one("Orvane", window_class())) && x.viewable(*window); })) {
    ADD_FAILURE() << test::never_came("the program's window",
                                      std::to_string(x.find("Orvane", window_class()).size()) + " windows named Orvane");
    return std::nullopt;
  }
  if (on_windows()) {
    // The tray's window comes with the program's icon, about when the window shows.
    if (!test::wait_until([] { return !shown_top_levels("Wine System Tray", "explorer.exe").empty(); })) {
      ADD_FAILURE() << test::never_came("Wine's notification area beside the window", "none");
      return std::nullopt;
    }
    park_wine_tray();
  }
  return window;
}

// A picture of the window as the X server has it.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const Picture&) const = default;
};
inline Picture picture_of(Window w) {
  Picture p;
  p.rgba = x_server().picture(w, p.width, p.height);
  return p;
}

inline void save_picture(const Picture& p, const std::string& name) {
  const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
  const fs::path dir = fs::path(bin ? bin : ".") / "artifacts";
  fs::create_directories(dir);
  EXPECT_NE(stbi_write_png((dir / (name + ".png")).c_str(), p.width, p.height, 4, p.rgba.data(), p.width * 4), 0);
}

// What a click aims at: how to tell that the window shows its target (none: it is clicked as
// it stands), the window as it should look then (kept beside the real one when it never does),
// and what shows that the program took the click (none: a new picture of the window).
struct Aim {
  std::string what;  // the target, for the messages
  std::function<bool(const Picture&)> shows_target;
  std::optional<Picture> expected;
  std::function<bool()> reacted;
};

// A click with the real pointer (XTest) at a point of the window, made only once the window
// shows what the click is aimed at, and followed until the program takes it. Never made twice:
// on a busy machine a slow answer is no lost click, and a second one lands on what the first
// opened.
inline bool click(Window w, int x_in_window, int y_in_window, const Aim& aim = {}) {
  Display* const display = pointer_display();
  int base = 0, error = 0, major = 0, minor = 0;
  if (!display || !XTestQueryExtension(display, &base, &error, &major, &minor)) return false;
  const std::string what = aim.what.empty() ? fmt::format("({}, {})", x_in_window, y_in_window) : aim.what;
  park_pointer();
  Picture before = picture_of(w);
  if (aim.shows_target && !test::wait_until([&] { return aim.shows_target(before = picture_of(w)); })) {
    save_picture(before, "e2e-click-not-drawn");
    if (aim.expected) save_picture(*aim.expected, "e2e-click-not-drawn-expected");
    ADD_FAILURE() << test::never_came("the window drawing " + what + " as the probe draws it",
                                      "artifacts/e2e-click-not-drawn.png (the probe's: e2e-click-not-drawn-expected.png)");
    return false;
  }
  const auto place = x_server().place(w);
  press_at(place.x + x_in_window, place.y + y_in_window, 1);
  park_pointer();
  const auto reacted = aim.reacted ? aim.reacted : std::function<bool()>([&] { return picture_of(w) != before; });
  if (test::wait_until(reacted)) return true;
  save_picture(picture_of(w), "e2e-click-no-reaction");
  ADD_FAILURE() << test::never_came("the program's reaction to the click on " + what,
                                    "artifacts/e2e-click-no-reaction.png");
  return false;
}

// Called once the program has answered what the step needs: waits until its window has
// settled (its picture unchanged for a moment) and keeps it as artifacts/<name>.png.
inline void keep_picture(Window w, const std::string& name) {
  if (on_windows()) park_wine_tray();
  Picture last = picture_of(w), now;
  auto same_since = std::chrono::steady_clock::now();
  constexpr auto kSettled = std::chrono::milliseconds(500);
  ASSERT_TRUE(test::wait_until([&] {
    now = picture_of(w);
    if (now != last) {
      last = now;
      same_since = std::chrono::steady_clock::now();
    }
    std::size_t lit = 0;
    for (std::size_t i = 0; i + 3 < now.rgba.size(); i += 4) lit += now.rgba[i] > 120;
    return lit > 300 && std::chrono::steady_clock::now() - same_since > kSettled;
  })) << test::never_came("a settled picture for " + name, "a window that kept changing or stayed dark");
  save_picture(now, name);
}

// The window closed as its user closes it, and the program ended that way; its exit code. On
// Linux closing ends it (no tray there). On Windows it stays in the tray: the window goes, the
// program keeps running, and "Quit Orvane" from the tray's menu ends it.
inline std::optional<int> close_and_end(Window window, Program& program) {
  auto& x = x_server();
  x.request_close(window);
  if (on_windows()) {
    EXPECT_TRUE(test::wait_until([&] { return !x.viewable(window); }))
        << test::never_came("the window's close", "the window still shown");
    std::this_thread::sleep_for(test::kStillRunningAfterClose);
    EXPECT_TRUE(program.running()) << "closing ended the program: " << program.err();
    if (!quit_from_tray()) return std::nullopt;
  }
  const auto code = program.wait();
  EXPECT_TRUE(code) << test::never_came("the program's end", "it still running");
  // The quit watchdog's end is an end too: its line, then exit code 0. A signal never is.
  const bool watchdog = program.err().find("the window did not answer a quit from the tray: exiting") != std::string::npos;
  if (program.ended_by_signal() != 0) {
    ADD_FAILURE() << "the program ended by signal " << program.ended_by_signal()
                  << (watchdog ? ", after the quit watchdog's line" : ", not by the quit watchdog") << ": "
                  << program.err();
  } else if (watchdog) {
    std::cout << "e2e: the quit watchdog ended the program, exit code " << code.value_or(-1) << std::endl;
  }
  return code;
}

// Windows Installer on the machine: our stand-in for msiexec in System32. It installs what the
// package's tables say and logs each command line to C:\Windows\Temp\msiexec-standin.log.
// A Wine prefix has Wine's own msiexec there, which is the one used.
inline void add_windows_installer(const Home& home) {
  if (on_windows()) return;
  fs::create_directories(home.machine() / "drive_c/Windows/System32");
  fs::copy_file(ORVANE_MSIEXEC_STANDIN, home.machine() / "drive_c/Windows/System32/msiexec.exe",
                fs::copy_options::overwrite_existing);
}

}  // namespace orvane::e2e
