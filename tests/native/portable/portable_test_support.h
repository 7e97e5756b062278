/*
 * Brings a transaction to the point where the commit takes over, with real files on disk in place
 * of mocks. Bed supplies the machine and open handles to the state directory and program root,
 * `prepare` fills a Prepared from them, and `inputs_of` joins the two into the commit's arguments.
 * Prior program files and any inventory must be in place before `prepare`, which takes its
 * evidence from disk. Setup failures throw, and the Bed and Prepared must both outlive the commit
 * that uses them.
 */
#pragma once
// A private machine with a state directory C:\state and a program root C:\apps\Lumivar, and
// a transaction prepared up to `Committing` as the portable executor leaves it: journal,
// published pending marker, stages, backups, staged next snapshot and the in-memory records.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "native/core/sha256.h"
#include "native/inventory_store/snapshot.h"
#include "native/transaction/commit.h"
#include "native/transaction/state.h"
#include "native/transaction/events.h"
#include "native/transaction/header.h"
#include "native/transaction/io_error.h"
#include "native/transaction/journal.h"
#include "native/transaction/journal_file.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "tests/support/host_files.h"
#include "tests/support/inventory/record_fixtures.h"
#include "tests/support/test_support.h"

namespace orvane::portable::test {

namespace tx = transaction;
namespace fs = std::filesystem;

// Throws because gtest's ASSERT macros cannot be used in constructors or in functions that return
// a value.
inline void must(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}
// Moves the content out even when given a named result, which is then spent. For a result without
// a value the `if constexpr` drops the return, so the function returns void and still throws on
// error.
template <class R>
auto value(R&& r, const std::string& what) {
  if (!r) throw std::runtime_error(what);
  if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) return std::move(*r);
}

inline std::uint32_t links(const fs::path& p) { return orvane::test::link_count(p); }

// The message a transaction step gives when another program holds a file without sharing it
// (what the Windows tests expect).
inline const std::string kSharingViolation =
    tx::io_error_message(platform::make_error(platform::win32::sharing_violation));

// The new app record: the fixture record of "lumivar" with these files (path -> bytes).
inline inventory::RecordInput app_record(const std::map<std::string, std::string>& files) {
  inventory::RecordInput r = inventory::fixtures::portable_record();
  r.integrations.clear();
  auto& installation = std::get<inventory::FilesystemInstallation>(r.installation.variant);
  installation.entries.clear();
  // `files` must not be empty, as its first key is read here. The map is sorted, so that key is
  // the lowest path: lumivar.exe comes before readme.txt, but adding a.dll would make a.dll the
  // executable.
  installation.executable = files.begin()->first;
  for (const auto& [path, bytes] : files) {
    installation.entries.push_back({inventory::FileEntry{path, sha256_hex(bytes), bytes.size()}});
  }
  return r;
}

inline std::string snapshot_of(const std::vector<inventory::RecordInput>& records) {
  return value(inventory::encode_inventory(records), "encode");
}

// `machine` is initialized from `temp` and the host paths from `machine`, so the declaration order
// must stay.
struct Bed {
  orvane::test::TempDir temp;
  platform::Machine machine = make_machine();
  fs::path state_host = machine.drive_c() / "state";
  fs::path root_host = machine.drive_c() / "apps" / "Lumivar";
  platform::FileHandle state;
  platform::FileHandle root;

  // Static, so that other beds can make the same machine under a temporary directory of their own.
  static platform::Machine make_machine_at(const fs::path& at) {
    platform::MachineOptions options;
    options.root = at;
    options.user_name = "alice";
    return value(platform::Machine::open(std::move(options)), "machine");
  }
  platform::Machine make_machine() { return make_machine_at(temp.path() / "windows"); }

  Bed() {
    // Both directories must exist before their handles are opened below.
    fs::create_directories(state_host);
    fs::create_directories(root_host);
    state = open_dir("C:\\state");
    root = open_dir("C:\\apps\\Lumivar");
  }

  platform::FileHandle open_dir(const std::string& path) {
    platform::OpenOptions o;
    o.directory = true;
    return value(platform::open_path(machine, path, o), "open " + path);
  }

  static void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    orvane::test::write_file(p, bytes);
  }
  static std::string get(const fs::path& p) { return orvane::test::read_file(p); }
};

