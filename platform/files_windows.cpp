// Files on held handles over Win32. Relative opens go through NtCreateFile with the held
// folder as RootDirectory, one component at a time and each with FILE_OPEN_REPARSE_POINT, so
// no link, junction or other reparse point on the way is ever traversed; a name-surrogate
// reparse point (symbolic link, junction) met on the way or at the end is refused with
// ERROR_STOPPED_ON_SYMLINK.
#include "platform/files.h"

#include <windows.h>
#include <sddl.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "native/core/try.h"
#include "platform/win32_windows.h"
#include "platform/files_shared.h"
#include "platform/files_windows.h"
#include "platform/windows_path.h"

namespace orvane::platform {

// Not needed on Windows: the system deletes through the handle itself.
struct FileHandle::Origin {};

// The way from a raw HANDLE to a FileHandle, used by finish_open and duplicate. The FileHandle
// made here takes the handle over, so the caller must have given it up first; finish_open does so
// with release().
struct FileHandleAccess {
  static FileHandle make(HANDLE handle) {
    FileHandle file;
    file.handle_ = handle;
    return file;
  }
};

namespace {

// These are compared in their raw form because the Win32 codes they translate to are coarser or
// differ from what a caller of this service gets. A name collision, for instance, ends as
// file_exists in open_leaf but as already_exists in create_directory_at.
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103L);
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);

// Windows 10 1607's classes and flags, which the headers give only to later targets.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
// delete_file sends both flags together. The request without POSIX semantics goes through the
// older FileDispositionInfo class instead, with its own structure.
constexpr DWORD kDispositionDelete = 0x1;          // FILE_DISPOSITION_FLAG_DELETE
constexpr DWORD kDispositionPosixSemantics = 0x2;  // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
struct DispositionInfoEx {                         // FILE_DISPOSITION_INFO_EX
  DWORD Flags;
};
// rename_at tries the Ex class first, which reads a set of flags, and falls back to the older one,
// which reads a single replace byte.
constexpr auto kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
constexpr auto kFileRenameInformationEx = static_cast<FILE_INFORMATION_CLASS>(65);

// REPARSE_DATA_BUFFER (the driver headers' type) for the two link kinds.
struct ReparseData {
  // These fields take 16 bytes, and the name offsets count from the start of the name area, not
  // from the start of the structure. That area begins at byte 16 for a junction and at byte 20 for
  // a symbolic link, whose flags come in between; read_link_at works this out.
  ULONG ReparseTag;
  USHORT ReparseDataLength;
  USHORT Reserved;
  USHORT SubstituteNameOffset;
  USHORT SubstituteNameLength;
  USHORT PrintNameOffset;
  USHORT PrintNameLength;
  // Symbolic links have a ULONG of flags here, before their names; junctions do not.
};

// The sharing for internal opens, so that looking at a file does not stop other programs from
// reading, writing, renaming or deleting it. It also serves as the mask that limits a caller's
// share_mode to the three known bits.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An owned HANDLE for the steps of one operation.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  // The source is left with INVALID_HANDLE_VALUE, so its destructor closes nothing and the handle
  // is closed once.
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    // Without this test a move onto itself would close the handle and then keep nothing.
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  // Hands the handle out without closing it; from then on the receiver must close it.
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  void reset() {
    // Both values mean "no handle", since Win32 calls differ: CreateFileW reports failure with
    // INVALID_HANDLE_VALUE, while others leave a null.
    if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Translates to a Win32 code, so callers see one family of errors whether the work went through
// the native calls or through Win32.
tl::unexpected<Error> fail_nt_status(NTSTATUS status) {
  return tl::make_unexpected(windows_error(static_cast<std::uint32_t>(::RtlNtStatusToDosError(status))));
}

// Both tests are needed: the tag has a meaning only when the reparse attribute is set, and a
// reparse point whose tag is no name surrogate does not stand for another path, so it passes as a
// plain file or folder.
bool is_link_tag(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag);
}

Result<FILE_ATTRIBUTE_TAG_INFO> attribute_tag(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return fail_last_error();
  return tag;
}

using detail::wide;

// The defaults describe a harmless look at an existing object: attributes only, full sharing,
// either a file or a folder. names_a_link, stat_at and read_link_at use NtOpen{} as it is; the
// others change the fields they need.
struct NtOpen {
  ACCESS_MASK access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  ULONG attributes = FILE_ATTRIBUTE_NORMAL;  // of a file the open creates
  ULONG share = kShareAll;
  ULONG disposition = FILE_OPEN;
  ULONG options = 0;  // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE
  PSECURITY_DESCRIPTOR security = nullptr;  // of an object the open creates; none: inherited
};

// NtCreateFile of one name beneath `root` (an empty name reopens `root` itself), never
// following a reparse point.
Result<Handle> nt_open(HANDLE root, const std::wstring& name, const NtOpen& open, NTSTATUS* status_out = nullptr) {
  // UNICODE_STRING counts bytes in 16 bits, and 0xFFFE is the largest even count. A name of 32767
  // characters takes 65534 bytes and fits; one of 32768 would take 65536, wrap to a length of 0
  // and so reopen the root itself.
  if (name.size() * sizeof(wchar_t) > 0xFFFE) return fail(win32::filename_exced_range);
  UNICODE_STRING text;
  // The structure has no const pointer. `name` must outlive the call, as the buffer is borrowed
  // and not copied here.
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  // With `root` as the root directory the system resolves the name beneath that handle, whatever
  // has happened to the folder's path in the meantime.
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, open.security);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  // SYNCHRONIZE is added for every caller because FILE_SYNCHRONOUS_IO_NONALERT requires it.
  // Synchronous handles in turn let read and write call ReadFile and WriteFile without an
  // OVERLAPPED and rely on the file position the system keeps.
  const NTSTATUS status =
      ::NtCreateFile(&h, open.access | SYNCHRONIZE, &attributes, &io, nullptr, open.attributes, open.share,
                     open.disposition, open.options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  // Stored before the translation and on success too, so a caller can tell apart failures by their
  // native status.
  if (status_out) *status_out = status;
  if (!NT_SUCCESS(status)) return fail_nt_status(status);
  return Handle(h);
}

