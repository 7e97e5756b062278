/*
 * Runs whole portable operations on a throwaway machine: `archive` zips files and pins them,
 * `plan` turns a pin and a destination into an operation, and `execute` hands it to the executor.
 * One OperationBed carries the disk, the state lock, the latest run's words and the transaction
 * slot, so successive operations build on what earlier ones left. Plan only once the disk is as
 * the operation should find it, because the destination witness and the inventory observation are
 * taken at that moment. The journal can be read only while `slot` names a transaction directory.
 */
#pragma once
// A private machine with the state directory C:\state (held by a queue's exclusion), the
// folder C:\apps for the program root C:\apps\Lumivar, x64 stubs of the Windows components in
// System32, and archives of the app written to C:\cache with their exact pins. Operations are
// planned as admission plans them and run through the executor.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "native/core/sha256.h"
#include "native/portable/executor.h"
#include "native/portable/operation_planning.h"
#include "native/portable/portable_recipe.h"
#include "native/portable/recovery.h"
#include "native/transaction/events.h"
#include "native/transaction/journal_file.h"
#include "platform/account.h"
#include "tests/native/portable/portable_test_support.h"
#include "tests/support/pe_builder.h"
#include "tests/support/zip_writer.h"

namespace orvane::portable::test {

// An x64 program importing one system component.
inline std::string native_program() {
  // The import is in upper case while the bed's stub is kernel32.dll, so programs made here also
  // depend on component names being matched without regard to case.
  orvane::test::PeSpec spec;
  spec.imports = {"KERNEL32.dll"};
  return orvane::test::build_pe(spec);
}

// The app's files, "/"-separated, below the archive's top folder.
using AppFiles = std::map<std::string, std::string>;

struct Archive {
  std::string path;  // Windows path
  release::VerifiedPackage pin;
};

// The defaults describe a run with no archive, no system directory, no cancellation and no step
// hook; a test sets just what it varies.
struct RunOptions {
  std::optional<std::string> archive;
  bool system_directory = false;
  CancelCheck cancel;
  std::function<void(int)> after_step;
  std::vector<transaction::SharedWitness> preserved;
  std::uint64_t total_handles = 0;
};

// Members are initialized in declaration order: `temp` gives the machine its root and `machine`
// gives both host paths, so these must keep their places.
struct OperationBed {
  orvane::test::TempDir temp;
  platform::Machine machine = Bed::make_machine_at(temp.path() / "windows");
  fs::path state_host = machine.drive_c() / "state";
  fs::path root_host = machine.drive_c() / "apps" / "Lumivar";
  std::string root = "C:\\apps\\Lumivar";
  transaction::OperationExclusion exclusion;
  transaction::SharedWitness state_witness;
  std::optional<std::string> slot;
  std::vector<std::string> words;

  OperationBed() {
    fs::create_directories(state_host);
    // Just C:\apps is created, not the Lumivar folder, so the first operation meets a destination
    // that does not exist yet.
    fs::create_directories(root_host.parent_path());
    for (const char* dll : {"kernel32.dll", "kernelbase.dll"}) {
      Bed::put(machine.drive_c() / "Windows" / "System32" / dll, orvane::test::build_pe({}));
    }
    // The state directory must exist by now, and the witness must come before the exclusion is
    // filled, because the canonical path below is taken from it.
    state_witness = witness("C:\\state");
    platform::OpenOptions o;
    o.directory = true;
    exclusion.handle = value(platform::open_path(machine, "C:\\state", o), "state");
    exclusion.lock = value(transaction::acquire_operation_lock(exclusion.handle), "state lock");
    exclusion.identity = value(tx::handle_identity(exclusion.handle), "state id");
    exclusion.path = "C:\\state";
    exclusion.canonical_path = state_witness->nearest_existing->canonical_path;
  }

  // Throws instead of returning an error, since it also runs in the constructor; the shared result
  // is const, so its holders cannot alter each other's evidence.
  transaction::SharedWitness witness(const std::string& path) {
    auto w = tx::capture_and_recheck_destination(machine, path);
    if (!w) throw std::runtime_error("witness " + path + ": " + tx::io_error_message(w.error()));
    return std::make_shared<const tx::DestinationWitness>(std::move(*w));
  }

  std::string sid() { return value(platform::current_account_sid(machine), "sid"); }

