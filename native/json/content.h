#pragma once
// Buffered content: an in-memory copy of one JSON value exactly as it was read, objects as
// the ordered list of their members (a repeated name stands twice). The members of tagged
// records are held back in this form until the tag names the variant, and then read from it
// by the same record rules as text and value tree. Filled from text or from a value tree;
// never written to a file.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/value.h"

namespace orvane::json {

struct ContentEntry;

class Content {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Seq, Map };
  using Seq = std::vector<Content>;
  using Map = std::vector<ContentEntry>;  // in the order read

  Content() = default;
  Content(std::nullptr_t);
  explicit Content(bool b);
  explicit Content(std::uint64_t u);
  explicit Content(std::int64_t i);
  explicit Content(double d);
  explicit Content(std::string s);
  explicit Content(Seq s);
  explicit Content(Map m);
  static Content number(const Number& n);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  Seq* as_seq() { return std::get_if<Seq>(&v_); }
  Map* as_map() { return std::get_if<Map>(&v_); }
  const Seq* as_seq() const { return std::get_if<Seq>(&v_); }
  const Map* as_map() const { return std::get_if<Map>(&v_); }

  Found found() const;

  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Seq, Map>;
  Storage& storage() { return v_; }
  const Storage& storage() const { return v_; }

  friend bool operator==(const Content& a, const Content& b);

 private:
  Storage v_;
};

struct ContentEntry {
  std::string name;
  Content value;
};

// Defined here, where the member type is complete.
inline Content::Content(std::nullptr_t) {}
inline Content::Content(bool b) : v_(b) {}
inline Content::Content(std::uint64_t u) : v_(u) {}
inline Content::Content(std::int64_t i) : v_(i) {}
inline Content::Content(double d) : v_(d) {}
inline Content::Content(std::string s) : v_(std::move(s)) {}
inline Content::Content(Seq s) : v_(std::move(s)) {}
inline Content::Content(Map m) : v_(std::move(m)) {}

// One value at the reader, every member kept in order.
Result<Content> read_content(Reader& reader);
// A value tree node taken over as content (objects in the tree's name order).
Content content_from_value(Value&& value);

}  // namespace orvane::json
