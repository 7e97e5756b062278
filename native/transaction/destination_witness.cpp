/*
 * Records which directories already exist on the way to a destination path and proves later that
 * they are still the same ones. A capture walks from the root down, holding an open handle,
 * identity, path and canonical path for each existing directory, and keeps the part that does not
 * exist yet as text. Rechecks open the same paths afresh and compare, so a swapped directory or a
 * redirected link shows up as a topology error. Once missing directories have been created, the
 * witness has to be rebuilt from them, because a plain recheck compares the missing part too.
 * Witnesses share their held directories through shared pointers.
 */
#include "native/transaction/destination_witness.h"

#include "native/core/try.h"
#include "platform/windows_path.h"

namespace orvane::transaction {
namespace {

using platform::PathPrefix;
using platform::WindowsPath;

tl::unexpected<IoError> fixed_error(IoError::Kind kind, std::string_view text) {
  return fail_io(IoError::fixed(kind, std::string(text)));
}
tl::unexpected<IoError> topology_error() { return fixed_error(IoError::Kind::InvalidData, kTopologyChangedText); }
tl::unexpected<IoError> shape_error() { return fixed_error(IoError::Kind::InvalidInput, kDestinationShapeText); }
tl::unexpected<IoError> metadata_error() {
  return fixed_error(IoError::Kind::InvalidInput, kWitnessMetadataBudgetText);
}
tl::unexpected<IoError> non_directory_error() {
  return fixed_error(IoError::Kind::NotADirectory, kNonDirectoryEntryText);
}

// a + b, or nothing on overflow.
std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  // Subtracting first keeps the test itself from wrapping: with a = UINT64_MAX - 1 and b = 2 the
  // room left is 1, so the result is nothing.
  if (b > UINT64_MAX - a) return std::nullopt;
  return a + b;
}

// An overflowed sum counts as over budget, while a sum equal to the budget still fits.
bool exceeds(std::optional<std::uint64_t> used, std::uint64_t budget) { return !used || *used > budget; }

// The pieces of a relative path between "/" and "\", empty ones dropped.
std::vector<std::string_view> relative_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is emitted without a trailing separator. The
  // pieces are views into the text and must not outlive it.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
    if (i > start) out.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

// Separator style and doubled or trailing separators do not matter: "a/b" equals "a\\b\" here.
bool same_relative_path(std::string_view a, std::string_view b) { return relative_pieces(a) == relative_pieces(b); }

// The verbatim flag takes part, so a plain and a verbatim spelling of one drive compare as
// different.
bool same_prefix(const WindowsPath& a, const WindowsPath& b) {
  return a.prefix == b.prefix && a.drive == b.drive && a.server == b.server && a.share == b.share &&
         a.verbatim == b.verbatim && a.rooted == b.rooted;
}

// The components of `path` after those of `base`, "\"-joined; nothing when `base` is not a
// component prefix of `path`.
std::optional<std::string> strip_path_prefix(std::string_view path, std::string_view base) {
  // Comparing whole components keeps C:\ab from passing as a child of C:\a. For C:\a\b\c under
  // C:\a the result is b\c. Equal paths give an empty string, which means nothing is left over and
  // is distinct from no result.
  auto p = platform::parse_windows_path(path);
  auto b = platform::parse_windows_path(base);
  if (!p || !b || !same_prefix(*p, *b) || b->components.size() > p->components.size()) return std::nullopt;
  for (std::size_t i = 0; i < b->components.size(); ++i) {
    if (p->components[i] != b->components[i]) return std::nullopt;
  }
  std::string rest;
  for (std::size_t i = b->components.size(); i < p->components.size(); ++i) {
    if (!rest.empty()) rest += '\\';
    rest += p->components[i];
  }
  return rest;
}

// The path and each of its parents, root first.
std::vector<std::string> ancestors_root_first(const WindowsPath& parsed) {
  std::vector<std::string> out;
  WindowsPath prefix = parsed;
  // Starts at zero components, so the bare root comes first: C:\a\b yields C:\, C:\a and C:\a\b,
  // as many entries as prefix_count reports.
  for (std::size_t k = 0; k <= parsed.components.size(); ++k) {
    prefix.components.assign(parsed.components.begin(), parsed.components.begin() + static_cast<std::ptrdiff_t>(k));
    out.push_back(platform::format_windows_path(prefix));
  }
  return out;
}

// Opens a directory for attribute reading, links followed; anything but a directory (or a
// name-surrogate link, which a following open never yields) is the non-directory error.
IoResult<platform::FileHandle> open_directory(const platform::Machine& machine, std::string_view path) {
  // A FIFO, socket or device is refused before anything opens it.
  if (auto seen = platform::stat_path(machine, path, true); seen && seen->kind == platform::FileKind::Other) {
    // A failed stat does not stop here; the open below then meets the problem and reports its own
    // error.
    return non_directory_error();
  }
  // Attribute reading alone: a folder the account may pass through but not list is held too.
  platform::OpenOptions options;
  options.read = false;
  options.directory = true;
  options.follow_links = true;
  // Sharing everything, deletion included, means the handle does not reserve the name. It pins
  // down which directory was seen, and the rechecks by path find out whether the name still leads
  // there.
  options.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  auto handle = platform::open_path(machine, path, options);
  if (!handle) {
    if (handle.error().code == platform::win32::directory) return non_directory_error();
    return fail_os(std::move(handle.error()));
  }
  auto info = handle->info();
  if (!info) return fail_os(std::move(info.error()));
  // Asks the opened object itself, since the name may have come to mean something else after the
  // stat above.
  if (!(info->attributes & platform::file_attribute::directory) || info->kind == platform::FileKind::SymbolicLink) {
    return non_directory_error();
  }
  return std::move(*handle);
}

// Equal only when the missing part, the nearest directory and all ancestors agree pairwise. A null
// nearest directory never matches; the ancestor pointers are dereferenced unchecked and must not
// be null.
bool same_chain(const DestinationWitness& a, const DestinationWitness& b) {
  if (!same_relative_path(a.missing_components, b.missing_components)) return false;
  if (!a.nearest_existing || !b.nearest_existing || !same_held_directory(*a.nearest_existing, *b.nearest_existing)) {
    return false;
  }
  if (a.held_ancestors.size() != b.held_ancestors.size()) return false;
  for (std::size_t i = 0; i < a.held_ancestors.size(); ++i) {
    if (!same_held_directory(*a.held_ancestors[i], *b.held_ancestors[i])) return false;
  }
  return true;
}

// The root counts as a prefix, so C:\a\b gives 3.
std::uint64_t prefix_count(const WindowsPath& parsed) { return parsed.components.size() + 1; }

}  // namespace

