/*
 * Turns a ZIP into flat stage files plus a map from final path to stage and evidence. The pinned
 * entry point opens the archive, matches its digest and size against the operation's artifact,
 * journals that progress and passes the same open handle on to the extraction step. Extraction
 * validates the entries first, then picks the layout, checks free space, rehearses the tree and
 * only then unpacks. File order ties the phases together: the layout, the entry indexes and the
 * stage numbers must stay parallel. An uninstall skips all of this and yields an empty map.
 */
#include "native/archive/archive_staging.h"

#include <limits>
#include <set>

#include "native/core/ascii_case.h"
#include "native/core/try.h"
#include "native/core/unicode_case.h"
#include "native/core/utf8.h"
#include "native/transaction/budgets.h"
#include "native/archive/zip_reader.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"
#include "platform/error.h"

namespace orvane::archive {
namespace {

namespace tx = transaction;

constexpr std::uint64_t kStageLinks = 1;
constexpr std::size_t kCopyBlock = 65'536;

// The separator goes only between parts, so {"bin", "a.dll"} with a backslash gives bin\a.dll and
// an empty list gives an empty string.
std::string join(std::span<const std::string> parts, char separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back(separator);
    out += parts[i];
  }
  return out;
}

// Compares against the remaining room before adding, so the sum cannot wrap. When it returns
// false, total keeps its old value.
bool checked_add(std::uint64_t& total, std::uint64_t more) {
  if (more > std::numeric_limits<std::uint64_t>::max() - total) return false;
  total += more;
  return true;
}

// Empty components are kept: "a//b" gives three parts, "app.exe/" gives two, and an empty path
// gives one empty part. A trailing separator therefore stops a name from counting as a root file.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs one step past the end so that the last component is emitted by the same branch
  // as the others.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Copies at most `cap` bytes of the entry into the stage; returns how many were copied.
Result<std::uint64_t> copy_entry(ZipEntryReader& reader, const platform::FileHandle& stage, std::uint64_t cap) {
  std::vector<std::uint8_t> block(kCopyBlock);
  std::uint64_t copied = 0;
  while (copied < cap) {
    // Limits the read to what is left under the cap. With a cap of 65,537, the first read asks for
    // at most 65,536 bytes; if that one is full, the next asks for 1.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), cap - copied));
    auto got = reader.read(std::span(block).first(want));
    if (!got) return fail(got.error());
    // A zero-length read means the entry ended before the cap; the caller judges the shorter
    // count.
    if (*got == 0) break;
    if (auto written = stage.write_all(std::span(block).first(*got)); !written) {
      return fail(tx::io_failure(written.error()));
    }
    copied += *got;
  }
  return copied;
}

}  // namespace

// True only for a single component that equals the app's id, or one of its legacy ids, plus
// ".exe". ASCII case is ignored, so id "tool" matches "Tool.EXE" but not "bin/tool.exe".
bool is_root_executable(std::span<const std::string> path, const catalog::CatalogApp& app) {
  if (path.size() != 1 || !is_valid_utf8(path[0])) return false;
  if (equals_ignoring_ascii_case(path[0], std::string(app.id) + ".exe")) return true;
  for (std::string_view legacy : app.legacy_ids) {
    if (equals_ignoring_ascii_case(path[0], std::string(legacy) + ".exe")) return true;
  }
  return false;
}

bool is_root_executable(std::string_view path, const catalog::CatalogApp& app) {
  const auto parts = split_path(path);
  return is_root_executable(std::span<const std::string>(parts), app);
}

// Decides between two layouts. If a root executable is among the files, the paths are kept as they
// are; otherwise everything must sit under one common folder, which is stripped. The order of
// files is preserved, because the caller pairs the result with its entry indexes by position.
Result<ZipLayout> check_portable_zip_layout(const catalog::CatalogApp& app,
                                            std::span<const std::vector<std::string>> files,
                                            std::span<const std::vector<std::string>> entries) {
  ZipLayout layout;
  for (const auto& file : files) {
    if (is_root_executable(std::span<const std::string>(file), app)) {
      layout.files.assign(files.begin(), files.end());
      return layout;
    }
  }
  if (files.empty() || files.front().empty()) return fail(kNoFilesText);
  const std::string& top = files.front().front();
  // Directory entries are checked here too, so even an empty second top folder is refused. The
  // comparison is exact, including case.
  for (const auto& entry : entries) {
    if (entry.empty() || entry.front() != top) return fail(kUnsupportedLayoutText);
  }
  // A file needs at least one component below the top folder: "tool-1/app.exe" becomes "app.exe",
  // while a lone file called "tool-1" is refused.
  for (const auto& file : files) {
    if (file.size() < 2 || file.front() != top) return fail(kUnsupportedLayoutText);
    layout.files.emplace_back(file.begin() + 1, file.end());
  }
  layout.top = {top};
  return layout;
}

