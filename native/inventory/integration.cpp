/*
 * Reads the list of integrations from JSON, where each element carries a "kind" tag that selects a
 * file or a registration. The list reader calls read_integration_in per element, which resolves
 * the tag and hands the remaining members to the matching content reader. Those readers fill a
 * local struct field by field and return it only when the record was read without error. The same
 * position-based tables serve reading and the name_of lookups.
 */
#include "native/inventory/integration.h"

#include "native/core/try.h"
#include "native/json/record.h"

namespace orvane::inventory {
namespace {

constexpr json::TaggedShape kIntegrationShape{"internally tagged enum IntegrationInput", "kind",
                                              kIntegrationVariantNames};
// Positions here are the case numbers in read_file_integration_content, so table and switch must
// change together.
constexpr std::array<std::string_view, 4> kIntegrationFileFields{"path", "sha256", "size", "purpose"};
constexpr json::RecordShape kIntegrationFileShape{"struct variant IntegrationInput::File", kIntegrationFileFields};
// The JSON name "namespace" is a C++ keyword, which is why the matching struct member is spelled
// namespace_.
constexpr std::array<std::string_view, 4> kRegistrationFields{"namespace", "key", "scope", "revision"};
constexpr json::RecordShape kRegistrationShape{"struct variant IntegrationInput::Registration", kRegistrationFields};

template <class Src>
json::Result<IntegrationInput> read_integration_in(Src& src) {
  IntegrationInput out;
  ORVANE_TRY_VOID(
      json::read_tagged(src, kIntegrationShape, [&](std::size_t index, json::Content& members) -> json::Result<void> {
        // Index 0 is the first name in kIntegrationVariantNames and is read as a file; the other
        // index is read as a registration. A third kind would fall into the else branch unless it
        // gets its own case.
        if (index == 0) {
          out.variant = ORVANE_TRY(read_file_integration_content(members));
        } else {
          out.variant = ORVANE_TRY(read_registration_integration_content(members));
        }
        return {};
      }));
  return out;
}

}  // namespace

template <json::Source Src>
json::Result<std::vector<IntegrationInput>> read_integrations(Src& src) {
  // The lambda lets the compiler deduce the source type for read_integration_in, whose bare
  // template name could not be passed as an argument.
  return json::read_vector<IntegrationInput>(src, [](Src& e) { return read_integration_in(e); });
}

std::string_view name_of(IntegrationPurpose purpose) {
  // The enumerator's value is used directly as the array position, with no range check.
  return kIntegrationPurposeNames[static_cast<std::size_t>(purpose)];
}
std::string_view name_of(IntegrationInput::Kind kind) { return kIntegrationVariantNames[static_cast<std::size_t>(kind)]; }

json::Result<IntegrationInput::File> read_file_integration_content(json::Content& members) {
  IntegrationInput::File out;
  ORVANE_TRY_VOID(json::read_record(members, kIntegrationFileShape, [&](json::Content& v, std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0: out.path = ORVANE_TRY(json::read_string(v)); break;
      case 1: out.sha256 = ORVANE_TRY(json::read_string(v)); break;
      case 2: out.size = ORVANE_TRY(json::read_u64(v)); break;
      // The default branch is index 3, "purpose", which is matched against a fixed set of names
      // rather than kept as free text.
      default: out.purpose = ORVANE_TRY(read_integration_purpose_content(v)); break;
    }
    return {};
  }));
  return out;
}

json::Result<IntegrationInput::Registration> read_registration_integration_content(json::Content& members) {
  IntegrationInput::Registration out;
  ORVANE_TRY_VOID(
      json::read_record(members, kRegistrationShape, [&](json::Content& v, std::size_t index) -> json::Result<void> {
        switch (index) {
          case 0: out.namespace_ = ORVANE_TRY(json::read_string(v)); break;
          case 1: out.key = ORVANE_TRY(json::read_string(v)); break;
          // The scope goes through its own reader; the other three members are plain strings, so
          // swapping their cases would compile unnoticed.
          case 2: out.scope = ORVANE_TRY(read_scope(v)); break;
          default: out.revision = ORVANE_TRY(json::read_string(v)); break;
        }
        return {};
      }));
  return out;
}

json::Result<IntegrationPurpose> read_integration_purpose_content(json::Content& content) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(content, kIntegrationPurposeNames));
  // Position and enumerator value must agree, or a valid name would silently yield another
  // purpose.
  return static_cast<IntegrationPurpose>(i);
}

// The template's body is in this source file, so other source files depend on the instantiations
// made here.
ORVANE_JSON_READER(json::Result<std::vector<IntegrationInput>>, read_integrations)

}  // namespace orvane::inventory
