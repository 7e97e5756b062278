#pragma once
// The texts the transaction tests compare results by: "ok" or the failure's text, the
// sentence of a Win32 code, and the digest of no bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "native/transaction/io_error.h"
#include "platform/error.h"

namespace orvane::transaction::test {

inline constexpr std::string_view kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

inline std::string os_text(std::uint32_t code) { return io_error_message(platform::make_error(code)); }

// A result whose failure is already its text.
template <class R>
std::string outcome(const R& r) {
  return r ? "ok" : r.error().message();
}

// A result whose failure is an IoError.
template <class R>
std::string io_outcome(const R& r) {
  return r ? "ok" : io_error_message(r.error());
}

}  // namespace orvane::transaction::test
