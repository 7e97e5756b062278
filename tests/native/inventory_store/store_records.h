#pragma once
// Records that every rule of the store accepts, for any catalog app: a portable ZIP tree on
// Windows, an MSI package on Windows and a TarGz tree with declared links on Linux. Tests
// change one member to break one rule.

#include <string>
#include <string_view>
#include <vector>

#include "native/inventory/record.h"

namespace orvane::inventory::testing {

// 32 and 64 lowercase hex digits from a seed.
std::string token(unsigned seed);
std::string digest(unsigned seed);

// The exact pin of the app's release `tag` (a version with a leading "v") asset for the kind.
ArtifactIdentityInput artifact_for(std::string_view app_id, PackageKind kind, std::string_view platform_tag,
                                   std::string_view version, std::uint64_t asset_id);

// Windows X64 portable tree under C:\Apps\<app>: exe, a directory and a file in it, a
// shortcut, a registration, preserved settings. `seed` keeps ids of different records apart.
RecordInput portable_record(std::string_view app_id, unsigned seed);
// Windows X64 MSI package for the machine with effects and verified locations.
RecordInput msi_record(std::string_view app_id, unsigned seed);
// Linux X64 TarGz tree under /opt/<app> with a declared link as the executable.
RecordInput linux_record(std::string_view app_id, unsigned seed);

// Valid MSI package records for distinct catalog apps, with long registration keys and
// preserved-data paths, whose canonical encoding is exactly `encoded_bytes` long (enough
// records are made to reach it; at most the catalog's apps).
std::vector<RecordInput> records_of_encoded_size(std::uint64_t encoded_bytes);

FilesystemInstallation& filesystem(RecordInput& record);
PackageInstallation& package(RecordInput& record);

}  // namespace orvane::inventory::testing
