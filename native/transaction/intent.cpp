/*
 * Writes an Intent as JSON, reads it back from a live reader or from buffered content, and decides
 * whether a pending pointer belongs to the caller. One template does the reading for both sources,
 * so the two accept the same shape. Member positions in kIntentFields tie the reader's switch to
 * the names, and the writer puts out the same names in the same order. The ownership checks rest
 * on this: one compares parsed values, the other compares raw bytes with freshly serialised text,
 * so a change in the written text also changes which pointers are recognised.
 */
#include "native/transaction/intent.h"

#include "native/core/try.h"
#include "native/inventory/record_writer.h"
#include "native/json/record.h"
#include "native/json/writer.h"

namespace orvane::transaction {
namespace {

// Members 9 to 13 may be left out.
constexpr json::RecordShape kIntentShape{"struct Intent", kIntentFields, 0x1Full << 9};

// The position of the name in kOperationKindNames is cast straight to the enum, so that list must
// keep the order of the enumerators.
template <class Src>
json::Result<OperationKind> read_kind_in(Src& src) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(src, kOperationKindNames));
  return static_cast<OperationKind>(i);
}

// These overloads let the template below call one name and get the right reader for its source, a
// live Reader or buffered Content.
inline json::Result<Ownership> ownership_in(json::Reader& r) { return read_ownership(r); }
inline json::Result<Ownership> ownership_in(json::Content& c) { return read_ownership_content(c); }
inline json::Result<Recipe> recipe_in(json::Reader& r) { return read_recipe(r); }
inline json::Result<Recipe> recipe_in(json::Content& c) { return read_recipe_content(c); }

// The index given to the callback is the member's position in kIntentFields, not its place in the
// text, so reordering that array means renumbering these cases. Members 9 to 13 are optionals that
// start as nullopt, which gives them a value when the text leaves them out. The first member that
// fails ends the read with its error, and no partial Intent is returned.
template <class Src>
json::Result<Intent> read_intent_in(Src& src) {
  Intent t;
  ORVANE_TRY_VOID(json::read_record(src, kIntentShape, [&](auto& v, std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0: t.id = ORVANE_TRY(json::read_string(v)); break;
      case 1: t.actor = ORVANE_TRY(members::principal(v)); break;
      case 2: t.state = ORVANE_TRY(json::read_string(v)); break;
      case 3: t.state_id = ORVANE_TRY(members::identity(v)); break;
      case 4: t.destination = ORVANE_TRY(json::read_string(v)); break;
      case 5: t.canonical_destination = ORVANE_TRY(json::read_string(v)); break;
      case 6: t.recipe = ORVANE_TRY(recipe_in(v)); break;
      case 7: t.action = ORVANE_TRY(read_kind_in(v)); break;
      case 8: t.artifact = ORVANE_TRY(members::artifact(v)); break;
      // The lambda takes auto& because the source may be a Reader or a Content; ownership_in then
      // picks the matching overload.
      case 9: t.prior = ORVANE_TRY(json::read_optional(v, [](auto& s) { return ownership_in(s); })); break;
      case 10: t.before = ORVANE_TRY(read_optional_bytes(v)); break;
      case 11: t.before_id = ORVANE_TRY(read_optional_identity(v)); break;
      case 12: t.backup = ORVANE_TRY(read_optional_evidence(v)); break;
      // Index 13 lands here. A fifteenth member would land here too and overwrite
      // before_executable unless it gets a case of its own.
      default: t.before_executable = ORVANE_TRY(read_optional_evidence(v)); break;
    }
    return {};
  }));
  return t;
}

// Compares against ASCII ranges, so the locale has no influence. The length test also turns away
// the empty string, which the loop alone would accept.
bool is_hex_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

