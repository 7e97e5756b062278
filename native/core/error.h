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

// A code is here only while a caller decides by it.
enum class ErrorCode : std::uint8_t {
  Failed,     // nothing branches on which failure it was; the text says
  Cancelled,  // the user (or the program's end) stopped it
  Paused,     // stopped for now; it resumes on a later try
};

class Error {
 public:
  Error() = default;
  Error(ErrorCode code, std::string message) : code_(code), message_(std::move(message)) {}
  // A failure that nothing tells apart from others: the text is the whole answer. (Implicit,
  // so a text failure of a lower step passes through ORVANE_TRY unchanged.)
  Error(std::string message) : message_(std::move(message)) {}  // NOLINT(google-explicit-constructor)

  // This layer's sentence for a lower failure: the lower code stays, and the lower error
  // becomes the cause.
  static Error wrapping(Error cause, std::string message) {
    Error error(cause.code(), std::move(message));
    return std::move(error).caused_by(std::move(cause));
  }

  ErrorCode code() const { return code_; }
  bool is(ErrorCode code) const { return code_ == code; }
  const std::string& message() const& { return message_; }
  std::string message() && { return std::move(message_); }

  // The error this one was made from, or null.
  const Error* cause() const { return cause_.get(); }
  Error caused_by(Error cause) && {
    cause_ = std::make_shared<const Error>(std::move(cause));
    return std::move(*this);
  }

  friend bool operator==(const Error& a, const Error& b) {
    if (a.code_ != b.code_ || a.message_ != b.message_) return false;
    if (!a.cause_ || !b.cause_) return a.cause_ == b.cause_;
    return *a.cause_ == *b.cause_;
  }

 private:
  ErrorCode code_ = ErrorCode::Failed;
  std::string message_;
  std::shared_ptr<const Error> cause_;  // shared: an Error is copied with the result holding it
};

// The text, as a test's failure shows it.
std::ostream& operator<<(std::ostream& out, const Error& error);

// The texts of the errors beneath this one, outermost first, joined by "; caused by: ", for a
// log line of their own; empty when it has no cause.
std::string cause_text(const Error& error);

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
// This layer's sentence for a lower failure, which keeps its code and becomes the cause.
inline tl::unexpected<Error> fail(std::string message, Error cause) {
  return tl::make_unexpected(Error::wrapping(std::move(cause), std::move(message)));
}

// The words with a fixed meaning, compared byte for byte by their receivers.
namespace signal_words {
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kPaused = "paused";  // a download's attempts ran out
inline constexpr std::string_view kInstallCancelled = "install cancelled";
}  // namespace signal_words

}  // namespace orvane
