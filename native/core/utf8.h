#pragma once
// UTF-8 checks shared by every reader and writer of outside text: validation with the
// fault's exact description, decoding of one character, and encoding of a code point.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;  // 1 to 4 bytes
};

// The well-formed character that starts at `at`, or nothing (overlong forms, surrogates,
// code points above U+10FFFF, stray continuation bytes and cut sequences are refused).
std::optional<Utf8Char> decode_utf8(std::string_view text, std::size_t at);

// Where a text stops being UTF-8. `error_length` is the length of the invalid sequence
// (1 to 3); 0 means the text ends inside a sequence that was well-formed so far.
struct Utf8Fault {
  std::size_t valid_up_to = 0;
  std::size_t error_length = 0;

  // "invalid utf-8 sequence of {} bytes from index {}" or
  // "incomplete utf-8 byte sequence from index {}".
  std::string description() const;
};

std::optional<Utf8Fault> find_utf8_fault(std::string_view text);
inline bool is_valid_utf8(std::string_view text) { return !find_utf8_fault(text).has_value(); }

// One step through text that may not be UTF-8: the character at `at` (< text.size()), or one
// byte that is none (no code point, length 1), so that a scan never fails or overruns.
struct Utf8Step {
  std::optional<char32_t> code_point;
  std::size_t length = 1;
};
Utf8Step decode_utf8_step(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a code point (which must not be a surrogate).
void append_utf8(std::string& out, char32_t code_point);

// The text with every invalid sequence (a lead byte and the continuation bytes after it)
// replaced by U+FFFD; valid text comes back unchanged.
std::string lossy_utf8(std::string_view bytes);

// `bytes` without a sequence cut short at its end (after reading only a file's beginning).
std::string_view drop_cut_utf8_tail(std::string_view bytes);

}  // namespace orvane