void write_intent(std::string& out, const Intent& t) {
  json::ObjectWriter object(out);
  json::write_str_field(object, "id", t.id);
  inventory::write_principal(object, "actor", t.actor);
  json::write_str_field(object, "state", t.state);
  // Here and below, the key goes through the object writer while the value is appended directly to
  // out. Both work on the same string, so each key must be followed at once by exactly one value.
  object.key("state_id");
  write_identity(out, t.state_id);
  json::write_str_field(object, "destination", t.destination);
  json::write_str_field(object, "canonical_destination", t.canonical_destination);
  write_recipe(object, t.recipe);
  json::write_str_field(object, "action", name_of(t.action));
  object.key("artifact");
  inventory::write_artifact_identity(out, t.artifact);
  object.key("prior");
  if (t.prior) {
    write_ownership(out, *t.prior);
  } else {
    json::write_null(out);
  }
  object.key("before");
  write_optional_bytes(out, t.before);
  object.key("before_id");
  write_optional_identity(out, t.before_id);
  object.key("backup");
  write_optional_evidence(out, t.backup);
  object.key("before_executable");
  write_optional_evidence(out, t.before_executable);
  object.finish();
}

std::string serialize_intent(const Intent& intent) {
  std::string out;
  out.reserve(128);
  write_intent(out, intent);
  return out;
}

json::Result<Intent> read_intent(json::Reader& reader) { return read_intent_in(reader); }
json::Result<Intent> read_intent_content(json::Content& content) { return read_intent_in(content); }
json::Result<Intent> read_intent_text(std::string_view text) {
  return json::read_document(text, [](json::Reader& r) { return read_intent(r); }, kRecordDepthLimit);
}

// Exact, case-sensitive search. The result is the index that read_intent_in switches on:
// "state_id" gives 3, while "State_id" fails with the unknown-field error.
json::Result<std::size_t> intent_field_from_str(std::string_view name) {
  for (std::size_t i = 0; i < kIntentFields.size(); ++i) {
    if (kIntentFields[i] == name) return i;
  }
  return json::fail(json::unknown_field(name, kIntentFields));
}

json::Result<std::size_t> intent_field_from_bytes(std::span<const std::uint8_t> name) {
  return intent_field_from_str(name_from_bytes(name));
}

json::Result<OperationKind> read_operation_kind(json::Reader& reader) { return read_kind_in(reader); }
json::Result<OperationKind> read_operation_kind_content(json::Content& content) { return read_kind_in(content); }

json::Result<OperationKind> operation_kind_from_str(std::string_view name) {
  const std::size_t i = ORVANE_TRY(json::variant_from_str(name, kOperationKindNames));
  return static_cast<OperationKind>(i);
}

json::Result<OperationKind> operation_kind_from_bytes(std::span<const std::uint8_t> name) {
  return operation_kind_from_str(name_from_bytes(name));
}

json::Result<std::optional<Ownership>> read_optional_ownership(json::Reader& reader) {
  return json::read_optional(reader, [](json::Reader& r) { return read_ownership(r); });
}

// All four conditions must hold, and one message covers whichever fails. The path is compared as
// text, without case folding or normalising, so another spelling of the same directory is refused.
Result<void> check_pointer_owner(const Intent& pointer, std::string_view state_path, const Identity& state_identity,
                                     const inventory::PrincipalInput& current_actor) {
  if (pointer.state != state_path || !(pointer.state_id == state_identity) || !(pointer.actor == current_actor) ||
      !is_hex_id(pointer.id)) {
    return fail_text(std::string(kPointerNotOurs));
  }
  return {};
}

// Compares text, not parsed values: extra whitespace or reordered members make the pointer foreign
// even if it would parse to an equal Intent. Once the bytes match, checking the actor and state
// identity of own checks those of the pointer as well. The id's form is not tested here;
// check_msi_journal_id does that.
Result<void> check_unlaunched_pointer(std::string_view pointer_bytes, const Intent& own,
                                          const inventory::PrincipalInput& current_actor,
                                          const Identity& state_identity) {
  if (pointer_bytes != serialize_intent(own) || !(own.actor == current_actor) || !(own.state_id == state_identity)) {
    return fail_text(std::string(kUnlaunchedMarkerNotOurs));
  }
  return {};
}

Result<void> check_msi_journal_id(std::string_view id) {
  if (!is_hex_id(id)) return fail_text(std::string(kInvalidJournalId));
  return {};
}

// Puts the id in as given, so a caller holding an id from outside runs check_msi_journal_id first.
// A valid id of 32 digits gives a name of 11 + 32 + 8 = 51 characters.
std::string msi_journal_name(std::string_view id) { return ".orvane-ai-" + std::string(id) + ".journal"; }

}  // namespace orvane::transaction