std::optional<std::uint64_t> destination_prefix_count(std::string_view path) {
  auto parsed = platform::parse_windows_path(path);
  if (!parsed) return std::nullopt;
  return prefix_count(*parsed);
}

bool same_windows_path(std::string_view a, std::string_view b) {
  auto pa = platform::parse_windows_path(a);
  auto pb = platform::parse_windows_path(b);
  // Two unparsable paths are equal only as identical text; an unparsable one never equals a
  // parsable one.
  if (!pa || !pb) return !pa && !pb && a == b;
  return same_prefix(*pa, *pb) && pa->components == pb->components;
}

IoResult<void> validate_destination_path(std::string_view path) {
  // The raw text is searched for dot pieces as well as the parsed components, so the refusal does
  // not depend on whether parsing folds them away.
  for (std::string_view piece : relative_pieces(path)) {
    if (piece == "." || piece == "..") return shape_error();
  }
  auto parsed = platform::parse_windows_path(path);
  if (!parsed || !parsed->is_absolute()) return shape_error();
  for (const auto& component : parsed->components) {
    if (component == "." || component == "..") return shape_error();
  }
  if (prefix_count(*parsed) > kMaxDestinationPrefixes) return shape_error();
  switch (parsed->prefix) {
    case PathPrefix::Drive:
    case PathPrefix::Unc:
    case PathPrefix::VerbatimDrive:
    case PathPrefix::VerbatimUnc:
      return {};
    default:
      return fixed_error(IoError::Kind::InvalidInput, kDiskOrUncText);
  }
}

IoResult<Identity> query_file_id_info(const platform::FileHandle& handle) {
  auto identity = handle.identity();
  if (!identity) return fail_os(std::move(identity.error()));
  return identity_of(*identity);
}

IoResult<HeldDirectory> open_held_directory(const platform::Machine& machine, std::string_view path) {
  HeldDirectory held;
  held.handle = ORVANE_TRY(open_directory(machine, path));
  held.identity = ORVANE_TRY(query_file_id_info(held.handle));
  auto canonical = platform::canonicalize_path(machine, path);
  if (!canonical) return fail_os(std::move(canonical.error()));
  {
    // Opens the canonical path as a second route to the directory. Both must reach one identity,
    // otherwise the name changed between the steps and the two recorded paths would describe
    // different directories. The first handle stays open during the comparison.
    auto again = ORVANE_TRY(open_directory(machine, *canonical));
    const Identity second = ORVANE_TRY(query_file_id_info(again));
    if (second != held.identity) return topology_error();
  }
  held.path = std::string(path);
  held.canonical_path = std::move(*canonical);
  return held;
}