// Whether `name` beneath `root` is a symbolic link or junction (for an open that failed
// before it could look).
bool names_a_link(HANDLE root, const std::wstring& name) {
  // A second look by name, with no demand for a file or a folder, so a link of either kind can be
  // opened. Its answer picks the error code for an open that has already failed and gives no
  // access to anything; if the probe fails too, the caller reports its first error.
  auto probe = nt_open(root, name, NtOpen{});
  if (!probe) return false;
  auto tag = attribute_tag(probe->get());
  return tag && is_link_tag(tag->FileAttributes, tag->ReparseTag);
}

// The parent folder of a confined name and its leaf; `owned` stays empty when the parent is
// the held folder itself.
struct Parent {
  // Keeps the last folder of the walk open while `handle` is in use. `handle` is a borrowed copy,
  // either of this one or of the caller's folder, so a Parent must live until the operation on its
  // leaf is done.
  Handle owned;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring leaf;
};

// Walks down one held folder at a time. For the components a, b, c it opens a beneath `directory`,
// then b beneath a, and returns b's handle with the leaf c, which is not opened here. With one
// component the loop does not run. `components` must not be empty, because the last one is taken
// as the leaf.
Result<Parent> confined_parent(HANDLE directory, const std::vector<std::string>& components) {
  Parent parent;
  parent.handle = directory;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    auto name = ORVANE_TRY(wide(components[i]));
    NtOpen step;
    step.access = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
    step.options = FILE_DIRECTORY_FILE;
    NTSTATUS status = 0;
    // The open yields a link itself, not its target. A junction or a link to a folder counts as a
    // folder, so it opens and is caught by the tag check further down; a link to a file fails the
    // FILE_DIRECTORY_FILE demand, and names_a_link catches that one.
    auto next = nt_open(parent.handle, name, step, &status);
    if (!next) {
      if (names_a_link(parent.handle, name)) return fail(win32::stopped_on_symlink);
      // A missing or non-folder step in the middle is reported as path_not_found, which keeps it
      // apart from a missing leaf.
      if (status == kStatusObjectNameNotFound || status == kStatusNotADirectory) return fail(win32::path_not_found);
      return tl::make_unexpected(next.error());
    }
    auto tag = ORVANE_TRY(attribute_tag(next->get()));
    // Checked on the handle just opened and not by name, so the folder that was checked is the one
    // the next step goes through.
    if (is_link_tag(tag.FileAttributes, tag.ReparseTag)) return fail(win32::stopped_on_symlink);
    // The order matters: the assignment closes the previous folder, which was needed until the
    // next one had been opened beneath it, and `handle` is then pointed at the new one.
    parent.owned = std::move(*next);
    parent.handle = parent.owned.get();
  }
  parent.leaf = ORVANE_TRY(wide(components.back()));
  return parent;
}

// FILE_READ_ATTRIBUTES is asked for even when no option is set, because finish_open queries the
// attributes and the tag of whatever was opened.
ACCESS_MASK access_of(const OpenOptions& options) {
  ACCESS_MASK access = FILE_READ_ATTRIBUTES;
  if (options.read) access |= FILE_GENERIC_READ;
  if (options.write) access |= FILE_GENERIC_WRITE;
  if (options.delete_access) access |= DELETE;
  return access;
}

// Maps the creation mode and also checks the options. open_at and open_path call it before
// touching the file system, so a bad combination fails with nothing opened, created or emptied.
Result<ULONG> nt_disposition(const OpenOptions& options) {
  const bool truncates = options.creation == Creation::CreateAlways || options.creation == Creation::TruncateExisting;
  // Both of these modes can empty an existing file, so they are refused without write access.
  if (truncates && !options.write) return fail(win32::invalid_parameter);
  // An open never makes a folder; create_directory and create_directory_at do that.
  if (options.directory && options.creation != Creation::OpenExisting) return fail(win32::invalid_parameter);
  switch (options.creation) {
    case Creation::OpenExisting: return ULONG{FILE_OPEN};
    case Creation::CreateNew: return ULONG{FILE_CREATE};
    case Creation::OpenAlways: return ULONG{FILE_OPEN_IF};
    // Empties an existing file in place or creates a missing one, the counterpart of CREATE_ALWAYS
    // in create_disposition.
    case Creation::CreateAlways: return ULONG{FILE_OVERWRITE_IF};
    case Creation::TruncateExisting: return ULONG{FILE_OVERWRITE};
  }
  // Reached by a value outside the enumeration.
  return fail(win32::invalid_parameter);
}

// The Win32 counterpart of nt_disposition for open_path. It has no way to report an error and
// needs none there, as open_path runs nt_disposition on the same options first.
DWORD create_disposition(const OpenOptions& options) {
  switch (options.creation) {
    case Creation::OpenExisting: return OPEN_EXISTING;
    case Creation::CreateNew: return CREATE_NEW;
    case Creation::OpenAlways: return OPEN_ALWAYS;
    case Creation::CreateAlways: return CREATE_ALWAYS;
    case Creation::TruncateExisting: return TRUNCATE_EXISTING;
  }
  return OPEN_EXISTING;
}

