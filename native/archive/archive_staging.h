#pragma once
// Archive staging: the handed-over archive is proved to be the reviewed artifact, checked
// entry by entry, its layout decided, its directory tree rehearsed once in "layout" and every
// file extracted into a flat stage "s<n>" of the transaction directory. Nothing outside the
// transaction directory is touched.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/catalog/catalog.h"
#include "native/core/vocabulary.h"
#include "native/transaction/portable_operation.h"
#include "native/transaction/state.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::archive {

inline constexpr std::uint64_t kArchiveEntryLimit = 128;
inline constexpr std::uint64_t kArchiveByteLimit = 4'294'967'296;
inline constexpr std::uint64_t kStagingReserve = 134'217'728;
inline constexpr std::string_view kLayoutFolder = "layout";
inline constexpr std::string_view kDuplicatePathsText = "The archive contains duplicate paths, links or special files.";
inline constexpr std::string_view kUnsupportedLayoutText = "The portable ZIP has an unsupported directory layout.";
inline constexpr std::string_view kNoFilesText = "The portable ZIP contains no files.";

struct StagedFile {
  std::string stage_name;  // "s<index of the file entry>"
  transaction::Evidence evidence;
  friend bool operator==(const StagedFile&, const StagedFile&) = default;
};

// Layout path ("/"-separated, top folder removed) -> its stage; ordered by bytes.
using StagedLayout = std::map<std::string, StagedFile>;

// What the executor holds besides the operation's own handles.
struct StagingHandles {
  std::uint64_t outside_handles = 0;
  std::optional<std::uint64_t> total_handles;  // given when the executor runs with a system directory
};

Result<StagedLayout> stage_pinned_archive(const platform::Machine& machine, const transaction::PortableOperation& operation,
                                          std::optional<std::string_view> archive_path,
                                          const platform::FileHandle& transaction_directory, transaction::JournalContext& journal,
                                          StagingHandles handles, const CancelCheck& cancel);

Result<StagedLayout> stage_portable_archive(const platform::Machine& machine,
                                            const platform::FileHandle& transaction_directory,
                                            platform::FileHandle archive, const catalog::CatalogApp& app,
                                            std::uint64_t backup_total, const CancelCheck& cancel);

struct ZipLayout {
  std::vector<std::string> top;  // the top folder (one component), empty for a flat layout
  std::vector<std::vector<std::string>> files;  // stripped, in the given order
};

// Paths as components.
Result<ZipLayout> check_portable_zip_layout(const catalog::CatalogApp& app,
                                            std::span<const std::vector<std::string>> files,
                                            std::span<const std::vector<std::string>> entries);

bool is_root_executable(std::span<const std::string> path, const catalog::CatalogApp& app);
// The same on a "/"- or "\"-separated path text.
bool is_root_executable(std::string_view path, const catalog::CatalogApp& app);

}  // namespace orvane::archive
