/*
 * Opens the runtime installer bundle beside the running executable, checks its files against
 * pinned digests and can keep their handles open for later use. load_runtime_bundle does the
 * central work: it walks from the path's root to the manager folder one component at a time, then
 * checks the manifest, the two licenses and the installer. inspect_runtime_bundle reduces that to
 * a status and lets the handles go. prepare_runtime_bundle_installer keeps them, puts destination
 * witnesses around the load and checks the signer. recheck_runtime_installer needs the result of
 * that preparation, since it compares the path with the held installer.
 */
#include "native/msi/runtime_bundle.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "native/core/try.h"

#include "native/core/utf8.h"
#include "native/msi/msi_internal.h"
#include "native/transaction/io_error.h"
#include "platform/authenticode.h"
#include "platform/known_folders.h"
#include "platform/windows_path.h"

namespace orvane::msi {

using platform::FileHandle;
using platform::FileInfo;
using platform::FileKind;
namespace attr = platform::file_attribute;

namespace {

using detail::cancelled;
using detail::kWitnessMetadataBudget;

// Both limits apply to the manager folder and are tested before a handle is opened. The first
// counts bytes of text, the second bounds the number of folders the walk opens.
constexpr std::size_t kMaxPathBytes = 32'768;
constexpr std::size_t kMaxComponents = 256;

tl::unexpected<RuntimeBundleStatus> bundle_fail(RuntimeBundleStatus status) { return tl::make_unexpected(status); }
tl::unexpected<RuntimeBundleStatus> bundle_fail(const platform::Error& error) {
  return tl::make_unexpected(bundle_failure_status(error));
}

// Reading and writing are shared but deleting is not. On Windows, renaming or removing a folder
// asks for delete access, which this share mode does not grant to others.
platform::OpenOptions directory_options() {
  platform::OpenOptions options;
  options.directory = true;
  options.share_mode = platform::file_share::read | platform::file_share::write;
  return options;
}

// Others may only read while the file is held.
platform::OpenOptions file_options() {
  platform::OpenOptions options;
  options.regular_only = true;
  options.share_mode = platform::file_share::read;
  return options;
}

// Reads the whole file through one buffer, handing each chunk on; the size and time checks
// of the bundle around it.
BundleResult<std::uint64_t> read_bundle_file(const FileHandle& file, std::uint64_t limit, const CancelCheck& cancel,
                                             const std::function<void(std::span<const std::uint8_t>)>& chunk) {
  auto first = file.info();
  if (!first) return bundle_fail(first.error());
  // A file already over the limit is Invalid, while one that grows past it during the read is
  // reported as Changed further down.
  if (first->size > limit) return bundle_fail(RuntimeBundleStatus::Invalid);
  if (cancelled(cancel)) return bundle_fail(RuntimeBundleStatus::Cancelled);
  std::vector<std::uint8_t> buffer(kBundleChunkBytes);
  std::uint64_t total = 0;
  // One byte beyond the limit makes growth visible. With a limit of 100, up to 101 bytes are asked
  // for, and a file of exactly 100 still gets a last request for one byte, whose empty answer ends
  // the loop. The limit must be below the largest 64-bit value for this sum to hold.
  const std::uint64_t asked_at_most = limit + 1;
  for (;;) {
    const std::uint64_t left = asked_at_most - total;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    auto got = file.read(std::span<std::uint8_t>(buffer.data(), want));
    if (!got) return bundle_fail(got.error());
    if (*got == 0) break;
    total += *got;
    // Tested before the chunk is handed on, so the receiver never gets more than `limit` bytes.
    if (total > limit) return bundle_fail(RuntimeBundleStatus::Changed);
    chunk(std::span<const std::uint8_t>(buffer.data(), *got));
    if (cancelled(cancel)) return bundle_fail(RuntimeBundleStatus::Cancelled);
  }
  auto second = file.info();
  if (!second) return bundle_fail(second.error());
  // The bytes read must match the size before and after, and the write time must not have moved.
  // Otherwise the chunks may mix two states of the file, and the caller has to discard what it
  // collected.
  if (total != first->size || total != second->size || first->last_write_time != second->last_write_time) {
    return bundle_fail(RuntimeBundleStatus::Changed);
  }
  return total;
}

// Drops a carriage return only where a line feed follows, so a lone one, or one at the very end,
// stays. The text then hashes the same with either style of line ending.
std::string lf_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Opens and hashes through the same handle, so the bytes checked belong to the file that is kept.
// `out` receives the handle only after the digest matches and is left untouched on failure.
BundleResult<void> check_pinned_file(const FileHandle& folder, std::string_view name, std::uint64_t limit,
                                     const std::string& pin, const CancelCheck& cancel, FileHandle& out) {
  if (cancelled(cancel)) return bundle_fail(RuntimeBundleStatus::Cancelled);
  auto file = open_bundle_file(folder, name);
  if (!file) return tl::make_unexpected(file.error());
  Sha256 state;
  auto hashed = hash_bundle_file(*file, limit, cancel, state);
  if (!hashed) return tl::make_unexpected(hashed.error());
  if (state.finish_hex() != pin) return bundle_fail(RuntimeBundleStatus::Invalid);
  out = std::move(*file);
  return {};
}

// The manager folder: the running executable's parent.
tl::expected<std::string, platform::Error> executable_parent(const platform::Machine& machine,
                                                             bool& has_no_parent) {
  // Cleared first so that the flag is defined on the error return too. A path without a parent
  // comes back as a success with an empty string, so callers must test the flag before they use
  // the folder.
  has_no_parent = false;
  auto exe = platform::executable_path(machine);
  if (!exe) return tl::make_unexpected(exe.error());
  auto parent = platform::windows_parent(*exe);
  if (!parent) {
    has_no_parent = true;
    return std::string{};
  }
  return *parent;
}

}  // namespace

// Not found becomes Missing and everything else Unreadable; the error code itself does not reach
// the callers.
RuntimeBundleStatus bundle_failure_status(const platform::Error& error) {
  return transaction::is_not_found_code(error.code) ? RuntimeBundleStatus::Missing : RuntimeBundleStatus::Unreadable;
}

// Looks at the entry by name, opens it and then examines the opened handle, because the name may
// lead to something else between the first two steps.
BundleResult<FileHandle> open_bundle_directory(const FileHandle& parent, std::string_view name) {
  auto kind = platform::stat_at(parent, name, false);
  if (!kind) return bundle_fail(kind.error());
  if (kind->kind != FileKind::Directory) return bundle_fail(RuntimeBundleStatus::Invalid);
  auto opened = platform::open_at(parent, name, directory_options());
  if (!opened) return bundle_fail(opened.error());
  // The duplicate refers to the same open folder, so what it reports holds for the handle that is
  // returned.
  auto duplicate = opened->duplicate();
  if (!duplicate) return bundle_fail(duplicate.error());
  auto info = duplicate->info();
  if (!info) return bundle_fail(info.error());
  // A junction or symbolic link is a reparse point. Refusing it keeps a walk made of these calls
  // from being led out of the folder it is in.
  if (info->attributes & attr::reparse_point) return bundle_fail(RuntimeBundleStatus::Invalid);
  return std::move(*opened);
}

BundleResult<FileHandle> open_bundle_file(const FileHandle& parent, std::string_view name) {
  auto kind = platform::stat_at(parent, name, false);
  if (!kind) return bundle_fail(kind.error());
  if (kind->kind != FileKind::File) return bundle_fail(RuntimeBundleStatus::Invalid);
  auto opened = platform::open_at(parent, name, file_options());
  if (!opened) return bundle_fail(opened.error());
  auto info = opened->info();
  if (!info) return bundle_fail(info.error());
  // Repeats the test by name on the handle itself, so a directory or link put there after the stat
  // is still refused.
  if (info->attributes & (attr::directory | attr::reparse_point)) return bundle_fail(RuntimeBundleStatus::Invalid);
  return std::move(*opened);
}

// The caller owns the hash state and finishes it. After an error it covers only part of the file,
// and its digest must not be used.
BundleResult<std::uint64_t> hash_bundle_file(const FileHandle& file, std::uint64_t limit, const CancelCheck& cancel,
                                             Sha256& state) {
  return read_bundle_file(file, limit, cancel, [&](std::span<const std::uint8_t> bytes) { state.update(bytes); });
}

// Gives all the handles or none: each failure returns before `out` does, and the handles opened so
// far close with the local variables.
BundleResult<RuntimeBundleHandles> load_runtime_bundle(const platform::Machine& machine,
                                                       std::string_view manager_folder, const CancelCheck& cancel,
                                                       const RuntimeBundlePins& pins) {
  if (manager_folder.size() > kMaxPathBytes) return bundle_fail(RuntimeBundleStatus::Invalid);
  auto parsed = platform::parse_windows_path(manager_folder);
  if (!parsed || !parsed->is_absolute()) return bundle_fail(RuntimeBundleStatus::Invalid);
  if (parsed->components.size() > kMaxComponents) return bundle_fail(RuntimeBundleStatus::Invalid);
  // Windows takes `.` and `..` literally in a verbatim path, so they pass there. In other forms
  // they would change which folder is meant and are refused.
  const bool verbatim = parsed->prefix == platform::PathPrefix::VerbatimDrive ||
                        parsed->prefix == platform::PathPrefix::VerbatimUnc ||
                        parsed->prefix == platform::PathPrefix::Verbatim;
  for (const auto& component : parsed->components) {
    if (!verbatim && (component == "." || component == "..")) return bundle_fail(RuntimeBundleStatus::Invalid);
  }

  // Leaves only the root, `C:\` for `C:\Tools\App`. Starting there lets each folder be opened
  // relative to its parent's handle and tested for links, which a single open of the full path
  // would not do for the folders in between.
  platform::WindowsPath root = *parsed;
  root.components.clear();
  root.rooted = true;
  auto opened_root = platform::open_path(machine, platform::format_windows_path(root), directory_options());
  if (!opened_root) {
    return bundle_fail(transaction::is_not_found_code(opened_root.error().code) ? RuntimeBundleStatus::Missing
                                                                          : RuntimeBundleStatus::Unreadable);
  }
  auto root_info = opened_root->info();
  // A root of the wrong kind or with a reparse point is Unreadable, whereas the same finding on a
  // folder below it is Invalid.
  if (!root_info || root_info->kind != FileKind::Directory || (root_info->attributes & attr::reparse_point)) {
    return bundle_fail(RuntimeBundleStatus::Unreadable);
  }

  RuntimeBundleHandles out;
  FileHandle current = std::move(*opened_root);
  for (const auto& component : parsed->components) {
    if (cancelled(cancel)) return bundle_fail(RuntimeBundleStatus::Cancelled);
    auto next = open_bundle_directory(current, component);
    if (!next) return tl::make_unexpected(next.error());
    // Replaces the parent, so only the last folder's handle is kept. With no components at all,
    // the root itself becomes the manager folder.
    current = std::move(*next);
  }
  out.manager_folder = std::move(current);

  auto prerequisites = open_bundle_directory(out.manager_folder, kPrerequisitesFolder);
  if (!prerequisites) return tl::make_unexpected(prerequisites.error());
  out.prerequisites = std::move(*prerequisites);
  auto windows_x64 = open_bundle_directory(out.prerequisites, kWindowsX64Folder);
  if (!windows_x64) return tl::make_unexpected(windows_x64.error());
  out.windows_x64 = std::move(*windows_x64);

  auto manifest = open_bundle_file(out.windows_x64, kManifestName);
  if (!manifest) return tl::make_unexpected(manifest.error());
  std::string manifest_text;
  // Collected as text instead of being hashed chunk by chunk, because the pin is compared with the
  // digest of the form that lf_form returns, and a line ending may be split between two chunks.
  auto read = read_bundle_file(*manifest, kManifestLimit, cancel, [&](std::span<const std::uint8_t> bytes) {
    manifest_text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  });
  if (!read) return tl::make_unexpected(read.error());
  if (!is_valid_utf8(manifest_text)) return bundle_fail(RuntimeBundleStatus::Invalid);
  if (sha256_hex(lf_form(manifest_text)) != pins.manifest_sha256) return bundle_fail(RuntimeBundleStatus::Invalid);
  out.manifest = std::move(*manifest);

  auto licenses = open_bundle_directory(out.prerequisites, kLicensesFolder);
  if (!licenses) return tl::make_unexpected(licenses.error());
  out.licenses = std::move(*licenses);

  // The licenses are hashed byte for byte, so here a changed line ending does break the match.
  ORVANE_TRY_VOID(
      check_pinned_file(out.licenses, kLicenseHtmlName, kLicenseLimit, pins.license_html_sha256, cancel, out.license_html));
  ORVANE_TRY_VOID(
      check_pinned_file(out.licenses, kLicenseTextName, kLicenseLimit, pins.license_text_sha256, cancel, out.license_text));

  if (cancelled(cancel)) return bundle_fail(RuntimeBundleStatus::Cancelled);
  auto installer = open_bundle_file(out.windows_x64, kInstallerName);
  if (!installer) return tl::make_unexpected(installer.error());
  auto installer_info = installer->info();
  // A file of another size is refused without being read. The size that passes is then the read
  // limit, so growth during hashing shows up as Changed.
  if (!installer_info || installer_info->size != pins.installer_size) return bundle_fail(RuntimeBundleStatus::Invalid);
  Sha256 state;
  auto hashed = hash_bundle_file(*installer, installer_info->size, cancel, state);
  if (!hashed) return tl::make_unexpected(hashed.error());
  if (state.finish_hex() != pins.installer_sha256) return bundle_fail(RuntimeBundleStatus::Invalid);
  // This time was read before the hashing, so a write that moves it afterwards shows up in
  // recheck_runtime_installer.
  out.installer_last_write = installer_info->last_write_time;
  out.installer = std::move(*installer);

  // A cancel that arrives after the installer's last chunk still wins over a finished load.
  if (cancelled(cancel)) return bundle_fail(RuntimeBundleStatus::Cancelled);
  return out;
}

// The handles close on return, so Verified describes the moment of the check and does not hold the
// files for a later run.
RuntimeBundleStatus inspect_runtime_bundle(const platform::Machine& machine, const CancelCheck& cancel,
                                           const RuntimeBundlePins& pins) {
  bool no_parent = false;
  auto folder = executable_parent(machine, no_parent);
  if (!folder || no_parent) return RuntimeBundleStatus::Unreadable;
  if (cancelled(cancel)) return RuntimeBundleStatus::Cancelled;
  auto loaded = load_runtime_bundle(machine, *folder, cancel, pins);
  return loaded ? RuntimeBundleStatus::Verified : loaded.error();
}

// Takes the witnesses, loads the bundle, rechecks the witnesses and only then asks for the signer.
// The result owns the open handles and must be kept for as long as recheck_runtime_installer is to
// be called.
Result<PreparedRuntimeInstaller> prepare_runtime_bundle_installer(
    const platform::Machine& machine, const CancelCheck& cancel, std::uint64_t handle_budget,
    const RuntimeBundlePins& pins) {
  bool no_parent = false;
  auto folder = executable_parent(machine, no_parent);
  if (!folder) return fail(transaction::io_failure(folder.error()));
  if (no_parent) return fail(kMissingManagerDirectoryText);

  const std::array<std::string, 2> folders{platform::join_windows_path(*folder, kWindowsX64Piece),
                                           platform::join_windows_path(*folder, kLicensesPiece)};
  PreparedRuntimeInstaller out;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // Sets twelve handles aside before each capture and keeps the unsigned subtraction below from
    // wrapping. With a budget of 100 and nothing counted yet, the first witness may use (100 - 12)
    // / 2 = 44.
    if (handle_budget < count + 12) return fail(kBundleBudgetText);
    auto witness =
        transaction::capture_destination_witness(machine, folders[i], (handle_budget - count - 12) / 2, kWitnessMetadataBudget);
    if (!witness) return fail(transaction::io_failure(witness.error()));
    // Each witness is charged with its held ancestors plus one. If the first holds 5, the count is
    // 6 and the second may use (100 - 6 - 12) / 2 = 41.
    count += witness->held_ancestors.size() + 1;
    out.witnesses[i] = std::move(*witness);
  }
  for (const auto& witness : out.witnesses) {
    // A capture also succeeds for a folder that is not there, so existence needs its own test.
    if (!witness.missing_components.empty()) return fail(kBundleDirectoryMissingText);
  }

