/*
 * Opens names beneath a held directory handle, then reads, hashes or identifies what was opened
 * through the resulting handle. A caller's request starts as one of the open forms,
 * `confined_open` turns it into platform options, and for files `check_regular_file` judges the
 * open handle, so the verdict concerns the object actually held and not whatever the name means
 * later. The reads repeat that check and seek to the start first, because the file position
 * belongs to the handle and an earlier read may have moved it. Package paths pass the
 * reserved-prefix rule before any directory on them is opened.
 */
#include "native/transaction/operations_fs.h"

#include <array>
#include <vector>

#include "native/core/ascii_case.h"
#include "native/core/sha256.h"
#include "native/core/try.h"
#include "native/inventory/inventory_error.h"
#include "native/inventory_store/path_rules.h"
#include "native/transaction/fs_errors.h"

namespace orvane::transaction {
namespace {

using detail::fail_platform;
using detail::fail_text;

using platform::FileHandle;

// On Windows, leaving `del` out of the share mode keeps others from deleting or renaming the file
// while the handle is open; leaving `write` out keeps writers away.
constexpr std::uint32_t kShareAll =
    platform::file_share::read | platform::file_share::write | platform::file_share::del;
constexpr std::uint32_t kShareReadWrite = platform::file_share::read | platform::file_share::write;

// A FIFO, socket or device under the name is refused before anything opens it, so it is
// never opened for reading; the check of the opened handle stays the one that counts.
Result<void> refuse_special_name(const FileHandle& directory, std::string_view name) {
  // A failed lookup is passed over here, so the open that follows reports the error. Directories
  // and links pass too; `check_regular_file` decides on those.
  auto metadata = platform::stat_at(directory, name, false);
  if (metadata && metadata->kind == platform::FileKind::Other) return fail_text(kNotRegularFileText);
  return {};
}

Result<FileHandle> open_and_check(const FileHandle& directory, std::string_view name,
                                    const ConfinedOpenRequest& request, std::uint32_t max_links) {
  // A name about to be created has nothing to look up, so the early refusal is skipped for it. The
  // check after the open applies to new files as well, which means `max_links` must be at least 1
  // even when creating.
  if (!request.create_new) ORVANE_TRY_VOID(refuse_special_name(directory, name));
  auto handle = confined_open(directory, name, request);
  if (!handle) return fail_platform(handle.error());
  ORVANE_TRY_VOID(check_regular_file(*handle, max_links));
  return std::move(*handle);
}

// Splits at either slash and keeps empty components: "a//b" gives "a", "", "b". An empty path
// gives one empty component, so the result is never empty and callers may take `back()`.
std::vector<std::string_view> split_separators(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    // The loop runs one past the end so that the last component is pushed without a separator
    // after it.
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    out.push_back(path.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

template <class Native>
Result<std::string> path_text(Native native) {
  auto text = inventory::inventory_path_text(native);
  if (!text) return tl::make_unexpected(inventory::inventory_error_text(std::move(text.error())));
  return std::move(*text);
}

}  // namespace

ConfinedOpenRequest checked_read_form() {
  ConfinedOpenRequest r;
  r.read = true;
  r.share_mode = kShareAll;
  return r;
}

// The DELETE right lets the holder rename or remove the file through this same handle, without
// going back to its name. Other openers may only read meanwhile.
ConfinedOpenRequest checked_writable_form() {
  ConfinedOpenRequest r;
  r.read = true;
  r.write = true;
  r.access = access_right::generic_read | access_right::generic_write | access_right::del;
  r.share_mode = platform::file_share::read;
  return r;
}

// Reading is asked for along with DELETE, so the content can be observed through the very handle
// that will delete it.
ConfinedOpenRequest delete_form() {
  ConfinedOpenRequest r;
  r.read = true;
  r.access = access_right::generic_read | access_right::del;
  r.share_mode = platform::file_share::read;
  return r;
}

ConfinedOpenRequest read_form() {
  ConfinedOpenRequest r;
  r.read = true;
  r.share_mode = platform::file_share::read;
  return r;
}

// Deletion is not shared, so on Windows a directory held this way keeps its name while the walk
// goes on beneath it.
ConfinedOpenRequest directory_form() {
  ConfinedOpenRequest r;
  r.read = true;
  r.directory_required = true;
  r.share_mode = kShareReadWrite;
  r.extra_flags = create_flag::backup_semantics;
  return r;
}

platform::Result<FileHandle> confined_open(const FileHandle& directory, std::string_view name,
                                           const ConfinedOpenRequest& request) {
  platform::OpenOptions options;
  // An explicit mask replaces `read` and `write` entirely. The writable form's 0x80000000 |
  // 0x40000000 | 0x00010000 = 0xC0010000 sets read, write and delete access; other bits of a mask
  // have no effect here. Without a mask, delete access is not requested.
  if (request.access) {
    options.read = (*request.access & access_right::generic_read) != 0;
    options.write = (*request.access & access_right::generic_write) != 0;
    options.delete_access = (*request.access & access_right::del) != 0;
  } else {
    options.read = request.read;
    options.write = request.write;
  }
  options.creation = request.create_new ? platform::Creation::CreateNew : platform::Creation::OpenExisting;
  options.directory = request.directory_required;
  options.follow_links = request.follow_links;
  options.share_mode = request.share_mode;
  return platform::open_at(directory, name, options);
}

Result<void> check_regular_file(const FileHandle& file, std::uint32_t max_links) {
  auto info = file.info();
  if (!info) return fail_platform(info.error());
  // Attributes are tested besides the kind, so a reparse point reported as a file is still
  // refused.
  const bool plain =
      info->kind == platform::FileKind::File &&
      !(info->attributes & (platform::file_attribute::reparse_point | platform::file_attribute::directory));
  // A count of 0 is refused as well as one above the maximum. With `max_links` 1, a file that has
  // a second hardlink fails, since it could be changed through the other name.
  if (!plain || info->link_count < 1 || info->link_count > max_links) return fail_text(kNotRegularFileText);
  return {};
}

Result<FileHandle> open_checked_file_at(const FileHandle& directory, std::string_view name, bool create_new,
                                          bool writable, std::uint32_t max_links) {
  // Creating implies the writable form, even when `writable` is false.
  ConfinedOpenRequest request = (writable || create_new) ? checked_writable_form() : checked_read_form();
  request.create_new = create_new;
  return open_and_check(directory, name, request, max_links);
}

Result<std::optional<FileHandle>> open_existing_file_at(const FileHandle& directory, std::string_view name,
                                                          bool writable) {
  auto metadata = platform::stat_at(directory, name, false);
  if (!metadata) {
    // Only a not-found code becomes an empty result. Access denied and other failures stay errors,
    // so a caller cannot mistake an unreadable file for a missing one. A file that vanishes
    // between this lookup and the open is also an error.
    if (is_not_found_code(metadata.error().code)) return std::optional<FileHandle>();
    return fail_platform(metadata.error());
  }
  FileHandle handle = ORVANE_TRY(open_checked_file_at(directory, name, false, writable, 1));
  return std::optional<FileHandle>(std::move(handle));
}

Result<FileHandle> open_file_for_delete_at(const FileHandle& directory, std::string_view name,
                                             std::uint32_t max_links) {
  return open_and_check(directory, name, delete_form(), max_links);
}

Result<FileHandle> open_file_read_at(const FileHandle& directory, std::string_view name, std::uint32_t max_links) {
  return open_and_check(directory, name, read_form(), max_links);
}

Result<std::string> read_held_file_bounded(const FileHandle& file, std::uint64_t limit, std::uint32_t max_links) {
  ORVANE_TRY_VOID(check_regular_file(file, max_links));
  auto info = file.info();
  if (!info) return fail_platform(info.error());
  // Tested before `reserve`, so an oversized file fails without its size being allocated.
  if (info->size > limit) return fail_text(kMetadataLimitText);
  if (auto at = file.seek(0, platform::SeekFrom::Begin); !at) return fail_platform(at.error());
  // One byte of room beyond the limit reveals growth after the size was taken. With limit 10 and a
  // file grown from 10 to 12 bytes, 11 are read and the final check fails. At UINT64_MAX the
  // addition would wrap to 0 and nothing would be read.
  const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
  std::string content;
  content.reserve(static_cast<std::size_t>(info->size));
  std::array<std::uint8_t, kObserveChunkBytes> buffer;
  while (content.size() < cap) {
    const std::uint64_t room = cap - content.size();
    const std::size_t want = room < buffer.size() ? static_cast<std::size_t>(room) : buffer.size();
    auto got = file.read(std::span(buffer.data(), want));
    if (!got) return fail_platform(got.error());
    if (*got == 0) break;
    content.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  if (content.size() > limit) return fail_text(kMetadataLimitText);
  return content;
}

Result<Evidence> detail::observe_file_stepped(const FileHandle& file, std::uint64_t limit, std::uint32_t max_links,
                                                const std::function<void()>& after_chunk) {
  ORVANE_TRY_VOID(check_regular_file(file, max_links));
  auto before = file.info();
  if (!before) return fail_platform(before.error());
  if (before->size > limit) return fail_text(kFileByteLimitText);
  if (auto at = file.seek(0, platform::SeekFrom::Begin); !at) return fail_platform(at.error());
  Sha256 digest;
  std::vector<std::uint8_t> buffer(kObserveChunkBytes);
  std::uint64_t total = 0;
  for (;;) {
    auto got = file.read(buffer);
    if (!got) return fail_platform(got.error());
    if (*got == 0) break;
    // The subtraction form keeps `total + *got` from wrapping. With limit 100, total 90 and a
    // chunk of 20, 110 exceeds the limit and the chunk is never hashed.
    if (*got > UINT64_MAX - total || total + *got > limit) return fail_text(kFileByteLimitText);
    total += *got;
    digest.update(std::span<const std::uint8_t>(buffer.data(), *got));
    if (after_chunk) after_chunk();
  }
  auto after = file.info();
  if (!after) return fail_platform(after.error());
  // The hashed byte count must match the size on both sides of the read, which catches truncation
  // and growth; the write time catches a rewrite of equal length.
  if (total != before->size || total != after->size || before->last_write_time != after->last_write_time) {
    return fail_text(kChangedWhileObservedText);
  }
  Evidence evidence;
  evidence.identity = ORVANE_TRY(file_identity(file));
  evidence.bytes = total;
  evidence.sha256 = digest.finish_hex();
  return evidence;
}

Result<Evidence> observe_file(const FileHandle& file, std::uint64_t limit, std::uint32_t max_links) {
  return detail::observe_file_stepped(file, limit, max_links, {});
}

Result<Identity> file_identity(const FileHandle& handle) {
  auto identity = handle.identity();
  if (!identity) return fail_platform(identity.error());
  return identity_of(*identity);
}

Result<Identity> handle_identity(const FileHandle& handle) {
  auto copy = handle.duplicate();
  if (!copy) return fail_platform(copy.error());
  return file_identity(*copy);
}

// The witness must have a nearest existing directory, as it is dereferenced directly. Opening "."
// relative to the held handle avoids looking the directory up by its path again.
Result<FileHandle> reopen_directory_capability(const platform::Machine& machine, const DestinationWitness& witness) {
  if (auto checked = recheck_destination_witness(machine, witness); !checked) {
    return tl::make_unexpected(io_error_message(std::move(checked.error())));
  }
  const HeldDirectory& anchor = *witness.nearest_existing;
  auto reopened = confined_open(anchor.handle, ".", directory_form());
  if (!reopened) return fail_platform(reopened.error());
  const Identity identity = ORVANE_TRY(handle_identity(*reopened));
  // Compared with the identity recorded in the witness, not with a fresh query of the old handle.
  if (identity != anchor.identity) return fail_text(kCapabilityChangedText);
  // The second recheck covers changes made while the directory was being reopened, which the first
  // could not see.
  if (auto checked = recheck_destination_witness(machine, witness); !checked) {
    return tl::make_unexpected(io_error_message(std::move(checked.error())));
  }
  return std::move(*reopened);
}

// For "a/b/c.txt" this opens "a", then "b" beneath it, and returns b's handle with leaf "c.txt". A
// path of one component opens nothing and returns the duplicate of the root. The leaf is not
// looked up, and a missing directory is an error, not created.
Result<ParentDirectory> open_parent_directory_at(const FileHandle& root, std::string_view path) {
  ORVANE_TRY_VOID(check_package_path(path));
  auto current = root.duplicate();
  if (!current) return fail_platform(current.error());
  const auto components = split_separators(path);
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    auto next = confined_open(*current, components[i], directory_form());
    if (!next) return fail_platform(next.error());
    *current = std::move(*next);
  }
  return ParentDirectory{std::move(*current), std::string(components.back())};
}

bool has_reserved_prefix(std::string_view component) {
  // `substr` clamps to the name's length, so a name shorter than the prefix compares unequal
  // instead of reading past its end.
  return equals_ignoring_ascii_case(component.substr(0, kReservedPrefix.size()), kReservedPrefix);
}

Result<void> check_package_path(std::string_view path) {
  if (auto parsed = inventory::parse_inventory_path(path, Os::Windows, false); !parsed) {
    return tl::make_unexpected(inventory::inventory_error_text(std::move(parsed.error())));
  }
  // Each component is tested, not just the first: "bin/.Orvane-x" is refused like ".orvane-x".
  for (std::string_view component : split_separators(path)) {
    if (has_reserved_prefix(component)) return fail_text(kPackageCollidesText);
  }
  return {};
}

Result<std::string> native_path_text(std::string_view native) { return path_text(native); }
Result<std::string> native_path_text(std::u16string_view native) { return path_text(native); }

}  // namespace orvane::transaction
