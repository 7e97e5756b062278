/*
 * Writes files so that their content is proved by observation before it is relied on.
 * write_metadata_stage creates a stage and returns its evidence; publish_metadata_stage checks the
 * stage against that evidence, links it under the final name and checks that name again.
 * copy_observed_file checks both ends of a copy in the same way. The methods keep no state between
 * calls: the caller carries the evidence from one step to the next.
 */
#include "native/transaction/staging.h"

#include <vector>

#include "native/core/try.h"
#include "native/transaction/fs_errors.h"

namespace orvane::transaction {
namespace {

using detail::fail_platform;
using detail::fail_text;

using platform::FileHandle;

// Writes every byte; a write that makes no progress is a failure of its own.
Result<void> write_whole(const FileHandle& file, std::span<const std::uint8_t> bytes) {
  // A write may take fewer bytes than it was given, so the rest is offered again: of 10 bytes, a
  // write of 6 leaves 4 for the next round.
  while (!bytes.empty()) {
    auto wrote = file.write(bytes);
    if (!wrote) return fail_platform(wrote.error());
    if (*wrote == 0) return fail_text(kWriteWholeBufferText);
    bytes = bytes.subspan(*wrote);
  }
  return {};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<Evidence> write_metadata_stage(const FileHandle& directory, std::string_view stage_name,
                                        std::string_view bytes) {
  if (bytes.size() > byte_limit::metadata) return fail_text(kStageLimitText);
  FileHandle stage = ORVANE_TRY(open_checked_file_at(directory, stage_name, true, true, 1));
  ORVANE_TRY_VOID(write_whole(stage, as_bytes(bytes)));
  if (auto flushed = stage.flush(); !flushed) return fail_platform(flushed.error());
  return observe_file(stage, byte_limit::metadata, 1);
}

Result<FileHandle> reopen_stage_checked(const FileHandle& directory, std::string_view stage_name,
                                          const Evidence& recorded, std::uint64_t limit) {
  FileHandle stage = ORVANE_TRY(open_file_read_at(directory, stage_name, 1));
  const Evidence seen = ORVANE_TRY(observe_file(stage, limit, 1));
  if (!evidence_eq(seen, recorded)) return fail_text(kStageChangedText);
  return stage;
}

Result<FileHandle> publish_metadata_stage(const FileHandle& directory, std::string_view stage_name,
                                            const Evidence& recorded, std::string_view final_name) {
  const FileHandle stage = ORVANE_TRY(reopen_stage_checked(directory, stage_name, recorded, byte_limit::metadata));
  if (auto linked = platform::hard_link_at(directory, stage_name, directory, final_name); !linked) {
    return fail_platform(linked.error());
  }
  FileHandle published = ORVANE_TRY(open_file_read_at(directory, final_name, 2));
  const Evidence seen = ORVANE_TRY(observe_file(published, byte_limit::metadata, 2));
  // The evidence includes the identity, so another file with the same content under the final name
  // is refused too.
  if (!evidence_eq(seen, recorded)) return fail_text(kPublishedIdentityChangedText);
  return published;
}

Result<void> copy_observed_file(const FileHandle& source, const FileHandle& target, const Evidence& recorded) {
  const Evidence seen = ORVANE_TRY(observe_file(source, byte_limit::program_file, 1));
  if (!evidence_eq(seen, recorded)) return fail_text(kMaterialChangedText);
  // Observing the source may have moved its position, and the copy must start at byte 0 of both
  // files.
  if (auto at = source.seek(0, platform::SeekFrom::Begin); !at) return fail_platform(at.error());
  if (auto at = target.seek(0, platform::SeekFrom::Begin); !at) return fail_platform(at.error());
  std::vector<std::uint8_t> buffer(kCopyChunkBytes);
  std::uint64_t copied = 0;
  for (;;) {
    auto got = source.read(buffer);
    if (!got) return fail_platform(got.error());
    if (*got == 0) break;
    // Only the part just read is written: a source of 20,000 bytes read in full chunks gives
    // 8,192, 8,192 and 3,616.
    ORVANE_TRY_VOID(write_whole(target, std::span<const std::uint8_t>(buffer.data(), *got)));
    copied += *got;
  }
  // Drops what a longer target held past the copy: with 100 old bytes and 60 copied, 60 remain.
  if (auto cut = target.set_length(copied); !cut) return fail_platform(cut.error());
  if (auto flushed = target.flush(); !flushed) return fail_platform(flushed.error());
  const Evidence written = ORVANE_TRY(observe_file(target, byte_limit::program_file, 1));
  // Size and hash only: the target is a different file, so its identity cannot be expected to
  // match the source's.
  if (written.bytes != seen.bytes || written.sha256 != seen.sha256) return fail_text(kWrittenFileFailedText);
  return {};
}

Result<void> delete_by_handle(const FileHandle& file) {
  if (auto deleted = file.delete_file(); !deleted) return fail_platform(deleted.error());
  return {};
}

}  // namespace orvane::transaction