Result<StagedLayout> stage_pinned_archive(const platform::Machine& machine, const transaction::PortableOperation& operation,
                                          std::optional<std::string_view> archive_path,
                                          const platform::FileHandle& transaction_directory, transaction::JournalContext& journal,
                                          StagingHandles handles, const CancelCheck& cancel) {
  // An uninstall journals the same two events as an archive-backed operation, though it reads no
  // archive.
  if (operation.action == TransactionAction::Uninstall) {
    if (archive_path) return fail("Uninstall does not consume an archive.");
    ORVANE_TRY_VOID(transaction::record_transaction_event(journal, tx::Event{tx::event::Downloaded{}}));
    ORVANE_TRY_VOID(transaction::record_transaction_event(journal, tx::Event{tx::event::Verified{}}));
    return StagedLayout{};
  }
  if (!archive_path) return fail("The exact pinned archive is required.");
  const std::string_view path = *archive_path;
  const auto cut = path.find_last_of("\\/");
  // Position 0 is refused as well as a missing separator, since the parent text would be empty.
  if (cut == std::string_view::npos || cut == 0) return fail("Archive has no parent.");
  std::string parent(path.substr(0, cut));
  if (parent.size() == 2 && parent[1] == ':') parent.push_back('\\');  // "C:" alone is no folder
  const std::string_view name = path.substr(cut + 1);

  std::uint64_t in_use = 0;
  // A given total replaces the estimate completely; outside_handles counts only when no total was
  // supplied.
  if (handles.total_handles) {
    in_use = *handles.total_handles;
  } else {
    const auto ancestors = [](const transaction::SharedWitness& w) -> std::uint64_t { return w ? w->held_ancestors.size() : 0; };
    in_use = ancestors(operation.state_witness) + ancestors(operation.destination_witness) +
             operation.held_program_files.size() + operation.held_parent_directories.size() +
             handles.outside_handles + 2;
  }
  // The handles already in use decide how many the parent's witness may take, so this sum must be
  // made before the capture.
  const std::uint64_t budget = ORVANE_TRY(transaction::witness_budget(in_use));
  auto witness = tx::capture_destination_witness(machine, parent, budget, transaction::kWitnessMetadataBytes);
  if (!witness) return fail(tx::io_failure(witness.error()));
  // The archive is then opened by name relative to this folder handle, not through the full path
  // again.
  platform::FileHandle folder = ORVANE_TRY(tx::reopen_directory_capability(machine, *witness));

  if (name.empty() || !is_valid_utf8(name)) return fail("Unsupported archive filename.");
  platform::FileHandle archive = ORVANE_TRY(tx::open_file_read_at(folder, name, 1));
  // Downloaded is journaled once the archive opens and Verified only after digest and size match.
  // A mismatch therefore leaves Downloaded as the last of the two.
  ORVANE_TRY_VOID(transaction::record_transaction_event(journal, tx::Event{tx::event::Downloaded{}}));
  const tx::Evidence observed = ORVANE_TRY(tx::observe_file(archive, kArchiveByteLimit, 1));
  if (!operation.artifact) return fail("Missing artifact pin.");
  if (observed.sha256 != operation.artifact->expected_sha256 || observed.bytes != operation.artifact->size) {
    return fail("The downloaded artifact does not match the reviewed digest and size.");
  }
  ORVANE_TRY_VOID(transaction::record_transaction_event(journal, tx::Event{tx::event::Verified{}}));

  // Adds up the sizes of the captured program files for the disk budget. Files without evidence
  // add nothing.
  std::uint64_t backup_total = 0;
  for (const auto& [_, evidence] : operation.captured_program_files) {
    if (evidence && !checked_add(backup_total, evidence->bytes)) return fail("Backup byte total overflow.");
  }
  const catalog::CatalogApp* app = catalog::catalog_entry(operation.app_id);
  if (!app) return fail("Unknown app.");
  return stage_portable_archive(machine, transaction_directory, std::move(archive), *app, backup_total, cancel);
}