// Ties a handle the caller already has to what the path reaches now, and to the canonical path the
// caller expects. The result holds the freshly opened handle, not the caller's.
IoResult<SharedHeldDirectory> hold_verified_directory(const platform::Machine& machine, std::string_view path,
                                                      const platform::FileHandle& handle,
                                                      std::string_view expected_canonical) {
  HeldDirectory fresh = ORVANE_TRY(open_held_directory(machine, path));
  const Identity callers = ORVANE_TRY(query_file_id_info(handle));
  if (callers != fresh.identity || !same_windows_path(fresh.canonical_path, expected_canonical)) {
    return topology_error();
  }
  return std::make_shared<const HeldDirectory>(std::move(fresh));
}

// Identity catches a directory replaced under the same name; the canonical path catches one
// reached by a different route.
bool same_held_directory(const HeldDirectory& a, const HeldDirectory& b) {
  return same_windows_path(a.path, b.path) && same_windows_path(a.canonical_path, b.canonical_path) &&
         a.identity == b.identity;
}

IoResult<void> recheck_held_directory(const platform::Machine& machine, const HeldDirectory& held) {
  const HeldDirectory fresh = ORVANE_TRY(open_held_directory(machine, held.path));
  if (!same_held_directory(fresh, held)) return topology_error();
  return {};
}

IoResult<DestinationWitness> capture_destination_ancestors(const platform::Machine& machine,
                                                           std::string_view destination,
                                                           std::uint64_t metadata_budget) {
  std::optional<std::uint64_t> used = checked_add(destination.size(), destination.size());
  if (exceeds(used, metadata_budget)) return metadata_error();
  auto parsed = platform::parse_windows_path(destination);
  if (!parsed) return fail_os(std::move(parsed.error()));

  std::vector<SharedHeldDirectory> held;
  for (const std::string& ancestor : ancestors_root_first(*parsed)) {
    // Links are not followed here, so a dangling link counts as present and fails in the open
    // below instead of passing for a missing directory.
    auto metadata = platform::stat_path(machine, ancestor, false);
    if (!metadata) {
      // The first missing prefix ends the walk. Other failures, such as denied access, must not be
      // taken for absence and are returned.
      if (is_not_found_code(metadata.error().code)) break;
      return fail_os(std::move(metadata.error()));
    }
    // A trial sum that leaves the running total alone, so a path that cannot fit is refused before
    // it is opened. The canonical length is known only afterwards and is charged below.
    if (exceeds(checked_add(*used, ancestor.size()), metadata_budget)) return metadata_error();
    HeldDirectory directory = ORVANE_TRY(open_held_directory(machine, ancestor));
    used = checked_add(*used, directory.path.size());
    if (used) used = checked_add(*used, directory.canonical_path.size());
    if (exceeds(used, metadata_budget)) return metadata_error();
    held.push_back(std::make_shared<const HeldDirectory>(std::move(directory)));
  }
  if (held.empty()) return fixed_error(IoError::Kind::NotFound, kNoExistingAncestorText);

  DestinationWitness witness;
  witness.destination = std::string(destination);
  // The deepest existing directory leaves the list, so held_ancestors keeps just those above it,
  // root first. If C:\a\b\c is wanted and C:\a exists, the ancestors are C:\, the nearest is C:\a
  // and b\c is missing.
  witness.nearest_existing = std::move(held.back());
  held.pop_back();
  witness.held_ancestors = std::move(held);
  auto missing = strip_path_prefix(destination, witness.nearest_existing->path);
  if (!missing) return topology_error();
  witness.missing_components = std::move(*missing);
  return witness;
}

IoResult<DestinationWitness> capture_destination_witness(const platform::Machine& machine, std::string_view destination,
                                                         std::uint64_t handle_budget, std::uint64_t metadata_budget) {
  ORVANE_TRY_VOID(validate_destination_path(destination));
  auto parsed = platform::parse_windows_path(destination);
  if (!parsed) return fail_os(std::move(parsed.error()));
  // Tested before anything is opened, for the worst case in which each prefix exists and needs a
  // held handle.
  if (prefix_count(*parsed) > handle_budget) {
    return fixed_error(IoError::Kind::InvalidInput, kWitnessHandleBudgetText);
  }
  DestinationWitness first = ORVANE_TRY(capture_destination_ancestors(machine, destination, metadata_budget));
  // The second walk must match the first, so a directory created, removed or swapped in between
  // fails the capture.
  const DestinationWitness second = ORVANE_TRY(capture_destination_ancestors(machine, destination, metadata_budget));
  if (!same_chain(first, second)) return topology_error();
  return first;
}

// Also fails when a formerly missing component now exists, since that moves the nearest directory.
// After creating directories, use reopen_destination_chain to get a witness that passes.
IoResult<void> recheck_destination_witness(const platform::Machine& machine, const DestinationWitness& witness) {
  const DestinationWitness fresh =
      ORVANE_TRY(capture_destination_ancestors(machine, witness.destination, kUnlimitedWitnessMetadata));
  if (!same_chain(witness, fresh)) return topology_error();
  return {};
}