// Replaces the file `p` by a new file of the same bytes, as another program would: the old one
// is moved aside (it may be held, sharing deletion), so the new one cannot be given its id.
inline void replace_with_copy(const fs::path& p) {
  // Read before the rename, while the path still leads to the old file. That file stays beside the
  // new one under the name ending in .replaced.
  const std::string bytes = Bed::get(p);
  fs::path aside = p;
  aside += ".replaced";
  fs::rename(p, aside);
  Bed::put(p, bytes);
}

// Lets tests use the bed's members directly. In this namespace the plain name Machine means this
// fixture, so the simulated machine has to be written platform::Machine.
struct Machine : ::testing::Test, Bed {};

// What the executor holds when it calls the commit.
struct Prepared {
  // Owns the open journal, marker and directory handle. `after` is the encoded next inventory, and
  // `changes` holds the evidence for each path in slot order.
  tx::Header header;
  std::vector<tx::FileChange> changes;
  std::string after;
  std::vector<tx::Event> events;
  tx::JournalWriter journal;
  platform::FileHandle marker;
  platform::FileHandle transaction_dir;
  fs::path transaction_host;
  std::vector<std::string> words;
};

// Prepares a transaction over what is on disk now. `files`: path -> new bytes (none: the
// file goes). Every path of the prior record and of `files` gets a slot, ordered by path.
inline void prepare(Bed& m, Prepared& p, TransactionAction action,
                    const std::map<std::string, std::optional<std::string>>& files) {
  // One id names the directory, the marker stage and the inventory stage and stands in the header,
  // which ties them to the same transaction.
  const std::string id = transaction::new_operation_id();
  p.transaction_host = m.root_host / (".orvane-transaction-" + id);
  fs::create_directory(p.transaction_host);
  p.transaction_dir = m.open_dir("C:\\apps\\Lumivar\\.orvane-transaction-" + id);
  auto journal_file = value(tx::open_journal_file_at(p.transaction_dir, "journal.jsonl", tx::JournalAccess::CreateNew),
                            "journal");
  p.journal = tx::JournalWriter::start(std::move(journal_file));

  transaction::OwnedInventoryRead read = value(transaction::read_owned_inventory(m.state), "read inventory");
  std::vector<inventory::RecordInput> records = value(transaction::decode_inventory_snapshot(read.bytes), "decode");
  tx::Header& h = p.header;
  h.id = id;
  h.app = "lumivar";
  h.action = action;
  h.actor = {inventory::PrincipalInput::WindowsSid{"S-1-5-21-1004336348-1177238915-682003330-1001"}};
  h.state = "C:\\state";
  h.state_id = value(tx::handle_identity(m.state), "state id");
  h.anchor = "C:\\apps\\Lumivar";
  h.anchor_id = value(tx::handle_identity(m.root), "anchor id");
  h.target = "C:\\apps\\Lumivar";
  h.transaction = "C:\\apps\\Lumivar\\.orvane-transaction-" + id;
  h.transaction_id = value(tx::handle_identity(p.transaction_dir), "tx id");
  // `before` stays unset when there is no inventory file, which is not the same as empty bytes.
  if (read.bytes) h.before = tx::Bytes(read.bytes->begin(), read.bytes->end());
  h.inventory_id = read.identity;
  for (const auto& r : records) {
    if (r.app_id == "lumivar") h.prior = r;
  }
  if (action != TransactionAction::Uninstall) h.artifact = inventory::fixtures::portable_artifact();
  // Lets go of the inventory file; the header already has its bytes and identity.
  read.handles.clear();

  // The order is the point: the header is journaled first, then the marker is staged and its
  // evidence journaled, and only then is it published under its final name. A visible marker
  // therefore always has its record in the journal.
  value(tx::append_journal_event(p.journal, tx::Event{tx::event::Prepared{h}}), "prepared");
  const std::string header_text = tx::serialize_header(h);
  const transaction::Evidence proof = value(tx::write_metadata_stage(m.state, transaction::pending_stage_name(id), header_text), "marker stage");
  value(tx::append_journal_event(p.journal, tx::Event{tx::event::PendingRecorded{proof}}), "pending");
  p.marker = value(tx::publish_metadata_stage(m.state, transaction::pending_stage_name(id), proof, tx::kPendingMarkerName), "marker");
  // The direct appends above write to the journal alone, so this event is added to the in-memory
  // list by hand; the Prepared event is not in that list.
  p.events.push_back(tx::Event{tx::event::PendingRecorded{proof}});
  transaction::JournalContext context{p.journal, "lumivar", [&](std::string_view, std::string_view w) { p.words.emplace_back(w); },
                         p.events};
  value(transaction::record_transaction_event(context, tx::Event{tx::event::Downloaded{}}), "downloaded");
  value(transaction::record_transaction_event(context, tx::Event{tx::event::Verified{}}), "verified");

  std::map<std::string, std::optional<std::string>> paths = files;
  if (h.prior) {
    for (const auto& e : std::get<inventory::FilesystemInstallation>(h.prior->installation.variant).entries) {
      // emplace does not replace an existing key, so paths in `files` keep their new bytes and the
      // rest are marked for removal. With a prior a.dll and lumivar.exe and new bytes for
      // lumivar.exe only, a.dll gets slot 0 and goes, and lumivar.exe gets slot 1.
      paths.emplace(e.path(), std::nullopt);
    }
  }
  std::map<std::string, std::string> kept;
  std::uint64_t slot = 0;
  for (const auto& [path, bytes] : paths) {
    tx::FileChange c;
    c.path = path;
    c.slot = slot;
    std::string host_relative = path;
    // Recorded paths use backslashes, which a host path would not treat as separators everywhere.
    std::replace(host_relative.begin(), host_relative.end(), '\\', '/');
    // The disk decides, not the record: a recorded file that is gone gets no prior evidence and no
    // backup, while an unrecorded file in the way gets both.
    if (fs::exists(m.root_host / host_relative)) {
      auto parent = value(tx::open_parent_directory_at(m.root, path), "parent");
      auto file = value(tx::open_file_read_at(parent.handle, parent.leaf, 1), "prior");
      // The prior file is observed before the copy, which is made against that evidence, and the
      // backup is observed only once it has been written.
      c.before = value(tx::observe_file(file, tx::byte_limit::program_file, 1), "observe prior");
      auto backup = value(tx::open_checked_file_at(p.transaction_dir, transaction::backup_name(slot), true, true, 1), "backup");
      value(tx::copy_observed_file(file, backup, *c.before), "copy");
      c.backup = value(tx::observe_file(backup, tx::byte_limit::program_file, 1), "observe backup");
    }
    if (bytes) {
      // The stage carries the slot number, so slot 2 is staged as s2; a path that is being removed
      // has no stage, and its number is simply not used.
      c.stage_name = "s" + std::to_string(slot);
      c.staged = value(tx::write_metadata_stage(p.transaction_dir, *c.stage_name, *bytes), "stage");
      kept[path] = *bytes;
    }
    p.changes.push_back(std::move(c));
    ++slot;
  }
  // Recorded after the loop, when each backup and stage it describes is on disk.
  value(transaction::record_transaction_event(context, tx::Event{tx::event::Staged{p.changes}}), "staged");

  std::vector<inventory::RecordInput> next;
  for (auto& r : records) {
    // Other apps' records are carried over in their order; the old record of this app is dropped
    // and its new one goes last.
    if (r.app_id != "lumivar") next.push_back(r);
  }
  // Needs at least one path with bytes, because app_record reads the first entry of `kept`.
  if (action != TransactionAction::Uninstall) next.push_back(app_record(kept));
  p.after = snapshot_of(next);
  // The next inventory is staged in the state directory first, since the Committing event carries
  // its evidence along with the full bytes.
  const transaction::Evidence stage = value(tx::write_metadata_stage(m.state, transaction::inventory_stage_name(id), p.after), "inventory stage");
  const transaction::Identity root_id = value(tx::handle_identity(m.root), "root id");
  value(transaction::record_transaction_event(
            context, tx::Event{tx::event::Committing{tx::Bytes(p.after.begin(), p.after.end()), root_id, stage}}),
        "committing");
}

// Call it once for each Prepared: the marker handle is moved out, and the callback keeps a
// reference to `p`.
inline transaction::CommitInputs inputs_of(Bed& m, Prepared& p) {
  return transaction::CommitInputs{m.state,  m.root,        p.transaction_dir, p.header, p.changes, p.after, p.events, p.journal,
                      std::move(p.marker), CancelCheck{}, [&p](std::string_view, std::string_view w) { p.words.emplace_back(w); }};
}

}  // namespace orvane::portable::test