// Checks what was opened against the options: a link at the end (unless followed), a folder
// where a file was asked for and the other way round, anything but a plain file under
// regular_only.
Result<FileHandle> finish_open(Handle handle, const OpenOptions& options, bool refuse_links) {
  // The handle is held by value, so each early return below closes it.
  auto tag = ORVANE_TRY(attribute_tag(handle.get()));
  // Comes before the folder checks because a junction also carries the directory attribute and
  // would otherwise be reported as a folder.
  if (refuse_links && is_link_tag(tag.FileAttributes, tag.ReparseTag)) return fail(win32::stopped_on_symlink);
  const bool is_directory = tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  // A folder is refused here even if `directory` is set as well. GetFileType sorts out pipes,
  // consoles and other devices, which the attributes need not show.
  if (options.regular_only && (is_directory || ::GetFileType(handle.get()) != FILE_TYPE_DISK)) {
    return fail(win32::bad_file_type);
  }
  if (options.directory && !is_directory) return fail(win32::directory);
  // The code CreateFileW gives for a folder opened as a file. It has to be made here for
  // open_path, because create_file passes FILE_FLAG_BACKUP_SEMANTICS and so opens folders too.
  if (!options.directory && is_directory) return fail(win32::access_denied);
  // Released so that the local Handle does not close what the FileHandle now owns.
  return FileHandleAccess::make(handle.release());
}

// Opens the leaf of a confined name with the caller's options.
Result<FileHandle> open_leaf(HANDLE parent, const std::wstring& leaf, const OpenOptions& options) {
  // An empty leaf reopens `parent` itself, which is how open_at serves the name ".".
  NtOpen open;
  open.access = access_of(options);
  if (options.temporary) open.attributes = FILE_ATTRIBUTE_TEMPORARY;
  // Bits outside the three sharing flags are dropped, not refused.
  open.share = options.share_mode & kShareAll;
  open.disposition = ORVANE_TRY(nt_disposition(options));
  // One of the two is set in each case, so the system refuses the wrong kind before it could
  // create or empty anything.
  open.options = options.directory ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE;
  NTSTATUS status = 0;
  auto handle = nt_open(parent, leaf, open, &status);
  if (!handle) {
    // These three can hide a link: a link to a file opened as a folder gives the first, a junction
    // opened as a file the second, and a link in the place of a new file the third. The caller
    // then learns of the link and not of the side effect.
    if (status == kStatusNotADirectory || status == kStatusFileIsADirectory || status == kStatusObjectNameCollision) {
      if (names_a_link(parent, leaf)) return fail(win32::stopped_on_symlink);
    }
    // CreateFileW's code for an existing name under CREATE_NEW.
    if (status == kStatusObjectNameCollision) return fail(win32::file_exists);
    if (status == kStatusNotADirectory) return fail(win32::directory);
    return tl::make_unexpected(handle.error());
  }
  return finish_open(std::move(*handle), options, true);
}

// The host path of a machine path in the verbatim form, so that long paths work.
Result<std::wstring> host_path(const Machine& machine, std::string_view windows_path) {
  return detail::verbatim_host_path(machine, windows_path);
}

Result<Handle> create_file(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. It applies to files as
  // well, so callers that want one kind must check what they got.
  HANDLE h = ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail_last_error();
  return Handle(h);
}

// Widened before the shift, as a 32-bit value shifted by 32 would be undefined. A high part of 1
// and a low part of 5 give 4294967301.
constexpr std::uint64_t filetime_of(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The volume's serial number and the 128-bit file number together identify the file, whatever name
// it was opened by.
Result<FileIdentity> identity_of(HANDLE h) {
  FILE_ID_INFO id{};
  if (!::GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) return fail_last_error();
  FileIdentity identity;
  identity.volume = id.VolumeSerialNumber;
  for (int i = 0; i < 8; ++i) {
    // Bytes 0 to 7 form the low half and bytes 8 to 15 the high half, lowest byte first. A 0x02 in
    // byte 1, for example, adds 0x200 to the low half.
    identity.file_id_low |= static_cast<std::uint64_t>(id.FileId.Identifier[i]) << (8 * i);
    identity.file_id_high |= static_cast<std::uint64_t>(id.FileId.Identifier[8 + i]) << (8 * i);
  }
  return identity;
}

Result<FileInfo> info_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION basic{};
  if (!::GetFileInformationByHandle(h, &basic)) return fail_last_error();
  FileInfo info;
  info.attributes = basic.dwFileAttributes;
  info.size = (static_cast<std::uint64_t>(basic.nFileSizeHigh) << 32) | basic.nFileSizeLow;
  info.last_write_time = filetime_of(basic.ftLastWriteTime);
  info.link_count = basic.nNumberOfLinks;
  // The tag costs a second query, so it is fetched just for reparse points.
  if (basic.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    auto tag = ORVANE_TRY(attribute_tag(h));
    if (IsReparseTagNameSurrogate(tag.ReparseTag)) info.kind = FileKind::SymbolicLink;
  }
  // The link decision comes first because a junction or a folder link has the directory attribute
  // too and would be listed as a folder.
  if (info.kind != FileKind::SymbolicLink) {
    if (basic.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      info.kind = FileKind::Directory;
      // What the system gives as a folder's size is no content length, so it is set to 0.
      info.size = 0;
    } else if (::GetFileType(h) != FILE_TYPE_DISK) {
      info.kind = FileKind::Other;
      info.attributes |= file_attribute::device;
    }
  }
  // Part of the result and not optional: on a file system that cannot supply the identity, the
  // whole call fails.
  info.identity = ORVANE_TRY(identity_of(h));
  return info;
}

