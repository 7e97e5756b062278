// One portable app installed, updated and uninstalled through the whole backend: the real
// review store, the preparation and execution workers on their own (never joined) threads,
// the GitHub source and the HTTP client against the loopback server, a private machine.
// Every step waits for the backend's answer event.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <algorithm>
#include <map>
#include <mutex>

#include "native/backend/backend.h"
#include "native/backend/review_execution.h"
#include "native/backend/review_preparation.h"
#include "native/backend/review_store.h"
#include "native/planning/review_store.h"
#include "native/portable/recovery.h"
#include "native/transaction/state.h"
#include "tests/support/queue/recorded_msi_services.h"
#include "native/release/machine_cache_io.h"
#include "native/release/release_cache.h"
#include "native/source/github_source.h"
#include "native/transaction/events.h"
#include "native/transaction/journal_file.h"
#include "platform/account.h"
#include "tests/native/source/source_test_support.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_writer.h"

namespace orvane::backend::test {
namespace {

namespace fs = std::filesystem;
using namespace orvane::release::testing;
using E = BackendEvent;
using Files = std::map<std::string, std::string>;  // "/"-separated path below the root -> bytes

// Expected word for word when a token is executed a second time.
constexpr std::string_view kUsed = "This review was already used, cancelled or removed. Prepare and review it again.";

// Bytes appended after the image change the digest and size while the image in front stays the
// same. program() and program("2") thus serve as two versions of one executable.
std::string program(std::string_view extra = "") {
  orvane::test::PeSpec spec;
  spec.imports = {"KERNEL32.dll"};
  return orvane::test::build_pe(spec) + std::string(extra);
}

struct Published {
  std::string zip;
  release::VerifiedPackage pin;  // the fields a recorded artifact keeps
};

// Holds the server, the machine and the backend for one journey. publish() puts a release on the
// loopback server, the review helpers turn a command into a review token, and execute() spends
// that token and checks the backend's bookkeeping. All commands go through answer(), which moves
// events from the backend into seen. The remaining helpers read the machine's disk directly, so
// results are checked against files and not only against events.
struct PortableJourney : ::testing::Test {
  orvane::test::TestServer server;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  orvane::test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});
  // The host side of C:\Data, the data folder SetUp() gives the backend; archives lies below the
  // host side of C:\Cache in the same way.
  fs::path data = dir.path() / "drive_c" / "Data";
  fs::path archives = dir.path() / "drive_c" / "Cache" / "prepared-archives";

  std::mutex mutex;
  std::condition_variable woken;
  std::shared_ptr<BackendShared> shared;
  std::unique_ptr<NativeBackend> backend;
  // Kept for the whole test, so a check can look back at events that arrived while waiting for
  // another one.
  std::vector<E> seen;  // every event taken so far
  // Raised before each command, so the first request gets 11. Unique ids let answers be matched to
  // their command.
  std::uint64_t next_request = 10;

  void SetUp() override {
    // The published program imports KERNEL32.dll, so the private System32 gets small built images
    // under the system library names.
    for (const char* dll : {"kernel32.dll", "kernelbase.dll"}) {
      orvane::test::write_file(dir.path() / "drive_c" / "Windows" / "System32" / dll, orvane::test::build_pe({}));
    }
    auto store = planning::new_review_store(planning::kReviewStoreLimits, planning::kActiveReviewCapacity);
    ASSERT_TRUE(store);
    shared = std::make_shared<BackendShared>(
        [this] {
          std::lock_guard lock(mutex);
          woken.notify_all();
        },
        InstallManifest{}, prepared_review_store(*store));
    auto client = server_client(server, clock);
    NativeBackendParts parts;
    parts.folders = BackendFolders{"C:\\Data", "C:\\Cache"};
    parts.shared = shared;
    parts.http_client = client;
    // The source shares the backend's HTTP client and starts with no cached entries, so release
    // data has to come from the loopback server.
    parts.source = std::make_shared<release::GithubSource>("C:\\Cache\\releases.json", client, release::CacheEntries{},
                                                           release::machine_cache_file_io(machine));
    parts.host_os = Os::Windows;
    parts.host_arch = Arch::X64;
    // Both workers are built on the same machine and must be filled in before parts is moved into
    // the backend.
    fill_review_preparation(parts.workers, ReviewPreparationServices{machine});
    fill_review_execution(parts.workers, ExecutionServices{machine, std::make_shared<orvane::testing::RecordedMsiServices>()});
    parts.start_thread = detached_thread_starter();
    backend = std::make_unique<NativeBackend>(std::move(parts));
  }

