#pragma once
// The file steps of the journals, kept in one place: opening a journal beneath a held
// directory (never following a link, a regular file with one link), reading it whole
// within its byte limit, and appending one line at the real end of the file followed by a
// flush to the device. Failures are texts: a sentence of our own, or the system error as
// "<text> (os error <code>)".

#include <cstdint>
#include <string>
#include <string_view>

#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/record_members.h"
#include "platform/error.h"
#include "platform/files.h"

namespace orvane::transaction {

inline constexpr std::string_view kNotRegularFile = kNotRegularFileText;
inline constexpr std::string_view kMetadataTooLarge = kMetadataLimitText;
inline constexpr std::string_view kShortWrite = "failed to write whole buffer";

enum class JournalAccess {
  CreateNew,  // a new journal: created, writable
  Append,     // an existing journal that goes on growing
  Inspect,    // an existing journal that is only read
};

Result<platform::FileHandle> open_journal_file_at(const platform::FileHandle& directory, std::string_view name,
                                                      JournalAccess access);

// The whole content from offset 0, at most `limit` bytes (never more than limit + 1 read).
Result<std::string> read_file_bounded(const platform::FileHandle& file, std::uint64_t limit,
                                          std::uint32_t max_links);

// The three steps of an append. Tests put failing steps in their place.
struct JournalFileSteps {
  platform::Result<std::uint64_t> (*seek_end)(const platform::FileHandle& file);
  platform::Result<std::size_t> (*write)(const platform::FileHandle& file, std::string_view bytes);
  platform::Result<void> (*flush)(const platform::FileHandle& file);
};
const JournalFileSteps& platform_journal_steps();

// Seeks to the end, writes all of `line` (a write that takes nothing fails with
// "failed to write whole buffer"), then flushes to the device.
Result<void> append_line(const platform::FileHandle& file, std::string_view line, const JournalFileSteps& steps);

}  // namespace orvane::transaction
