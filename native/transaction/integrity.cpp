/*
 * Compares the recorded entries of an installation with the disk and reports a verdict for each.
 * The root is proven first, then each entry is reached by walking its path from the reopened root,
 * looked at by name, and passed to the check for its kind. Differences in an entry become verdicts
 * and the walk goes on, while a stop abandons the walk and its findings. Counters for hashed bytes
 * and path steps are passed by reference through the calls, so their budgets cover the whole walk
 * and not one entry.
 */
#include "native/transaction/integrity.h"

#include <vector>

#include "native/core/sha256.h"
#include "native/core/try.h"
#include "native/inventory/inventory_error.h"
#include "native/inventory_store/path_rules.h"
#include "native/core/utf8.h"
#include "native/transaction/destination_witness.h"

namespace orvane::transaction {
namespace {

using platform::FileHandle;
using platform::FileKind;
using Verdict = IntegrityVerdict;
using StopKind = IntegrityStop::Kind;

tl::unexpected<IntegrityStop> stop(StopKind kind) { return tl::make_unexpected(IntegrityStop::of(kind)); }
tl::unexpected<IntegrityStop> stop_io(std::string message) {
  return tl::make_unexpected(IntegrityStop::io(std::move(message)));
}

// An empty callback means the walk cannot be cancelled.
bool cancelled(const CancelCheck& cancel) { return cancel && cancel(); }

// a + b within `limit`, else nothing.
bool add_within(std::uint64_t& total, std::uint64_t amount, std::uint64_t limit) {
  // The first test keeps the sum from wrapping around, which would let a huge amount pass the
  // limit. On refusal the total is untouched: 10 plus 5 against a limit of 12 returns false and
  // leaves 10.
  if (amount > UINT64_MAX - total || total + amount > limit) return false;
  total += amount;
  return true;
}

enum class NameKind { Link, Directory, File, Other };

// The link test must come first, since a reparse point can also carry the directory attribute and
// would otherwise count as a plain directory.
NameKind kind_of(const platform::FileInfo& info) {
  if (info.kind == FileKind::SymbolicLink || (info.attributes & platform::file_attribute::reparse_point)) {
    return NameKind::Link;
  }
  if (info.attributes & platform::file_attribute::directory) return NameKind::Directory;
  // A FIFO, socket or device is no regular file and is never opened.
  return info.kind == FileKind::File ? NameKind::File : NameKind::Other;
}

// Cheap checks by name come first, then the content is hashed between two looks at the open file.
// Failing to open gives Unreadable, but an I/O error on the opened file stops the walk.
IntegrityResult<Verdict> check_file(const FileHandle& root, const inventory::FileEntry& entry,
                                    const ParentDirectory& parent, const platform::FileInfo& by_name,
                                    std::uint64_t max_file_bytes, std::uint64_t& bytes_hashed,
                                    std::uint64_t& path_steps, const CancelCheck& cancel) {
  if (kind_of(by_name) != NameKind::File) return Verdict::Unexpected;
  if (by_name.size != entry.size) return Verdict::Changed;
  {
    // The test uses a copy, so a file that would overrun the budget is refused before it is
    // opened, and the real counter grows only by bytes actually read.
    std::uint64_t projected = bytes_hashed;
    if (!add_within(projected, by_name.size, max_file_bytes)) return stop(StopKind::BudgetExceeded);
  }
  auto file = confined_open(parent.handle, parent.leaf, checked_read_form());
  if (!file) return Verdict::Unreadable;
  auto before = file->info();
  if (!before) return stop_io(io_error_message(before.error()));
  // The name may have been given to another object between the stat and the open, so kind and size
  // are tested again on the handle.
  if (kind_of(*before) != NameKind::File) return Verdict::Unexpected;
  if (before->size != by_name.size) return Verdict::ChangedDuringCheck;
  // Taken before hashing so that the path can be compared with this same object afterwards.
  auto identity = query_file_id_info(*file);
  if (!identity) return stop_io(io_error_message(std::move(identity.error())));

  Sha256 digest;
  std::vector<std::uint8_t> buffer(kIntegrityChunkBytes);
  std::uint64_t read = 0;
  bool full = false;
  for (;;) {
    if (cancelled(cancel)) return stop(StopKind::Cancelled);
    // An empty file is complete at once and its digest covers no bytes. A file of 70,000 bytes
    // asks for 65,536 and then 4,464, with more rounds if a read returns less than asked.
    if (read == by_name.size) {
      full = true;
      break;
    }
    const std::uint64_t left = by_name.size - read;
    const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    auto got = file->read(std::span(buffer.data(), want));
    if (!got) return stop_io(io_error_message(got.error()));
    // The file ended early, so it shrank after the size check. The count then falls short of the
    // recorded size and the verdict becomes ChangedDuringCheck.
    if (*got == 0) break;
    read += *got;
    if (!add_within(bytes_hashed, *got, max_file_bytes)) return stop(StopKind::BudgetExceeded);
    digest.update(std::span<const std::uint8_t>(buffer.data(), *got));
  }
  if (full) {
    // Reading one byte past the expected end detects a file that grew during hashing. This byte is
    // neither hashed nor counted.
    std::uint8_t extra = 0;
    auto got = file->read(std::span(&extra, 1));
    if (!got) return stop_io(io_error_message(got.error()));
    if (*got > 0) return Verdict::ChangedDuringCheck;
  }
  auto after = file->info();
  if (!after) return stop_io(io_error_message(after.error()));
  // The path is walked again from the root, which adds to the step counter. A failed walk counts
  // as a different file.
  const bool same_file =
      path_has_identity(root, entry.path, checked_read_form(), identity->file, identity->volume, path_steps);
  if (read != entry.size || after->size != entry.size || !same_file ||
      after->last_write_time != before->last_write_time) {
    return Verdict::ChangedDuringCheck;
  }
  // The digest decides only after the file has proved steady, so a mismatch here means different
  // content and not a file caught in the middle of a write.
  return digest.finish_hex() == entry.sha256 ? Verdict::Intact : Verdict::Changed;
}

Verdict check_link(const inventory::SymlinkEntry& entry, const ParentDirectory& parent,
                   const platform::FileInfo& by_name) {
  if (kind_of(by_name) != NameKind::Link) return Verdict::Unexpected;
  // The target is read from the link itself, by name beneath its held parent.
  auto target = platform::read_link_at(parent.handle, parent.leaf);
  if (!target) return Verdict::Unreadable;
  // The target is compared as exact text, so a different spelling of the same destination counts
  // as changed.
  if (!is_valid_utf8(*target) || *target != entry.target) return Verdict::LinkChanged;
  return Verdict::Intact;
}

}  // namespace

// For "bin/x/app.exe" this takes three steps, opens bin and then x, and returns the handle of x
// with the leaf "app.exe". A path of one component returns the root's duplicate as the parent.
IoResult<ParentDirectory> open_integrity_parent(const FileHandle& root, std::string_view path,
                                                std::uint64_t& path_steps) {
  // The loop replaces its current handle at each level, so it works on a duplicate and leaves the
  // caller's root open.
  auto current = root.duplicate();
  if (!current) return fail_os(std::move(current.error()));
  // Components are taken one at a time, so a walk that stops early never looks further.
  std::size_t start = 0;
  for (;;) {
    const std::size_t separator = path.find_first_of("/\\", start);
    const std::string_view component =
        path.substr(start, separator == std::string_view::npos ? std::string_view::npos : separator - start);
    // Counted before the component is examined or opened, and never reset here, so repeated walks
    // add up across entries.
    ++path_steps;
    if (path_steps > kIntegrityPathStepBudget) {
      return fail_io(IoError::fixed(IoError::Kind::InvalidInput, std::string(kPathStepBudgetText)));
    }
    // An empty component comes from an empty path or from a leading, doubled or trailing
    // separator. Refusing it along with the dot names keeps the walk from staying in place or
    // climbing above the root.
    if (component.empty() || component == "." || component == "..") {
      return fail_io(IoError::fixed(IoError::Kind::InvalidInput, std::string(kUnsafeIntegrityPathText)));
    }
    if (separator == std::string_view::npos) return ParentDirectory{std::move(*current), std::string(component)};
    auto next = confined_open(*current, component, directory_form());
    if (!next) return fail_os(std::move(next.error()));
    *current = std::move(*next);
    start = separator + 1;
  }
}

// Failure to walk, open or query gives false just as a mismatch does, so the caller learns only
// that the identity was not confirmed. Both volume and file id must match, as a file id is unique
// only within its volume.
bool path_has_identity(const FileHandle& root, std::string_view path, const ConfinedOpenRequest& options,
                       std::string_view expected_file_id, std::uint64_t expected_volume, std::uint64_t& path_steps) {
  auto parent = open_integrity_parent(root, path, path_steps);
  if (!parent) return false;
  auto opened = confined_open(parent->handle, parent->leaf, options);
  if (!opened) return false;
  auto identity = query_file_id_info(*opened);
  return identity && identity->file == expected_file_id && identity->volume == expected_volume;
}

IntegrityResult<Verdict> verify_integrity_entry(const FileHandle& root, const inventory::EntryInput& entry,
                                                std::uint64_t max_file_bytes, std::uint64_t& bytes_hashed,
                                                std::uint64_t& path_steps, const CancelCheck& cancel) {
  auto parent = open_integrity_parent(root, entry.path(), path_steps);
  // A parent that is not found means the entry is gone too. Any other failure on the way, such as
  // an unsafe component, is reported as Unexpected.
  if (!parent) return parent.error().is_not_found() ? Verdict::Missing : Verdict::Unexpected;
  // The stat has to describe the name itself, because check_link expects to see the link and not
  // its target.
  auto by_name = platform::stat_at(parent->handle, parent->leaf, false);
  if (!by_name) return is_not_found_code(by_name.error().code) ? Verdict::Missing : Verdict::Unreadable;
  switch (entry.kind()) {
    case inventory::EntryInput::Kind::Directory:
      // Only presence and kind matter for a directory; items inside it that were not recorded
      // produce no finding.
      return kind_of(*by_name) == NameKind::Directory ? Verdict::Intact : Verdict::Unexpected;
    case inventory::EntryInput::Kind::Symlink:
      return check_link(std::get<inventory::SymlinkEntry>(entry.variant), *parent, *by_name);
    case inventory::EntryInput::Kind::File:
      break;
  }
  return check_file(root, std::get<inventory::FileEntry>(entry.variant), *parent, *by_name, max_file_bytes,
                    bytes_hashed, path_steps, cancel);
}

// The checks run from cheapest to dearest: arguments and record first, then the root, then the
// entries. The report is returned only when the root still holds after the last entry.
IntegrityResult<IntegrityReport> verify_installation_integrity(const platform::Machine& machine,
                                                               const inventory::RecordInput& record,
                                                               const IntegrityBudget& budget,
                                                               const CancelCheck& cancel) {
  if (cancelled(cancel)) return stop(StopKind::Cancelled);
  // A zero budget is refused and does not mean unlimited; values above the fixed ceilings are
  // refused rather than lowered.
  if (budget.max_entries < 1 || budget.max_entries > kIntegrityMaxEntries || budget.max_file_bytes < 1 ||
      budget.max_file_bytes > kIntegrityMaxFileBytes) {
    return stop(StopKind::BudgetExceeded);
  }
  if (record.platform.os != Os::Windows) return stop(StopKind::UnsupportedPlatform);
  const inventory::FilesystemInstallation* installation = record.installation.as_filesystem();
  if (!installation) return stop(StopKind::PackageInstallation);
  if (installation->entries.size() > budget.max_entries) return stop(StopKind::BudgetExceeded);

  IntegrityReport report;
  report.app_id = record.app_id;
  report.tag = record.artifact.tag;

  auto witness = capture_and_recheck_destination(machine, installation->root);
  if (!witness) return stop_io(io_error_message(std::move(witness.error())));
  // Part of the root path no longer exists, so nothing can be opened beneath it. Each entry is
  // reported Missing, and this counts as a finished report, not a stop.
  if (!witness->missing_components.empty()) {
    for (const auto& entry : installation->entries) {
      if (cancelled(cancel)) return stop(StopKind::Cancelled);
      report.findings.push_back({entry.path(), Verdict::Missing});
    }
    return report;
  }

  // With no component missing, the nearest existing directory is the root itself.
  const HeldDirectory& held = *witness->nearest_existing;
  auto canonical = inventory::inventory_path_text(std::string_view(held.canonical_path));
  if (!canonical) return stop_io(inventory::inventory_error_text(std::move(canonical.error())));
  // Identity and path are both required. A directory recreated at the same path has a new
  // identity, while one moved elsewhere keeps its identity but fails the key comparison below.
  if (held.identity.volume != installation->identity.volume || held.identity.file != installation->identity.file_id) {
    return stop(StopKind::RootChanged);
  }
  auto held_key = inventory::path_comparison_key(*canonical, Os::Windows, false);
  auto recorded_key = inventory::path_comparison_key(installation->canonical_root, Os::Windows, false);
  if (!held_key || !recorded_key || *held_key != *recorded_key) return stop(StopKind::RootChanged);

  auto reopened = confined_open(held.handle, ".", directory_form());
  if (!reopened) return stop_io(io_error_message(reopened.error()));
  auto copy = reopened->duplicate();
  if (!copy) return stop_io(io_error_message(copy.error()));
  auto reopened_identity = query_file_id_info(*copy);
  if (!reopened_identity) return stop_io(io_error_message(std::move(reopened_identity.error())));
  // The entries are walked from the reopened handle, so it must be shown to be the directory that
  // was just compared with the record.
  if (*reopened_identity != held.identity) return stop(StopKind::RootChanged);
  if (!recheck_destination_witness(machine, *witness)) return stop(StopKind::RootChanged);

  std::uint64_t path_text = 0;
  std::uint64_t path_steps = 0;
  for (const auto& entry : installation->entries) {
    if (cancelled(cancel)) return stop(StopKind::Cancelled);
    // Bounds the summed length of the recorded paths over all entries, apart from the limit on
    // their number.
    if (!add_within(path_text, entry.path().size(), kIntegrityPathTextBudget)) return stop(StopKind::BudgetExceeded);
    // A stop from an entry returns from here at once, and the findings gathered so far are
    // dropped.
    const Verdict verdict = ORVANE_TRY(
        verify_integrity_entry(*reopened, entry, budget.max_file_bytes, report.bytes_hashed, path_steps, cancel));
    report.findings.push_back({entry.path(), verdict});
  }
  // A root replaced during the walk would make the verdicts describe a mixture of states, so the
  // whole report is discarded.
  if (!recheck_destination_witness(machine, *witness)) return stop(StopKind::RootChanged);
  return report;
}

}  // namespace orvane::transaction
