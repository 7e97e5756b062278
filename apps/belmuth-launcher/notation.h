#pragma once
// The object notation of the settings text and of the "app.ron" store: a small reader of its
// tokens (whitespace, comments, identifiers, texts, integers, any well-formed value to skip)
// and the text escaping both writers share.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "native/core/expected.h"

namespace orvane::launcher::notation {

// Values may nest this deep (every parenthesis, bracket and brace counts one level).
inline constexpr int kMaxDepth = 128;

// Appends `text` between double quotes, escaped the way both writers escape texts. Fails
// (appending nothing) when `text` is not valid UTF-8.
bool append_quoted(std::string& out, std::string_view text);

struct Integer {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

// A cursor over one text. Every failure is a description that starts with the line and
// column where reading stopped ("3:14: ...").
class Reader {
 public:
  template <typename T>
  using Result = tl::expected<T, std::string>;
  using Status = tl::expected<void, std::string>;

  explicit Reader(std::string_view text) : text_(text) {}

  // Skips whitespace, line comments and (nested) block comments.
  Status skip_blank();
  bool at_end() const { return pos_ >= text_.size(); }
  // After skip_blank: is the next byte `c`? consume() also takes it.
  bool next_is(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool consume(char c);
  Status expect(char c);
  bool next_is_identifier() const;

  Result<std::string_view> identifier();
  Result<std::string> text();
  Result<Integer> integer();
  // Reads any well-formed value and drops it; `depth` is the nesting level around it.
  Status skip_value(int depth);

  // Checks that opening one more level below `depth` stays within kMaxDepth.
  Status enter(int depth) const;

  std::size_t position() const { return pos_; }
  void rewind(std::size_t pos) { pos_ = pos; }

  // A description positioned at the cursor.
  std::string error_here(std::string_view message) const;
  tl::unexpected<std::string> fail(std::string_view message) const { return tl::unexpected(error_here(message)); }

 private:
  Status skip_sequence(char close, int depth, bool fields);
  Status skip_number();
  Status skip_char_literal();
  Result<std::string> raw_text();
  Status escape(std::string& out);

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace orvane::launcher::notation
