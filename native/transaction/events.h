#pragma once
// The records of a portable transaction's journal "journal.jsonl": one `Event` per line,
// tagged by "phase" (written first; read wherever it stands). Seventeen phases in the
// course of a transaction; the intents announce a step, the others confirm one that is
// durable. A phase without members is the tag alone and takes no member when read. Which
// phase may follow which is the portable executor's rule, not this module's.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/writer.h"
#include "native/transaction/header.h"
#include "native/transaction/journal.h"
#include "native/transaction/record_members.h"
#include "native/transaction/evidence.h"

namespace orvane::transaction {

// The base of a namespace path: the destination's existing anchor directory or the
// program root.
enum class AnchorKind : std::uint8_t { Anchor, Root };
inline constexpr std::array<std::string_view, 2> kAnchorKindNames{"Anchor", "Root"};

// One file of the transaction, at position `slot` of the "Staged" list.
struct FileChange {
  std::string path;                       // relative to the program root
  std::optional<Evidence> before;         // the prior file, if any
  std::optional<Evidence> backup;         // its copy "b{slot}" in the transaction directory
  std::optional<Evidence> staged;         // the new content's stage, unless the file goes
  std::optional<std::string> stage_name;  // "s{n}", exactly when staged
  std::uint64_t slot = 0;

  friend bool operator==(const FileChange&, const FileChange&) = default;
};
inline constexpr std::array<std::string_view, 6> kFileChangeFields{"path",   "before",     "backup",
                                                                   "staged", "stage_name", "slot"};

namespace event {
struct Prepared {
  Header header;
  friend bool operator==(const Prepared&, const Prepared&) = default;
};
struct PendingRecorded {
  Evidence proof;
  friend bool operator==(const PendingRecorded&, const PendingRecorded&) = default;
};
struct Downloaded {
  friend bool operator==(const Downloaded&, const Downloaded&) = default;
};
struct Verified {
  friend bool operator==(const Verified&, const Verified&) = default;
};
struct Staged {
  std::vector<FileChange> files;
  friend bool operator==(const Staged&, const Staged&) = default;
};
struct NamespaceIntent {
  AnchorKind base = AnchorKind::Anchor;
  std::string path;  // components joined by "/"
  friend bool operator==(const NamespaceIntent&, const NamespaceIntent&) = default;
};
struct NamespaceCreated {
  AnchorKind base = AnchorKind::Anchor;
  std::string path;
  Identity identity;
  friend bool operator==(const NamespaceCreated&, const NamespaceCreated&) = default;
};
struct NamespaceObserved {
  AnchorKind base = AnchorKind::Anchor;
  std::string path;
  Identity identity;
  friend bool operator==(const NamespaceObserved&, const NamespaceObserved&) = default;
};
struct Committing {
  Bytes after;  // the next owned-inventory snapshot
  Identity root_id;
  Evidence inventory_stage;
  friend bool operator==(const Committing&, const Committing&) = default;
};
struct FileIntent {
  std::uint64_t slot = 0;
  friend bool operator==(const FileIntent&, const FileIntent&) = default;
};
struct FileRemoved {
  std::uint64_t slot = 0;
  friend bool operator==(const FileRemoved&, const FileRemoved&) = default;
};
struct FileCreated {
  std::uint64_t slot = 0;
  Identity identity;
  friend bool operator==(const FileCreated&, const FileCreated&) = default;
};
struct FileDone {
  std::uint64_t slot = 0;
  friend bool operator==(const FileDone&, const FileDone&) = default;
};
struct InventoryIntent {
  friend bool operator==(const InventoryIntent&, const InventoryIntent&) = default;
};
struct InventoryCreated {
  Identity identity;
  friend bool operator==(const InventoryCreated&, const InventoryCreated&) = default;
};
struct Committed {
  friend bool operator==(const Committed&, const Committed&) = default;
};
struct Cleanup {
  friend bool operator==(const Cleanup&, const Cleanup&) = default;
};
}  // namespace event

enum class EventPhase : std::uint8_t {
  Prepared,
  PendingRecorded,
  Downloaded,
  Verified,
  Staged,
  NamespaceIntent,
  NamespaceCreated,
  NamespaceObserved,
  Committing,
  FileIntent,
  FileRemoved,
  FileCreated,
  FileDone,
  InventoryIntent,
  InventoryCreated,
  Committed,
  Cleanup,
};

inline constexpr std::array<std::string_view, 17> kEventPhaseNames{
    "Prepared",   "PendingRecorded", "Downloaded",  "Verified",        "Staged",           "NamespaceIntent",
    "NamespaceCreated", "NamespaceObserved", "Committing", "FileIntent", "FileRemoved", "FileCreated",
    "FileDone",   "InventoryIntent", "InventoryCreated", "Committed",  "Cleanup"};

struct Event {
  std::variant<event::Prepared, event::PendingRecorded, event::Downloaded, event::Verified, event::Staged,
               event::NamespaceIntent, event::NamespaceCreated, event::NamespaceObserved, event::Committing,
               event::FileIntent, event::FileRemoved, event::FileCreated, event::FileDone, event::InventoryIntent,
               event::InventoryCreated, event::Committed, event::Cleanup>
      value;

  EventPhase phase() const { return static_cast<EventPhase>(value.index()); }
  friend bool operator==(const Event&, const Event&) = default;
};

void write_event(std::string& out, const Event& event);
std::string serialize_event(const Event& event);
// One payload: an event, then only whitespace (nesting limit 128).
json::Result<Event> read_event(std::string_view text);
json::Result<Event> read_event(json::Reader& reader);

// "prepared", "pending-recorded", ..., "cleanup".
std::string_view event_progress_name(const Event& event);
std::string_view event_progress_name(EventPhase phase);
json::Result<EventPhase> event_variant_from_str(std::string_view name);

json::Result<FileChange> read_file_change_content(json::Content& content);
json::Result<AnchorKind> read_anchor_kind_content(json::Content& content);
json::Result<std::uint64_t> read_u64_content(json::Content& content);

// The member "base" of an object under construction.
void write_anchor_kind(json::ObjectWriter& object, AnchorKind kind);
std::string_view fmt_anchor_kind(AnchorKind kind);

// Member-name matchers, whole names, case-sensitive.
json::Result<std::size_t> file_change_field_from_str(std::string_view name);
json::Result<std::size_t> file_change_field_from_bytes(std::span<const std::uint8_t> name);
json::Result<AnchorKind> anchor_kind_from_bytes(std::span<const std::uint8_t> name);
// The index of a member of `phase`; "there are no fields" for a phase without members.
json::Result<std::size_t> event_member_from_bytes(EventPhase phase, std::span<const std::uint8_t> name);

Result<void> append_journal_event(JournalWriter& writer, const Event& event);
Result<JournalRead<Event>> read_journal(platform::FileHandle file, JournalLimits limits = {});

}  // namespace orvane::transaction