  // The release of this version with its checksum document and its archive.
  Published publish(const std::string& version, std::uint64_t release_id, const Files& files) {
    std::vector<orvane::test::ZipFile> entries;
    // Every archive path gets the top folder Lumivar. The installed files are later compared
    // without it, so the install has to strip that folder.
    for (const auto& [path, bytes] : files) entries.push_back({.name = "Lumivar/" + path, .data = bytes});
    Published p;
    p.zip = orvane::test::build_zip(entries);
    const std::string tag = "v" + version;
    const std::string name = "lumivar-" + version + "-windows-x64-portable.zip";
    const std::string digest = sha256_hex(p.zip);
    // Digest, two spaces, file name: the line format of the sha256sum tool.
    const std::string doc = digest + "  " + name + "\n";
    // Asset ids follow from the release id and stay distinct across releases: release 7 has assets
    // 71 and 72, release 8 has 81 and 82.
    ReleaseSpec spec{release_id, tag, false, false,
                     {{name, release_id * 10 + 1, p.zip.size(), digest, ""},
                      {"SHA256SUMS.txt", release_id * 10 + 2, doc.size(), hex_of(doc), ""}}};
    // The release description is served by the API host, while the checksum document and the
    // archive come from the web host under the download path.
    server.serve(std::string(orvane::test::kApiHost), "/repos/quorvale/lumivar/releases/tags/" + tag,
                 orvane::test::Reply{.status = 200, .body = release_json(spec), .content_type = "application/json"});
    const std::string base = "/quorvale/lumivar/releases/download/" + tag + "/";
    server.serve(std::string(orvane::test::kWebHost), base + "SHA256SUMS.txt", orvane::test::Reply{.body = doc});
    server.serve(std::string(orvane::test::kWebHost), base + name, orvane::test::Reply{.body = p.zip, .ranges = true});
    p.pin.repo = "quorvale/lumivar";
    p.pin.tag = tag;
    p.pin.name = name;
    p.pin.size = p.zip.size();
    p.pin.expected_sha256 = digest;
    p.pin.kind = PackageKind::PortableZip;
    return p;
  }

  // Sends the command and waits (bounded) for the first new event that `match` accepts.
  template <typename T, typename C>
  T answer(C command, const std::function<bool(const T&)>& match) {
    backend->dispatch_command(BackendCommand{std::move(command)});
    // One deadline for the whole wait; wakeups for unrelated events do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Events enter seen only through the loop below, so starting at its current size skips answers
    // to earlier commands and misses none of the new ones.
    std::size_t looked = seen.size();
    for (;;) {
      // The whole batch is stored before it is searched, so events that arrived together with the
      // answer stay available to later checks.
      for (auto& e : backend->take_events()) seen.push_back(std::move(e));
      for (; looked < seen.size(); ++looked) {
        if (const T* found = seen[looked].as<T>(); found && match(*found)) return *found;
      }
      std::unique_lock lock(mutex);
      if (woken.wait_until(lock, deadline) == std::cv_status::timeout) {
        ADD_FAILURE() << "no answer within 60 s";
        // A default event lets the caller go on; the failure is already recorded, and a fatal
        // assertion is not possible in a function that returns a value.
        return T{};
      }
    }
  }

  std::string review(BackendCommand::ReviewReleaseRequests request) {
    request.request_id = ++next_request;
    // The id is saved first because the request is moved into the command before the matcher needs
    // it.
    const std::uint64_t id = request.request_id;
    const auto finished =
        answer<E::ReviewFinished>(std::move(request), [id](const E::ReviewFinished& f) { return f.request_id == id; });
    EXPECT_TRUE(finished.outcome) << (finished.outcome ? "" : request_error_text(finished.outcome.error()));
    // A failed review yields an empty token, which the caller then passes on to execute().
    return finished.outcome ? finished.outcome->review_id : std::string();
  }
  std::string review_uninstall() {
    BackendCommand::ReviewAppRequests request{{{"lumivar", true}}, ++next_request};
    const std::uint64_t id = request.request_id;
    const auto finished =
        answer<E::ReviewFinished>(std::move(request), [id](const E::ReviewFinished& f) { return f.request_id == id; });
    EXPECT_TRUE(finished.outcome) << (finished.outcome ? "" : request_error_text(finished.outcome.error()));
    return finished.outcome ? finished.outcome->review_id : std::string();
  }
  std::string review_release(const std::string& tag) {
    // The trailing 0 is a placeholder: review() overwrites the request id.
    return review(BackendCommand::ReviewReleaseRequests{{{"lumivar", release::ReleaseSelection::tag(tag), false}}, 0});
  }

