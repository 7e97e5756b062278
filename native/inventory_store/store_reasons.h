/*
 * Each rule refuses in the same way: it builds an InventoryError from one of these fixed texts and
 * returns it through fail, whose result converts to the InventoryResult the rule returns. A rule
 * with nothing to give returns an empty InventoryResult<void> on success. The texts are
 * string_view constants over literals, so they stay valid for the whole run.
 */
#pragma once
// The reasons of the store's record, layout, link and artifact rules (InvalidRecord and
// InvalidPath), beside the path-grammar reasons that inventory_error.h holds, and the result
// type every rule of the store returns.

#include <string_view>

#include "native/core/expected.h"

#include "native/core/try.h"
#include "native/inventory/inventory_error.h"

namespace orvane::inventory {

template <class T>
using InventoryResult = tl::expected<T, InventoryError>;

// The result does not name T, so the same call works in a rule that returns void and in one that
// returns a key or records.
inline tl::unexpected<InventoryError> fail(InventoryError error) { return tl::make_unexpected(std::move(error)); }

namespace record_reasons {
// Record validation.
inline constexpr std::string_view kBadToken = "record/revision token must be 32 lowercase hexadecimal digits";
// Covers three separate sets, so the text does not tell which of the identifiers was repeated.
inline constexpr std::string_view kDuplicateIdentifier = "duplicate record/app/asset identifier";
// The counterpart of kInstallerNeedsRegistration: this one refuses a package installation for a
// file-only kind, that one a filesystem installation for an installer-managed kind.
inline constexpr std::string_view kFileOnlyRegistration = "file-only package cannot claim a registration";
inline constexpr std::string_view kRegistrationContradicts = "registration system/scope contradicts artifact/record";
inline constexpr std::string_view kDuplicateEffect = "duplicate registration effect";
// Locations are compared by key, so on Windows two paths that differ only in ASCII case are
// duplicates.
inline constexpr std::string_view kDuplicateLocation = "duplicate package location";
inline constexpr std::string_view kInstallerNeedsRegistration = "installer-managed package requires explicit registration";
inline constexpr std::string_view kShapeContradicts = "root shape contradicts package kind";
inline constexpr std::string_view kAbsoluteLinkTarget = "absolute link target";
inline constexpr std::string_view kEmptyLinkComponent = "empty link target component";
inline constexpr std::string_view kInvalidDigest = "invalid SHA-256 digest";
// Also given when the executable's path is recorded as a directory.
inline constexpr std::string_view kExecutableNotTracked = "executable is not an explicitly tracked file/link";
inline constexpr std::string_view kSingleFileOnly = "single-file installation may own only its executable";
// Two different records may name the same preserved path.
inline constexpr std::string_view kDuplicatePreserved = "duplicate preserved-data path in one record";
// Given both for a scope that differs from the record's and for a registration already claimed in
// the snapshot.
inline constexpr std::string_view kConflictingRegistration = "conflicting integration registration";
// The preserved path equals an owned entry or lies below it; kOwnedInPreserved is the opposite
// direction.
inline constexpr std::string_view kPreservedOverlapsOwned = "preserved data overlaps an owned entry";
inline constexpr std::string_view kOwnedInPreserved = "owned entry lies in preserved data";
// Owned paths and declared links.
inline constexpr std::string_view kDuplicateOwnedPath = "duplicate owned path";
inline constexpr std::string_view kDescendantTraversesFile = "an owned descendant traverses a file or link";
inline constexpr std::string_view kLinkEscapes = "declared link chain escapes its namespace anchor";
inline constexpr std::string_view kCyclicLink = "cyclic declared symlink chain";
inline constexpr std::string_view kLinkTraversesFile = "declared link target traverses a regular file";
inline constexpr std::string_view kExecutableLinkUnresolved =
    "executable link does not resolve to an explicitly tracked regular file";
// Artifact and principal checks.
inline constexpr std::string_view kUnknownApp = "unknown catalog app";
inline constexpr std::string_view kArtifactMismatch = "artifact repository/identity/size mismatch";
inline constexpr std::string_view kInvalidTag = "invalid release tag";
inline constexpr std::string_view kDigestContradiction = "raw asset digest contradicts expected digest";
inline constexpr std::string_view kUrlNotExact = "artifact URL is not the exact release asset";
inline constexpr std::string_view kUnrecognizedAssetName = "unrecognized catalog asset name";
inline constexpr std::string_view kFormatPlatformMismatch = "artifact format/platform mismatch";
inline constexpr std::string_view kKindUnsupported = "package kind is unsupported on recorded platform";
inline constexpr std::string_view kVersionsDisagree = "tag and asset versions disagree";
inline constexpr std::string_view kPrincipalMismatch = "principal type does not match platform";
inline constexpr std::string_view kInvalidSid = "invalid explicit Windows SID";
}  // namespace record_reasons

}  // namespace orvane::inventory
