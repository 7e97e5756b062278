#pragma once
// The compact writer: JSON strings with the one fixed escaping, integers, flags, byte
// strings, and members of an object under construction in a growable byte buffer, plus
// writers of whole value trees and buffered content. No whitespace anywhere, members in the
// order written; the same value always gives the same bytes. Nothing here can fail.
//
// Text is written as UTF-8. A C++ string can hold bytes that are not UTF-8; rather than emit
// a document our own reader would refuse, each invalid sequence is written as U+FFFD. Code
// that builds records from outside text checks it with is_valid_utf8() (native/core/utf8.h) and refuses
// it with its own message before it gets here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "native/json/content.h"
#include "native/json/value.h"

namespace orvane::json {

// The text in double quotes: \" \\ \b \t \n \f \r, \u00xx (lowercase) for the other control
// characters; everything else, the solidus, U+007F and non-ASCII included, as is.
void write_json_string(std::string& out, std::string_view text);
void write_u64(std::string& out, std::uint64_t value);
void write_i64(std::string& out, std::int64_t value);
inline void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
inline void write_null(std::string& out) { out += "null"; }
// Bytes as an array of their decimal values: [1,2,255]; [] when empty.
void write_byte_array(std::string& out, std::span<const std::uint8_t> bytes);
// Shortest text that reads back as the same double (1.0, 1e300, -0.0); null for NaN and
// the infinities, which JSON cannot hold.
void write_f64(std::string& out, double value);

void write_value(std::string& out, const Value& value);
void write_content(std::string& out, const Content& content);

// Whether an open object is still at its first member.
enum class MemberState : std::uint8_t { First, Rest };

// An object being written into a borrowed buffer: "{" on construction, members by the
// member step (comma unless first, quoted key, colon), "}" by finish().
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(&out) { out.push_back('{'); }
  // The member step; the caller then writes the member's value into out().
  void key(std::string_view name);
  void finish() { out_->push_back('}'); }
  std::string& out() { return *out_; }
  MemberState state() const { return state_; }

 private:
  std::string* out_;
  MemberState state_ = MemberState::First;
};

void write_str_field(ObjectWriter& object, std::string_view key, std::string_view value);
void write_optional_str_field(ObjectWriter& object, std::string_view key, const std::optional<std::string>& value);
void write_optional_i64_field(ObjectWriter& object, std::string_view key, std::optional<std::int64_t> value);
void write_u64_field(ObjectWriter& object, std::string_view key, std::uint64_t value);
void write_i64_field(ObjectWriter& object, std::string_view key, std::int64_t value);
void write_bool_field(ObjectWriter& object, std::string_view key, bool value);

}  // namespace orvane::json
