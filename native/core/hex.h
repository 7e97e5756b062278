#pragma once
// Digest and token texts: lowercase hexadecimal of a fixed length.
//   SHA-256 digests: 64 digits. Record and revision tokens: 32. Review and execution tokens: 64.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::size_t kSha256HexLength = 64;
inline constexpr std::size_t kRecordTokenLength = 32;
inline constexpr std::size_t kRevisionTokenLength = 32;
inline constexpr std::size_t kReviewTokenLength = 64;
inline constexpr std::size_t kExecutionTokenLength = 64;

// Lowercase hex of the bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);

// True when `text` is exactly `length` characters of 0-9 and a-f (uppercase is refused).
bool is_lower_hex(std::string_view text, std::size_t length);

inline bool is_sha256_hex(std::string_view t) { return is_lower_hex(t, kSha256HexLength); }
inline bool is_record_token(std::string_view t) { return is_lower_hex(t, kRecordTokenLength); }
inline bool is_revision_token(std::string_view t) { return is_lower_hex(t, kRevisionTokenLength); }
inline bool is_review_token(std::string_view t) { return is_lower_hex(t, kReviewTokenLength); }
inline bool is_execution_token(std::string_view t) { return is_lower_hex(t, kExecutionTokenLength); }

}  // namespace orvane