// The handle's path as the system names it ("\\?\C:\..."), or file_not_found once the
// file is deleted.
Result<std::string> system_final_path(HANDLE h) {
  // Asked first because a deleted file can still be open through this handle. For a file, either a
  // pending deletion or a link count of 0 counts as deleted; for a folder, the pending deletion
  // alone. If this query itself fails, the path is still tried.
  FILE_STANDARD_INFO standard{};
  if (::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
      (standard.DeletePending || (!standard.Directory && standard.NumberOfLinks == 0))) {
    return fail(win32::file_not_found);
  }
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    // Returns the length without the terminator when the path fits, and the needed size with the
    // terminator when it does not. For a path of 300 characters the first call returns 301, the
    // buffer grows to 302, and the second call returns 300. It is a loop because the file can be
    // renamed to a longer path in between.
    const DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return fail_last_error();
    if (n < buffer.size()) {
      buffer.resize(n);
      return win32_text::to_utf8(buffer);
    }
    buffer.resize(n + 1);
  }
}

// A system path as the machine names it, in the verbatim form.
Result<std::string> machine_final_path(const Machine& machine, const std::string& system) {
  // With no root the machine's paths are the system's own. Otherwise the host path is mapped back
  // to the machine's, with the verbatim prefix taken off before the mapping and put on again after
  // it.
  if (machine.root().empty()) return system;
  auto host = ORVANE_TRY(wide(strip_verbatim_prefix(system)));
  auto windows = ORVANE_TRY(machine.to_windows_path(std::filesystem::path(host)));
  return to_verbatim_path(windows);
}

VolumeSpace space_of(const FILE_FS_FULL_SIZE_INFORMATION& full) {
  // The system counts in allocation units. With 8 sectors of 512 bytes a unit is 4096 bytes, so
  // 1000 units are 4096000 bytes. The cast keeps the products in 64 bits.
  const std::uint64_t unit = static_cast<std::uint64_t>(full.SectorsPerAllocationUnit) * full.BytesPerSector;
  VolumeSpace space;
  space.total_bytes = static_cast<std::uint64_t>(full.TotalAllocationUnits.QuadPart) * unit;
  // What the caller may still use, which a quota can make smaller than the volume's real free
  // space below.
  space.free_bytes_for_user = static_cast<std::uint64_t>(full.CallerAvailableAllocationUnits.QuadPart) * unit;
  space.free_bytes = static_cast<std::uint64_t>(full.ActualAvailableAllocationUnits.QuadPart) * unit;
  return space;
}

// The descriptor of a private folder: a protected DACL (no entry of the parent's applies)
// giving full control to the account of the calling thread's token, SYSTEM and the
// Administrators group, each entry inherited by the folders and files made inside it. The
// owner stays the system's default for the creator.
class PrivateFolderDescriptor {
 public:
  PrivateFolderDescriptor() = default;
  // Not copyable, since two copies would free the same descriptor.
  PrivateFolderDescriptor(const PrivateFolderDescriptor&) = delete;
  PrivateFolderDescriptor& operator=(const PrivateFolderDescriptor&) = delete;
  ~PrivateFolderDescriptor() {
    if (descriptor_) ::LocalFree(descriptor_);
  }
  // Null until make succeeds. The folder creators rely on this: null means that the new folder
  // gets its access rules by inheritance.
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

  // Finds the account, writes the rules as SDDL text and has the system turn that into a
  // descriptor. To be called once per object, as it stores the new pointer without freeing an
  // earlier one.
  Result<void> make() {
    HANDLE token = nullptr;
    // The thread's token comes first, so that a thread impersonating a user makes the folder for
    // that user. TRUE has the access check made as the process. ERROR_NO_TOKEN just means the
    // thread impersonates nobody, and then the process token is used.
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
      if (::GetLastError() != ERROR_NO_TOKEN) return fail_last_error();
      if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return fail_last_error();
    }
    Handle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The call above is expected to fail and to report the size needed. A size too small for even
    // the fixed part means it failed for another reason.
    if (size < sizeof(TOKEN_USER)) return fail_last_error();
    std::vector<std::uint8_t> buffer(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return fail_last_error();
    TOKEN_USER user{};
    // Copied out because a byte buffer promises no alignment for TOKEN_USER. The Sid pointer still
    // points into `buffer`, which must therefore live until the SID has been converted.
    std::memcpy(&user, buffer.data(), sizeof user);
    LPWSTR sid = nullptr;
    if (!::ConvertSidToStringSidW(user.User.Sid, &sid)) return fail_last_error();
    // D:P is the protected access list. In each entry A allows, OICI passes the entry on to files
    // and folders inside, and FA is full access; the last field is the account, here the user's
    // SID, then SY for SYSTEM and BA for the Administrators group.
    const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    ::LocalFree(sid);
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                 nullptr)) {
      // Leaves nothing for the destructor to free.
      descriptor_ = nullptr;
      return fail_last_error();
    }
    return {};
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

}  // namespace

// Systems before Windows 10 1607 (the class is unknown: invalid parameter) and file systems
// without POSIX semantics (FAT, exFAT: not supported or invalid parameter; a driver that knows
// no such request: invalid function).
bool files_windows::refuses_posix_semantics(std::uint32_t code) {
  // The test for falling back to the older request, shared by delete_file and rename_at. Other
  // codes, such as access denied or a sharing violation, are real failures and go to the caller
  // without a second try.
  return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}

// ---- FileHandle ----

void close_native_handle(NativeHandle handle) { ::CloseHandle(handle); }

Result<FileInfo> FileHandle::info() const {
  if (!is_open()) return fail(win32::invalid_handle);
  return info_of(handle_);
}

Result<FileIdentity> FileHandle::identity() const {
  if (!is_open()) return fail(win32::invalid_handle);
  return identity_of(handle_);
}