Result<StagedLayout> stage_portable_archive(const platform::Machine& machine,
                                            const platform::FileHandle& transaction_directory,
                                            platform::FileHandle archive, const catalog::CatalogApp& app,
                                            std::uint64_t backup_total, const CancelCheck& cancel) {
  // The caller may already have read through this handle, as the pinned path does to compute the
  // digest, so reading starts again from the beginning.
  if (auto moved = archive.seek(0, platform::SeekFrom::Begin); !moved) {
    return fail(tx::io_failure(moved.error()));
  }
  auto source = zip_source_from_file(archive);
  if (!source) return fail(source.error());
  auto opened = ZipArchive::open(std::move(*source));
  if (!opened) return fail(opened.error());
  ZipArchive& zip = *opened;
  if (zip.entry_count() > kArchiveEntryLimit) return fail("Portable archive exceeds this executor's 128-entry bound.");

  // Holds lowercased paths of files and directories alike, so "Data/A.txt" collides with
  // "data/a.txt", and a file collides with a directory of the same name.
  std::set<std::string> seen;
  std::vector<std::vector<std::string>> entries;
  std::vector<std::vector<std::string>> files;
  // indexes[n] is the ZIP entry number of files[n]. The two differ once directory entries are
  // skipped.
  std::vector<std::uint64_t> indexes;
  std::uint64_t declared = 0;
  for (std::uint64_t i = 0; i < zip.entry_count(); ++i) {
    ORVANE_TRY_VOID(transaction::operation_cancelled_error(cancel));
    auto entry = zip.entry(i);
    if (!entry) return fail(entry.error());
    if (!entry->enclosed) return fail("Unsafe ZIP path.");
    const std::string text = ORVANE_TRY(tx::native_path_text(join(*entry->enclosed, '\\')));
    ORVANE_TRY_VOID(tx::check_package_path(text));
    if (entry->stored_name.find_first_of(":\\") != std::string::npos) return fail(kDuplicatePathsText);
    if (entry->unix_mode) {
      // The top four mode bits give the Unix file type. No type, a regular file (0x8000) and a
      // directory (0x4000) pass; a symbolic link such as 0xA1FF masks to 0xA000 and is refused.
      const std::uint32_t type = *entry->unix_mode & 0xF000;
      if (type != 0 && type != 0x8000 && type != 0x4000) return fail(kDuplicatePathsText);
    }
    if (!seen.insert(unicode_lowercase(text)).second) return fail(kDuplicatePathsText);
    entries.push_back(*entry->enclosed);
    // Directory entries take part in the path and layout checks but get no stage and add no bytes.
    if (entry->stored_name.ends_with('/')) continue;
    // The limit applies to the running sum of declared sizes, so an oversized archive is refused
    // before anything is written.
    if (!checked_add(declared, entry->size) || declared > kArchiveByteLimit) {
      return fail("Portable archive byte limit exceeded.");
    }
    files.push_back(*entry->enclosed);
    indexes.push_back(i);
  }

  const ZipLayout layout = ORVANE_TRY(check_portable_zip_layout(app, files, entries));
  std::vector<std::string> layout_paths;
  for (const auto& file : layout.files) layout_paths.push_back(join(file, '\\'));
  ORVANE_TRY_VOID(transaction::check_archive_path_budget(layout_paths));
  // Needed for the stripped layout: a common top folder alone does not prove that the executable
  // lies directly beneath it.
  bool has_root_executable = false;
  for (const auto& file : layout.files) has_root_executable |= is_root_executable(std::span<const std::string>(file), app);
  if (!has_root_executable) return fail("The expected root executable is absent.");

  // Declared bytes, backups and the fixed reserve must fit together. With 10,000,000 declared and
  // 5,000,000 of backups, the need is 149,217,728 bytes; free space of exactly that amount passes.
  std::uint64_t need = declared;
  if (!checked_add(need, backup_total) || !checked_add(need, kStagingReserve)) {
    return fail("Staging disk budget overflow.");
  }
  {
    auto duplicate = transaction_directory.duplicate();
    if (!duplicate) return fail(tx::io_failure(duplicate.error()));
    auto final_path = platform::final_path(machine, *duplicate);
    if (!final_path) return fail(tx::io_failure(final_path.error()));
    duplicate->close();
    const std::string where = ORVANE_TRY(tx::native_path_text(*final_path));
    auto space = platform::volume_space(machine, where);
    if (!space) return fail(platform::win32_error_text(space.error().code));
    if (need > space->free_bytes_for_user) {
      return fail("Insufficient staging space: need " + std::to_string(need) + " bytes, available " +
                  std::to_string(space->free_bytes_for_user) + ". No active file was changed.");
    }
  }

  if (auto made = platform::create_directory_at(transaction_directory, kLayoutFolder); !made) {
    return fail(tx::io_failure(made.error()));
  }
  platform::OpenOptions folder_options;
  folder_options.directory = true;
  auto rehearsal = platform::open_at(transaction_directory, kLayoutFolder, folder_options);
  if (!rehearsal) return fail(tx::io_failure(rehearsal.error()));
  // Creates each file empty at its final relative path, so the filesystem itself can reject names
  // that the lowercase check treated as different. The contents go to the flat stages later.
  for (const auto& file : layout.files) {
    const std::string layout_path = ORVANE_TRY(tx::native_path_text(join(file, '/')));
    if (file.empty()) return fail("Missing archive parent.");
    const std::string parent_text =
        ORVANE_TRY(tx::native_path_text(join(std::span<const std::string>(file).first(file.size() - 1), '\\')));
    platform::FileHandle parent = ORVANE_TRY(transaction::open_or_create_directories(*rehearsal, parent_text));
    if (!is_valid_utf8(file.back())) return fail("Unsupported archive filename.");
    auto created = tx::open_checked_file_at(parent, file.back(), true, true, 1);
    if (!created) {
      return fail("The portable layout collides in the destination filesystem (" + layout_path + "): " +
                      created.error().message(),
                  std::move(created.error()));
    }
    if (auto flushed = created->flush(); !flushed) return fail(tx::io_failure(flushed.error()));
  }

  StagedLayout staged;
  // n counts files, not ZIP entries. For entries "tool/", "tool/a.exe" and "tool/b.dll", entries 1
  // and 2 go to stages s0 and s1. A failure midway returns without removing what was already
  // created.
  for (std::size_t n = 0; n < layout.files.size(); ++n) {
    ORVANE_TRY_VOID(transaction::operation_cancelled_error(cancel));
    const std::string layout_path = join(layout.files[n], '/');
    ORVANE_TRY_VOID(tx::check_package_path(layout_path));
    auto entry = zip.entry(indexes[n]);
    if (!entry) return fail(entry.error());
    const std::string stage_name = "s" + std::to_string(n);
    platform::FileHandle stage = ORVANE_TRY(tx::open_checked_file_at(transaction_directory, stage_name, true, true, 1));
    auto reader = zip.open_entry(indexes[n]);
    if (!reader) return fail(reader.error());
    // Allows one byte beyond the declared size so that a longer entry shows up: declared 100 gives
    // cap 101, and copying 101 fails the comparison below. At the maximum value the addition is
    // skipped, as it would wrap to zero.
    const std::uint64_t cap =
        entry->size == std::numeric_limits<std::uint64_t>::max() ? entry->size : entry->size + 1;
    const std::uint64_t copied = ORVANE_TRY(copy_entry(**reader, stage, cap));
    if (copied != entry->size) return fail("Unpacked size differs from the archive declaration.");
    if (auto flushed = stage.flush(); !flushed) return fail(tx::io_failure(flushed.error()));
    // The evidence is taken from the stage file after the flush, so it describes what was written,
    // not what the archive declared.
    const tx::Evidence evidence = ORVANE_TRY(tx::observe_file(stage, kArchiveByteLimit, kStageLinks));
    staged.emplace(layout_path, StagedFile{stage_name, evidence});
  }
  return staged;
}

}  // namespace orvane::archive
