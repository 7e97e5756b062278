#include "native/errors/request_error.h"

#include <fmt/format.h>

namespace orvane::errors {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one UTF-8 scalar at `i`; malformed bytes read as themselves (one byte, U+FFFD-like).
char32_t decode_at(std::string_view s, std::size_t& i) {
  const auto c0 = static_cast<unsigned char>(s[i]);
  std::size_t len = c0 < 0x80 ? 1 : (c0 >> 5) == 0x6 ? 2 : (c0 >> 4) == 0xE ? 3 : (c0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? c0 : len == 2 ? (c0 & 0x1F) : len == 3 ? (c0 & 0x0F) : (c0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if (!is_continuation(c)) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

}  // namespace

RequestError RequestError::unavailable(std::string_view app, std::string_view message) {
  return {Kind::Unavailable, std::string(app), cut_chars(message, kRequestMessageLimit)};
}

std::string cut_chars(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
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
  return "InvalidRequest";
}

Error request_failure(const RequestError& error) {
  const ErrorCode code = error.kind == RequestError::Kind::Cancelled ? ErrorCode::Cancelled : ErrorCode::Failed;
  return Error(code, request_error_text(error));
}

}  // namespace orvane::errors
