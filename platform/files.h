#pragma once
// Files on held directory handles. A FileHandle is an open file or directory (a file
// descriptor on Linux, a HANDLE on Windows). Opens relative to a held directory never leave
// it and, unless asked, never follow a link: a symbolic link (what Windows calls a reparse
// point) met on the way or at the end is refused with stopped_on_symlink.
//
// The Linux model differs from Windows by necessity: share modes are not enforced (changes by
// others are detected through identities, sizes and times, never prevented); byte-range locks
// are advisory; deleting through a handle removes the name at once (as Windows does with POSIX
// semantics). On Windows the system's own rules hold (docs/platform.md).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/machine.h"

namespace orvane::platform {

// The system's handle of an open file or directory, the one place that names it: a HANDLE on
// Windows, a file descriptor on Linux, each with its value for "no handle".
#ifdef _WIN32
using NativeHandle = void*;
inline NativeHandle const kInvalidNativeHandle = reinterpret_cast<NativeHandle>(static_cast<std::intptr_t>(-1));
#else
using NativeHandle = int;
inline constexpr NativeHandle kInvalidNativeHandle = -1;
#endif

// FILE_ATTRIBUTE_* bits that FileInfo reports.
namespace file_attribute {
inline constexpr std::uint32_t readonly = 0x1;
inline constexpr std::uint32_t directory = 0x10;
inline constexpr std::uint32_t device = 0x40;  // FIFO, socket or device node
inline constexpr std::uint32_t normal = 0x80;
inline constexpr std::uint32_t temporary = 0x100;
inline constexpr std::uint32_t reparse_point = 0x400;  // a symbolic link
}  // namespace file_attribute

enum class FileKind { File, Directory, SymbolicLink, Other };

// Volume serial number and 128-bit file id. On Linux: volume = st_dev; file id = inode in the
// low 64 bits and the inode generation (FS_IOC_GETVERSION, 0 where the file system has none)
// in the high 64 bits, because inode numbers are reused.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file_id_high = 0;
  std::uint64_t file_id_low = 0;
  // The 128-bit file id as exactly 32 lowercase hex digits, high half first.
  std::string file_id_hex() const;
  // The 16 bytes of FILE_ID_INFO's FileId (little-endian: low half first).
  std::array<std::uint8_t, 16> file_id_bytes() const;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileInfo {
  FileKind kind = FileKind::File;
  std::uint32_t attributes = 0;       // file_attribute bits
  std::uint64_t size = 0;             // bytes (0 for directories)
  std::uint64_t last_write_time = 0;  // FILETIME: 100 ns units since 1601-01-01 UTC
  std::uint32_t link_count = 0;       // nNumberOfLinks
  FileIdentity identity;
};

enum class Creation {
  OpenExisting,      // must exist (OPEN_EXISTING)
  CreateNew,         // must not exist (CREATE_NEW); file_exists otherwise
  OpenAlways,        // open or create (OPEN_ALWAYS)
  CreateAlways,      // create or truncate (CREATE_ALWAYS)
  TruncateExisting,  // must exist, truncated (TRUNCATE_EXISTING)
};

// FILE_SHARE_* bits: recorded for the Windows build, not enforced on Linux.
namespace file_share {
inline constexpr std::uint32_t read = 0x1;
inline constexpr std::uint32_t write = 0x2;
inline constexpr std::uint32_t del = 0x4;
}  // namespace file_share

struct OpenOptions {
  bool read = true;  // FILE_GENERIC_READ; without read or write only FILE_READ_ATTRIBUTES
  bool write = false;
  bool delete_access = false;  // DELETE: needed by FileHandle::delete_file
  Creation creation = Creation::OpenExisting;
  bool directory = false;      // the object must be a directory (directory otherwise)
  // Relative opens on Linux: links followed but never out of the directory. Relative opens
  // on Windows never follow a link; open_path follows links as CreateFile does.
  bool follow_links = false;
  // Anything but a regular file (a folder, FIFO, socket or device) is refused with
  // bad_file_type, so that reading it can neither block nor run without end.
  bool regular_only = false;
  std::uint32_t share_mode = file_share::read;
  // A file created by the open carries FILE_ATTRIBUTE_TEMPORARY (Windows keeps its data in
  // memory where it can); Linux has no such attribute.
  bool temporary = false;
  // Creation mode bits for new files and directories on Linux (before the umask).
  std::uint32_t posix_mode = 0644;
};

enum class SeekFrom { Begin, Current, End };

struct VolumeSpace {
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes_for_user = 0;  // what GetDiskFreeSpaceEx calls FreeBytesAvailable
  std::uint64_t free_bytes = 0;
};

struct DirectoryEntry {
  std::string name;
  FileKind kind = FileKind::File;  // as the directory reports it, links not followed
  // False for a name that is not Unicode (on Windows: an unpaired surrogate); `name` is then
  // empty, as no text names that entry. Linux lists names as the host has them.
  bool unicode = true;
};

class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(FileHandle&&) noexcept;
  FileHandle& operator=(FileHandle&&) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  bool is_open() const { return handle_ != kInvalidNativeHandle; }
  void close();

