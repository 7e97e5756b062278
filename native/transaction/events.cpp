/*
 * Turns transaction events into JSON objects and back, and ties both directions to the journal's
 * append and read calls. Writing goes from the variant's index to the phase name, then visits the
 * held value to add its members. Reading resolves the tag to an index first, then uses that index
 * to pick both the C++ type and the member list for the rest of the object. Both directions rely
 * on one shared order: the EventPhase enumerators, the alternatives of Event::value,
 * kEventPhaseNames, kPhaseShapes and kProgressNames must list the phases alike, so a new phase
 * goes into the same place in all five.
 */
#include "native/transaction/events.h"

#include "native/core/try.h"
#include "native/json/record.h"

namespace orvane::transaction {
namespace {

using Members = std::span<const std::string_view>;

// The order inside these member lists matters as well as the names: the readers below branch on a
// member's position. In kCommittingMembers 0 is "after", 1 is "root_id" and 2 is
// "inventory_stage", so reordering a list means changing its reader too.
constexpr std::array<std::string_view, 1> kHeaderMember{"header"};
constexpr std::array<std::string_view, 1> kProofMember{"proof"};
constexpr std::array<std::string_view, 1> kFilesMember{"files"};
constexpr std::array<std::string_view, 2> kNamespaceIntentMembers{"base", "path"};
constexpr std::array<std::string_view, 3> kNamespaceMembers{"base", "path", "identity"};
constexpr std::array<std::string_view, 3> kCommittingMembers{"after", "root_id", "inventory_stage"};
constexpr std::array<std::string_view, 1> kSlotMember{"slot"};
constexpr std::array<std::string_view, 2> kFileCreatedMembers{"slot", "identity"};
constexpr std::array<std::string_view, 1> kIdentityMember{"identity"};

// Per phase, in declaration order: its structure text and members.
constexpr std::array<json::RecordShape, 17> kPhaseShapes{{
    {"struct variant Event::Prepared", kHeaderMember},
    {"struct variant Event::PendingRecorded", kProofMember},
    {"struct variant Event::Downloaded", Members{}},
    {"struct variant Event::Verified", Members{}},
    {"struct variant Event::Staged", kFilesMember},
    {"struct variant Event::NamespaceIntent", kNamespaceIntentMembers},
    {"struct variant Event::NamespaceCreated", kNamespaceMembers},
    {"struct variant Event::NamespaceObserved", kNamespaceMembers},
    {"struct variant Event::Committing", kCommittingMembers},
    {"struct variant Event::FileIntent", kSlotMember},
    {"struct variant Event::FileRemoved", kSlotMember},
    {"struct variant Event::FileCreated", kFileCreatedMembers},
    {"struct variant Event::FileDone", kSlotMember},
    {"struct variant Event::InventoryIntent", Members{}},
    {"struct variant Event::InventoryCreated", kIdentityMember},
    {"struct variant Event::Committed", Members{}},
    {"struct variant Event::Cleanup", Members{}},
}};

// Looked up by the phase's number, for example NamespaceIntent is 5 and gives "namespace-intent".
// The array size is fixed at 17: one name too many fails to compile, but one too few compiles and
// leaves an empty last name.
constexpr std::array<std::string_view, 17> kProgressNames{
    "prepared",   "pending-recorded", "downloaded", "verified",     "staged",           "namespace-intent",
    "namespace-created", "namespace-observed", "committing", "file-intent", "file-removed", "file-created",
    "file-done",  "inventory-intent", "inventory-created", "committed", "cleanup"};

// The tag sits in the same object as the phase's members, so no phase can have a member of its own
// called "phase".
constexpr json::TaggedShape kEventShape{"internally tagged enum Event", "phase", kEventPhaseNames};
// All but path and slot may be left out.
constexpr json::RecordShape kFileChangeShape{"struct FileChange", kFileChangeFields, 0b011110};

json::Result<std::optional<std::string>> read_optional_string(json::Content& c) {
  return json::read_optional(c, [](json::Content& s) { return json::read_string(s); });
}

// Reads the held members of phase `index` into a value of its type; `member(value, source,
// member index)` reads one member.
template <class T, class F>
json::Result<Event> read_phase(std::size_t index, json::Content& rest, F&& member) {
  // Starts from the type's defaults and is filled one member at a time. An error leaves the
  // function early, so a half-filled value never reaches the caller.
  T value;
  ORVANE_TRY_VOID(json::read_record(rest, kPhaseShapes[index], [&](json::Content& v, std::size_t i) {
    return member(value, v, i);
  }));
  // The alternative is chosen by T alone, not by `index`. The caller must therefore pair the two
  // correctly, or the event would be checked against one phase's members and stored as another.
  return Event{std::move(value)};
}

// Namespace phases share their members.
template <class T>
json::Result<void> read_namespace_member(T& e, json::Content& v, std::size_t i) {
  if (i == 0) {
    e.base = ORVANE_TRY(read_anchor_kind_content(v));
  } else if (i == 1) {
    e.path = ORVANE_TRY(json::read_string(v));
  } else {
    // NamespaceIntent has no identity field, so the test is made at compile time and this branch
    // is empty for that type. Its member list ends at "path", so position 2 belongs only to the
    // created and observed phases.
    if constexpr (requires { e.identity; }) e.identity = ORVANE_TRY(read_identity_content(v));
  }
  return {};
}

// Shared by the four file phases. FileIntent, FileRemoved and FileDone list only "slot";
// FileCreated adds "identity" at position 1, and the compile-time test keeps that branch out of
// the other three.
template <class T>
json::Result<void> read_slot_member(T& e, json::Content& v, std::size_t i) {
  if (i == 0) {
    e.slot = ORVANE_TRY(read_u64_content(v));
  } else {
    if constexpr (requires { e.identity; }) e.identity = ORVANE_TRY(read_identity_content(v));
  }
  return {};
}

// Goes through read_phase even though there is nothing to store, so the object is still checked
// against the phase's empty member list. The callback exists only to satisfy the signature.
template <class T>
json::Result<Event> read_empty_phase(std::size_t index, json::Content& rest) {
  return read_phase<T>(index, rest, [](T&, json::Content&, std::size_t) -> json::Result<void> { return {}; });
}

// Maps the tag's index to the type that holds the phase. The switch has no default, which lets a
// compiler warn about an enumerator without a case; such a phase would otherwise drop out of the
// switch and be read as Cleanup. Cleanup itself leaves by break so that the function ends in a
// return.
json::Result<Event> read_variant(std::size_t index, json::Content& rest) {
  switch (static_cast<EventPhase>(index)) {
    case EventPhase::Prepared:
      return read_phase<event::Prepared>(index, rest, [](auto& e, json::Content& v, std::size_t) -> json::Result<void> {
        e.header = ORVANE_TRY(read_header_content(v));
        return {};
      });
    case EventPhase::PendingRecorded:
      return read_phase<event::PendingRecorded>(index, rest,
                                                [](auto& e, json::Content& v, std::size_t) -> json::Result<void> {
                                                  e.proof = ORVANE_TRY(read_evidence_content(v));
                                                  return {};
                                                });
    case EventPhase::Downloaded: return read_empty_phase<event::Downloaded>(index, rest);
    case EventPhase::Verified: return read_empty_phase<event::Verified>(index, rest);
    case EventPhase::Staged:
      return read_phase<event::Staged>(index, rest, [](auto& e, json::Content& v, std::size_t) -> json::Result<void> {
        e.files = ORVANE_TRY(json::read_vector<FileChange>(v, [](json::Content& f) { return read_file_change_content(f); }));
        return {};
      });
    case EventPhase::NamespaceIntent:
      return read_phase<event::NamespaceIntent>(index, rest, read_namespace_member<event::NamespaceIntent>);
    case EventPhase::NamespaceCreated:
      return read_phase<event::NamespaceCreated>(index, rest, read_namespace_member<event::NamespaceCreated>);
    case EventPhase::NamespaceObserved:
      return read_phase<event::NamespaceObserved>(index, rest, read_namespace_member<event::NamespaceObserved>);
    case EventPhase::Committing:
      return read_phase<event::Committing>(index, rest, [](auto& e, json::Content& v, std::size_t i) -> json::Result<void> {
        if (i == 0) {
          e.after = ORVANE_TRY(read_bytes(v));
        } else if (i == 1) {
          e.root_id = ORVANE_TRY(read_identity_content(v));
        } else {
          e.inventory_stage = ORVANE_TRY(read_evidence_content(v));
        }
        return {};
      });
    case EventPhase::FileIntent: return read_phase<event::FileIntent>(index, rest, read_slot_member<event::FileIntent>);
    case EventPhase::FileRemoved: return read_phase<event::FileRemoved>(index, rest, read_slot_member<event::FileRemoved>);
    case EventPhase::FileCreated: return read_phase<event::FileCreated>(index, rest, read_slot_member<event::FileCreated>);
    case EventPhase::FileDone: return read_phase<event::FileDone>(index, rest, read_slot_member<event::FileDone>);
    case EventPhase::InventoryIntent: return read_empty_phase<event::InventoryIntent>(index, rest);
    case EventPhase::InventoryCreated:
      return read_phase<event::InventoryCreated>(index, rest,
                                                 [](auto& e, json::Content& v, std::size_t) -> json::Result<void> {
                                                   e.identity = ORVANE_TRY(read_identity_content(v));
                                                   return {};
                                                 });
    case EventPhase::Committed: return read_empty_phase<event::Committed>(index, rest);
    case EventPhase::Cleanup: break;
  }
  return read_empty_phase<event::Cleanup>(index, rest);
}

// Writes the members in the order of kFileChangeFields. The keys of the three evidence members are
// written whether or not there is a value, so write_optional_evidence has to produce a JSON value
// for an empty optional too.
void write_file_change(std::string& out, const FileChange& f) {
  json::ObjectWriter object(out);
  json::write_str_field(object, "path", f.path);
  object.key("before");
  write_optional_evidence(out, f.before);
  object.key("backup");
  write_optional_evidence(out, f.backup);
  object.key("staged");
  write_optional_evidence(out, f.staged);
  json::write_optional_str_field(object, "stage_name", f.stage_name);
  json::write_u64_field(object, "slot", f.slot);
  object.finish();
}

void write_identity_field(json::ObjectWriter& object, std::string_view key, const Identity& identity) {
  object.key(key);
  write_identity(object.out(), identity);
}

// Visitor that adds a phase's members to an object the caller has already opened and tagged;
// finishing the object stays with the caller. std::visit needs an overload for each alternative,
// and the last one accepts only empty types, so a new phase with members does not compile until it
// gets its own overload here.
struct MemberWriter {
  json::ObjectWriter& object;

