#pragma once
// The error of native code: a code that callers branch on, the text that is shown or logged as
// it stands, and the error it wraps, if any. Callers decide by `code()`; the text is made
// where the failure happens and read only where it is shown, logged or handed on.
//
// The words that carry a fixed meaning between the backend and the user interface
// ("cancelled", "paused", "install cancelled") are named here once; each type that carries
// one as its text answers for it with a predicate of its own beside it.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "native/core/expected.h"

namespace orvane {

enum class ErrorCode : std::uint8_t {
  Failed,         // nothing branches on which failure it was; the text says
  Cancelled,      // the user (or the program's end) stopped it
  Paused,         // stopped for now; it resumes on a later try
  NotFound,       // the thing asked for is not there
  LimitExceeded,  // a budget or a size cap was reached
  Io,             // the operating system refused; `os_code()` is its Win32 code
  Refused,        // the input was refused as it stands
};

class Error {
 public:
  Error() = default;
  Error(ErrorCode code, std::string message) : code_(code), message_(std::move(message)) {}
  // A failure that nothing tells apart from others: the text is the whole answer. (Implicit,
  // so a text failure of a lower step passes through ORVANE_TRY unchanged.)
  Error(std::string message) : message_(std::move(message)) {}  // NOLINT(google-explicit-constructor)

  // An operating-system failure: its Win32 code and the text it is shown with.
  static Error io(std::uint32_t os_code, std::string message) {
    Error error(ErrorCode::Io, std::move(message));
    error.os_code_ = os_code;
    return error;
  }

  ErrorCode code() const { return code_; }
  bool is(ErrorCode code) const { return code_ == code; }
  const std::string& message() const& { return message_; }
  std::string message() && { return std::move(message_); }
  std::uint32_t os_code() const { return os_code_; }  // 0 unless the code is Io

  // The error this one was made from, or null.
  const Error* cause() const { return cause_.get(); }
  Error caused_by(Error cause) && {
    cause_ = std::make_shared<const Error>(std::move(cause));
    return std::move(*this);
  }

  friend bool operator==(const Error& a, const Error& b) {
    if (a.code_ != b.code_ || a.os_code_ != b.os_code_ || a.message_ != b.message_) return false;
    if (!a.cause_ || !b.cause_) return a.cause_ == b.cause_;
    return *a.cause_ == *b.cause_;
  }

 private:
  ErrorCode code_ = ErrorCode::Failed;
  std::uint32_t os_code_ = 0;
  std::string message_;
  std::shared_ptr<const Error> cause_;  // shared: an Error is copied with the result holding it
};

// The text, as a test's failure shows it.
std::ostream& operator<<(std::ostream& out, const Error& error);

template <class T>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(Error error) { return tl::make_unexpected(std::move(error)); }
inline tl::unexpected<Error> fail(ErrorCode code, std::string_view message) {
  return tl::make_unexpected(Error(code, std::string(message)));
}
// A failure that nothing tells apart from others (one overload per way a text is held, so
// none of them is ambiguous).
inline tl::unexpected<Error> fail(std::string_view message) { return fail(ErrorCode::Failed, message); }
inline tl::unexpected<Error> fail(const std::string& message) { return fail(ErrorCode::Failed, message); }
inline tl::unexpected<Error> fail(const char* message) { return fail(ErrorCode::Failed, message); }
inline tl::unexpected<Error> fail_io(std::uint32_t os_code, std::string message) {
  return tl::make_unexpected(Error::io(os_code, std::move(message)));
}

// The words with a fixed meaning, compared byte for byte by their receivers.
namespace signal_words {
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kPaused = "paused";  // a download's attempts ran out
inline constexpr std::string_view kInstallCancelled = "install cancelled";
}  // namespace signal_words

}  // namespace orvane