IoResult<DestinationWitness> capture_and_recheck_destination(const platform::Machine& machine,
                                                             std::string_view destination) {
  ORVANE_TRY_VOID(validate_destination_path(destination));
  DestinationWitness witness =
      ORVANE_TRY(capture_destination_ancestors(machine, destination, kUnlimitedWitnessMetadata));
  ORVANE_TRY_VOID(recheck_destination_witness(machine, witness));
  return witness;
}

// Looks just at the directories already held and ignores the missing part, so it still passes
// after some of that part has been created.
IoResult<void> recheck_held_ancestors(const platform::Machine& machine, const DestinationWitness& witness) {
  for (const auto& held : witness.held_ancestors) ORVANE_TRY_VOID(recheck_held_directory(machine, *held));
  if (!witness.nearest_existing) return topology_error();
  return recheck_held_directory(machine, *witness.nearest_existing);
}

// Extends a witness over directories created since it was taken. The old chain is verified first,
// then the missing components are walked downward, each matched by path, so the order of the
// created list is irrelevant.
IoResult<DestinationWitness> reopen_destination_chain(const platform::Machine& machine,
                                                      const DestinationWitness& witness,
                                                      std::span<const SharedHeldDirectory> created) {
  ORVANE_TRY_VOID(recheck_held_ancestors(machine, witness));
  std::vector<SharedHeldDirectory> ancestors = witness.held_ancestors;
  SharedHeldDirectory current = witness.nearest_existing;
  std::string running = current->path;
  std::string running_canonical = current->canonical_path;
  for (std::string_view component : relative_pieces(witness.missing_components)) {
    running = platform::join_windows_path(running, component);
    running_canonical = platform::join_windows_path(running_canonical, component);
    SharedHeldDirectory found;
    for (const auto& candidate : created) {
      if (candidate && same_windows_path(candidate->path, running)) {
        found = candidate;
        break;
      }
    }
    // The first component without a created entry ends the extension; the remainder stays missing
    // in the new witness.
    if (!found) break;
    // The canonical path must be the parent's canonical path plus this name, which refuses a link
    // that leads elsewhere.
    if (!same_windows_path(found->canonical_path, running_canonical)) return topology_error();
    const HeldDirectory fresh = ORVANE_TRY(open_held_directory(machine, running));
    if (!same_held_directory(fresh, *found)) return topology_error();
    // The old nearest directory joins the ancestors before being replaced, keeping the list root
    // first.
    ancestors.push_back(std::move(current));
    current = std::move(found);
  }
  DestinationWitness next;
  next.destination = witness.destination;
  next.held_ancestors = std::move(ancestors);
  auto missing = strip_path_prefix(witness.destination, current->path);
  if (!missing) return topology_error();
  next.missing_components = std::move(*missing);
  next.nearest_existing = std::move(current);
  // A fresh walk from the root confirms the assembled chain. It also fails if a component still
  // listed as missing exists on disk.
  ORVANE_TRY_VOID(recheck_destination_witness(machine, next));
  return next;
}

// Builds on the canonical path, so links above are already resolved: if C:\link resolves to
// D:\data and new is missing, the result is D:\data\new. The nearest directory must not be null.
std::string join_destination_path(const DestinationWitness& witness) {
  if (witness.missing_components.empty()) return witness.nearest_existing->canonical_path;
  return platform::join_windows_path(witness.nearest_existing->canonical_path, witness.missing_components);
}

// Keyed by object address, so a directory shared between witnesses counts once, while separate
// captures of it count separately. The set owns nothing; its pointers are valid only while
// something keeps the held directories alive.
void insert_witness_handles(const DestinationWitness& witness, std::unordered_set<const HeldDirectory*>& set) {
  for (const auto& held : witness.held_ancestors) set.insert(held.get());
  set.insert(witness.nearest_existing.get());
}

// Adds up the stored text lengths, using the real length of the missing part where the capture
// reserves the full destination length. After an overflow the sum stays empty and nothing is
// returned.
std::optional<std::uint64_t> witness_metadata_bytes(const DestinationWitness& witness) {
  std::optional<std::uint64_t> sum = checked_add(witness.missing_components.size(), witness.destination.size());
  auto add_held = [&](const HeldDirectory& held) {
    if (sum) sum = checked_add(*sum, held.path.size());
    if (sum) sum = checked_add(*sum, held.canonical_path.size());
  };
  add_held(*witness.nearest_existing);
  for (const auto& held : witness.held_ancestors) add_held(*held);
  return sum;
}

}  // namespace orvane::transaction
