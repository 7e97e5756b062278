#pragma once
// File access relative to held directory handles: the open forms, the regular-file and
// link-count check, the bounded read, the observed read that yields `Evidence`, identities,
// the reopening of a witnessed directory, the walk to a package path's parent, the
// package-path rule and native path text. Names are opened beneath a borrowed directory
// handle, one component at a time where it matters, never through a link. Every failure is a
// complete sentence or an I/O error's text; a handle opened inside an operation is closed on
// every failure path and a borrowed one is never closed.
//
// On Linux a FIFO, socket or device reads as a non-regular file and is never read; opens
// never block on one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "native/core/error.h"
#include "native/core/expected.h"

#include "native/transaction/destination_witness.h"
#include "native/transaction/evidence.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::transaction {

inline constexpr std::string_view kNotRegularFileText =
    "Expected a regular, non-reparse file with only its recorded hardlinks.";
inline constexpr std::string_view kMetadataLimitText = "Metadata exceeds the operation limit.";
inline constexpr std::string_view kFileByteLimitText = "File exceeds the operation byte limit.";
inline constexpr std::string_view kChangedWhileObservedText = "File changed while observed.";
inline constexpr std::string_view kCapabilityChangedText = "The directory capability changed.";
inline constexpr std::string_view kPackageCollidesText = "The package collides with manager metadata.";

// Names beginning with this belong to the manager.
inline constexpr std::string_view kReservedPrefix = ".orvane-";

namespace byte_limit {
inline constexpr std::uint64_t metadata = 67'108'864;         // inventory, markers, receipts, stages
inline constexpr std::uint64_t journal = 134'217'728;         // the journals' bounded read
inline constexpr std::uint64_t program_file = 4'294'967'296;  // program files, archives, backups
inline constexpr std::uint64_t msi_executable = 536'870'912;  // the MSI app's installed executable
inline constexpr std::uint64_t msi_package = 268'435'456;     // the downloaded MSI package
inline constexpr std::uint64_t native_path_text = 32'768;     // a native path as schema text
}  // namespace byte_limit

// The observed read's one buffer.
inline constexpr std::size_t kObserveChunkBytes = 65'536;

// Windows access rights and CreateFile flags the open forms name.
namespace access_right {
inline constexpr std::uint32_t generic_read = 0x80000000;
inline constexpr std::uint32_t generic_write = 0x40000000;
inline constexpr std::uint32_t del = 0x00010000;
}  // namespace access_right
namespace create_flag {
inline constexpr std::uint32_t backup_semantics = 0x02000000;
inline constexpr std::uint32_t open_reparse_point = 0x00200000;
}  // namespace create_flag

// The settings of one open relative to a held directory.
struct ConfinedOpenRequest {
  bool read = false;
  bool write = false;
  bool create_new = false;
  bool directory_required = false;
  bool follow_links = false;
  std::optional<std::uint32_t> access;  // explicit mask; else from read and write
  std::uint32_t share_mode = 0;         // FILE_SHARE_* (recorded; Linux cannot enforce it)
  std::uint32_t extra_flags = 0;        // FILE_FLAG_*
};

// The forms in use.
ConfinedOpenRequest checked_read_form();      // read; share read, write, delete
ConfinedOpenRequest checked_writable_form();  // GENERIC_READ|GENERIC_WRITE|DELETE; share read
ConfinedOpenRequest delete_form();            // GENERIC_READ|DELETE; share read
ConfinedOpenRequest read_form();              // read; share read
ConfinedOpenRequest directory_form();         // read; share read, write; a directory

// The platform's confined open with a request's settings.
platform::Result<platform::FileHandle> confined_open(const platform::FileHandle& directory, std::string_view name,
                                                     const ConfinedOpenRequest& request);

Result<void> check_regular_file(const platform::FileHandle& file, std::uint32_t max_links);

Result<platform::FileHandle> open_checked_file_at(const platform::FileHandle& directory, std::string_view name,
                                                    bool create_new, bool writable, std::uint32_t max_links);
// Absent (no handle, no message) when the name does not exist.
Result<std::optional<platform::FileHandle>> open_existing_file_at(const platform::FileHandle& directory,
                                                                    std::string_view name, bool writable);
Result<platform::FileHandle> open_file_for_delete_at(const platform::FileHandle& directory, std::string_view name,
                                                       std::uint32_t max_links);
Result<platform::FileHandle> open_file_read_at(const platform::FileHandle& directory, std::string_view name,
                                                 std::uint32_t max_links);

// The whole content, at most `limit` bytes; never reads more than limit + 1.
Result<std::string> read_held_file_bounded(const platform::FileHandle& file, std::uint64_t limit,
                                             std::uint32_t max_links);
// Streams the file through SHA-256 and proves it unchanged meanwhile (size, last-write time).
// The file position is left at the end.
Result<Evidence> observe_file(const platform::FileHandle& file, std::uint64_t limit, std::uint32_t max_links);

Result<Identity> file_identity(const platform::FileHandle& handle);
// The same through a duplicate, for a handle the caller only lends.
Result<Identity> handle_identity(const platform::FileHandle& handle);

// A fresh handle on the witness's nearest existing directory, proved to be the same one,
// with the witness rechecked before and after.
Result<platform::FileHandle> reopen_directory_capability(const platform::Machine& machine,
                                                           const DestinationWitness& witness);

struct ParentDirectory {
  platform::FileHandle handle;  // owned by the caller
  std::string leaf;
};
// Opens every component but the last as a directory, starting from a duplicate of `root`.
Result<ParentDirectory> open_parent_directory_at(const platform::FileHandle& root, std::string_view path);

// A relative Windows inventory path none of whose components begins with the reserved
// prefix (compared ignoring ASCII case, as Windows volumes compare names).
Result<void> check_package_path(std::string_view path);
// Whether one name begins with the reserved prefix, ASCII letters in any case.
bool has_reserved_prefix(std::string_view component);

// A native path as schema text: valid Unicode of at most 32,768 UTF-8 bytes, unchanged.
Result<std::string> native_path_text(std::string_view native);
Result<std::string> native_path_text(std::u16string_view native);

namespace detail {
// observe_file with a call after every chunk read (for tests that change the file mid-read).
Result<Evidence> observe_file_stepped(const platform::FileHandle& file, std::uint64_t limit, std::uint32_t max_links,
                                        const std::function<void()>& after_chunk);
}  // namespace detail

}  // namespace orvane::transaction
