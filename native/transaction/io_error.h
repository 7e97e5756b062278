#pragma once
// The file-system error of the transaction core's directory operations: an operating-system
// error (its Win32 code and text) or one of our fixed sentences with the kind it stands for.
// `io_error_message` is how either is shown: "<system text> (os error <code>)" for the
// first, the sentence itself for the second.

#include <cstdint>
#include <string>

#include "native/core/error.h"

#include "platform/error.h"

namespace orvane::transaction {

struct IoError {
  enum class Kind : std::uint8_t { Os, InvalidInput, NotFound, NotADirectory, InvalidData };

  Kind kind = Kind::Os;
  platform::Error os;   // Kind::Os
  std::string message;  // the fixed sentence of the other kinds

  static IoError from_os(platform::Error error);
  static IoError fixed(Kind kind, std::string message);

  // A name that does not exist: the fixed not-found kind, or the system's "file not found"
  // and "path not found".
  bool is_not_found() const;
};

template <class T>
using IoResult = tl::expected<T, IoError>;

inline tl::unexpected<IoError> fail_io(IoError error) { return tl::make_unexpected(std::move(error)); }
inline tl::unexpected<IoError> fail_os(platform::Error error) {
  return tl::make_unexpected(IoError::from_os(std::move(error)));
}

std::string io_error_message(IoError error);
// The same text as an Error; a system failure that is shown as the inventory's refusal keeps
// the system's own text as its cause.
Error io_failure(IoError error);
std::string io_error_message(const platform::Error& error);
Error io_failure(const platform::Error& error);

bool is_not_found_code(std::uint32_t code);

}  // namespace orvane::transaction