  // GetFileInformationByHandle + FileIdInfo: kind, attributes, size, time, links, identity.
  Result<FileInfo> info() const;
  Result<FileIdentity> identity() const;

  // Reads up to buffer.size() bytes; 0 at the end. Interrupted reads are repeated.
  Result<std::size_t> read(std::span<std::uint8_t> buffer) const;
  // Writes some bytes (at least one unless `bytes` is empty); write_all loops.
  Result<std::size_t> write(std::span<const std::uint8_t> bytes) const;
  Result<void> write_all(std::span<const std::uint8_t> bytes) const;
  Result<std::uint64_t> seek(std::int64_t offset, SeekFrom from) const;
  Result<void> set_length(std::uint64_t length) const;  // SetEndOfFile
  Result<void> flush() const;                           // FlushFileBuffers: data to the device
  // SetFileInformationByHandle(FileBasicInfo) with these FILE_ATTRIBUTE_* bits (normal alone
  // clears the others); needs write access. Linux keeps no attributes: it changes nothing.
  Result<void> set_attributes(std::uint32_t attributes) const;

  // DuplicateHandle: a second, independently closed handle on the same open file (same
  // access, same locks, same position).
  Result<FileHandle> duplicate() const;

  // Exclusive byte-range lock taken without waiting (LockFileEx with
  // LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY); lock_violation when any other
  // handle holds an overlapping lock, in this process or another. Released by unlock or
  // when the last duplicate of this handle closes.
  Result<void> lock_exclusive(std::uint64_t offset, std::uint64_t length) const;
  Result<void> unlock(std::uint64_t offset, std::uint64_t length) const;

  // Free space of the handle's volume.
  Result<VolumeSpace> volume_space() const;

  // Delete by handle (FileDispositionInfo). Needs DELETE access (access_denied otherwise).
  // The name through which the handle was opened must still reach this very file
  // (file_invalid otherwise: renamed or replaced meanwhile) and the file must still have a
  // link (file_not_found). Directories must be empty (dir_not_empty).
  Result<void> delete_file() const;

  // Entries of a directory handle, in comparison-key order, without "." and "..".
  Result<std::vector<DirectoryEntry>> list_directory() const;

  // The system's handle, for platform code only.
  NativeHandle native() const { return handle_; }

 private:
  friend struct FileHandleAccess;

 public:
  struct Origin;  // where the handle was opened from: the parent directory and the leaf

 private:
  NativeHandle handle_ = kInvalidNativeHandle;
  bool can_delete_ = false;
  std::shared_ptr<Origin> origin_;
};

// Opens an absolute Windows path (links followed, as CreateFile does without
// FILE_FLAG_OPEN_REPARSE_POINT; with follow_links = false only the last component is not
// followed). Never blocks on a FIFO.
Result<FileHandle> open_path(const Machine& machine, std::string_view windows_path,
                             const OpenOptions& options);

// Opens `relative` beneath `directory`. `relative` is one name or several joined by "\" or
// "/"; "." alone is the directory itself. Refused with invalid_name: absolute paths, ".."
// and "." components, names Windows cannot store. Links are never followed unless
// options.follow_links, and even then never out of the directory. Never blocks on a FIFO.
Result<FileHandle> open_at(const FileHandle& directory, std::string_view relative,
                           const OpenOptions& options);

// Reads a whole file of our own by name: a regular file only (bad_file_type otherwise), never
// through a link at the end of the path (stopped_on_symlink), never blocking, and never more
// than `max_bytes` (file_too_large, also when the file grows while it is read).
Result<std::string> read_owned_file(const Machine& machine, std::string_view windows_path, std::uint64_t max_bytes);

// Reads an open file from its position to its end, never more than `max_bytes`
// (file_too_large, also when the file grows while it is read).
Result<std::string> read_to_end(const FileHandle& file, std::uint64_t max_bytes);