  // The archive of one version of the app, with its pin.
  Archive archive(const std::string& version, const AppFiles& files) {
    std::vector<orvane::test::ZipFile> entries;
    // The map yields paths in sorted order, so equal input gives the same entry order. A key
    // "lumivar.exe" becomes the entry "Lumivar/lumivar.exe".
    for (const auto& [path, bytes] : files) entries.push_back({.name = "Lumivar/" + path, .data = bytes});
    const std::string zip = orvane::test::build_zip(entries);
    const std::string name = "lumivar-" + version + "-windows-x64-portable.zip";
    Bed::put(machine.drive_c() / "cache" / name, zip);
    Archive a;
    // The path depends on the version alone: a second archive of the same version goes to the same
    // file, and the first pin then no longer describes what is there if the contents differ.
    a.path = "C:\\cache\\" + name;
    a.pin.repo = "quorvale/lumivar";
    a.pin.tag = "v" + version;
    a.pin.name = name;
    a.pin.url = "https://github.com/quorvale/lumivar/releases/download/v" + version + "/" + name;
    // Both digests and the size come from the zip just written, so the pin agrees with the file
    // until a test changes one of them.
    a.pin.sha256 = sha256_hex(zip);
    a.pin.size = zip.size();
    a.pin.id = 99000001;
    a.pin.expected_sha256 = sha256_hex(zip);
    a.pin.release_id = 184467440;
    a.pin.kind = PackageKind::PortableZip;
    return a;
  }

  // Nullopt means that no inventory file exists, which callers keep apart from a file that is
  // empty.
  std::optional<std::string> inventory_bytes() {
    const fs::path file = state_host / "owned-inventory-v1.json";
    if (!fs::exists(file)) return std::nullopt;
    return Bed::get(file);
  }

  // Planned as admission plans it, with the queue's inventory observation.
  Result<transaction::PortableOperation> plan(TransactionAction action, std::optional<release::VerifiedPackage> pin,
                                 const std::string& destination = "C:\\apps\\Lumivar") {
    // `view` borrows from `bytes`, so `bytes` has to live until planning returns.
    const auto bytes = inventory_bytes();
    std::optional<std::string_view> view;
    if (bytes) view = *bytes;
    auto op = plan_portable_operation(machine, witness("C:\\state"), witness(destination), "lumivar", action,
                                      std::move(pin), view);
    if (!op) return op;
    // A second read, through the locked state handle, supplies the identity and open handles that
    // the plain host read cannot. The handles move into the operation and stay open with it. A
    // planning error is returned to the test, but a failure here throws.
    transaction::OwnedInventoryRead read = value(transaction::read_owned_inventory(exclusion.handle), "inventory");
    op->inventory_bytes_at_review = read.bytes;
    op->inventory_identity_at_review = read.identity;
    op->inventory_handles = std::move(read.handles);
    return op;
  }

  PortableTransactionResult execute(transaction::PortableOperation op, RunOptions options = {}) {
    // Cleared for each run, so `words` tells of the latest execution alone.
    words.clear();
    std::optional<std::string> system;
    if (options.system_directory) system = value(require_windows10_1709(machine), "system directory");
    // The initializers are positional and must follow the member order of PortableExecution. The
    // callback keeps only its second argument.
    PortableExecution run{std::move(op),
                          exclusion,
                          options.archive,
                          options.cancel,
                          [this](std::string_view, std::string_view w) { words.emplace_back(w); },
                          0,
                          options.preserved,
                          slot,
                          system,
                          options.total_handles};
    return detail::execute_portable_operation_probed(machine, std::move(run), {{}, options.after_step});
  }

  // Plans and runs one operation that must complete.
  void run_ok(TransactionAction action, const std::optional<Archive>& archive, bool system_directory = true) {
    // The ASSERT macros need a void function and leave only this one, so a calling test continues
    // after a failure here. Without an archive, as for an uninstall, both the pin and the archive
    // path stay empty.
    std::optional<release::VerifiedPackage> pin;
    if (archive) pin = archive->pin;
    auto op = plan(action, pin);
    ASSERT_TRUE(op) << op.error();
    RunOptions options;
    if (archive) options.archive = archive->path;
    options.system_directory = system_directory;
    const auto result = execute(std::move(*op), std::move(options));
    ASSERT_EQ(result.kind, PortableTransactionResult::Kind::Completed) << result.message;
  }

  fs::path host(const std::string& windows) { return value(machine.to_host_path(windows), "host " + windows); }

  // The records of the journal of the transaction the slot names.
  std::vector<tx::Event> journal() {
    // `slot` is dereferenced unchecked: it must hold the Windows path of a transaction directory
    // that still exists.
    platform::OpenOptions o;
    o.directory = true;
    auto dir = value(platform::open_path(machine, *slot, o), "transaction dir");
    auto file = value(tx::open_journal_file_at(dir, "journal.jsonl", tx::JournalAccess::Inspect), "journal");
    return value(tx::read_journal(std::move(file)), "read journal").records;
  }

  static std::vector<std::string> phases(const std::vector<tx::Event>& records) {
    std::vector<std::string> out;
    // The phase's numeric value indexes the name table, so the table has to keep the order of the
    // enumerators.
    for (const auto& r : records) out.emplace_back(tx::kEventPhaseNames[static_cast<std::size_t>(r.phase())]);
    return out;
  }

  // A missing inventory goes to the decoder as nullopt, not as empty text.
  std::vector<inventory::RecordInput> records() {
    return value(transaction::decode_inventory_snapshot(inventory_bytes()), "decode inventory");
  }

  bool marker_present() { return fs::exists(state_host / ".orvane-pending.json"); }
};

}  // namespace orvane::portable::test
