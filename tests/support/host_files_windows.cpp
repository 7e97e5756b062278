// Host file helpers over Win32 (the Windows build).
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/support/host_files.h"

namespace orvane::test {
namespace {

std::string code_text(const char* what, DWORD code) { return std::string(what) + " failed with error " + std::to_string(code); }

// Deleter for the handles given out as shared_ptr<void>: the handle closes when the last copy
// goes. The functions that use it throw on INVALID_HANDLE_VALUE first, so it receives opened
// handles alone.
struct HandleCloser {
  void operator()(void* h) const { ::CloseHandle(h); }
};

}  // namespace

LinkMade make_file_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (developer mode)
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), kUnprivileged)) {
    return {false, code_text("CreateSymbolicLinkW", ::GetLastError())};
  }
  // Asks for the attributes of the new name itself, since a true return alone does not prove that
  // a link exists.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set and would pass the reparse-point test, so it is ruled
  // out first.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return {false, "CreateSymbolicLinkW reported success and made no link"};
  }
  return {true, ""};
}

// Makes an empty folder, then turns it into a junction by writing a reparse buffer to it. If
// opening or writing fails, the folder is removed again, so that no plain folder is left where a
// link was wanted. A name that already exists fails at the first step and is left alone.
LinkMade make_folder_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return {false, code_text("CreateDirectoryW", ::GetLastError())};
  // Opening a folder takes FILE_FLAG_BACKUP_SEMANTICS; FILE_FLAG_OPEN_REPARSE_POINT addresses the
  // name itself instead of following it.
  HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Saved before the cleanup, because RemoveDirectoryW may replace the thread's last error.
    const DWORD code = ::GetLastError();
    ::RemoveDirectoryW(link.c_str());
    return {false, code_text("CreateFileW", code)};
  }
  // A mount-point reparse buffer: the substitute name "\??\<target>", then the print name.
  const std::wstring absolute = std::filesystem::absolute(target).native();
  const std::wstring substitute = L"\\??\\" + absolute;
  // Size in bytes of both names, each with its closing null. For the target `C:\t` that is (8 + 1
  // + 4 + 1) * 2 = 28.
  const std::size_t names = (substitute.size() + 1 + absolute.size() + 1) * sizeof(wchar_t);
  // Eight bytes of header, eight of name offsets and lengths, then the names: 44 bytes in the
  // example. The vector starts zeroed, which leaves the reserved field at bytes 6 and 7 as zero.
  std::vector<std::uint8_t> data(8 + 8 + names);
  // Writes the low byte first, the order in which Windows reads these 16-bit fields.
  auto put16 = [&](std::size_t at, std::size_t value) {
    data[at] = static_cast<std::uint8_t>(value);
    data[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(data.data(), &tag, 4);
  // Counts what follows the eight header bytes, so 36 of the 44 bytes in the example.
  put16(4, 8 + names);                                   // ReparseDataLength
  put16(8, 0);                                           // SubstituteNameOffset
  // Name lengths leave out the closing null while the offsets step over it: in the example the
  // length is 16 and the print name starts at 18, counted from byte 16 of the buffer.
  put16(10, substitute.size() * sizeof(wchar_t));        // SubstituteNameLength
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // PrintNameOffset
  put16(14, absolute.size() * sizeof(wchar_t));          // PrintNameLength
  std::memcpy(data.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(data.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), absolute.c_str(),
              (absolute.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL set = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                                     nullptr, 0, &returned, nullptr);
  // Read before CloseHandle, which may change the last error.
  const DWORD code = set ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (!set) {
    ::RemoveDirectoryW(link.c_str());
    return {false, code_text("FSCTL_SET_REPARSE_POINT", code)};
  }
  return {true, ""};
}

void set_write_time(const std::filesystem::path& path, std::int64_t unix_seconds) {
  // The right to write attributes is enough to set times, and sharing everything lets this work
  // beside other holders that share as well.
  HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open " + path.string() + ": " + code_text("CreateFileW", ::GetLastError()));
  }
  constexpr std::int64_t kUnixEpoch = 116444736000000000LL;  // FILETIME of 1970
  // FILETIME counts steps of 100 nanoseconds, ten million to a second: a Unix time of 1 gives
  // 116444736010000000.
  const auto ticks = static_cast<std::uint64_t>(kUnixEpoch + unix_seconds * 10000000LL);
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // The null leaves the creation time as it is; the access and write times both get the new value.
  const BOOL set = ::SetFileTime(h, nullptr, &time, &time);
  const DWORD code = set ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (!set) throw std::runtime_error("cannot set the time of " + path.string() + ": " + code_text("SetFileTime", code));
}

std::uint32_t link_count(const std::filesystem::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL read = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  return read ? info.nNumberOfLinks : 0;
}

std::size_t open_handle_count() {
  DWORD count = 0;
  if (!::GetProcessHandleCount(::GetCurrentProcess(), &count)) {
    throw std::runtime_error(code_text("GetProcessHandleCount", ::GetLastError()));
  }
  return count;
}

std::shared_ptr<void> hold_without_sharing(const std::filesystem::path& path) {
  // Share mode 0 also works backwards: the open fails if another handle to the file already reads
  // or writes it. The backup flag lets `path` be a folder too.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot hold " + path.string() + ": " + code_text("CreateFileW", ::GetLastError()));
  }
  return std::shared_ptr<void>(h, HandleCloser{});
}

std::shared_ptr<void> hold_for_reading(const std::filesystem::path& path) {
  // Other readers must share reading to get in beside this handle, and an already open writer
  // makes this call fail.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot hold " + path.string() + ": " + code_text("CreateFileW", ::GetLastError()));
  }
  return std::shared_ptr<void>(h, HandleCloser{});
}

std::shared_ptr<void> serve_silent_pipe(const std::string& name) {
  const std::wstring full = L"\\\\.\\pipe\\" + std::filesystem::path(name).native();
  // A limit of one instance means a second pipe of the same name cannot be made while this one
  // lives. A client can connect without a ConnectNamedPipe call here, and its blocking reads then
  // wait, as nothing is written.
  HANDLE h = ::CreateNamedPipeW(full.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot make the pipe " + name + ": " + code_text("CreateNamedPipeW", ::GetLastError()));
  }
  return std::shared_ptr<void>(h, HandleCloser{});
}

}  // namespace orvane::test
