/*
 * Implements the handle-based file layer on Linux by turning Windows-style names and options into
 * system calls and errno values back into Windows error codes. An open first splits the name into
 * a held parent directory and a leaf, acts on the leaf relative to that parent, then checks the
 * opened object before wrapping it in a FileHandle. Names beneath a held directory go through
 * confined_open, which keeps them inside it; absolute names go through host_parent, which follows
 * links on the way. A handle opened for deletion also remembers its parent and leaf, because Linux
 * removes names, not open files. The one process-wide state is the record of whether openat2
 * works.
 */
#include "platform/files.h"

#include "native/core/try.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix_linux.h"
#include "platform/files_shared.h"
#include "platform/windows_path.h"

namespace orvane::platform {

// What delete_file needs to find the name again. Duplicated handles share one Origin through the
// shared_ptr, so the directory descriptor closes when the last of them lets go.
struct FileHandle::Origin {
  int directory = -1;  // owned duplicate of the parent directory
  std::string leaf;
  ~Origin() {
    if (directory >= 0) ::close(directory);
  }
};

// The friend through which the free functions here fill a FileHandle's private fields. Both makers
// take over the descriptor they are given: the caller must not close it afterwards.
struct FileHandleAccess {
  static FileHandle make(int fd, bool can_delete, std::shared_ptr<FileHandle::Origin> origin) {
    FileHandle handle;
    handle.handle_ = fd;
    handle.can_delete_ = can_delete;
    handle.origin_ = std::move(origin);
    return handle;
  }
  static std::shared_ptr<FileHandle::Origin> make_origin(int directory, std::string leaf) {
    auto origin = std::make_shared<FileHandle::Origin>();
    origin->directory = directory;
    origin->leaf = std::move(leaf);
    return origin;
  }
};

namespace {

// An owned descriptor for the steps of one operation.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // The source is left at -1, so a descriptor has one owner and is closed once. A second close
  // could hit an unrelated file that has since been given the same number.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      // The descriptor held so far is closed before the new one is taken; the self-assignment test
      // above keeps this from closing the one being moved.
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Hands the descriptor over without closing it, for when a FileHandle becomes the owner.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

using detail::errno_error;
// For an errno saved earlier: a close or another call made in between may overwrite the global
// value.
tl::unexpected<Error> errno_error(int e) { return tl::make_unexpected(error_from_errno(e)); }

using detail::kFiletimeUnixEpoch;

// Converts Unix time to 100 ns ticks on the FILETIME scale. With 1 s and 500 ns the result is the
// epoch offset + 10000000 + 5; the remainder below 100 ns is dropped. A time before 1601 comes out
// negative and is reported as 0.
std::uint64_t to_filetime(const timespec& ts) {
  auto seconds = static_cast<std::int64_t>(ts.tv_sec);
  auto ticks = static_cast<std::int64_t>(kFiletimeUnixEpoch) + seconds * 10000000LL + ts.tv_nsec / 100;
  return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

// Gives 0 when the file system has no generation or the call fails, so identities there rest on
// device and inode alone.
std::uint64_t generation_of(int fd) {
  unsigned int generation = 0;  // the ioctl writes an int, whatever its declared type says
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) != 0) return 0;
  return generation;
}

// Builds the Windows view from a stat result. A size is set for regular files alone; the other
// kinds keep 0.
FileInfo info_from_stat(const struct stat& st, std::uint64_t generation) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::File;
    info.size = static_cast<std::uint64_t>(st.st_size);
    // The owner's write bit alone decides: mode 0644 gives normal, 0444 gives readonly, and 0464
    // also gives readonly although the group may write.
    info.attributes = (st.st_mode & S_IWUSR) ? file_attribute::normal : file_attribute::readonly;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileKind::Directory;
    info.attributes = file_attribute::directory;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FileKind::SymbolicLink;
    info.attributes = file_attribute::reparse_point;
  } else {
    info.kind = FileKind::Other;
    info.attributes = file_attribute::device;
  }
  info.last_write_time = to_filetime(st.st_mtim);
  // Windows counts one link for a directory.
  info.link_count = S_ISDIR(st.st_mode) ? 1 : static_cast<std::uint32_t>(std::min<nlink_t>(st.st_nlink, UINT32_MAX));
  info.identity.volume = static_cast<std::uint64_t>(st.st_dev);
  info.identity.file_id_low = static_cast<std::uint64_t>(st.st_ino);
  info.identity.file_id_high = generation;
  return info;
}

