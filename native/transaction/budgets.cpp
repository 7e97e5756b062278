/*
 * Bounds what a portable operation may use and walks its directories through held handles. The
 * budget checks are plain arithmetic on counts and text lengths and open nothing. The walks start
 * from a duplicated or reopened directory handle and look up one name at a time beneath the
 * directory just opened, replacing the current handle at each level. A platform failure is passed
 * on as its io_failure text, while an exceeded budget has a fixed text.
 */
#include "native/transaction/budgets.h"

#include <vector>

#include "native/core/try.h"
#include "native/core/utf8.h"
#include "native/transaction/portable_internal.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"

namespace orvane::transaction {
namespace {

using detail::join_windows;
using detail::path_components;

}  // namespace

// The walks below begin with such a duplicate, so replacing their current handle level by level
// leaves the caller's handle open.
Result<platform::FileHandle> duplicate_of(const platform::FileHandle& handle) {
  auto dup = handle.duplicate();
  if (!dup) return fail(transaction::io_failure(dup.error()));
  return std::move(*dup);
}

// Takes a single component, since callers split the path first; each level is thus looked up
// beneath a handle already held.
Result<platform::FileHandle> open_directory(const platform::FileHandle& parent, std::string_view name) {
  auto dir = transaction::confined_open(parent, name, transaction::directory_form());
  if (!dir) return fail(transaction::io_failure(dir.error()));
  return std::move(*dir);
}

// The limit is 512 - 160 = 352, inclusive: 0 extra, 6 witnesses and 170 entries give 2 x 176 = 352
// and pass, and one more entry gives 354 and fails.
Result<void> check_handle_budget(std::uint64_t extra, std::uint64_t witnesses, std::uint64_t entries) {
  std::uint64_t count = 0;
  std::uint64_t doubled = 0;
  std::uint64_t sum = 0;
  // Each sum is checked for overflow, so a huge count cannot wrap round to a small total and pass.
  if (__builtin_add_overflow(witnesses, entries, &count) || __builtin_mul_overflow(count, 2, &doubled) ||
      __builtin_add_overflow(extra, doubled, &sum) || sum > kHandleBudget - kReservedHandles) {
    return fail(kHandleBudgetText);
  }
  return {};
}

// With nothing in use this gives 480 / 2 = 240, with 478 in use it gives 1, and with 479 the one
// handle left is less than a witness needs, so it fails.
Result<std::uint64_t> witness_budget(std::uint64_t in_use) {
  // The first test must come first: with in_use above 480 the unsigned subtraction would wrap to a
  // huge number.
  if (in_use > kWitnessHandles || (kWitnessHandles - in_use) / kHandlesPerWitness == 0) return fail(kWitnessBudgetText);
  return (kWitnessHandles - in_use) / kHandlesPerWitness;
}

Result<transaction::DestinationWitness> pin_destination_witnesses(const platform::Machine& machine,
                                                                  std::string_view path, std::uint64_t in_use) {
  const std::uint64_t budget = ORVANE_TRY(witness_budget(in_use));
  auto captured = transaction::capture_destination_witness(machine, path, budget, kWitnessMetadataBytes);
  if (!captured) return fail(transaction::io_failure(std::move(captured.error())));
  // Nothing is missing, so nothing is created and the captured witness is already the answer.
  if (captured->missing_components.empty()) return std::move(*captured);

  platform::FileHandle current = ORVANE_TRY(transaction::reopen_directory_capability(machine, *captured));
  // The path as given and the canonical path grow together, one component per level, because both
  // are needed to choose the top folder's access and to verify each new folder.
  std::string running = captured->nearest_existing->path;
  std::string running_canonical = captured->nearest_existing->canonical_path;
  std::vector<transaction::SharedHeldDirectory> created;
  for (std::string_view component : path_components(captured->missing_components)) {
    // The first folder made is the top of the program's own data; the others inherit.
    const auto access = created.empty() ? platform::top_folder_access(machine, join_windows(running, component),
                                                                      join_windows(running_canonical, component))
                                        : platform::FolderAccess::Inherited;
    if (auto made = platform::create_directory_at(current, component, access); !made) {
      return fail(transaction::io_failure(made.error()));
    }
    current = ORVANE_TRY(open_directory(current, component));
    running = join_windows(running, component);
    running_canonical = join_windows(running_canonical, component);
    platform::FileHandle duplicate = ORVANE_TRY(duplicate_of(current));
    auto held = transaction::hold_verified_directory(machine, running, duplicate, running_canonical);
    if (!held) return fail(transaction::io_failure(std::move(held.error())));
    created.push_back(std::move(*held));
  }
  // The first capture ended at the nearest existing folder, so the witness is built again over the
  // chain that now includes the folders just made.
  auto reopened = transaction::reopen_destination_chain(machine, *captured, created);
  if (!reopened) return fail(transaction::io_failure(std::move(reopened.error())));
  return std::move(*reopened);
}

// Exactly 128 entries and exactly 262144 bytes still pass; the 129th entry fails even when its
// length is 0.
Result<void> detail::check_path_lengths(std::span<const std::uint64_t> lengths) {
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  for (std::uint64_t length : lengths) {
    if (__builtin_add_overflow(sum, length, &sum)) return fail(kPathBudgetOverflowText);
    // The entry count is checked before its length can matter.
    if (count == kPortablePaths) return fail(kPathBudgetText);
    ++count;
    if (sum > kPathMetadataBytes) return fail(kPathBudgetText);
  }
  return {};
}

Result<void> check_portable_path_budget(std::span<const inventory::EntryInput> entries) {
  std::vector<std::uint64_t> lengths;
  lengths.reserve(entries.size());
  for (const auto& entry : entries) lengths.push_back(entry.path().size());
  return detail::check_path_lengths(lengths);
}

Result<void> check_archive_path_budget(std::span<const std::string> paths) {
  std::vector<std::uint64_t> lengths;
  lengths.reserve(paths.size());
  // An invalid path still takes one of the 128 entries, although its length counts as 0.
  for (const auto& path : paths) lengths.push_back(is_valid_utf8(path) ? path.size() : 0);
  return detail::check_path_lengths(lengths);
}

// "a/b/c.txt" gives "a/b" and "c.txt" gives an empty key, so files of one directory share a key
// whichever separator they use.
Result<std::string> namespace_key(std::string_view path) {
  ORVANE_TRY_VOID(transaction::check_package_path(path));
  std::string key(path);
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  const auto slash = key.rfind('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// Stops before the last component, so a missing leaf alone gives false. Only a not-found code
// means missing; another failure, such as a refused access, is returned as an error.
Result<bool> parent_chain_missing(const platform::FileHandle& directory, std::string_view path) {
  ORVANE_TRY_VOID(transaction::check_package_path(path));
  platform::FileHandle current = ORVANE_TRY(duplicate_of(directory));
  const auto parts = path_components(path);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto info = platform::stat_at(current, parts[i], false);
    if (!info && transaction::is_not_found_code(info.error().code)) return true;
    if (!info) return fail(transaction::io_failure(info.error()));
    current = ORVANE_TRY(open_directory(current, parts[i]));
  }
  return false;
}

// An empty path yields a duplicate of the directory itself. A folder that appears between the
// query and the creation is not special-cased: if the creation fails, the walk fails.
Result<platform::FileHandle> open_or_create_directories(const platform::FileHandle& directory,
                                                        std::string_view path) {
  if (path.empty()) return duplicate_of(directory);
  ORVANE_TRY_VOID(transaction::check_package_path(path));
  platform::FileHandle current = ORVANE_TRY(duplicate_of(directory));
  for (std::string_view part : path_components(path)) {
    auto info = platform::stat_at(current, part, false);
    if (!info && transaction::is_not_found_code(info.error().code)) {
      if (auto made = platform::create_directory_at(current, part); !made) {
        return fail(transaction::io_failure(made.error()));
      }
    } else if (!info) {
      return fail(transaction::io_failure(info.error()));
    }
    // Existing and new folders are both opened here, so the next component is resolved beneath the
    // handle just obtained.
    current = ORVANE_TRY(open_directory(current, part));
  }
  return current;
}

Result<void> check_owned_root_not_link(const platform::Machine& machine, std::string_view path) {
  // Links are not followed, so the attributes are those of the name itself and not of its target.
  // A missing path is an error here, not a pass.
  auto info = platform::stat_path(machine, path, false);
  if (!info) return fail(transaction::io_failure(info.error()));
  if (info->attributes & platform::file_attribute::reparse_point) return fail(kOwnedRootLinkText);
  return {};
}

}  // namespace orvane::transaction