  // Executes the reviewed token and answers the one ExecutionFinished of that request.
  E::ExecutionFinished execute(const std::string& token) {
    const std::uint64_t id = ++next_request;
    // Matched by request id alone, so an answer with the wrong token is reported by the next check
    // and not as a timeout.
    auto finished = answer<E::ExecutionFinished>(BackendCommand::ExecuteReview{token, id},
                                                 [id](const E::ExecutionFinished& f) { return f.request_id == id; });
    EXPECT_EQ(finished.token, token);
    // Progress is coalesced per app, so only the newest of an execution is sure to be seen.
    if (finished.outcome) {
      // Asked only of executions that produced an outcome, since a refused token need not report
      // progress.
      EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const E& e) {
        const auto* progress = e.as<E::OperationProgress>();
        return progress && progress->token == token && progress->request_id == id && progress->app == "lumivar";
      }));
    }
    // Counts over everything taken so far, so a second answer delivered in the same batch is
    // caught.
    std::size_t answers = 0;
    for (const auto& e : seen) {
      if (const auto* f = e.as<E::ExecutionFinished>(); f && f->request_id == id) ++answers;
    }
    EXPECT_EQ(answers, 1u);
    // These reads do not wait. The worker therefore has to free the operation and its job before
    // its answer becomes visible.
    EXPECT_FALSE(shared->operation.lock()->has_value());
    EXPECT_TRUE(shared->jobs.lock()->empty());
    return finished;
  }
  // A fatal assertion here leaves this helper only; the calling test goes on with its own checks.
  void execute_completed(const std::string& token) {
    const auto finished = execute(token);
    ASSERT_TRUE(finished.outcome) << finished.outcome.error();
    ASSERT_EQ(finished.outcome->size(), 1u);
    const auto& item = finished.outcome->front();
    EXPECT_EQ(item.outcome, progress::QueueOutcome::Completed) << item.message;
    EXPECT_EQ(item.app, "lumivar");
    EXPECT_FALSE(item.transaction_path);
  }

  // A missing inventory file is handed to the decoder as no bytes and has to decode without error.
  // A decoding failure is recorded and then looks like an empty list to the caller.
  std::vector<inventory::RecordInput> records() {
    const fs::path file = data / "owned-inventory-v1.json";
    std::optional<std::string> bytes;
    if (fs::exists(file)) bytes = orvane::test::read_file(file);
    auto decoded = transaction::decode_inventory_snapshot(bytes);
    EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error().message());
    return decoded ? *decoded : std::vector<inventory::RecordInput>{};
  }

  fs::path host(const std::string& windows) { return *machine.to_host_path(windows); }

  // The app's files below the root, leaving out the manager's own names.
  Files files_under(const fs::path& root) {
    Files out;
    // A missing root counts as no files, so the check after the uninstall holds whether the folder
    // is gone or merely has no app files left.
    if (!fs::exists(root)) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path().filename().string().starts_with(".orvane-")) {
        // Skipping the name is not enough: without this the walk would still enter the folder and
        // list its contents. During an update the transaction folder lies inside the root.
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      // The generic form uses forward slashes on every host, matching the keys of Files. Folders
      // are not listed, so an empty one goes unnoticed.
      if (it->is_regular_file()) out[fs::relative(it->path(), root).generic_string()] = orvane::test::read_file(it->path());
    }
    return out;
  }

  // The record's files as path -> (digest, size), and the same of the files given.
  using Recorded = std::map<std::string, std::pair<std::string, std::uint64_t>>;
  // Directory entries are left out because Files has no counterpart for them. Keys are taken as
  // recorded, so comparing with digests() also requires forward slashes in the record.
  static Recorded recorded_files(const inventory::RecordInput& record) {
    Recorded out;
    for (const auto& e : std::get<inventory::FilesystemInstallation>(record.installation.variant).entries) {
      if (const auto* f = std::get_if<inventory::FileEntry>(&e.variant)) out[f->path] = {f->sha256, f->size};
    }
    return out;
  }
  static Recorded digests(const Files& files) {
    Recorded out;
    for (const auto& [path, bytes] : files) out[path] = {sha256_hex(bytes), bytes.size()};
    return out;
  }

  // The transaction folder of this generation: in the nearest folder that existed when the
  // operation began (the new root's anchor for an install, the root for an update).
  fs::path transaction_folder(const std::string& generation) {
    const std::string name = ".orvane-transaction-" + generation;
    // Searches by name below C:\Users, because the parent differs between an install and an
    // update. The generation in the name tells the two transactions apart.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "drive_c" / "Users")) {
      if (entry.path().filename() == name) return entry.path();
    }
    ADD_FAILURE() << "no " << name;
    return {};
  }

  // The phase names of the journal in this transaction folder.
  std::vector<std::string> journal_phases(const fs::path& folder) {
    platform::OpenOptions o;
    o.directory = true;
    // The platform opens files by their Windows path on the private machine, so the host path
    // found by the search is converted back first.
    auto handle = platform::open_path(machine, *machine.to_windows_path(folder), o);
    EXPECT_TRUE(handle) << folder;
    if (!handle) return {};
    auto file = transaction::open_journal_file_at(*handle, "journal.jsonl", transaction::JournalAccess::Inspect);
    EXPECT_TRUE(file);
    if (!file) return {};
    auto read = transaction::read_journal(std::move(*file));
    EXPECT_TRUE(read);
    if (!read) return {};
    // The records must also pass the check used for recovery, so a journal with plausible phase
    // names but an invalid sequence still fails.
    EXPECT_TRUE(portable::validate_portable_recovery(read->records));
    std::vector<std::string> phases;
    for (const auto& r : read->records) {
      // The numeric value of the phase indexes the name table, so the enum and the table must keep
      // the same order.
      phases.emplace_back(transaction::kEventPhaseNames[static_cast<std::size_t>(r.phase())]);
    }
    return phases;
  }

  // The scratch folders of the archive cache; each must be empty.
  std::size_t empty_scratch_folders() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(archives)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.starts_with(".orvane-archive-")) << name;
      EXPECT_EQ(name.size(), std::string(".orvane-archive-").size() + 32) << name;
      EXPECT_TRUE(entry.is_directory() && fs::is_empty(entry.path())) << name;
      ++count;
    }
    return count;
  }
};