std::atomic<int> g_openat2_state{0};  // 0 unknown, 1 works, -1 missing

// openat2 confined beneath `dir`; falls back to a walk with O_NOFOLLOW when the kernel has
// no openat2 (only for opens without link following).
int confined_open(int dir, const std::string& path, int flags, mode_t mode, bool follow) {
  // 0 and 1 both try openat2; -1 goes straight to the walk. A call that fails with an ordinary
  // error such as ENOENT returns that error and leaves the state as it was.
  if (g_openat2_state.load() >= 0) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // openat2 refuses a nonzero mode with EINVAL when nothing is to be created, unlike openat,
    // which ignores it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    // RESOLVE_BENEATH makes a path that leaves `dir` fail with EXDEV, and RESOLVE_NO_SYMLINKS
    // makes a link in any component fail with ELOOP; open_error translates both.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (follow ? 0 : RESOLVE_NO_SYMLINKS);
    long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    // ENOSYS means the kernel lacks the call; EPERM may come from a sandbox filter that blocks it.
    // Every other outcome is the real answer and must not be retried by the walk.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
      if (fd >= 0) g_openat2_state.store(1);
      return static_cast<int>(fd);
    }
    if (g_openat2_state.load() == 1) return -1;  // a real EPERM
    g_openat2_state.store(-1);
  }
  // The walk refuses links and has no way to follow one while staying beneath `dir`, so the
  // request fails rather than being served unconfined.
  if (follow) {
    errno = EOPNOTSUPP;
    return -1;
  }
  // Walk one component at a time; names never hold "." or "..".
  Fd current;
  // Borrowed from the caller at first, later the descriptor in `current`. For "a/b/c" the loop
  // opens "a" from `dir`, "b" from "a", and then "c" with the caller's own flags and mode.
  int at = dir;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    auto piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (slash == std::string::npos) return ::openat(at, piece.c_str(), flags | O_NOFOLLOW, mode);
    int next = ::openat(at, piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    // The previous directory is closed here, after the next one has been opened relative to it.
    current = Fd(next);
    at = current.get();
    start = slash + 1;
  }
}

// The parent directory of a confined name and its leaf. `parent` stays -1 when the parent
// is `directory` itself.
struct Parent {
  // Empty when the parent is the caller's own directory; `fd` is then borrowed and valid as long
  // as that handle stays open. Otherwise `fd` is the number owned here, and the Parent must
  // outlive its use.
  Fd owned;
  int fd = -1;
  std::string leaf;
};

// Splits a name so that the final step can act on one leaf in a held directory: {"a", "b", "c"}
// opens "a/b" and leaves "c" untouched. The list must not be empty. The leaf is not looked up
// here, so it may be missing.
Result<Parent> confined_parent(int directory, const std::vector<std::string>& components, bool follow) {
  Parent parent;
  parent.leaf = components.back();
  if (components.size() == 1) {
    parent.fd = directory;
    return parent;
  }
  std::string path;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    if (i > 0) path += '/';
    path += components[i];
  }
  int fd = confined_open(directory, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, follow);
  if (fd < 0) {
    int e = errno;
    // A missing or non-directory component on the way is path_not_found, which lets callers tell
    // it from a missing leaf.
    if (e == ENOENT || e == ENOTDIR) return fail(win32::path_not_found);
    return errno_error(e);
  }
  parent.owned = Fd(fd);
  parent.fd = fd;
  return parent;
}