  void operator()(const event::Prepared& e) const {
    object.key("header");
    write_header(object.out(), e.header);
  }
  void operator()(const event::PendingRecorded& e) const {
    object.key("proof");
    write_evidence(object.out(), e.proof);
  }
  void operator()(const event::Staged& e) const {
    object.key("files");
    // The array is written straight into the object's output, so brackets and commas are handled
    // here. A comma precedes each element but the first: three files give two commas, and an empty
    // list gives "[]".
    std::string& out = object.out();
    out.push_back('[');
    for (std::size_t i = 0; i < e.files.size(); ++i) {
      if (i > 0) out.push_back(',');
      write_file_change(out, e.files[i]);
    }
    out.push_back(']');
  }
  void operator()(const event::NamespaceIntent& e) const {
    write_anchor_kind(object, e.base);
    json::write_str_field(object, "path", e.path);
  }
  // The constraints keep the overloads apart: each of these types is named in just one of them,
  // and none is empty, so the catch-all for phases without members never competes.
  template <class T>
    requires std::is_same_v<T, event::NamespaceCreated> || std::is_same_v<T, event::NamespaceObserved>
  void operator()(const T& e) const {
    write_anchor_kind(object, e.base);
    json::write_str_field(object, "path", e.path);
    write_identity_field(object, "identity", e.identity);
  }
  void operator()(const event::Committing& e) const {
    object.key("after");
    json::write_byte_array(object.out(), e.after);
    write_identity_field(object, "root_id", e.root_id);
    object.key("inventory_stage");
    write_evidence(object.out(), e.inventory_stage);
  }
  template <class T>
    requires std::is_same_v<T, event::FileIntent> || std::is_same_v<T, event::FileRemoved> ||
             std::is_same_v<T, event::FileDone>
  void operator()(const T& e) const {
    json::write_u64_field(object, "slot", e.slot);
  }
  void operator()(const event::FileCreated& e) const {
    json::write_u64_field(object, "slot", e.slot);
    write_identity_field(object, "identity", e.identity);
  }
  void operator()(const event::InventoryCreated& e) const { write_identity_field(object, "identity", e.identity); }
  // The phases without members.
  template <class T>
    requires std::is_empty_v<T>
  void operator()(const T&) const {}
};

// Exact comparison, returning the position in `fields`. With an empty list the loop does not run
// and any name ends in the unknown-field error, which is built from the list of accepted names.
json::Result<std::size_t> field_index(std::span<const std::string_view> fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == name) return i;
  }
  return json::fail(json::unknown_field(name, fields));
}

}  // namespace

