/*
 * Opens journal files with the sharing each use needs, reads them whole under a byte limit, and
 * appends lines durably. Files are checked through the open handle, so the check concerns the very
 * file that is then used. Appending goes through a table of three function pointers, which leaves
 * the order of seek, write and flush in append_line alone.
 */
#include "native/transaction/journal_file.h"

#include <span>
#include <vector>

namespace orvane::transaction {
namespace {

platform::Result<std::uint64_t> seek_end(const platform::FileHandle& file) { return file.seek(0, platform::SeekFrom::End); }

// May take fewer bytes than offered; append_line loops until the line is used up.
platform::Result<std::size_t> write_some(const platform::FileHandle& file, std::string_view bytes) {
  return file.write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

platform::Result<void> flush(const platform::FileHandle& file) { return file.flush(); }

// Filled by position, so the order must follow the fields of JournalFileSteps.
constexpr JournalFileSteps kPlatformSteps{seek_end, write_some, flush};

}  // namespace

const JournalFileSteps& platform_journal_steps() { return kPlatformSteps; }

Result<platform::FileHandle> open_journal_file_at(const platform::FileHandle& directory, std::string_view name,
                                                      JournalAccess access) {
  platform::OpenOptions options;
  options.read = true;
  options.follow_links = false;
  if (access == JournalAccess::Inspect) {
    // A writer holds write and delete access, and Windows refuses a second open that does not
    // share both. Sharing everything lets an inspection open a journal that is still being
    // written.
    options.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  } else {
    options.write = true;
    options.delete_access = true;
    // While a writer holds the journal, others may open it for reading, but not for writing or
    // deletion.
    options.share_mode = platform::file_share::read;
  }
  options.creation = access == JournalAccess::CreateNew ? platform::Creation::CreateNew : platform::Creation::OpenExisting;
  auto file = platform::open_at(directory, name, options);
  if (!file) return fail(io_failure(file.error()));
  // On failure the handle goes out of scope here and the caller gets just the error.
  if (auto checked = check_regular_file(*file, 1); !checked) return fail(std::move(checked.error()));
  return std::move(*file);
}

Result<std::string> read_file_bounded(const platform::FileHandle& file, std::uint64_t limit,
                                          std::uint32_t max_links) {
  if (auto checked = check_regular_file(file, max_links); !checked) return fail(std::move(checked.error()));
  auto info = file.info();
  if (!info) return fail(io_failure(info.error()));
  // An early refusal that saves reading a file already too large. The loop below tests again,
  // since the file may grow after this point.
  if (info->size > limit) return fail_text(std::string(kMetadataTooLarge));
  // The handle may have been read or written before, so its position is not assumed to be at the
  // start.
  if (auto at = file.seek(0, platform::SeekFrom::Begin); !at) return fail(io_failure(at.error()));
  std::string out;
  out.reserve(static_cast<std::size_t>(info->size));
  std::vector<std::uint8_t> chunk(65536);
  for (;;) {
    // Never more than limit + 1 bytes in all, so a growing file cannot make this unbounded.
    const std::uint64_t room = limit + 1 - out.size();
    const std::size_t want = room < chunk.size() ? static_cast<std::size_t>(room) : chunk.size();
    auto n = file.read(std::span(chunk.data(), want));
    if (!n) return fail(io_failure(n.error()));
    if (*n == 0) break;
    out.append(reinterpret_cast<const char*>(chunk.data()), *n);
    if (out.size() > limit) return fail_text(std::string(kMetadataTooLarge));
  }
  return out;
}

Result<void> append_line(const platform::FileHandle& file, std::string_view line, const JournalFileSteps& steps) {
  if (auto at = steps.seek_end(file); !at) return fail(io_failure(at.error()));
  while (!line.empty()) {
    auto n = steps.write(file, line);
    if (!n) return fail(io_failure(n.error()));
    // Without this test a write that takes nothing would repeat forever.
    if (*n == 0) return fail_text(std::string(kShortWrite));
    line.remove_prefix(*n);
  }
  if (auto flushed = steps.flush(file); !flushed) return fail(io_failure(flushed.error()));
  return {};
}

}  // namespace orvane::transaction