// May return fewer bytes than asked for, so a caller that needs a given amount must loop; 0 for a
// buffer that is not empty means the end.
Result<std::size_t> FileHandle::read(std::span<std::uint8_t> buffer) const {
  if (!is_open()) return fail(win32::invalid_handle);
  DWORD got = 0;
  // ReadFile takes a 32-bit count. The cap of 1 GiB keeps the cast from losing bits: a buffer of 3
  // GiB gets at most 1 GiB per call.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!::ReadFile(handle_, buffer.data(), want, &got, nullptr)) {
    const DWORD code = ::GetLastError();
    // Both are ends of the data and not errors: a position past the end of the file, and a pipe
    // whose other side has closed.
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return std::size_t{0};
    return tl::make_unexpected(windows_error(code));
  }
  return static_cast<std::size_t>(got);
}

Result<std::size_t> FileHandle::write(std::span<const std::uint8_t> bytes) const {
  if (!is_open()) return fail(win32::invalid_handle);
  if (bytes.empty()) return std::size_t{0};
  DWORD done = 0;
  // The same cap as in read, so a large span can be written in part; the returned count tells the
  // caller where to go on.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  if (!::WriteFile(handle_, bytes.data(), want, &done, nullptr)) return fail_last_error();
  return static_cast<std::size_t>(done);
}

Result<std::uint64_t> FileHandle::seek(std::int64_t offset, SeekFrom from) const {
  if (!is_open()) return fail(win32::invalid_handle);
  // Refused here for Begin alone. From the current position or the end a negative offset is
  // normal, and the system decides whether the result lies before the start.
  if (from == SeekFrom::Begin && offset < 0) return fail(win32::negative_seek);
  const DWORD method = from == SeekFrom::Begin ? FILE_BEGIN : from == SeekFrom::Current ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER at{};
  if (!::SetFilePointerEx(handle_, distance, &at, method)) return fail_last_error();
  return static_cast<std::uint64_t>(at.QuadPart);
}

Result<void> FileHandle::set_length(std::uint64_t length) const {
  if (!is_open()) return fail(win32::invalid_handle);
  // The system's length is signed, so a larger value would turn negative in the cast below.
  if (length > static_cast<std::uint64_t>(INT64_MAX)) return fail(win32::invalid_parameter);
  // Sets the length directly, without moving the file position as SetEndOfFile would require.
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!::SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end)) return fail_last_error();
  return {};
}

Result<void> FileHandle::flush() const {
  if (!is_open()) return fail(win32::invalid_handle);
  // The system wants write access on the handle for this.
  if (!::FlushFileBuffers(handle_)) return fail_last_error();
  return {};
}

Result<void> FileHandle::set_attributes(std::uint32_t attributes) const {
  if (!is_open()) return fail(win32::invalid_handle);
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  // The system reads attributes of 0 as "leave unchanged" too, just as it does the times.
  basic.FileAttributes = attributes;
  if (!::SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic)) return fail_last_error();
  return {};
}

// Both handles refer to the same open file, so they share one position: a seek or read through one
// moves the other. Each must be closed on its own. The copy has the same access and is not
// inherited by child processes.
Result<FileHandle> FileHandle::duplicate() const {
  if (!is_open()) return fail(win32::invalid_handle);
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle_, ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return fail_last_error();
  }
  return FileHandleAccess::make(copy);
}

// Does not wait: if another handle holds an overlapping lock, it fails at once. The range may lie
// beyond the end of the file.
Result<void> FileHandle::lock_exclusive(std::uint64_t offset, std::uint64_t length) const {
  if (!is_open()) return fail(win32::invalid_handle);
  if (length == 0) return fail(win32::invalid_parameter);
  OVERLAPPED at{};
  // The 64-bit offset goes in as two halves; 0x100000002 becomes a low part of 2 and a high part
  // of 1. The length is split the same way in the call.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, static_cast<DWORD>(length),
                    static_cast<DWORD>(length >> 32), &at)) {
    return fail_last_error();
  }
  return {};
}

// Offset and length must be those of an earlier lock_exclusive; the system does not release part
// of a locked range.
Result<void> FileHandle::unlock(std::uint64_t offset, std::uint64_t length) const {
  if (!is_open()) return fail(win32::invalid_handle);
  if (length == 0) return fail(win32::invalid_parameter);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!::UnlockFileEx(handle_, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at)) {
    return fail_last_error();
  }
  return {};
}

Result<VolumeSpace> FileHandle::volume_space() const {
  if (!is_open()) return fail(win32::invalid_handle);
  FILE_FS_FULL_SIZE_INFORMATION full{};
  IO_STATUS_BLOCK io{};
  // Asks through the held handle, so no path is needed and the answer is for the volume the file
  // is really on.
  const NTSTATUS status = ::NtQueryVolumeInformationFile(handle_, &io, &full, sizeof full, FileFsFullSizeInformation);
  if (!NT_SUCCESS(status)) return fail_nt_status(status);
  return space_of(full);
}

// POSIX semantics first: the name goes at once, even while another program (the indexer, a
// scan, a backup) holds the file with delete sharing, so the name can be made again at once.
// Where the system or the volume refuses that form, the classic disposition: the name goes
// when the last handle on the file closes, and cannot be opened or made again until then.
Result<void> FileHandle::delete_file() const {
  if (!is_open()) return fail(win32::invalid_handle);
  // The handle must have been opened with delete_access for either form to succeed.
  DispositionInfoEx posix{kDispositionDelete | kDispositionPosixSemantics};
  if (::SetFileInformationByHandle(handle_, kFileDispositionInfoEx, &posix, sizeof posix)) return {};
  // Read straight away, before another call can change it.
  const DWORD code = ::GetLastError();
  if (!files_windows::refuses_posix_semantics(code)) return tl::make_unexpected(windows_error(code));
  FILE_DISPOSITION_INFO classic{};
  classic.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(handle_, FileDispositionInfo, &classic, sizeof classic)) return fail_last_error();
  return {};
}

