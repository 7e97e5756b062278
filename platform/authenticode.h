#pragma once
// Authenticode: who signed a file. The answer is the signer certificate's subject common name
// and organization, or the verifier's own failure text (one of the four below), which
// callers show unchanged.
//
// Windows: WinVerifyTrust on the path, then the signer certificate of the signature. Linux
// has neither, so the machine keeps a signer catalogue, as catalogue signing does: the file
// <root>/authenticode-catalogue.txt maps a file's SHA-256 to its signer. Lines:
//   <64 lowercase hex digits>                          signed, but no signer certificate found
//   <64 lowercase hex digits> signer [CN=<x>] [O=<x>]  signed; an attribute may be missing
// where <x> escapes "%", blanks and control characters as %XX. Other lines are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/core/expected.h"
#include "platform/machine.h"

namespace orvane::platform {

namespace authenticode_texts {
inline constexpr std::string_view not_signed = "the file is not signed";
inline constexpr std::string_view invalid_path = "the provided path is invalid";
inline constexpr std::string_view no_signer = "unable to find the signing leaf certificate";
}  // namespace authenticode_texts

// "OS error 0x" and the code as eight lowercase hexadecimal digits.
std::string authenticode_os_error_text(std::uint32_t code);

struct SignerSubject {
  std::optional<std::string> common_name;
  std::optional<std::string> organization;
  friend bool operator==(const SignerSubject&, const SignerSubject&) = default;
};

// The signer of the file at an absolute Windows path; the failure is the verifier's text.
tl::expected<SignerSubject, std::string> verify_authenticode_signer(const Machine& machine,
                                                                    std::string_view windows_path);

// Linux only: adds a catalogue line for a file's SHA-256 (no subject: signed without a signer
// certificate). For test fixtures and the installer stand-ins.
tl::expected<void, std::string> add_catalogue_signer(const Machine& machine, std::string_view sha256_hex,
                                                     const std::optional<SignerSubject>& subject);

}  // namespace orvane::platform
