#pragma once
// What a transaction remembers of the disk: the `Identity` of a file or directory (volume
// serial number and 128-bit file id as 32 lowercase hex digits) and the `Evidence` of one
// observed regular file (identity, byte count, SHA-256). Written compactly inside the
// enclosing record: {"volume":1,"file":"..."} and {"identity":{...},"bytes":0,"sha256":"..."}.
// The readers check only shape and member types; a stored value that is not canonical simply
// never equals a fresh observation.

#include <cstdint>
#include <string>
#include <string_view>

#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "platform/files.h"

namespace orvane::transaction {

struct Identity {
  std::uint64_t volume = 0;
  std::string file;  // the 128-bit file id, 32 lowercase hex digits

  friend bool operator==(const Identity&, const Identity&) = default;
};

struct Evidence {
  Identity identity;
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lowercase hex digits

  friend bool operator==(const Evidence&, const Evidence&) = default;
};

inline bool identity_eq(const Identity& a, const Identity& b) { return a == b; }
inline bool evidence_eq(const Evidence& a, const Evidence& b) { return a == b; }

// The platform's volume and file id in record form.
Identity identity_of(const platform::FileIdentity& identity);

void write_identity(std::string& out, const Identity& identity);
void write_evidence(std::string& out, const Evidence& evidence);

// At the member's value in the enclosing document.
json::Result<Identity> read_identity(json::Reader& reader);
json::Result<Evidence> read_evidence(json::Reader& reader);
// From held-back members of a record tagged by "phase".
json::Result<Identity> read_identity_content(json::Content& content);
json::Result<Evidence> read_evidence_content(json::Content& content);

// The member index of a name, or the unrecognised-member error listing the names.
json::Result<std::size_t> identity_field(std::string_view name);
json::Result<std::size_t> evidence_field(std::string_view name);

}  // namespace orvane::transaction
