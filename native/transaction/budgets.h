#pragma once
// Fixed budgets checked before an operation opens anything (handles, witnesses, path text),
// the directory key that groups program files, the capture of a manager-owned directory that
// may not exist yet, and the small directory walks of portable operations.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "native/inventory/installation.h"
#include "native/transaction/state.h"
#include "native/transaction/destination_witness.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::transaction {

inline constexpr std::uint64_t kHandleBudget = 512;
inline constexpr std::uint64_t kReservedHandles = 160;
inline constexpr std::uint64_t kWitnessHandles = 480;
inline constexpr std::uint64_t kHandlesPerWitness = 2;
inline constexpr std::uint64_t kPortablePaths = 128;
inline constexpr std::uint64_t kPathMetadataBytes = 262'144;
inline constexpr std::uint64_t kWitnessMetadataBytes = 262'144;

inline constexpr std::string_view kHandleBudgetText =
    "This operation exceeds the 512-handle safety budget; use a shorter destination or a compatible manager.";
inline constexpr std::string_view kWitnessBudgetText =
    "The 512-handle operation budget has no room for another witness; preserve recovery material.";
inline constexpr std::string_view kPathBudgetText =
    "This portable operation exceeds 128 entries or 256 KiB path metadata; preserve it and use a compatible manager.";
inline constexpr std::string_view kPathBudgetOverflowText = "Portable path budget overflow.";
inline constexpr std::string_view kOwnedRootLinkText = "An owned root cannot be a link or reparse point.";

// extra + 2 x (witnesses + entries) must stay within 512 - 160.
Result<void> check_handle_budget(std::uint64_t extra, std::uint64_t witnesses, std::uint64_t entries);
// How many witnesses still fit beside `in_use` handles (at least one).
Result<std::uint64_t> witness_budget(std::uint64_t in_use);
// The witness of a manager directory, creating its missing levels through held handles.
Result<transaction::DestinationWitness> pin_destination_witnesses(const platform::Machine& machine,
                                                                  std::string_view path, std::uint64_t in_use);

Result<void> check_portable_path_budget(std::span<const inventory::EntryInput> entries);
// Archive paths as bytes; one that is not valid UTF-8 adds nothing to the sum.
Result<void> check_archive_path_budget(std::span<const std::string> paths);

// The directory part of a package path ("/"-separated; empty for a file in the root).
Result<std::string> namespace_key(std::string_view path);

// Whether a directory on the way to `path`'s leaf is missing below `directory`.
// A second handle on the same object, and one folder opened beneath a held one without
// following a link; failures are the system's texts.
Result<platform::FileHandle> duplicate_of(const platform::FileHandle& handle);
Result<platform::FileHandle> open_directory(const platform::FileHandle& parent, std::string_view name);

Result<bool> parent_chain_missing(const platform::FileHandle& directory, std::string_view path);
// The last directory of `path` below `directory`, each missing one created.
Result<platform::FileHandle> open_or_create_directories(const platform::FileHandle& directory,
                                                        std::string_view path);

Result<void> check_owned_root_not_link(const platform::Machine& machine, std::string_view path);

namespace detail {
// The path-budget walk over byte lengths, shared by both checks.
Result<void> check_path_lengths(std::span<const std::uint64_t> lengths);
}  // namespace detail

}  // namespace orvane::transaction