// The tag must be written before the visit so that "phase" comes first. A FileIntent, for example,
// has variant index 9, which gives the name "FileIntent", and the visitor then adds "slot".
void write_event(std::string& out, const Event& e) {
  json::ObjectWriter object(out);
  json::write_str_field(object, "phase", kEventPhaseNames[e.value.index()]);
  std::visit(MemberWriter{object}, e.value);
  object.finish();
}

std::string serialize_event(const Event& event) {
  std::string out;
  // Only a starting capacity; longer events, such as a Staged with many files, make the string
  // grow.
  out.reserve(128);
  write_event(out, event);
  return out;
}

json::Result<Event> read_event(json::Reader& reader) {
  // Default construction makes this a Prepared event, the first alternative. That is only a
  // placeholder: the callback replaces it on success, and on failure the error is returned
  // instead.
  Event out;
  auto read = json::read_tagged(reader, kEventShape, [&](std::size_t index, json::Content& rest) -> json::Result<void> {
    out = ORVANE_TRY(read_variant(index, rest));
    return {};
  });
  // The phase's members are read after the payload closed: their errors name its last byte.
  if (!read) return json::fail(reader.fix_position(std::move(read.error())));
  return out;
}

json::Result<Event> read_event(std::string_view text) {
  return json::read_document(text, [](json::Reader& r) { return read_event(r); }, kRecordDepthLimit);
}

