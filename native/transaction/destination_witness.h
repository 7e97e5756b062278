#pragma once
// Destination witnesses: the proof that a folder an operation will write into still resolves
// to the same directories as when the operation was reviewed. Every existing directory from
// the volume or share root down to the destination is held open (path, canonical path,
// identity); the components below the deepest existing one are recorded as missing. Nothing
// here writes to the disk: it opens, inspects and compares.
//
// Paths are compared as Windows components (prefix, root, names; "/" and "\" alike, repeated
// and trailing separators ignored), names byte for byte. Every failed comparison gives the
// one topology error.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "native/transaction/evidence.h"
#include "native/transaction/io_error.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::transaction {

inline constexpr std::string_view kWitnessHandleBudgetText = "Destination witness handle budget exceeded.";
inline constexpr std::string_view kWitnessMetadataBudgetText = "Destination witness metadata budget exceeded.";
inline constexpr std::string_view kNoExistingAncestorText = "No existing destination ancestor.";
inline constexpr std::string_view kNonDirectoryEntryText = "The destination contains a non-directory entry.";
inline constexpr std::string_view kDiskOrUncText = "The destination must use a disk or UNC filesystem path.";
inline constexpr std::string_view kDestinationShapeText =
    "Choose an absolute destination without dot segments and at most 128 prefixes.";
inline constexpr std::string_view kTopologyChangedText =
    "The destination resolution or existing/missing topology changed; prepare it again.";

inline constexpr std::size_t kMaxDestinationPrefixes = 128;
// A metadata budget that never runs out.
inline constexpr std::uint64_t kUnlimitedWitnessMetadata = UINT64_MAX;

// A directory held open. Immutable once made; shared by every witness that holds it, and
// closed when the last holder drops it.
struct HeldDirectory {
  std::string path;            // as passed in
  std::string canonical_path;  // every link resolved, verbatim form
  Identity identity;
  platform::FileHandle handle;
};
using SharedHeldDirectory = std::shared_ptr<const HeldDirectory>;

struct DestinationWitness {
  std::string destination;                          // as passed in
  std::vector<SharedHeldDirectory> held_ancestors;  // root first, above nearest_existing
  std::string missing_components;                   // relative, "\"-joined; empty when it exists
  SharedHeldDirectory nearest_existing;
};

// Dot pieces, absolute, at most 128 prefixes, a disk or UNC prefix: in that order.
IoResult<void> validate_destination_path(std::string_view path);

IoResult<HeldDirectory> open_held_directory(const platform::Machine& machine, std::string_view path);
// Joins a directory the caller has just created (and still holds) to a witness chain: a
// fresh hold of `path` must be the caller's directory and resolve to `expected_canonical`.
IoResult<SharedHeldDirectory> hold_verified_directory(const platform::Machine& machine, std::string_view path,
                                                      const platform::FileHandle& handle,
                                                      std::string_view expected_canonical);
bool same_held_directory(const HeldDirectory& a, const HeldDirectory& b);
IoResult<void> recheck_held_directory(const platform::Machine& machine, const HeldDirectory& held);

IoResult<DestinationWitness> capture_destination_ancestors(const platform::Machine& machine,
                                                           std::string_view destination, std::uint64_t metadata_budget);
IoResult<DestinationWitness> capture_destination_witness(const platform::Machine& machine, std::string_view destination,
                                                         std::uint64_t handle_budget, std::uint64_t metadata_budget);
IoResult<DestinationWitness> capture_and_recheck_destination(const platform::Machine& machine,
                                                             std::string_view destination);
IoResult<void> recheck_destination_witness(const platform::Machine& machine, const DestinationWitness& witness);
IoResult<void> recheck_held_ancestors(const platform::Machine& machine, const DestinationWitness& witness);
// Advances a witness across directories the operation created (or opened) below it; the
// given witness is unchanged.
IoResult<DestinationWitness> reopen_destination_chain(const platform::Machine& machine,
                                                      const DestinationWitness& witness,
                                                      std::span<const SharedHeldDirectory> created);

// The destination as it resolves now: the nearest existing canonical path and the missing rest.
std::string join_destination_path(const DestinationWitness& witness);
// Adds the witness's held directories to a set keyed by object, not identity.
void insert_witness_handles(const DestinationWitness& witness, std::unordered_set<const HeldDirectory*>& set);
std::optional<std::uint64_t> witness_metadata_bytes(const DestinationWitness& witness);

// FileIdInfo of an open handle.
IoResult<Identity> query_file_id_info(const platform::FileHandle& handle);

// The destination and each of its parents up to the root (what a witness holds when every
// level exists); none for a path that does not parse.
std::optional<std::uint64_t> destination_prefix_count(std::string_view path);

// Path equality by Windows components, names compared exactly.
bool same_windows_path(std::string_view a, std::string_view b);

}  // namespace orvane::transaction
