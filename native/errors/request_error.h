#pragma once
// The refusal or stop of a backend request, its text form, and the character cut that every
// message put into one receives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "native/core/error.h"
#include "native/core/expected.h"

namespace orvane::errors {

// Messages put into a RequestError keep at most this many characters.
inline constexpr std::size_t kRequestMessageLimit = 512;

struct RequestError {
  enum class Kind : std::uint8_t { InvalidRequest, Busy, Cancelled, SettingsChanged, Unavailable };

  Kind kind = Kind::InvalidRequest;
  std::string app;      // Unavailable only; empty when the error concerns no one app
  std::string message;  // Unavailable only

  static RequestError invalid_request() { return {Kind::InvalidRequest, {}, {}}; }
  static RequestError busy() { return {Kind::Busy, {}, {}}; }
  static RequestError cancelled() { return {Kind::Cancelled, {}, {}}; }
  static RequestError settings_changed() { return {Kind::SettingsChanged, {}, {}}; }
  // The message is cut to its first 512 characters.
  static RequestError unavailable(std::string_view app, std::string_view message);

  friend bool operator==(const RequestError&, const RequestError&) = default;
};

// The failure of a step that answers a request.
inline tl::unexpected<RequestError> fail(RequestError error) { return tl::make_unexpected(std::move(error)); }

// "InvalidRequest", "Busy", "Cancelled", "SettingsChanged", or
// `Unavailable { app: "...", message: "..." }` with both texts quoted and escaped.
std::string request_error_text(const RequestError& error);
// The same text as an Error; Cancelled keeps its code.
Error request_failure(const RequestError& error);

// The first `limit` characters (Unicode scalar values) of UTF-8 text; shorter text stays whole.
std::string cut_chars(std::string_view text, std::size_t limit);

// A text as a quoted literal: double quotes and backslashes escaped with a backslash,
// control characters written as escapes (\n, \r, \t, \0, else \u{hex}).
std::string quoted_literal(std::string_view text);

}  // namespace orvane::errors
