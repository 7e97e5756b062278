#pragma once
// Artifact and principal checks: whether a release pin is one this manager could have
// installed for an app and platform (catalog app, its repository, tag, digests, the exact
// release-download URL, a catalog asset name whose kind and platform fit), and whether an
// account scope fits its platform (a well-formed SID on Windows, a 32-bit uid elsewhere).
// Pure functions of their arguments and the built-in catalog; nothing reads disk or network.

#include <string_view>

#include "native/core/vocabulary.h"
#include "native/inventory/artifact.h"
#include "native/inventory/scope.h"
#include "native/inventory_store/store_reasons.h"
#include "native/inventory/artifact.h"

namespace orvane::inventory {

// The first broken rule of the pin for `app_id` on the platform, or success.
InventoryResult<void> check_record_artifact(const ArtifactIdentityInput& artifact, std::string_view app_id, Os os,
                                            Arch arch);

// The parts of the URL after the release-download prefix, before and after its first slash,
// name the artifact's tag and asset name (verbatim or in their exact percent-encoding).
bool url_names_tag_and_asset(const ArtifactIdentityInput& artifact, std::string_view tag_segment,
                             std::string_view name_segment);

// Whether a package kind may be recorded on the platform.
bool package_kind_allowed_on(PackageKind kind, Os os);

// "S-1-", the authority (below 2^48) and 0 to 15 sub-authorities (each at most 2^32 - 1),
// digits only, leading zeros allowed.
bool is_windows_sid(std::string_view text);

InventoryResult<void> check_scope_principal(const ScopeInput& scope, Os os);

// One URL path segment compared with a text: equal bytes, or (escape digits upper-cased)
// the text's percent-encoding, where A-Z a-z 0-9 - . _ ~ stay and every other byte is
// escaped.
bool url_segment_matches(std::string_view segment, std::string_view text);

}  // namespace orvane::inventory
