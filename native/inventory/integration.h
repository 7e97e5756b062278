#pragma once
// The desktop integrations an owned installation made, `IntegrationInput`: a file placed
// for the desktop (`File`: path, digest, size, purpose) or an entry registered with the
// system (`Registration`: namespace, key, scope, revision). They are read only as the
// record's "integrations" list; each element's tag by the list's context, its members
// always from buffered content.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/inventory/scope.h"
#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/record.h"
#include "native/json/value.h"

namespace orvane::inventory {

enum class IntegrationPurpose : std::uint8_t { Shortcut, DesktopEntry, Launcher, Other };
inline constexpr std::array<std::string_view, 4> kIntegrationPurposeNames{"Shortcut", "DesktopEntry", "Launcher",
                                                                          "Other"};
std::string_view name_of(IntegrationPurpose purpose);

// The variants stand outside IntegrationInput so that their member defaults are usable
// while the variant is declared.
struct FileIntegration {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
  IntegrationPurpose purpose = IntegrationPurpose::Other;
  friend bool operator==(const FileIntegration&, const FileIntegration&) = default;
};
struct RegistrationIntegration {
  std::string namespace_;  // "namespace" in the JSON form
  std::string key;
  ScopeInput scope;
  std::string revision;
  friend bool operator==(const RegistrationIntegration&, const RegistrationIntegration&) = default;
};

struct IntegrationInput {
  enum class Kind : std::uint8_t { File, Registration };
  using File = FileIntegration;
  using Registration = RegistrationIntegration;

  std::variant<File, Registration> variant;

  Kind kind() const { return static_cast<Kind>(variant.index()); }
  const File* as_file() const { return std::get_if<File>(&variant); }
  const Registration* as_registration() const { return std::get_if<Registration>(&variant); }

  friend bool operator==(const IntegrationInput&, const IntegrationInput&) = default;
};

inline constexpr std::array<std::string_view, 2> kIntegrationVariantNames{"File", "Registration"};
std::string_view name_of(IntegrationInput::Kind kind);

template <json::Source Src>
json::Result<std::vector<IntegrationInput>> read_integrations(Src& src);

json::Result<IntegrationInput::File> read_file_integration_content(json::Content& members);
json::Result<IntegrationInput::Registration> read_registration_integration_content(json::Content& members);
json::Result<IntegrationPurpose> read_integration_purpose_content(json::Content& content);

}  // namespace orvane::inventory
