#pragma once
// Staging and publication by hard link. Durable files are never written in place nor
// replaced by a move: content goes into a file created new, flushed and observed; its
// `Evidence` is recorded by the caller; before it is relied on, the file is observed again by
// name and compared; a stage is published by a hard link under its final name in the same
// directory, which is then proved to reach the very same file. Names are removed through a
// handle whose file was checked.
//
// Order for one published metadata file: write_metadata_stage, record the evidence,
// publish_metadata_stage; later open_file_for_delete_at (two links while both names exist)
// and delete_by_handle for the name no longer needed.

#include <cstdint>
#include <string_view>

#include "native/transaction/evidence.h"
#include "native/transaction/operations_fs.h"
#include "platform/files.h"

namespace orvane::transaction {

inline constexpr std::string_view kStageLimitText = "Metadata stage exceeds its byte limit.";
inline constexpr std::string_view kStageChangedText =
    "The immutable replacement stage changed; no old link was removed.";
inline constexpr std::string_view kPublishedIdentityChangedText = "Published metadata identity changed.";
inline constexpr std::string_view kMaterialChangedText = "Recovery/staged material changed.";
inline constexpr std::string_view kWrittenFileFailedText = "Written file failed verification.";
inline constexpr std::string_view kWriteWholeBufferText = "failed to write whole buffer";

inline constexpr std::size_t kCopyChunkBytes = 8'192;

// Creates the stage new (never overwriting), writes it whole, flushes it and returns its
// evidence. Its own handle is closed; a failure after the create leaves the stage there.
Result<Evidence> write_metadata_stage(const platform::FileHandle& directory, std::string_view stage_name,
                                        std::string_view bytes);
// The stage reopened for reading with one link and observed equal to `recorded`; the handle
// pins it for the caller.
Result<platform::FileHandle> reopen_stage_checked(const platform::FileHandle& directory, std::string_view stage_name,
                                                    const Evidence& recorded, std::uint64_t limit);
// Links the checked stage under `final_name` (which must not exist) and returns a handle on
// the final name, proved to be the stage file with its recorded content (two links).
Result<platform::FileHandle> publish_metadata_stage(const platform::FileHandle& directory,
                                                      std::string_view stage_name, const Evidence& recorded,
                                                      std::string_view final_name);
// Copies a source that still matches its evidence into a target the caller created, cuts
// the target to the copied length, flushes it and verifies its content.
Result<void> copy_observed_file(const platform::FileHandle& source, const platform::FileHandle& target,
                                  const Evidence& recorded);
// Removes the name through a handle opened with DELETE access.
Result<void> delete_by_handle(const platform::FileHandle& file);

}  // namespace orvane::transaction
