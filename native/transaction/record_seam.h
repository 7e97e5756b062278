#pragma once
// Stand-in for the identity and evidence records of the held-directory layer, with the same
// names and forms, until that layer lands in this library; then this header only includes
// it. `Identity`: {"volume":<u64>,"file":"<32 hex>"}; `Evidence`:
// {"identity":<Identity>,"bytes":<u64>,"sha256":"<64 hex>"}. Readers accept members in any
// order or the array form, and refuse unknown, repeated and missing members.

#include <cstdint>
#include <optional>
#include <string>

#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"

namespace orvane::transaction {

struct Identity {
  std::uint64_t volume = 0;
  std::string file;  // 32 lowercase hex digits as produced; read back as it stands

  friend bool operator==(const Identity&, const Identity&) = default;
};

struct Evidence {
  Identity identity;
  std::uint64_t bytes = 0;
  std::string sha256;

  friend bool operator==(const Evidence&, const Evidence&) = default;
};

void write_identity(std::string& out, const Identity& identity);
void write_evidence(std::string& out, const Evidence& evidence);

json::Result<Identity> read_identity(json::Reader& reader);
json::Result<Identity> read_identity_content(json::Content& content);
json::Result<Evidence> read_evidence(json::Reader& reader);
json::Result<Evidence> read_evidence_content(json::Content& content);

}  // namespace orvane::transaction