// Reads the folder in blocks of up to 64 KiB through the held handle, which needs read access, and
// sorts the names at the end.
Result<std::vector<DirectoryEntry>> FileHandle::list_directory() const {
  if (!is_open()) return fail(win32::invalid_handle);
  auto tag = ORVANE_TRY(attribute_tag(handle_));
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(win32::directory);
  std::vector<DirectoryEntry> entries;
  // The entries are read in place as structures with 64-bit fields, hence the alignment.
  alignas(8) std::uint8_t buffer[64 * 1024];
  // The restart form begins at the first entry, whatever an earlier listing through the same
  // handle has read. After the first block the plain form continues from there; staying with
  // restart would return the first block for ever.
  FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
  while (true) {
    if (!::GetFileInformationByHandleEx(handle_, kind, buffer, sizeof buffer)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_NO_MORE_FILES) break;
      return tl::make_unexpected(windows_error(code));
    }
    kind = FileFullDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + at);
      // The name has no terminator and its length is in bytes: 12 bytes are 6 characters.
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        DirectoryEntry out;
        // A name with no UTF-8 form is kept as such, never as a look-alike text that could
        // name another file.
        if (auto text = win32_text::to_utf8(name)) {
          out.name = std::move(*text);
        } else {
          // The entry stays in the list with its name left unset, so the caller can see that
          // something is there.
          out.unicode = false;
        }
        // For a reparse point the EaSize field holds its tag.
        if (is_link_tag(entry->FileAttributes, entry->EaSize)) {
          out.kind = FileKind::SymbolicLink;
        } else if (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          out.kind = FileKind::Directory;
        } else if (entry->FileAttributes & FILE_ATTRIBUTE_DEVICE) {
          out.kind = FileKind::Other;
        }
        entries.push_back(std::move(out));
      }
      // The offsets are relative to the current entry, and 0 marks the last one of the block.
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  sort_directory_entries(entries);
  return entries;
}

// ---- opens ----

Result<FileHandle> open_at(const FileHandle& directory, std::string_view relative, const OpenOptions& options) {
  if (!directory.is_open()) return fail(win32::invalid_handle);
  auto components = ORVANE_TRY(relative_components(relative));
  // Run for its checks alone, before a folder is opened; open_leaf asks again for the value.
  ORVANE_TRY(nt_disposition(options));
  if (components.size() == 1 && components.front() == ".") {
    // The held folder can be opened again as a folder but cannot be created, emptied or opened as
    // a file.
    if (!options.directory || options.creation != Creation::OpenExisting) return fail(win32::invalid_name);
    return open_leaf(directory.native(), std::wstring(), options);
  }
  // `parent` must stay in scope through open_leaf, since it owns the folder handle the leaf is
  // opened beneath.
  auto parent = ORVANE_TRY(confined_parent(directory.native(), components));
  return open_leaf(parent.handle, parent.leaf, options);
}

Result<FileHandle> open_path(const Machine& machine, std::string_view windows_path, const OpenOptions& options) {
  ORVANE_TRY(nt_disposition(options));
  auto path = ORVANE_TRY(host_path(machine, windows_path));
  // CreateFileW takes flags and file attributes in one argument. The temporary attribute has an
  // effect only if the call creates or empties the file.
  const DWORD flags = (options.follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT) |
                      (options.temporary ? FILE_ATTRIBUTE_TEMPORARY : 0);
  auto handle = ORVANE_TRY(create_file(path, access_of(options), options.share_mode & kShareAll,
                                       create_disposition(options), flags));
  // With follow_links the handle is already the target's; without it the handle is the link's own
  // and finish_open refuses it.
  return finish_open(std::move(handle), options, !options.follow_links);
}

// Links are never followed by the relative form on Windows: a link at the end is reported
// as itself.
Result<FileInfo> stat_at(const FileHandle& directory, std::string_view relative, bool) {
  if (!directory.is_open()) return fail(win32::invalid_handle);
  auto components = ORVANE_TRY(relative_components(relative));
  // Answered from the held handle, with no new open.
  if (components.size() == 1 && components.front() == ".") return directory.info();
  auto parent = ORVANE_TRY(confined_parent(directory.native(), components));
  auto handle = ORVANE_TRY(nt_open(parent.handle, parent.leaf, NtOpen{}));
  return info_of(handle.get());
}

