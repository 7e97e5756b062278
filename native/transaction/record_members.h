#pragma once
// What the transaction records share: byte strings (raw file copies written as arrays of
// 0 to 255), failure texts, member-name lookups over raw bytes, and one overload set per
// nested record type so a record reader is written once for JSON text and buffered content.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/error.h"
#include "native/core/expected.h"

#include "native/inventory/artifact.h"
#include "native/inventory/record.h"
#include "native/inventory/scope.h"
#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/record.h"
#include "native/transaction/evidence.h"

namespace orvane::transaction {

using Bytes = std::vector<std::uint8_t>;

// Failures of the journals and the recovery checks are complete sentences (or the JSON
// reader's error text) that nothing tells apart.
inline tl::unexpected<Error> fail_text(std::string text) { return fail(std::move(text)); }

// Nesting limit of every record read from a file or a journal payload.
inline constexpr std::uint32_t kRecordDepthLimit = 128;

// A byte string: an array whose elements are integers from 0 to 255.
json::Result<Bytes> read_bytes(json::Reader& src);
json::Result<Bytes> read_bytes(json::Content& src);
// Null gives no bytes; an empty array gives an empty byte string.
json::Result<std::optional<Bytes>> read_optional_bytes(json::Reader& src);
json::Result<std::optional<Bytes>> read_optional_bytes(json::Content& src);

json::Result<std::optional<Identity>> read_optional_identity(json::Reader& src);
json::Result<std::optional<Identity>> read_optional_identity(json::Content& src);
json::Result<std::optional<Evidence>> read_optional_evidence(json::Reader& src);
json::Result<std::optional<Evidence>> read_optional_evidence(json::Content& src);

// A member name given as raw bytes, shown with U+FFFD for what is not UTF-8.
std::string name_from_bytes(std::span<const std::uint8_t> name);

// Writers of the optional members: the member step, then null or the value.
void write_optional_bytes(std::string& out, const std::optional<Bytes>& bytes);
void write_optional_identity(std::string& out, const std::optional<Identity>& identity);
void write_optional_evidence(std::string& out, const std::optional<Evidence>& evidence);

// One name per context for the nested readers of other modules.
namespace members {
inline json::Result<Identity> identity(json::Reader& r) { return read_identity(r); }
inline json::Result<Identity> identity(json::Content& c) { return read_identity_content(c); }
inline json::Result<Evidence> evidence(json::Reader& r) { return read_evidence(r); }
inline json::Result<Evidence> evidence(json::Content& c) { return read_evidence_content(c); }
inline json::Result<inventory::PrincipalInput> principal(json::Reader& r) { return inventory::read_principal(r); }
inline json::Result<inventory::PrincipalInput> principal(json::Content& c) { return inventory::read_principal(c); }
inline json::Result<inventory::RecordInput> record(json::Reader& r) { return inventory::read_record_input(r); }
inline json::Result<inventory::RecordInput> record(json::Content& c) { return inventory::read_record_input(c); }
inline json::Result<inventory::ArtifactIdentityInput> artifact(json::Reader& r) {
  return inventory::read_artifact_identity(r);
}
inline json::Result<inventory::ArtifactIdentityInput> artifact(json::Content& c) {
  return inventory::read_artifact_identity(c);
}
}  // namespace members

}  // namespace orvane::transaction
