#pragma once
// Recipe inspection of a staged portable app: native x64 programs only, no .NET runtime, no
// file that takes the place of a Windows component, every imported DLL shipped at the top of
// the app or present in the system directory as an x64 image; then a probe that the
// transaction directory can publish by hard link. And the host gate that yields the
// canonical system directory.

#include <optional>
#include <string>
#include <string_view>

#include "native/core/vocabulary.h"
#include "native/archive/archive_staging.h"
#include "native/archive/pe_imports.h"
#include "native/transaction/state.h"
#include "native/source/release_source.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::portable {

inline constexpr std::string_view kPublicationProbeName = ".orvane-publication-probe";
inline constexpr std::string_view kWindowsGateText =
    "This portable recipe requires Windows 10 desktop version 1709 or later.";
inline constexpr std::string_view kFillBufferText = "failed to fill whole buffer";
inline constexpr std::uint64_t kStagedPeLimit = 268'435'456;
inline constexpr std::uint64_t kInspectionReadLimit = 4'294'967'296;

Result<void> inspect_portable_recipe(const platform::Machine& machine, const CancelCheck& cancel,
                                     const std::optional<release::VerifiedPackage>& artifact,
                                     std::string_view system_directory,
                                     const platform::FileHandle& transaction_directory, const archive::StagedLayout& staged);

// The canonical system directory of a Windows 10 1709 (build 16299) or later desktop.
Result<std::string> require_windows10_1709(const platform::Machine& machine);

Result<void> inspect_windows_component(const platform::Machine& machine, std::string_view system_directory,
                                       std::string_view component);

// The canonical component behind a lowercased DLL name, or none.
std::optional<std::string_view> system_dll_allowlist(std::string_view lowercase_name);
bool is_clr_bootstrap_name(std::string_view file_name);

// "+7" and "123"; the texts of an unsigned 32-bit parse otherwise.
Result<std::uint32_t> parse_build_number(std::string_view text);

}  // namespace orvane::portable
