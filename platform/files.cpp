// The file service's part that both systems share: it works through the services of
// files_linux.cpp and files_windows.cpp and touches no OS itself.
#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "native/core/try.h"
#include "platform/files_shared.h"
#include "platform/known_folders.h"
#include "platform/windows_path.h"

namespace orvane::platform {

// Splits at either slash in one pass. The index runs up to size() itself, so that the end of the
// text closes the last piece just as a separator would: "a/b" gives "a" and "b". One bad piece
// fails the whole path.
Result<std::vector<std::string>> relative_components(std::string_view relative) {
  if (relative.empty()) return fail(win32::invalid_name);
  // A lone dot is let through as its own single component, before the name check can judge it.
  if (relative == ".") return std::vector<std::string>{"."};
  if (relative.front() == '\\' || relative.front() == '/') return fail(win32::invalid_name);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && relative[i] != '\\' && relative[i] != '/') continue;
    auto piece = relative.substr(start, i - start);
    start = i + 1;
    // In "a/" the empty piece comes at i == size() and is skipped; in "a//b" it comes at i == 2,
    // before the end, and fails.
    if (piece.empty()) {
      if (i == relative.size()) continue;  // one trailing separator
      return fail(win32::invalid_name);
    }
    if (!is_valid_windows_name(piece)) return fail(win32::invalid_name);
    out.emplace_back(piece);
  }
  if (out.empty()) return fail(win32::invalid_name);
  return out;
}

void sort_directory_entries(std::vector<DirectoryEntry>& entries) {
  // Orders by the upper-cased names first. Names that differ in case alone have equal keys and
  // fall back to the exact bytes, so the order doesn't depend on how the entries arrived.
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    auto ka = windows_upper(a.name), kb = windows_upper(b.name);
    return ka != kb ? ka < kb : a.name < b.name;
  });
}

// ---- FileIdentity ----

std::string FileIdentity::file_id_hex() const {
  // Two halves of 16 digits, zero-padded, and the terminating zero.
  char buffer[33];
  std::snprintf(buffer, sizeof buffer, "%016llx%016llx", static_cast<unsigned long long>(file_id_high),
                static_cast<unsigned long long>(file_id_low));
  return buffer;
}

// Least significant byte first, the low half before the high one, so the reverse of the hex text:
// a low half of 0x0102 gives 02 01 at the start here, while the hex text ends in 0102.
std::array<std::uint8_t, 16> FileIdentity::file_id_bytes() const {
  std::array<std::uint8_t, 16> out{};
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<std::uint8_t>(file_id_low >> (8 * i));
    out[8 + i] = static_cast<std::uint8_t>(file_id_high >> (8 * i));
  }
  return out;
}

// ---- FileHandle ----

FileHandle::FileHandle(FileHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidNativeHandle)),
      can_delete_(std::exchange(other.can_delete_, false)),
      origin_(std::move(other.origin_)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test, moving a handle onto itself would close it and lose it.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kInvalidNativeHandle);
    can_delete_ = std::exchange(other.can_delete_, false);
    origin_ = std::move(other.origin_);
  }
  return *this;
}

FileHandle::~FileHandle() { close(); }

// Resets every field, so a second call, or the destructor after an explicit close, finds nothing
// left to release.
void FileHandle::close() {
  if (is_open()) close_native_handle(handle_);
  handle_ = kInvalidNativeHandle;
  can_delete_ = false;
  origin_.reset();
}

// A write may take fewer bytes than offered, so the rest is offered again: of 10 bytes with 4
// taken, the next call gets 6. After an error the earlier bytes stay written. Empty input succeeds
// without a write.
Result<void> FileHandle::write_all(std::span<const std::uint8_t> bytes) const {
  while (!bytes.empty()) {
    auto n = ORVANE_TRY(write(bytes));
    // Zero bytes taken without an error would otherwise loop forever.
    if (n == 0) return tl::make_unexpected(make_error(win32::gen_failure, "failed to write whole buffer"));
    bytes = bytes.subspan(n);
  }
  return {};
}

// ---- whole files ----

Result<std::string> read_owned_file(const Machine& machine, std::string_view windows_path, std::uint64_t max_bytes) {
  OpenOptions options;
  options.read = true;
  options.creation = Creation::OpenExisting;
  options.follow_links = false;
  options.regular_only = true;
  // Others may write, rename or delete the file while it is open here, so it can change during the
  // read; read_to_end checks the limit again for that reason.
  options.share_mode = file_share::read | file_share::write | file_share::del;
  auto file = open_path(machine, windows_path, options);
  if (!file) return tl::make_unexpected(file.error());
  return read_to_end(*file, max_bytes);
}