  auto loaded = load_runtime_bundle(machine, *folder, cancel, pins);
  if (!loaded) {
    return fail(std::string(kBundleNotUsablePrefix) + std::string(planning::runtime_bundle_status_name(loaded.error())));
  }
  out.held_files = std::move(*loaded);
  // Tests the final count with eight more handles on top: a count of 20 needs a budget of at least
  // 28.
  if (handle_budget < 8 + count) return fail(kBundleBudgetText);
  // Done after the load, so the witnesses span the time in which the files were opened and hashed.
  for (const auto& witness : out.witnesses) {
    auto rechecked = transaction::recheck_destination_witness(machine, witness);
    if (!rechecked) return fail(transaction::io_failure(rechecked.error()));
  }

  out.installer_path = platform::join_windows_path(*folder, kInstallerPiece);
  // The signer is looked up by path, not through the held handle. That handle stays open in `out`
  // meanwhile, with a share mode that admits only readers.
  auto signer = platform::verify_authenticode_signer(machine, out.installer_path);
  if (!signer) return tl::make_unexpected(signer.error());
  if (signer->common_name != kMicrosoftCorporation || signer->organization != kMicrosoftCorporation) {
    return fail(kBundleNotMicrosoftText);
  }
  return out;
}

// Compares the file held open since the load with whatever the path names now. It changes nothing,
// so it can be repeated.
Result<void> recheck_runtime_installer(const platform::Machine& machine,
                                       const PreparedRuntimeInstaller& prepared) {
  auto held = prepared.held_files.installer.info();
  if (!held) return fail(transaction::io_failure(held.error()));
  auto named = platform::stat_path(machine, prepared.installer_path, false);
  if (!named) return fail(transaction::io_failure(named.error()));
  // The identity tells the held file from a copy of the same size put in its place, and the stored
  // write time reveals a change made to the file itself.
  if (named->kind != FileKind::File || named->identity != held->identity ||
      held->last_write_time != prepared.held_files.installer_last_write || named->size != held->size) {
    return fail(kInstallerReplacedText);
  }
  return {};
}

}  // namespace orvane::msi
