/*
 * Turns Identity and Evidence to and from JSON objects. Each pair of public readers, for text and
 * for buffered content, runs one template, which hands read_record a shape and a callback that
 * stores one member by its index. Evidence nests Identity both when read and when written, so a
 * change to the form of Identity changes that of Evidence too.
 */
#include "native/transaction/record_seam.h"

#include <array>
#include <string_view>

#include "native/core/try.h"
#include "native/json/record.h"
#include "native/json/writer.h"

namespace orvane::transaction {
namespace {

constexpr std::array<std::string_view, 2> kIdentityFields{"volume", "file"};
// The order fixes the index that the reader's callback gets: 0 is identity, 1 is bytes, 2 is
// sha256. Reordering the names without the switch would store values in the wrong members.
constexpr std::array<std::string_view, 3> kEvidenceFields{"identity", "bytes", "sha256"};
constexpr json::RecordShape kIdentityShape{"struct Identity", kIdentityFields};
constexpr json::RecordShape kEvidenceShape{"struct Evidence", kEvidenceFields};

template <class Src>
json::Result<Identity> read_identity_in(Src& src) {
  Identity out;
  ORVANE_TRY_VOID(json::read_record(src, kIdentityShape, [&](auto& v, std::size_t index) -> json::Result<void> {
    if (index == 0) {
      out.volume = ORVANE_TRY(json::read_u64(v));
    } else {
      out.file = ORVANE_TRY(json::read_string(v));
    }
    return {};
  }));
  return out;
}

template <class Src>
json::Result<Evidence> read_evidence_in(Src& src) {
  Evidence out;
  ORVANE_TRY_VOID(json::read_record(src, kEvidenceShape, [&](auto& v, std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0: out.identity = ORVANE_TRY(read_identity_in(v)); break;
      case 1: out.bytes = ORVANE_TRY(json::read_u64(v)); break;
      // Index 2. A fourth name would land here as well unless it got a case of its own.
      default: out.sha256 = ORVANE_TRY(json::read_string(v)); break;
    }
    return {};
  }));
  return out;
}

}  // namespace

void write_identity(std::string& out, const Identity& identity) {
  json::ObjectWriter object(out);
  json::write_u64_field(object, "volume", identity.volume);
  json::write_str_field(object, "file", identity.file);
  object.finish();
}

void write_evidence(std::string& out, const Evidence& evidence) {
  json::ObjectWriter object(out);
  // Writes just the name; write_identity then appends the nested object to the same string as its
  // value.
  object.key("identity");
  write_identity(out, evidence.identity);
  json::write_u64_field(object, "bytes", evidence.bytes);
  json::write_str_field(object, "sha256", evidence.sha256);
  object.finish();
}

json::Result<Identity> read_identity(json::Reader& reader) { return read_identity_in(reader); }
json::Result<Identity> read_identity_content(json::Content& content) { return read_identity_in(content); }
json::Result<Evidence> read_evidence(json::Reader& reader) { return read_evidence_in(reader); }
json::Result<Evidence> read_evidence_content(json::Content& content) { return read_evidence_in(content); }

}  // namespace orvane::transaction
