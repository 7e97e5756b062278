/*
 * Reads and writes the byte-string and optional members that transaction records have in common.
 * Each reader exists for JSON text and for buffered content; both byte readers share one template,
 * while the optional readers deal with null and hand a value on to the reader of its type. The
 * writers mirror them: an absent value becomes null and reads back as absent. name_from_bytes
 * stands apart and turns a raw member name into valid UTF-8.
 */
#include "native/transaction/record_members.h"

#include "native/core/try.h"
#include "native/core/utf8.h"
#include "native/json/writer.h"

namespace orvane::transaction {
namespace {

template <class Src>
json::Result<Bytes> read_bytes_in(Src& src) {
  return json::read_vector<std::uint8_t>(src, [](Src& e) { return json::read_u8(e); });
}

}  // namespace

json::Result<Bytes> read_bytes(json::Reader& src) { return read_bytes_in(src); }
json::Result<Bytes> read_bytes(json::Content& src) { return read_bytes_in(src); }

json::Result<std::optional<Bytes>> read_optional_bytes(json::Reader& src) {
  return json::read_optional(src, [](json::Reader& r) { return read_bytes(r); });
}
json::Result<std::optional<Bytes>> read_optional_bytes(json::Content& src) {
  return json::read_optional(src, [](json::Content& c) { return read_bytes(c); });
}

json::Result<std::optional<Identity>> read_optional_identity(json::Reader& src) {
  return json::read_optional(src, [](json::Reader& r) { return read_identity(r); });
}
json::Result<std::optional<Identity>> read_optional_identity(json::Content& src) {
  return json::read_optional(src, [](json::Content& c) { return read_identity_content(c); });
}
json::Result<std::optional<Evidence>> read_optional_evidence(json::Reader& src) {
  return json::read_optional(src, [](json::Reader& r) { return read_evidence(r); });
}
json::Result<std::optional<Evidence>> read_optional_evidence(json::Content& src) {
  return json::read_optional(src, [](json::Content& c) { return read_evidence_content(c); });
}

std::string name_from_bytes(std::span<const std::uint8_t> name) {
  const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
  std::string out;
  // Enough for valid input; each replaced byte grows to three, so broken input may still make the
  // string reallocate.
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (auto c = decode_utf8(text, at)) {
      out.append(text.substr(at, c->length));
      at += c->length;
    } else {
      append_utf8(out, U'\uFFFD');
      // Skipping a single byte keeps the valid characters after a broken one: 41 FF 42 gives "A",
      // U+FFFD, "B".
      ++at;
    }
  }
  return out;
}

// An empty vector that is present is written as an array, not as null, so the two states stay
// distinct when read back.
void write_optional_bytes(std::string& out, const std::optional<Bytes>& bytes) {
  if (bytes) {
    json::write_byte_array(out, *bytes);
  } else {
    json::write_null(out);
  }
}

void write_optional_identity(std::string& out, const std::optional<Identity>& identity) {
  if (identity) {
    write_identity(out, *identity);
  } else {
    json::write_null(out);
  }
}

void write_optional_evidence(std::string& out, const std::optional<Evidence>& evidence) {
  if (evidence) {
    write_evidence(out, *evidence);
  } else {
    json::write_null(out);
  }
}

}  // namespace orvane::transaction
