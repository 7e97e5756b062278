#pragma once
// The capped sink of the owned-inventory snapshot and the writer of its records.
//
// `SnapshotWriter` is a growable byte buffer whose writes are all or nothing and which
// refuses every write that would take its total past 67,108,864 bytes with the I/O error
// "snapshot byte limit"; the limit bounds the whole encoding, envelope included. The compact
// JSON writer over it (`SnapshotJson`) hands it every piece of output whole: a structural
// character, a run of string bytes that need no escape, one escape sequence, the digits of a
// number, a bare word. So a write that would cross the cap leaves the buffer holding exactly
// what came before that piece, and nothing more is written.
//
// `write_snapshot_records` writes each record as one element of the open "records" array,
// byte for byte as write_record_input() writes it. The envelope around it is the store's.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "native/core/error.h"

#include "native/inventory/record.h"
#include "native/inventory/scope.h"

namespace orvane::inventory {

inline constexpr std::size_t kSnapshotByteLimit = 67'108'864;
inline constexpr std::string_view kSnapshotByteLimitMessage = "snapshot byte limit";
inline constexpr std::string_view kWriteZeroMessage = "failed to write whole buffer";

// Every write fails with the cap's error, "snapshot byte limit". Spelled out in full: a
// file of inventory_store reads json::Result into this namespace.
using StreamResult = orvane::Result<void>;

class SnapshotWriter {
 public:
  SnapshotWriter() = default;  // empty; nothing reserved ahead
  // A writer that counts what it is given under the same limit and keeps none of it: it
  // answers whether records fit without building their bytes.
  static SnapshotWriter counting() {
    SnapshotWriter w;
    w.keep_ = false;
    return w;
  }

  const std::string& bytes() const { return bytes_; }
  std::size_t size() const { return size_; }
  // Hands over the buffer (the snapshot's bytes on success).
  std::string take_bytes() {
    size_ = 0;
    return std::move(bytes_);
  }

 private:
  friend orvane::Result<std::size_t> snapshot_writer_write(SnapshotWriter& writer, std::string_view bytes);
  std::string bytes_;
  std::size_t size_ = 0;
  bool keep_ = true;
};

// Appends all of `bytes` and reports their count, or fails with "snapshot byte limit" and
// appends nothing. A new total of exactly the limit is accepted.
orvane::Result<std::size_t> snapshot_writer_write(SnapshotWriter& writer, std::string_view bytes);

// The compact JSON writer over a SnapshotWriter (borrowed).
class SnapshotJson {
 public:
  explicit SnapshotJson(SnapshotWriter& sink) : sink_(&sink) {}

  // One piece, written whole (the write-all step).
  StreamResult piece(std::string_view bytes);
  // A JSON string: the quotation marks, each run and each escape sequence as a piece.
  StreamResult string(std::string_view text);
  StreamResult u64(std::uint64_t value);
  StreamResult boolean(bool value) { return piece(value ? "true" : "false"); }
  StreamResult null() { return piece("null"); }

  SnapshotWriter& sink() { return *sink_; }

 private:
  SnapshotWriter* sink_;
  std::string scratch_;  // one string's escaped form, reused
};

// Member state of an object or array being written: nothing inside yet, at least one
// member, or opened and closed at once because it had no elements.
enum class StreamState : std::uint8_t { First, Rest, Empty };

struct OpenObject {
  SnapshotJson* json = nullptr;
  StreamState state = StreamState::First;
};

struct OpenArray {
  SnapshotJson* json = nullptr;
  StreamState state = StreamState::First;
};

// "{" and an object in state First.
orvane::Result<OpenObject> begin_object_stream(SnapshotJson& json);
// The member step: "," unless first, the key as a JSON string, ":".
StreamResult member_step_stream(OpenObject& object, std::string_view key);
// "}" unless the state is Empty.
StreamResult end_object_stream(SnapshotJson& json, StreamState state);

// "[" and, for a length of zero, "]" at once (state Empty).
orvane::Result<OpenArray> begin_array_stream(SnapshotJson& json, std::size_t length);
// "," before every element but the first.
StreamResult element_step_stream(OpenArray& array);
// "]" unless the state is Empty.
StreamResult end_array_stream(SnapshotJson& json, StreamState state);

StreamResult write_str_field_stream(OpenObject& object, std::string_view key, std::string_view text);
StreamResult write_u64_field_stream(OpenObject& object, std::string_view key, std::uint64_t value);
StreamResult write_kind_field_stream(OpenObject& object, std::string_view variant_name);
StreamResult write_scope_stream(OpenObject& object, const ScopeInput& scope);

// Writes every record, in the order given, as an element of the open array; stops at the
// first failure.
StreamResult write_snapshot_records(std::span<const RecordInput* const> records, OpenArray& array);
StreamResult write_snapshot_records(std::span<const RecordInput> records, OpenArray& array);

}  // namespace orvane::inventory
