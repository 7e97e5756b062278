/*
 * Builds request errors and renders them as text or as a general Error. An Unavailable message is
 * cut by character on the way in, and app and message are quoted and escaped on the way out, so a
 * quote or newline inside them cannot be taken for part of the surrounding form.
 */
#include "native/errors/request_error.h"

#include <fmt/format.h>

#include "native/core/utf8.h"

namespace orvane::errors {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one UTF-8 scalar at `i`; malformed bytes read as themselves (one byte, U+FFFD-like).
char32_t decode_at(std::string_view s, std::size_t& i) {
  const Utf8Step step = decode_utf8_step(s, i);
  i += step.length;
  return step.code_point.value_or(U'\uFFFD');
}

}  // namespace

RequestError RequestError::unavailable(std::string_view app, std::string_view message) {
  return {Kind::Unavailable, std::string(app), cut_chars(message, kRequestMessageLimit)};
}

std::string cut_chars(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  // Only bytes that begin a character are counted, so well-formed text is never cut inside one.
  // With limit 2, "aéb" is cut at byte 3, where "b" begins, and keeps "aé".
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (count == limit) return std::string(text.substr(0, i));
    ++count;
  }
  return std::string(text);
}

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = decode_at(text, i);
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          // Copies the source bytes rather than the decoded value, so malformed bytes, which
          // decode to U+FFFD, pass through unchanged.
          out.append(text.substr(start, i - start));
        }
    }
  }
  out += '"';
  return out;
}

std::string request_error_text(const RequestError& error) {
  switch (error.kind) {
    case RequestError::Kind::InvalidRequest: return "InvalidRequest";
    case RequestError::Kind::Busy: return "Busy";
    case RequestError::Kind::Cancelled: return "Cancelled";
    case RequestError::Kind::SettingsChanged: return "SettingsChanged";
    case RequestError::Kind::Unavailable:
      return fmt::format("Unavailable {{ app: {}, message: {} }}", quoted_literal(error.app),
                         quoted_literal(error.message));
  }
  // Reached only when kind holds a value that is none of the enumerators.
  return "InvalidRequest";
}

Error request_failure(const RequestError& error) {
  const ErrorCode code = error.kind == RequestError::Kind::Cancelled ? ErrorCode::Cancelled : ErrorCode::Failed;
  return Error(code, request_error_text(error));
}

}  // namespace orvane::errors
