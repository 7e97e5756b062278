/*
 * Appends JSON text to a string owned by the caller, leaving what it already holds in place.
 * Strings go through a byte table that lets unchanged stretches be copied in one piece, and whole
 * trees through one recursive function that serves both member orders. Objects can also be built
 * by hand with ObjectWriter, where key() must come before each value because it writes the
 * separating comma. The field helpers pair that step with the matching value writer.
 */
#include "native/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "native/core/utf8.h"

namespace orvane::json {
namespace {

// 0: copy; 1: needs an escape; 2: start of a multi-byte character (checked).
constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    // U+007F matches neither test and stays in class 0, so it is copied as is.
    if (c < 0x20 || c == '"' || c == '\\') t[c] = 1;
    else if (c >= 0x80) t[c] = 2;
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kClasses = make_classes();
constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t cls = kClasses[p[i]];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      // A well-formed character stays in the pending run. Its whole length is skipped, so its
      // later bytes are not classified on their own.
      if (auto ch = decode_utf8(text, i)) {
        i += ch->length;
        continue;
      }
      // The good bytes before the bad one are flushed first to keep the order. Scanning then
      // resumes one byte later, so the bytes FF FE give two replacement characters.
      out.append(text.data() + run, i - run);
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no character
      ++i;
      run = i;
      continue;
    }
    // Flushes the run, then writes the escape in place of the byte. For a"b this appends a, then
    // the escaped quote, and leaves b to the append after the loop.
    out.append(text.data() + run, i - run);
    const unsigned char c = p[i];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
    ++i;
    run = i;
  }
  // Copies what follows the last escape, which is the whole text if nothing needed one and nothing
  // if the text ended on one.
  out.append(text.data() + run, n - run);
  out.push_back('"');
}

void write_u64(std::string& out, std::uint64_t value) {
  // The longest value has 20 digits, so the conversion always fits. It writes no terminating zero,
  // and the length comes from the returned pointer.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void write_i64(std::string& out, std::int64_t value) {
  // The longest result is -9223372036854775808, which is 20 characters with the sign.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void write_byte_array(std::string& out, std::span<const std::uint8_t> bytes) {
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(',');
    // The byte widens to an integer here, so 65 is written as the two digits 65 and not as the
    // letter A.
    write_u64(out, bytes[i]);
  }
  out.push_back(']');
}

void write_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  out += format_double(value);
}

namespace {

// Switches on the variant index, so the cases must match the order of Storage in value.h; the
// default case is index 7, the object. It recurses once for each level of nesting.
template <class Node>
void write_node(std::string& out, const Node& node) {
  const auto& s = node.storage();
  switch (s.index()) {
    case 0: out += "null"; return;
    case 1: write_bool(out, std::get<1>(s)); return;
    case 2: write_u64(out, std::get<2>(s)); return;
    case 3: write_i64(out, std::get<3>(s)); return;
    case 4: write_f64(out, std::get<4>(s)); return;
    case 5: write_json_string(out, std::get<5>(s)); return;
    case 6: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : std::get<6>(s)) {
        if (!first) out.push_back(',');
        first = false;
        write_node(out, item);
      }
      out.push_back(']');
      return;
    }
    default: {
      out.push_back('{');
      bool first = true;
      // Members are written in stored order: by name for a value tree, as read for content, where
      // a repeated name is written twice.
      for (const auto& m : std::get<7>(s)) {
        if (!first) out.push_back(',');
        first = false;
        write_json_string(out, m.name);
        out.push_back(':');
        write_node(out, m.value);
      }
      out.push_back('}');
    }
  }
}

}  // namespace

void write_value(std::string& out, const Value& value) { write_node(out, value); }
void write_content(std::string& out, const Content& content) { write_node(out, content); }

// The first call writes only the quoted name and colon, and later calls put a comma in front. The
// caller must write exactly one value before the next call or finish(), as nothing here checks it.
void ObjectWriter::key(std::string_view name) {
  if (state_ == MemberState::First) {
    state_ = MemberState::Rest;
  } else {
    out_->push_back(',');
  }
  write_json_string(*out_, name);
  out_->push_back(':');
}

void write_str_field(ObjectWriter& object, std::string_view key, std::string_view value) {
  object.key(key);
  write_json_string(object.out(), value);
}

// An absent value still gets its key, with null as the value, so the member is present in either
// case.
void write_optional_str_field(ObjectWriter& object, std::string_view key, const std::optional<std::string>& value) {
  object.key(key);
  if (value) {
    write_json_string(object.out(), *value);
  } else {
    object.out() += "null";
  }
}

void write_optional_i64_field(ObjectWriter& object, std::string_view key, std::optional<std::int64_t> value) {
  object.key(key);
  if (value) {
    write_i64(object.out(), *value);
  } else {
    object.out() += "null";
  }
}

void write_u64_field(ObjectWriter& object, std::string_view key, std::uint64_t value) {
  object.key(key);
  write_u64(object.out(), value);
}

void write_i64_field(ObjectWriter& object, std::string_view key, std::int64_t value) {
  object.key(key);
  write_i64(object.out(), value);
}

void write_bool_field(ObjectWriter& object, std::string_view key, bool value) {
  object.key(key);
  write_bool(object.out(), value);
}

}  // namespace orvane::json