TEST_F(PortableJourney, InstallsUpdatesAndUninstallsThroughTheBackend) {
  // Between the versions lumivar.exe changes, old.dll disappears, new.dll appears and app.pak
  // stays identical, so the update meets a replaced, a removed, an added and an unchanged file.
  const Files v1{{"lumivar.exe", program()}, {"old.dll", orvane::test::build_pe({}) + "old"},
                 {"resources/app.pak", "pak 1"}};
  const Files v2{{"lumivar.exe", program("2")}, {"new.dll", orvane::test::build_pe({}) + "new"},
                 {"resources/app.pak", "pak 1"}};
  const Published first = publish("1.2.0", 7, v1);
  const Published second = publish("1.3.0", 8, v2);
  const std::string sid = *platform::current_account_sid(machine);

  // Install.
  const std::string token = review_release("v1.2.0");
  // Stops here if the review failed, since an empty token would make every later step meaningless.
  ASSERT_EQ(token.size(), 64u);
  execute_completed(token);
  auto installed = records();
  ASSERT_EQ(installed.size(), 1u);
  // A copy, because its record id and generation are compared again after the update.
  const inventory::RecordInput record = installed.front();
  EXPECT_EQ(record.app_id, "lumivar");
  EXPECT_EQ(record.scope, inventory::ScopeInput::user(inventory::PrincipalInput::windows_sid(sid)));
  EXPECT_EQ(record.artifact.repo, first.pin.repo);
  EXPECT_EQ(record.artifact.tag, first.pin.tag);
  EXPECT_EQ(record.artifact.name, first.pin.name);
  EXPECT_EQ(record.artifact.size, first.pin.size);
  EXPECT_EQ(record.artifact.expected_sha256, first.pin.expected_sha256);
  const auto& install = std::get<inventory::FilesystemInstallation>(record.installation.variant);
  EXPECT_EQ(install.executable, "lumivar.exe");
  // The root is taken from the record, not assumed, and the files found there must match both the
  // published bytes and the recorded digests.
  const fs::path root = host(install.root);
  EXPECT_EQ(files_under(root), v1);
  EXPECT_EQ(recorded_files(record), digests(v1));
  const auto install_phases = journal_phases(transaction_folder(record.generation));
  // The folders Programs, Lumivar and resources are created; each file is published in path order.
  const std::vector<std::string> file_steps{"FileIntent", "FileRemoved", "FileCreated", "FileDone"};
  // Two folder pairs come before Committing, for Programs and Lumivar. The resources folder is
  // created only when its file's turn comes.
  std::vector<std::string> expected{"Prepared",        "PendingRecorded", "Downloaded",      "Verified",
                                    "Staged",          "NamespaceIntent", "NamespaceCreated", "NamespaceIntent",
                                    "NamespaceCreated", "Committing"};
  // The first two rounds are lumivar.exe and old.dll; resources/app.pak follows after its folder.
  // That gives 10 + 8 + 2 + 4 + 4 = 28 phases.
  for (int i = 0; i < 2; ++i) expected.insert(expected.end(), file_steps.begin(), file_steps.end());
  expected.insert(expected.end(), {"NamespaceIntent", "NamespaceCreated"});
  expected.insert(expected.end(), file_steps.begin(), file_steps.end());
  expected.insert(expected.end(), {"InventoryIntent", "InventoryCreated", "Committed", "Cleanup"});
  EXPECT_EQ(install_phases, expected);
  // A finished transaction leaves no pending marker, while its journal stays readable in the
  // transaction folder.
  EXPECT_FALSE(fs::exists(data / ".orvane-pending.json"));
  EXPECT_EQ(empty_scratch_folders(), 1u);
  // Review and execution together ask for the archive path once.
  EXPECT_EQ(server.count("/quorvale/lumivar/releases/download/v1.2.0/" + first.pin.name), 1u);

  // The same token again: the review is gone.
  const auto again = execute(token);
  // Fatal, because error() may only be read when there is no outcome. The inventory must also be
  // the same as before the second attempt.
  ASSERT_FALSE(again.outcome);
  EXPECT_EQ(again.outcome.error(), kUsed);
  EXPECT_EQ(records(), installed);

  // Update to the next release.
  execute_completed(review_release("v1.3.0"));
  auto updated = records();
  ASSERT_EQ(updated.size(), 1u);
  // An update keeps the record's identity but gives it a new generation, which is also the name
  // under which the update's journal is found.
  EXPECT_EQ(updated.front().record_id, record.record_id);
  EXPECT_NE(updated.front().generation, record.generation);
  EXPECT_EQ(updated.front().artifact.tag, "v1.3.0");
  EXPECT_EQ(updated.front().artifact.expected_sha256, second.pin.expected_sha256);
  EXPECT_EQ(files_under(root), v2);
  EXPECT_EQ(recorded_files(updated.front()), digests(v2));
  const auto update_phases = journal_phases(transaction_folder(updated.front().generation));
  // Guards the range below: begin() + 6 would run past the end of a shorter list.
  ASSERT_GE(update_phases.size(), 6u);
  // Only the opening phases and the last one are fixed here. Unlike the install, Committing
  // follows Staged directly, with no folder steps between them.
  EXPECT_EQ(std::vector<std::string>(update_phases.begin(), update_phases.begin() + 6),
            (std::vector<std::string>{"Prepared", "PendingRecorded", "Downloaded", "Verified", "Staged", "Committing"}));
  EXPECT_EQ(update_phases.back(), "Cleanup");
  // The update adds one scratch folder to the one left by the install; the uninstall below must
  // leave the count at 2.
  EXPECT_EQ(empty_scratch_folders(), 2u);

  // Uninstall: no archive is needed.
  execute_completed(review_uninstall());
  // The record has to be gone along with the files; either one left alone would make disk and
  // inventory disagree.
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(files_under(root).empty());
  EXPECT_EQ(empty_scratch_folders(), 2u);
  EXPECT_FALSE(fs::exists(data / ".orvane-pending.json"));
}

}  // namespace
}  // namespace orvane::backend::test