Result<FileInfo> stat_path(const Machine& machine, std::string_view windows_path, bool follow_links) {
  auto path = ORVANE_TRY(host_path(machine, windows_path));
  // Asking for attributes alone lets this succeed on a file that another program holds without
  // sharing.
  auto handle = ORVANE_TRY(create_file(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                       follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
  return info_of(handle.get());
}

Result<void> create_directory_at(const FileHandle& directory, std::string_view relative, FolderAccess access) {
  if (!directory.is_open()) return fail(win32::invalid_handle);
  auto components = ORVANE_TRY(relative_components(relative));
  if (components.front() == ".") return fail(win32::invalid_name);
  auto parent = ORVANE_TRY(confined_parent(directory.native(), components));
  // Declared out here because the open below borrows the descriptor's pointer.
  PrivateFolderDescriptor descriptor;
  // Made before the folder, so the access rules apply from its first moment; if this fails, no
  // folder is made.
  if (access == FolderAccess::Private) ORVANE_TRY_VOID(descriptor.make());
  NtOpen open;
  open.security = descriptor.get();
  open.access = FILE_LIST_DIRECTORY;
  open.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  open.disposition = FILE_CREATE;
  open.options = FILE_DIRECTORY_FILE;
  NTSTATUS status = 0;
  auto made = nt_open(parent.handle, parent.leaf, open, &status);
  // FILE_CREATE fails on whatever already has the name, be it a file, a folder or a link.
  if (!made) return status == kStatusObjectNameCollision ? fail(win32::already_exists) : tl::make_unexpected(made.error());
  return {};
}

Result<void> create_directory(const Machine& machine, std::string_view windows_path, FolderAccess access) {
  auto path = ORVANE_TRY(host_path(machine, windows_path));
  PrivateFolderDescriptor descriptor;
  if (access == FolderAccess::Private) ORVANE_TRY_VOID(descriptor.make());
  // The last member keeps the handle from being inherited and has no bearing on the access entries
  // passed on inside the folder.
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  if (!::CreateDirectoryW(path.c_str(), descriptor.get() ? &security : nullptr)) {
    const DWORD code = ::GetLastError();
    // The root of a drive exists.
    if (code == ERROR_ACCESS_DENIED && !windows_parent(windows_path)) return fail(win32::already_exists);
    return tl::make_unexpected(windows_error(code));
  }
  return {};
}

// The confined hard link: the existing name, opened as itself beneath its folder, gets the
// new name beneath the other folder (FileLinkInformation relative to that folder's handle).
Result<void> hard_link_at(const FileHandle& directory, std::string_view existing, const FileHandle& new_directory,
                          std::string_view new_name) {
  if (!directory.is_open() || !new_directory.is_open()) return fail(win32::invalid_handle);
  auto from = ORVANE_TRY(relative_components(existing));
  auto to = ORVANE_TRY(relative_components(new_name));
  // "." names the held folder itself, which can neither be linked nor serve as a new name.
  if (from.front() == "." || to.front() == ".") return fail(win32::invalid_name);
  auto from_parent = ORVANE_TRY(confined_parent(directory.native(), from));
  auto to_parent = ORVANE_TRY(confined_parent(new_directory.native(), to));
  NtOpen open;
  open.access = FILE_WRITE_ATTRIBUTES;
  // Hard links are for files; a folder as the source fails at this open.
  open.options = FILE_NON_DIRECTORY_FILE;
  auto source = ORVANE_TRY(nt_open(from_parent.handle, from_parent.leaf, open));
  const std::size_t name_bytes = to_parent.leaf.size() * sizeof(wchar_t);
  // The name follows the fixed part directly, with its length in bytes and no terminator: "b.txt"
  // adds 10 bytes. The structure already has room for one character, so the block is a little
  // larger than needed.
  std::vector<std::uint8_t> block(sizeof(FILE_LINK_INFORMATION) + name_bytes);
  auto* link = reinterpret_cast<FILE_LINK_INFORMATION*>(block.data());
  // An existing name is left alone and comes back as a collision, reported below as
  // already_exists.
  link->ReplaceIfExists = FALSE;
  link->RootDirectory = to_parent.handle;
  link->FileNameLength = static_cast<ULONG>(name_bytes);
  std::copy(to_parent.leaf.begin(), to_parent.leaf.end(), link->FileName);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      ::NtSetInformationFile(source.get(), &io, link, static_cast<ULONG>(block.size()), FileLinkInformation);
  if (!NT_SUCCESS(status)) {
    if (status == kStatusObjectNameCollision) return fail(win32::already_exists);
    return fail_nt_status(status);
  }
  return {};
}

// The rename by handle: the source, opened as itself with DELETE access, is renamed to a
// name relative to the target folder's handle (FileRenameInformationEx with POSIX semantics
// where the system has it, else FileRenameInformation).
Result<void> rename_at(const FileHandle& directory, std::string_view from, const FileHandle& new_directory,
                       std::string_view to, bool replace) {
  if (!directory.is_open() || !new_directory.is_open()) return fail(win32::invalid_handle);
  auto a = ORVANE_TRY(relative_components(from));
  auto b = ORVANE_TRY(relative_components(to));
  if (a.front() == "." || b.front() == ".") return fail(win32::invalid_name);
  auto pa = ORVANE_TRY(confined_parent(directory.native(), a));
  auto pb = ORVANE_TRY(confined_parent(new_directory.native(), b));
  NtOpen open;
  // With no demand for a file or a folder in the options, the same open serves both.
  open.access = DELETE | FILE_READ_ATTRIBUTES;
  auto source = ORVANE_TRY(nt_open(pa.handle, pa.leaf, open));
  const std::size_t name_bytes = pb.leaf.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> block(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(block.data());
  rename->RootDirectory = pb.handle;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::copy(pb.leaf.begin(), pb.leaf.end(), rename->FileName);
  // FILE_RENAME_INFO has the layout of FILE_RENAME_INFORMATION(_EX). The call is
  // NtSetInformationFile, which SetFileInformationByHandle wraps, so that the name stays
  // relative to the folder's handle on every system.
  rename->Flags = FILE_RENAME_FLAG_POSIX_SEMANTICS | (replace ? FILE_RENAME_FLAG_REPLACE_IF_EXISTS : 0);
  IO_STATUS_BLOCK io{};
  NTSTATUS status = ::NtSetInformationFile(source.get(), &io, rename, static_cast<ULONG>(block.size()),
                                           kFileRenameInformationEx);
  // The native status is translated first, because refuses_posix_semantics knows Win32 codes.
  if (!NT_SUCCESS(status) && files_windows::refuses_posix_semantics(::RtlNtStatusToDosError(status))) {
    // Flags and ReplaceIfExists share their storage. The whole field is cleared before the one
    // byte is set, so nothing of the flags is left for the older class to read.
    rename->Flags = 0;
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    status = ::NtSetInformationFile(source.get(), &io, rename, static_cast<ULONG>(block.size()),
                                    kFileRenameInformation);
  }
  if (NT_SUCCESS(status)) return {};
  if (status == kStatusObjectNameCollision) return fail(win32::already_exists);
  return fail_nt_status(status);
}

// The substitute name of a symbolic link or junction, "\??\" taken off absolute targets.
Result<std::string> read_link_at(const FileHandle& directory, std::string_view relative) {
  if (!directory.is_open()) return fail(win32::invalid_handle);
  auto components = ORVANE_TRY(relative_components(relative));
  if (components.front() == ".") return fail(win32::invalid_name);
  auto parent = ORVANE_TRY(confined_parent(directory.native(), components));
  auto link = ORVANE_TRY(nt_open(parent.handle, parent.leaf, NtOpen{}));
  // The largest size a reparse point can have, so one call is enough.
  std::vector<std::uint8_t> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!::DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &got, nullptr)) {
    return fail_last_error();
  }
  // A shorter answer would leave some of the fixed fields unfilled.
  if (got < sizeof(ReparseData)) return fail(win32::invalid_data);
  ReparseData data{};
  std::memcpy(&data, buffer.data(), sizeof data);
  std::size_t names = sizeof(ReparseData);
  if (data.ReparseTag == IO_REPARSE_TAG_SYMLINK) {
    names += sizeof(ULONG);
  } else if (data.ReparseTag != IO_REPARSE_TAG_MOUNT_POINT) {
    return fail(win32::not_supported);
  }
  // For a symbolic link with a name offset of 0 the name starts at byte 20; with a length of 12
  // the answer must hold at least 32 bytes. The offset and length have 16 bits each, so the sums
  // cannot overflow.
  const std::size_t start = names + data.SubstituteNameOffset;
  if (start + data.SubstituteNameLength > got || data.SubstituteNameLength % sizeof(wchar_t) != 0) {
    return fail(win32::invalid_data);
  }
  std::wstring text(data.SubstituteNameLength / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), buffer.data() + start, data.SubstituteNameLength);
  std::wstring_view target = text;
  if (target.starts_with(L"\\??\\")) target.remove_prefix(4);
  return win32_text::to_utf8(target);
}