Result<std::string> read_to_end(const FileHandle& file, std::uint64_t max_bytes) {
  auto info = file.info();
  if (!info) return tl::make_unexpected(info.error());
  if (info->size > max_bytes) return fail(win32::file_too_large);
  // One byte more than the limit shows a file that grew meanwhile.
  const std::uint64_t cap = max_bytes == UINT64_MAX ? max_bytes : max_bytes + 1;
  // Room for the reported size and one byte more, so an unchanged file fits and the read that
  // returns 0 needs no growth. The buffer is never empty, which the doubling below relies on.
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(info->size + 1, cap)), '\0');
  std::size_t total = 0;
  while (true) {
    if (total == bytes.size()) {
      // With a limit of 10 the cap is 11: a file that grew to 12 bytes fills all 11, the loop
      // stops, and 11 > 10 gives file_too_large.
      if (bytes.size() >= cap) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, bytes.size() * 2)));
    }
    std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(bytes.data()) + total, bytes.size() - total);
    auto got = file.read(room);
    if (!got) return tl::make_unexpected(got.error());
    if (*got == 0) break;
    total += *got;
  }
  if (total > max_bytes) return fail(win32::file_too_large);
  bytes.resize(total);
  return bytes;
}

// ---- folders and links ----

namespace {

// `path` is `folder` or lies inside it, compared by the system's keys.
bool lies_in(std::string_view path, std::string_view folder) {
  if (path.empty() || folder.empty()) return false;
  const auto key = windows_path_key(path);
  const auto home = windows_path_key(folder);
  if (!key || !home) return false;
  // The character after the folder's key must be a separator, or "C:\Anna" would count as inside
  // "C:\Ann". A folder such as "C:\" already ends with its own.
  return *key == *home || (key->size() > home->size() && key->starts_with(*home) &&
                           ((*key)[home->size()] == '\\' || home->ends_with('\\')));
}

// The final path of the nearest existing parent of `windows_path`, read through its handle,
// with the rest of the path after it; none when that parent cannot be opened or named.
std::optional<std::string> resolved_place(const Machine& machine, std::string_view windows_path) {
  auto normal = normalize_windows_path(windows_path);
  if (!normal) return std::nullopt;
  // The last name is set aside unopened; the search starts at its parent. If of C:\a\b\c just C:\a
  // exists and leads to D:\x, rest grows from "c" to "b\c" and the result is D:\x\b\c.
  std::string rest = windows_file_name(*normal).value_or("");
  std::optional<std::string> parent = windows_parent(*normal);
  OpenOptions options;
  options.read = false;  // attributes alone: a folder the account may pass but not list
  options.directory = true;
  options.follow_links = true;
  options.share_mode = file_share::read | file_share::write | file_share::del;
  while (parent) {
    auto held = open_path(machine, *parent, options);
    if (held) {
      auto final = final_path(machine, *held);
      if (!final) return std::nullopt;
      return rest.empty() ? *final : join_windows_path(*final, rest);
    }
    const auto code = held.error().code;
    // Climbing goes on only past folders that don't exist. One that fails otherwise, say with
    // access denied, may be a link to another place, so no answer is given.
    if (code != win32::file_not_found && code != win32::path_not_found) return std::nullopt;
    const auto name = windows_file_name(*parent);
    if (!name) return std::nullopt;
    rest = rest.empty() ? *name : join_windows_path(*name, rest);
    parent = windows_parent(*parent);
  }
  return std::nullopt;
}

}  // namespace

// In the profile folder (or the folder itself): Windows gives it entries of the account's own.
FolderAccess folder_access_of(const FolderPlace& place) {
  // Both forms must lie inside: a typed path in the profile may lead out of it through a link, and
  // a path typed elsewhere may lead in. Either case gives Private.
  const bool inside = lies_in(place.typed, place.profile) && lies_in(place.final, place.profile_final);
  return inside ? FolderAccess::Inherited : FolderAccess::Private;
}

FolderAccess top_folder_access(const Machine& machine, std::string_view windows_path) {
  auto final = resolved_place(machine, windows_path);
  if (!final) return FolderAccess::Private;
  return top_folder_access(machine, windows_path, *final);
}

// Every step that fails gives Private, the same answer as for a folder outside the profile. The
// profile is canonicalized too, so that the final paths are compared like with like.
FolderAccess top_folder_access(const Machine& machine, std::string_view windows_path, std::string_view final_path) {
  auto profile = known_folder(machine, KnownFolder::Profile);
  if (!profile) return FolderAccess::Private;
  auto profile_final = canonicalize_path(machine, *profile);
  if (!profile_final) return FolderAccess::Private;
  return folder_access_of(FolderPlace{std::string(windows_path), std::string(final_path), std::move(*profile),
                                      std::move(*profile_final)});
}

Result<void> hard_link_at(const Machine& machine, const FileHandle& directory, std::string_view existing,
                          const FileHandle& new_directory, std::string_view new_name) {
  // A fault set on the machine is returned before any link is made.
  if (auto fault = machine.hard_link_fault()) return tl::make_unexpected(*fault);
  return hard_link_at(directory, existing, new_directory, new_name);
}

}  // namespace orvane::platform