Result<int> open_flags(const OpenOptions& options) {
  // O_NONBLOCK keeps the open of a FIFO for reading from waiting for a writer; finish_open clears
  // it again. O_CLOEXEC keeps the descriptor out of programs started later.
  int flags = O_CLOEXEC | O_NONBLOCK;
  if (options.directory) {
    // Linux refuses to open a directory for writing, so `write` is ignored here. finish_open later
    // checks that the object is a directory.
    flags |= O_RDONLY;
  } else if (options.write) {
    flags |= options.read ? O_RDWR : O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  switch (options.creation) {
    case Creation::OpenExisting: break;
    case Creation::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case Creation::OpenAlways: flags |= O_CREAT; break;
    case Creation::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case Creation::TruncateExisting: flags |= O_TRUNC; break;
  }
  // CreateAlways and TruncateExisting need write access; with `write` false they are refused
  // before anything is touched. Directories can only be opened, not created, this way.
  if ((flags & O_TRUNC) && !options.write) return fail(win32::invalid_parameter);
  if (options.directory && options.creation != Creation::OpenExisting) return fail(win32::invalid_parameter);
  // This covers the last component. Links earlier in the path are the business of confined_open or
  // host_parent.
  if (!options.follow_links) flags |= O_NOFOLLOW;
  return flags;
}

// Checks what was opened against the options and makes the descriptor blocking again.
Result<FileHandle> finish_open(Fd fd, const OpenOptions& options, int parent_for_origin, const std::string& leaf) {
  // The type is read from the open descriptor, not from the name, so a name replaced after the
  // open cannot change the answer.
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return errno_error();
  // Tested before the directory checks, so a folder opened with regular_only gives bad_file_type
  // and not access_denied.
  if (options.regular_only && !S_ISREG(st.st_mode)) return fail(win32::bad_file_type);
  if (options.directory && !S_ISDIR(st.st_mode)) return fail(win32::directory);
  if (!options.directory && S_ISDIR(st.st_mode)) return fail(win32::access_denied);
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  std::shared_ptr<FileHandle::Origin> origin;
  if (options.delete_access && parent_for_origin >= 0) {
    // The caller's parent descriptor closes when its open returns, so the origin needs a duplicate
    // of its own. Callers pass -1 for a root or for "."; such a handle has no origin and
    // delete_file refuses it.
    int dup = ::fcntl(parent_for_origin, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return errno_error();
    origin = FileHandleAccess::make_origin(dup, leaf);
  }
  return FileHandleAccess::make(fd.release(), options.delete_access, std::move(origin));
}

// Covers the errno values whose meaning depends on how the open was made; the rest go through the
// general table.
tl::unexpected<Error> open_error(int e, const OpenOptions& options) {
  if (e == EEXIST && options.creation == Creation::CreateNew) return fail(win32::file_exists);
  if (e == EXDEV) return fail(win32::access_denied);  // would leave the held directory
  if (e == ELOOP) return fail(win32::stopped_on_symlink);
  return errno_error(e);
}

// Host path split into an opened parent (links followed) and the leaf.
struct HostParent {
  Fd parent;
  std::string leaf;  // empty for a root
  std::filesystem::path host;
};

// Translates the name and opens the folder that holds its last component. When the host path has
// no last component, as with "/", the folder itself is opened and `leaf` stays empty; callers must
// treat that case apart.
Result<HostParent> host_parent(const Machine& machine, std::string_view windows_path) {
  auto host = ORVANE_TRY(machine.to_host_path(windows_path));
  HostParent out;
  out.host = host;
  auto leaf = host.filename().native();
  auto parent = leaf.empty() ? host : host.parent_path();
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) return fail(leaf.empty() ? win32::file_not_found : win32::path_not_found);
    return errno_error(e);
  }
  out.parent = Fd(fd);
  out.leaf = leaf;
  return out;
}

}  // namespace

// ---- FileHandle ----

void close_native_handle(NativeHandle handle) { ::close(handle); }

Result<FileInfo> FileHandle::info() const {
  if (!is_open()) return fail(win32::invalid_handle);
  struct stat st{};
  if (::fstat(handle_, &st) != 0) return errno_error();
  return info_from_stat(st, generation_of(handle_));
}

Result<FileIdentity> FileHandle::identity() const {
  auto i = ORVANE_TRY(info());
  return i.identity;
}