Result<VolumeSpace> volume_space(const Machine& machine, std::string_view windows_path) {
  auto path = ORVANE_TRY(host_path(machine, windows_path));
  ULARGE_INTEGER available{}, total{}, free{};
  if (!::GetDiskFreeSpaceExW(path.c_str(), &available, &total, &free)) return fail_last_error();
  VolumeSpace space;
  space.total_bytes = total.QuadPart;
  space.free_bytes_for_user = available.QuadPart;
  space.free_bytes = free.QuadPart;
  // An override changes just what the user may use; the total and the volume's free space stay the
  // real ones.
  if (auto bytes = machine.free_space_override()) space.free_bytes_for_user = *bytes;
  return space;
}

Result<std::string> final_path(const Machine& machine, const FileHandle& handle) {
  if (!handle.is_open()) return fail(win32::invalid_handle);
  auto system = ORVANE_TRY(system_final_path(handle.native()));
  return machine_final_path(machine, system);
}

Result<std::string> canonicalize_path(const Machine& machine, std::string_view windows_path) {
  auto path = ORVANE_TRY(host_path(machine, windows_path));
  // No FILE_FLAG_OPEN_REPARSE_POINT here, so links are followed and the result names the target.
  // The path must therefore exist.
  auto handle = ORVANE_TRY(create_file(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0));
  auto system = ORVANE_TRY(system_final_path(handle.get()));
  return machine_final_path(machine, system);
}

Result<void> rename_path(const Machine& machine, std::string_view from, std::string_view to, bool replace) {
  auto a = ORVANE_TRY(host_path(machine, from));
  auto b = ORVANE_TRY(host_path(machine, to));
  // Without MOVEFILE_COPY_ALLOWED a move of a file to another volume fails and is not turned into
  // a copy and a delete.
  if (!::MoveFileExW(a.c_str(), b.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    const DWORD code = ::GetLastError();
    // Gives an existing target the same code as rename_at does.
    if (code == ERROR_FILE_EXISTS) return fail(win32::already_exists);
    return tl::make_unexpected(windows_error(code));
  }
  return {};
}

Result<void> delete_path(const Machine& machine, std::string_view windows_path) {
  auto path = ORVANE_TRY(host_path(machine, windows_path));
  // These are the attributes of the link itself where the path ends in one, so the choice below
  // does not depend on its target.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail_last_error();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // A real folder is refused even when it is empty.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return fail(win32::access_denied);
    // A link to a folder is removed itself.
    if (!::RemoveDirectoryW(path.c_str())) return fail_last_error();
    return {};
  }
  if (!::DeleteFileW(path.c_str())) return fail_last_error();
  return {};
}

// Flushes the folder's own entries; Windows needs write access on the folder handle for it.
Result<void> sync_directory(const Machine& machine, std::string_view windows_path) {
  auto path = ORVANE_TRY(host_path(machine, windows_path));
  auto handle = ORVANE_TRY(create_file(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0));
  auto tag = ORVANE_TRY(attribute_tag(handle.get()));
  // create_file opens files as well as folders, so the kind has to be checked before the flush.
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(win32::directory);
  if (!::FlushFileBuffers(handle.get())) return fail_last_error();
  return {};
}

Result<std::string> current_directory(const Machine& machine) {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    // When the buffer is too small, the result counts the terminator: a path of 300 characters
    // gives 301, the buffer gets that size, and the next call returns 300. The loop covers another
    // thread changing the folder in between, as it belongs to the whole process.
    const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return fail_last_error();
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);
  }
  return machine.to_windows_path(std::filesystem::path(buffer));
}

}  // namespace orvane::platform