// The array is indexed without a range check, so `phase` must be one of the declared enumerators.
std::string_view event_progress_name(EventPhase phase) { return kProgressNames[static_cast<std::size_t>(phase)]; }
std::string_view event_progress_name(const Event& event) { return event_progress_name(event.phase()); }

// Matches the names used in the journal, such as "PendingRecorded", not the progress spelling
// "pending-recorded". The cast relies on the names standing in enumerator order.
json::Result<EventPhase> event_variant_from_str(std::string_view name) {
  const std::size_t i = ORVANE_TRY(json::variant_from_str(name, kEventPhaseNames));
  return static_cast<EventPhase>(i);
}

// In the shape's mask 0b011110 bit n stands for field n: bits 1 to 4 make before, backup, staged
// and stage_name optional, while path (0) and slot (5) are required. An optional member that is
// left out keeps its empty default.
json::Result<FileChange> read_file_change_content(json::Content& content) {
  FileChange f;
  ORVANE_TRY_VOID(json::read_record(content, kFileChangeShape, [&](json::Content& v, std::size_t i) -> json::Result<void> {
    // The cases follow kFileChangeFields, with default standing for slot at position 5. A field
    // added to the list needs a case of its own, or its value would be read into slot.
    switch (i) {
      case 0: f.path = ORVANE_TRY(json::read_string(v)); break;
      case 1: f.before = ORVANE_TRY(read_optional_evidence(v)); break;
      case 2: f.backup = ORVANE_TRY(read_optional_evidence(v)); break;
      case 3: f.staged = ORVANE_TRY(read_optional_evidence(v)); break;
      case 4: f.stage_name = ORVANE_TRY(read_optional_string(v)); break;
      default: f.slot = ORVANE_TRY(read_u64_content(v)); break;
    }
    return {};
  }));
  return f;
}

// The position in kAnchorKindNames is the enumerator's value: "Root" is at 1 and becomes
// AnchorKind::Root.
json::Result<AnchorKind> read_anchor_kind_content(json::Content& content) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(content, kAnchorKindNames));
  return static_cast<AnchorKind>(i);
}

json::Result<std::uint64_t> read_u64_content(json::Content& content) { return json::read_u64(content); }

void write_anchor_kind(json::ObjectWriter& object, AnchorKind kind) {
  json::write_str_field(object, "base", fmt_anchor_kind(kind));
}

std::string_view fmt_anchor_kind(AnchorKind kind) { return kAnchorKindNames[static_cast<std::size_t>(kind)]; }

json::Result<std::size_t> file_change_field_from_str(std::string_view name) { return field_index(kFileChangeFields, name); }

json::Result<std::size_t> file_change_field_from_bytes(std::span<const std::uint8_t> name) {
  return file_change_field_from_str(name_from_bytes(name));
}

json::Result<AnchorKind> anchor_kind_from_bytes(std::span<const std::uint8_t> name) {
  const std::size_t i = ORVANE_TRY(json::variant_from_str(name_from_bytes(name), kAnchorKindNames));
  return static_cast<AnchorKind>(i);
}

// Gives the same position that the phase's member reader branches on, so one name can differ by
// phase: "identity" is 2 for NamespaceCreated, 1 for FileCreated and 0 for InventoryCreated.
// "phase" is in none of the lists and is refused as unknown.
json::Result<std::size_t> event_member_from_bytes(EventPhase phase, std::span<const std::uint8_t> name) {
  return field_index(kPhaseShapes[static_cast<std::size_t>(phase)].fields, name_from_bytes(name));
}

// The event is turned into complete text before the writer is touched, so the journal receives it
// as a single record.
Result<void> append_journal_event(JournalWriter& writer, const Event& event) {
  return append_journal_record(writer, serialize_event(event));
}

// Takes over the file handle. The lambda is needed because read_event is overloaded and its bare
// name could not be passed; it picks the text overload, which parses each record as a document of
// its own.
Result<JournalRead<Event>> read_journal(platform::FileHandle file, JournalLimits limits) {
  return read_journal_records<Event>(
      std::move(file), [](std::string_view text) { return read_event(text); }, limits);
}

}  // namespace orvane::transaction