// Metadata of a name without opening it (links followed only when asked). The relative
// form is confined like open_at.
Result<FileInfo> stat_path(const Machine& machine, std::string_view windows_path, bool follow_links);
Result<FileInfo> stat_at(const FileHandle& directory, std::string_view relative, bool follow_links);

// Who may use a folder the program creates.
enum class FolderAccess {
  // The parent's inheritable entries, as the system gives every new folder.
  Inherited,
  // A protected DACL of its own: full control for the current account, SYSTEM and the
  // Administrators group, inherited by everything created inside it. For the top of an
  // installation or of the program's own data outside the user's profile, where the parent
  // (a drive root, a folder made by someone else) may let every account modify what is inside.
  // Linux keeps its modes: the model has no ACLs.
  Private,
};

// Where a folder about to be made lies, by two names each: as typed, and as the system
// resolves it (its nearest existing parent's final path, read through a handle, every link
// and junction followed, then the rest of the typed path). Texts are Windows paths.
struct FolderPlace {
  std::string typed;
  std::string final;
  std::string profile;        // the user's profile folder as the system names it
  std::string profile_final;  // the profile folder's own final path
};

// Inherited only when both names of the folder lie in the profile folder (or are it): a
// junction or a redirected folder inside the profile that leads elsewhere makes the folder
// there, under that place's entries. Private otherwise, and when a name is missing.
FolderAccess folder_access_of(const FolderPlace& place);

// The access of a folder the program creates as the top of an installation or of its own
// data: Private unless it lies in the current user's profile folder, whose own entries
// already keep other accounts out, both as typed and where it really is. The first form
// finds the nearest existing parent of `windows_path` and reads its final path through a
// handle; the second takes the folder's final path from a caller that holds its parent (the
// parent's final path joined with the folder's name). Anything that cannot be read gives
// Private.
FolderAccess top_folder_access(const Machine& machine, std::string_view windows_path);
FolderAccess top_folder_access(const Machine& machine, std::string_view windows_path, std::string_view final_path);

// Creates a directory (already_exists when the name exists: an existing folder is never
// changed).
Result<void> create_directory(const Machine& machine, std::string_view windows_path,
                              FolderAccess access = FolderAccess::Inherited);
Result<void> create_directory_at(const FileHandle& directory, std::string_view relative,
                                 FolderAccess access = FolderAccess::Inherited);

// CreateHardLink: `new_name` beneath `new_directory` becomes a second name of `existing`
// beneath `directory`; links are not followed; already_exists when `new_name` exists.
Result<void> hard_link_at(const FileHandle& directory, std::string_view existing,
                          const FileHandle& new_directory, std::string_view new_name);

// The same on a machine: fails with the machine's hard-link fault when one is set (tests).
Result<void> hard_link_at(const Machine& machine, const FileHandle& directory, std::string_view existing,
                          const FileHandle& new_directory, std::string_view new_name);

// GetDiskFreeSpaceEx of an absolute Windows path; the machine's free-space override, when
// set, replaces the bytes available to the user.
Result<VolumeSpace> volume_space(const Machine& machine, std::string_view windows_path);

// MoveFileEx between names beneath held directories; `replace` replaces an existing file.
Result<void> rename_at(const FileHandle& directory, std::string_view from,
                       const FileHandle& new_directory, std::string_view to, bool replace);

// The target text of a symbolic link beneath `directory` (the reparse point's target).
Result<std::string> read_link_at(const FileHandle& directory, std::string_view relative);

// GetFinalPathNameByHandle: the handle's current path as a verbatim Windows name
// ("\\?\C:\Users\..." or "\\?\Z:\..."); file_not_found once the file has no name left.
Result<std::string> final_path(const Machine& machine, const FileHandle& handle);

// The path with every link resolved, as a verbatim Windows name (std::fs::canonicalize on
// Windows); the path must exist.
Result<std::string> canonicalize_path(const Machine& machine, std::string_view windows_path);

// Path-based helpers for writers that work by name (the launcher's atomic writes).
// MoveFileEx(MOVEFILE_REPLACE_EXISTING) when `replace`.
Result<void> rename_path(const Machine& machine, std::string_view from, std::string_view to,
                         bool replace);
// DeleteFile by name (links not followed: a link is deleted itself); directories refused
// with access_denied.
Result<void> delete_path(const Machine& machine, std::string_view windows_path);
// GetCurrentDirectory: the process's working folder as a Windows name.
Result<std::string> current_directory(const Machine& machine);

// Flushes a directory's entries to the device (after a rename into it).
Result<void> sync_directory(const Machine& machine, std::string_view windows_path);

}  // namespace orvane::platform
