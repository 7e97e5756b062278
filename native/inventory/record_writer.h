#pragma once
// The transaction record writer: record-model values written into a growable byte buffer,
// as members of the transaction core's journal, marker and receipt records. One compact
// form per value, members in declaration order, "kind" first in tagged objects; the same
// value always gives the same bytes, and exactly the bytes the snapshot writer gives.
// Nothing here can fail and nothing is validated (that is the store's work); text that is
// not UTF-8 is written as U+FFFD by the JSON core, so nothing written is refused by the
// readers; see record_text_is_utf8() for catching such text before it gets here.

#include <string>
#include <string_view>

#include "native/inventory/artifact.h"
#include "native/inventory/record.h"
#include "native/inventory/scope.h"
#include "native/json/writer.h"

namespace orvane::inventory {

// One whole value at the buffer's end; inside an object the caller has made the member step.
void write_record_input(std::string& out, const RecordInput& record);
void write_artifact_identity(std::string& out, const ArtifactIdentityInput& artifact);

// Members of an open object.
void write_scope(json::ObjectWriter& object, const ScopeInput& scope);                    // key "scope"
void write_principal(json::ObjectWriter& object, std::string_view key, const PrincipalInput& principal);
void write_kind_field(json::ObjectWriter& object, std::string_view variant_name);         // key "kind"

}  // namespace orvane::inventory
