/*
 * Assembles a complete ownership record by handing each member to the reader for its type, and
 * checks a record's texts for valid UTF-8. The read side is generic over the JSON source, and the
 * same source type is passed down to the nested readers. The check side walks an existing record
 * and stops at the first bad text; its helpers cover the scope and installation parts, whose texts
 * depend on the variant held.
 */
#include "native/inventory/record.h"

#include <initializer_list>
#include <type_traits>
#include <variant>

#include "native/core/try.h"
#include "native/json/record.h"
#include "native/core/utf8.h"

namespace orvane::inventory {
namespace {

constexpr json::RecordShape kRecordShape{"struct RecordInput", kRecordInputFields};

// Takes pointers so that no text is copied into the list; they must not be null.
bool utf8(std::initializer_list<const std::string*> texts) {
  for (const std::string* t : texts) {
    if (!is_valid_utf8(*t)) return false;
  }
  return true;
}

// Only a user scope whose principal is a Windows SID has text to test here; other scopes pass.
bool scope_utf8(const ScopeInput& scope) {
  const auto* user = scope.as_user();
  if (!user) return true;
  const auto* sid = user->principal.as_windows_sid();
  return !sid || is_valid_utf8(sid->sid);
}

bool installation_utf8(const InstallationInput& installation) {
  if (const auto* fs = installation.as_filesystem()) {
    if (!utf8({&fs->root, &fs->canonical_root, &fs->identity.file_id, &fs->executable})) return false;
    for (const auto& entry : fs->entries) {
      const bool ok = std::visit(
          [](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            // The last branch tests only the path and catches every remaining entry type. A new
            // type with further texts needs its own branch, or those texts go unchecked.
            if constexpr (std::is_same_v<E, EntryInput::File>) return utf8({&e.path, &e.sha256});
            else if constexpr (std::is_same_v<E, EntryInput::Symlink>) return utf8({&e.path, &e.target});
            else return utf8({&e.path});
          },
          entry.variant);
      if (!ok) return false;
    }
    return true;
  }
  // Relies on an installation that is not a filesystem one being a package, as the pointer is not
  // tested.
  const auto& pkg = *installation.as_package();
  if (!utf8({&pkg.identity, &pkg.verification_revision}) || !scope_utf8(pkg.scope)) return false;
  for (const auto& effect : pkg.effects) {
    if (!utf8({&effect.namespace_, &effect.key})) return false;
  }
  // Unresolved locations give a null pointer here and add nothing to check.
  if (const auto* verified = pkg.locations.as_verified()) {
    for (const auto& location : verified->locations) {
      if (!utf8({&location.path, &location.verification_revision})) return false;
    }
  }
  return true;
}

}  // namespace

// Cases follow kRecordInputFields, from 0 for record_id to 8 for integrations, which takes the
// default. Reordering that array without this switch would send values to the wrong members.
template <json::Source Src>
json::Result<RecordInput> read_record_input(Src& src) {
  RecordInput out;
  ORVANE_TRY_VOID(json::read_record(src, kRecordShape, [&](Src& v, std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0: out.record_id = ORVANE_TRY(json::read_string(v)); break;
      case 1: out.generation = ORVANE_TRY(json::read_string(v)); break;
      case 2: out.app_id = ORVANE_TRY(json::read_string(v)); break;
      case 3: out.platform = ORVANE_TRY(read_platform(v)); break;
      case 4: out.scope = ORVANE_TRY(read_scope(v)); break;
      case 5: out.artifact = ORVANE_TRY(read_artifact_identity(v)); break;
      case 6: out.installation = ORVANE_TRY(read_installation(v)); break;
      case 7: out.preserved_data = ORVANE_TRY(read_preserved_data(v)); break;
      default: out.integrations = ORVANE_TRY(read_integrations(v)); break;
    }
    return {};
  }));
  return out;
}

// Takes a text reader only; a null yields an empty optional, which is a success and not an error.
json::Result<std::optional<RecordInput>> read_optional_record(json::Reader& reader) {
  return json::read_optional(reader, [](json::Reader& r) { return read_record_input(r); });
}

template <json::Source Src>
json::Result<std::vector<RecordInput>> read_record_inputs(Src& records) {
  return json::read_vector<RecordInput>(records, [](Src& e) { return read_record_input(e); });
}

// Compares exact names and returns the same index the switch in read_record_input uses, so
// "platform" gives 3.
json::Result<std::size_t> record_input_field_from_str(std::string_view name) {
  for (std::size_t i = 0; i < kRecordInputFields.size(); ++i) {
    if (kRecordInputFields[i] == name) return i;
  }
  return json::fail(json::unknown_field(name, kRecordInputFields));
}

RecordInput clone_record_input(const RecordInput& record) {
  // Every member is a value type (texts, vectors, variants of value types), so the copy
  // duplicates all storage.
  return RecordInput(record);
}

bool record_text_is_utf8(const RecordInput& record) {
  const auto& a = record.artifact;
  if (!utf8({&record.record_id, &record.generation, &record.app_id, &a.repo, &a.tag, &a.name, &a.url,
             &a.expected_sha256}))
    return false;
  // The asset digest is optional, and an absent one passes.
  if (a.asset_sha256 && !is_valid_utf8(*a.asset_sha256)) return false;
  if (!scope_utf8(record.scope) || !installation_utf8(record.installation)) return false;
  for (const auto& data : record.preserved_data) {
    if (!is_valid_utf8(data.path)) return false;
  }
  for (const auto& integration : record.integrations) {
    if (const auto* file = integration.as_file()) {
      if (!utf8({&file->path, &file->sha256})) return false;
    } else {
      // An integration is either a file or a registration, so a null as_file means this pointer is
      // set. A registration has its own scope, checked separately from the record's.
      const auto& reg = *integration.as_registration();
      if (!utf8({&reg.namespace_, &reg.key, &reg.revision}) || !scope_utf8(reg.scope)) return false;
    }
  }
  return true;
}

ORVANE_JSON_READER(json::Result<RecordInput>, read_record_input)
ORVANE_JSON_READER(json::Result<std::vector<RecordInput>>, read_record_inputs)

}  // namespace orvane::inventory