Result<std::size_t> FileHandle::read(std::span<std::uint8_t> buffer) const {
  if (!is_open()) return fail(win32::invalid_handle);
  while (true) {
    // May return fewer bytes than asked for before the end of the file; 0 for a non-empty buffer
    // means the end.
    auto n = ::read(handle_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return errno_error();
  }
}

Result<std::size_t> FileHandle::write(std::span<const std::uint8_t> bytes) const {
  if (!is_open()) return fail(win32::invalid_handle);
  if (bytes.empty()) return std::size_t{0};
  while (true) {
    auto n = ::write(handle_, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // The handle is known to be open at this point, so EBADF can only mean it lacks write access.
    if (errno == EBADF) return fail(win32::access_denied);  // not opened for writing
    if (errno != EINTR) return errno_error();
  }
}

// Moves the position, which duplicates of the handle share. A place past the end is allowed and
// does not grow the file.
Result<std::uint64_t> FileHandle::seek(std::int64_t offset, SeekFrom from) const {
  if (!is_open()) return fail(win32::invalid_handle);
  int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  if (from == SeekFrom::Begin && offset < 0) return fail(win32::negative_seek);
  auto at = ::lseek(handle_, static_cast<off_t>(offset), whence);
  // Catches offsets that turn out negative only in the kernel, such as -20 from Current at
  // position 10.
  if (at < 0) return errno == EINVAL ? fail(win32::negative_seek) : errno_error();
  return static_cast<std::uint64_t>(at);
}

Result<void> FileHandle::set_length(std::uint64_t length) const {
  if (!is_open()) return fail(win32::invalid_handle);
  // off_t is signed: a greater length would turn negative in the cast below.
  if (length > static_cast<std::uint64_t>(INT64_MAX)) return fail(win32::invalid_parameter);
  if (::ftruncate(handle_, static_cast<off_t>(length)) != 0) {
    // ftruncate reports a descriptor not open for writing as EBADF or EINVAL. The file position
    // does not move; added bytes read as zeros.
    return errno == EBADF || errno == EINVAL ? fail(win32::access_denied) : errno_error();
  }
  return {};
}

Result<void> FileHandle::flush() const {
  if (!is_open()) return fail(win32::invalid_handle);
  if (::fsync(handle_) != 0) return errno_error();
  return {};
}

// Linux keeps no FILE_ATTRIBUTE_* bits.
Result<void> FileHandle::set_attributes(std::uint32_t) const {
  if (!is_open()) return fail(win32::invalid_handle);
  return {};
}

Result<FileHandle> FileHandle::duplicate() const {
  if (!is_open()) return fail(win32::invalid_handle);
  // The 0 is the lowest descriptor number allowed, not a flag. The copy keeps the right to delete
  // and the shared origin.
  int fd = ::fcntl(handle_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno_error();
  return FileHandleAccess::make(fd, can_delete_, origin_);
}

namespace {
// Builds the request for both locking and unlocking, so the same offset and length always name the
// same range. Length 0 is refused because Linux would read it as "to the end of the file".
Result<struct flock> lock_range(short type, std::uint64_t offset, std::uint64_t length) {
  if (length == 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return fail(win32::invalid_parameter);
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  // A range that runs past what off_t can say locks to the end of every file (l_len 0).
  fl.l_len = length > static_cast<std::uint64_t>(INT64_MAX) - offset ? 0 : static_cast<off_t>(length);
  // Open-file-description locks require l_pid to be 0; the call fails with EINVAL otherwise.
  fl.l_pid = 0;
  return fl;
}
}  // namespace

Result<void> FileHandle::lock_exclusive(std::uint64_t offset, std::uint64_t length) const {
  if (!is_open()) return fail(win32::invalid_handle);
  auto fl = ORVANE_TRY(lock_range(F_WRLCK, offset, length));
  // F_OFD_SETLK ties the lock to the open file, not to the process. Two separate opens in one
  // process therefore conflict, duplicates share the lock, and closing an unrelated handle on the
  // file does not drop it.
  if (::fcntl(handle_, F_OFD_SETLK, &fl) != 0) {
    if (errno == EAGAIN || errno == EACCES) return fail(win32::lock_violation);
    if (errno == EBADF) return fail(win32::access_denied);  // Linux needs a writable handle
    return errno_error();
  }
  return {};
}

Result<void> FileHandle::unlock(std::uint64_t offset, std::uint64_t length) const {
  if (!is_open()) return fail(win32::invalid_handle);
  auto fl = ORVANE_TRY(lock_range(F_UNLCK, offset, length));
  // Unlocking a range that is not locked succeeds.
  if (::fcntl(handle_, F_OFD_SETLK, &fl) != 0) return errno_error();
  return {};
}

Result<VolumeSpace> FileHandle::volume_space() const {
  if (!is_open()) return fail(win32::invalid_handle);
  struct statvfs vfs{};
  if (::fstatvfs(handle_, &vfs) != 0) return errno_error();
  VolumeSpace space;
  // The block counts are in f_frsize units, with f_bsize as the fallback when that is 0: 1000
  // blocks of 4096 bytes give 4096000.
  std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  space.total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * unit;
  // f_bavail leaves out blocks reserved for the superuser, which f_bfree counts, so this may be
  // the smaller figure.
  space.free_bytes_for_user = static_cast<std::uint64_t>(vfs.f_bavail) * unit;
  space.free_bytes = static_cast<std::uint64_t>(vfs.f_bfree) * unit;
  return space;
}

Result<void> FileHandle::delete_file() const {
  if (!is_open()) return fail(win32::invalid_handle);
  if (!can_delete_ || !origin_) return fail(win32::access_denied);
  struct stat mine{};
  if (::fstat(handle_, &mine) != 0) return errno_error();
  // No link is left anywhere, so the file is already deleted. A file that was only renamed still
  // has a link and is caught by the name check below as file_invalid.
  if (mine.st_nlink == 0) return fail(win32::file_not_found);
  struct stat named{};
  if (::fstatat(origin_->directory, origin_->leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return fail(win32::file_invalid);
    return errno_error();
  }
  // The open handle keeps the inode alive, so device and inode cannot have been reused.
  if (named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) return fail(win32::file_invalid);
  // unlinkat removes a directory only with AT_REMOVEDIR, and refuses a plain file when it is
  // given.
  int flags = S_ISDIR(mine.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(origin_->directory, origin_->leaf.c_str(), flags) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) return fail(win32::dir_not_empty);
    return errno_error();
  }
  return {};
}

Result<std::vector<DirectoryEntry>> FileHandle::list_directory() const {
  if (!is_open()) return fail(win32::invalid_handle);
  // Opens the directory anew instead of duplicating the handle: a duplicate would share the read
  // position, and a second listing would start where the first one stopped.
  int fd = ::openat(handle_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOTDIR ? fail(win32::directory) : errno_error();
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int e = errno;
    ::close(fd);
    return errno_error(e);
  }
  std::vector<DirectoryEntry> entries;
  while (true) {
    // readdir returns null both at the end and on failure; only an errno that was cleared
    // beforehand tells them apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry out;
    out.name = name;
    unsigned char type = entry->d_type;
    // Some file systems do not report a type, so the entry is looked up itself. DT_FIFO stands for
    // everything that is not a file, directory or link. If the lookup fails, perhaps because the
    // entry is gone, it is listed as Other.
    if (type == DT_UNKNOWN) {
      struct stat st{};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
      }
    }
    out.kind = type == DT_REG ? FileKind::File
               : type == DT_DIR ? FileKind::Directory
               : type == DT_LNK ? FileKind::SymbolicLink
                                : FileKind::Other;
    entries.push_back(std::move(out));
  }
  // Saved before closedir, which also closes `fd` and may change errno. A failed read discards the
  // entries gathered so far instead of returning a partial list.
  int e = errno;
  ::closedir(dir);
  if (e != 0) return errno_error(e);
  sort_directory_entries(entries);
  return entries;
}

// ---- opens ----

Result<FileHandle> open_at(const FileHandle& directory, std::string_view relative, const OpenOptions& options) {
  if (!directory.is_open()) return fail(win32::invalid_handle);
  auto components = ORVANE_TRY(relative_components(relative));
  // Computed before the "." case, so contradictory options are refused there too.
  auto flags = ORVANE_TRY(open_flags(options));
  if (components.size() == 1 && components.front() == ".") {
    if (!options.directory || options.creation != Creation::OpenExisting) return fail(win32::invalid_name);
    int fd = ::openat(directory.native(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno_error();
    return finish_open(Fd(fd), options, -1, {});
  }
  // Must live until finish_open has duplicated parent.fd for the origin.
  auto parent = ORVANE_TRY(confined_parent(directory.native(), components, options.follow_links));
  int fd = confined_open(parent.fd, parent.leaf, flags, static_cast<mode_t>(options.posix_mode),
                         options.follow_links);
  if (fd < 0) return open_error(errno, options);
  return finish_open(Fd(fd), options, parent.fd, parent.leaf);
}

Result<FileHandle> open_path(const Machine& machine, std::string_view windows_path, const OpenOptions& options) {
  auto flags = ORVANE_TRY(open_flags(options));
  auto parent = ORVANE_TRY(host_parent(machine, windows_path));
  if (parent.leaf.empty()) {
    if (!options.directory) return fail(win32::access_denied);
    // A root was already opened by host_parent, so that descriptor becomes the handle. The root
    // has no parent name to delete it by.
    return finish_open(std::move(parent.parent), options, -1, {});
  }
  int fd = ::openat(parent.parent.get(), parent.leaf.c_str(), flags, static_cast<mode_t>(options.posix_mode));
  if (fd < 0) return open_error(errno, options);
  return finish_open(Fd(fd), options, parent.parent.get(), parent.leaf);
}

namespace {

Result<FileInfo> stat_in(int dir, const std::string& leaf, bool follow, bool confined) {
  struct stat st{};
  if (follow && confined) {
    // O_PATH finds the object without opening it for reading: no read permission is needed and a
    // FIFO or device is not touched.
    int fd = confined_open(dir, leaf, O_PATH | O_CLOEXEC, 0, true);
    if (fd < 0) return open_error(errno, OpenOptions{});
    Fd owned(fd);
    if (::fstat(fd, &st) != 0) return errno_error();
  } else if (::fstatat(dir, leaf.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return errno_error();
  }
  // The generation needs a real open; only plain files and directories are opened for it.
  std::uint64_t generation = 0;
  // Opening a device or FIFO can have effects of its own, so those keep generation 0, as does a
  // file that cannot be opened for reading.
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    int fd = ::openat(dir, leaf.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd >= 0) {
      struct stat again{};
      // The name may have been given to another file between the two lookups. The generation is
      // taken only when device and inode match, so it is never paired with a different file's
      // data.
      if (::fstat(fd, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino) {
        generation = generation_of(fd);
      }
      ::close(fd);
    }
  }
  return info_from_stat(st, generation);
}

}  // namespace

Result<FileInfo> stat_at(const FileHandle& directory, std::string_view relative, bool follow_links) {
  if (!directory.is_open()) return fail(win32::invalid_handle);
  auto components = ORVANE_TRY(relative_components(relative));
  // "." has no leaf to look up; the held handle answers for itself.
  if (components.size() == 1 && components.front() == ".") return directory.info();
  auto parent = ORVANE_TRY(confined_parent(directory.native(), components, follow_links));
  return stat_in(parent.fd, parent.leaf, follow_links, true);
}

Result<FileInfo> stat_path(const Machine& machine, std::string_view windows_path, bool follow_links) {
  auto parent = ORVANE_TRY(host_parent(machine, windows_path));
  if (parent.leaf.empty()) {
    struct stat st{};
    if (::fstat(parent.parent.get(), &st) != 0) return errno_error();
    return info_from_stat(st, generation_of(parent.parent.get()));
  }
  return stat_in(parent.parent.get(), parent.leaf, follow_links, false);
}

Result<void> create_directory_at(const FileHandle& directory, std::string_view relative, FolderAccess) {
  if (!directory.is_open()) return fail(win32::invalid_handle);
  auto components = ORVANE_TRY(relative_components(relative));
  if (components.front() == ".") return fail(win32::invalid_name);
  auto parent = ORVANE_TRY(confined_parent(directory.native(), components, false));
  // Creates the last component only; a missing parent has already failed as path_not_found. A link
  // of that name, even a dangling one, counts as existing. The umask still applies to the mode.
  if (::mkdirat(parent.fd, parent.leaf.c_str(), 0755) != 0) {
    return errno == EEXIST ? fail(win32::already_exists) : errno_error();
  }
  return {};
}

Result<void> create_directory(const Machine& machine, std::string_view windows_path, FolderAccess) {
  auto parent = ORVANE_TRY(host_parent(machine, windows_path));
  if (parent.leaf.empty()) return fail(win32::already_exists);
  if (::mkdirat(parent.parent.get(), parent.leaf.c_str(), 0755) != 0) {
    return errno == EEXIST ? fail(win32::already_exists) : errno_error();
  }
  return {};
}

Result<void> hard_link_at(const FileHandle& directory, std::string_view existing, const FileHandle& new_directory,
                          std::string_view new_name) {
  if (!directory.is_open() || !new_directory.is_open()) return fail(win32::invalid_handle);
  auto from = ORVANE_TRY(relative_components(existing));
  auto to = ORVANE_TRY(relative_components(new_name));
  if (from.front() == "." || to.front() == ".") return fail(win32::invalid_name);
  auto from_parent = ORVANE_TRY(confined_parent(directory.native(), from, false));
  auto to_parent = ORVANE_TRY(confined_parent(new_directory.native(), to, false));
  // Flag 0 means a symbolic link named by `existing` gets the second name itself, not its target.
  if (::linkat(from_parent.fd, from_parent.leaf.c_str(), to_parent.fd, to_parent.leaf.c_str(), 0) != 0) {
    if (errno == EEXIST) return fail(win32::already_exists);
    // Linux reports EPERM for directories and for file systems without hard links.
    if (errno == EPERM) return fail(win32::access_denied);
    return errno_error();
  }
  return {};
}

Result<void> rename_at(const FileHandle& directory, std::string_view from, const FileHandle& new_directory,
                       std::string_view to, bool replace) {
  if (!directory.is_open() || !new_directory.is_open()) return fail(win32::invalid_handle);
  auto a = ORVANE_TRY(relative_components(from));
  auto b = ORVANE_TRY(relative_components(to));
  if (a.front() == "." || b.front() == ".") return fail(win32::invalid_name);
  auto pa = ORVANE_TRY(confined_parent(directory.native(), a, false));
  auto pb = ORVANE_TRY(confined_parent(new_directory.native(), b, false));
  // RENAME_NOREPLACE lets the kernel test and rename in one step; a separate check for `to` would
  // leave a gap in which another process could create it.
  if (::renameat2(pa.fd, pa.leaf.c_str(), pb.fd, pb.leaf.c_str(), replace ? 0 : RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return fail(win32::already_exists);
    return errno_error();
  }
  return {};
}

Result<std::string> read_link_at(const FileHandle& directory, std::string_view relative) {
  if (!directory.is_open()) return fail(win32::invalid_handle);
  auto components = ORVANE_TRY(relative_components(relative));
  if (components.front() == ".") return fail(win32::invalid_name);
  auto parent = ORVANE_TRY(confined_parent(directory.native(), components, false));
  std::string buffer(PATH_MAX, '\0');
  auto n = ::readlinkat(parent.fd, parent.leaf.c_str(), buffer.data(), buffer.size());
  // EINVAL means the name exists but is not a link. The target text is returned as stored, without
  // translation to a Windows path.
  if (n < 0) return errno == EINVAL ? fail(win32::not_found) : errno_error();
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

Result<VolumeSpace> volume_space(const Machine& machine, std::string_view windows_path) {
  auto host = machine.to_host_path(windows_path);
  if (!host) return tl::make_unexpected(host.error());
  struct statvfs vfs{};
  if (::statvfs(host->c_str(), &vfs) != 0) return errno_error();
  VolumeSpace space;
  std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  space.total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * unit;
  space.free_bytes_for_user = static_cast<std::uint64_t>(vfs.f_bavail) * unit;
  space.free_bytes = static_cast<std::uint64_t>(vfs.f_bfree) * unit;
  // Only the figure for the user is replaced; the total and the overall free bytes stay those of
  // the real volume.
  if (auto bytes = machine.free_space_override()) space.free_bytes_for_user = *bytes;
  return space;
}

Result<std::string> final_path(const Machine& machine, const FileHandle& handle) {
  if (!handle.is_open()) return fail(win32::invalid_handle);
  struct stat st{};
  if (::fstat(handle.native(), &st) != 0) return errno_error();
  if (!S_ISDIR(st.st_mode) && st.st_nlink == 0) return fail(win32::file_not_found);
  auto link = "/proc/self/fd/" + std::to_string(handle.native());
  // One byte more than PATH_MAX, since readlink cuts a long text without an error: a result that
  // fills the buffer may be incomplete and is refused below.
  std::string buffer(PATH_MAX + 1, '\0');
  auto n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n < 0) return errno_error();
  if (static_cast<std::size_t>(n) >= buffer.size()) return fail(win32::filename_exced_range);
  buffer.resize(static_cast<std::size_t>(n));
  // Objects without a path, such as pipes, read as text like "pipe:[123]" and have no name to
  // return.
  if (buffer.empty() || buffer.front() != '/') return fail(win32::file_not_found);
  auto windows = ORVANE_TRY(machine.to_windows_path(buffer));
  return to_verbatim_path(windows);
}

Result<std::string> canonicalize_path(const Machine& machine, std::string_view windows_path) {
  auto host = ORVANE_TRY(machine.to_host_path(windows_path));
  // With a null buffer realpath allocates the result, which must be released with free once
  // copied.
  char* resolved = ::realpath(host.c_str(), nullptr);
  if (!resolved) return errno_error();
  std::string text = resolved;
  std::free(resolved);
  auto windows = ORVANE_TRY(machine.to_windows_path(text));
  return to_verbatim_path(windows);
}

Result<void> rename_path(const Machine& machine, std::string_view from, std::string_view to, bool replace) {
  auto a = ORVANE_TRY(machine.to_host_path(from));
  auto b = ORVANE_TRY(machine.to_host_path(to));
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), replace ? 0 : RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return fail(win32::already_exists);
    // ENOENT may mean that the source is missing or that the target's folder is. If the source is
    // still there, the folder must be what is missing, hence path_not_found.
    if (errno == ENOENT) {
      struct stat st{};
      if (::lstat(a.c_str(), &st) == 0) return fail(win32::path_not_found);
    }
    return errno_error();
  }
  return {};
}

Result<void> delete_path(const Machine& machine, std::string_view windows_path) {
  auto parent = ORVANE_TRY(host_parent(machine, windows_path));
  if (parent.leaf.empty()) return fail(win32::access_denied);
  struct stat st{};
  if (::fstatat(parent.parent.get(), parent.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_error();
  // Folders are refused before the unlink, so the caller gets access_denied whatever errno the
  // file system would use.
  if (S_ISDIR(st.st_mode)) return fail(win32::access_denied);
  if (::unlinkat(parent.parent.get(), parent.leaf.c_str(), 0) != 0) return errno_error();
  return {};
}

Result<void> sync_directory(const Machine& machine, std::string_view windows_path) {
  auto host = ORVANE_TRY(machine.to_host_path(windows_path));
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOTDIR ? fail(win32::directory) : errno_error();
  Fd owned(fd);
  // Syncing a file does not by itself store its name: a rename is sure to survive a power loss
  // only after the directory holding it is synced.
  if (::fsync(fd) != 0) return errno_error();
  return {};
}

Result<std::string> current_directory(const Machine& machine) {
  std::error_code ec;
  // The error_code form reports failure, for example when the working folder has been removed,
  // without throwing.
  const auto host = std::filesystem::current_path(ec);
  if (ec) return tl::make_unexpected(error_from_errno(ec.value()));
  return machine.to_windows_path(host);
}

}  // namespace orvane::platform
