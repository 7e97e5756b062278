#pragma once
// Hash-chained journals: one frame per line, each binding its record to the frame before it,
//   {"previous":"<sha256 of the frame before, empty in the first>","payload":"<record JSON>",
//    "sha256":"<sha256 of previous, a line feed, payload>"}\n
// so that a reader finds a torn last line and any line altered, inserted, removed or moved
// (except whole lines cut from the end). A journal is only ever extended; every append is
// one write and one flush to the device. Records are given no meaning here: the record
// types bring their payload writers and readers.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/json/error.h"
#include "native/json/record.h"
#include "native/transaction/journal_file.h"
#include "native/transaction/record_members.h"
#include "platform/files.h"

namespace orvane::transaction {

inline constexpr std::uint64_t kJournalByteLimit = 134'217'728;
inline constexpr std::uint64_t kJournalFrameLimit = 100'000;

inline constexpr std::string_view kJournalSizeLimitExceeded = "Recovery journal size limit exceeded.";
inline constexpr std::string_view kJournalRecordLimitExceeded = "Recovery journal record limit exceeded.";
inline constexpr std::string_view kJournalTorn = "Recovery journal is empty or torn; preserve all material.";
inline constexpr std::string_view kJournalEmptyFrame = "Recovery journal contains an empty frame; preserve all material.";
inline constexpr std::string_view kJournalChainCorrupt = "Recovery journal chain is corrupt; preserve all material.";

// The limits in force; tests make them small.
struct JournalLimits {
  std::uint64_t bytes = kJournalByteLimit;
  std::uint64_t frames = kJournalFrameLimit;
};

struct Frame {
  std::string previous;
  std::string payload;
  std::string sha256;

  friend bool operator==(const Frame&, const Frame&) = default;
};

// Lowercase hex SHA-256 of previous, one line feed, payload.
std::string frame_digest(std::string_view previous, std::string_view payload);

// One line without its line feed.
std::string write_frame(const Frame& frame);
// One line as JSON text (members in any order, or the three-element array form).
json::Result<Frame> read_frame(std::string_view line);

// The open journal of one transaction.
struct JournalWriter {
  std::string previous_digest;  // of the last frame written or read; empty before the first
  platform::FileHandle file;
  std::uint64_t length = 0;     // bytes, as this writer knows them
  std::uint64_t frames = 0;     // frames written or read
  JournalLimits limits;
  const JournalFileSteps* steps = &platform_journal_steps();

  // A writer for a journal just created (empty).
  static JournalWriter start(platform::FileHandle file, JournalLimits limits = {}) {
    JournalWriter w;
    w.file = std::move(file);
    w.limits = limits;
    return w;
  }
};

// Appends one frame carrying `payload`; on failure the writer is left as it was.
Result<void> append_journal_record(JournalWriter& writer, std::string_view payload);

// Reads and verifies a whole journal; `payload(text)` reads one record. The handle is held
// by the returned writer, or closed when the read fails.
Result<JournalWriter> read_journal_frames(platform::FileHandle file,
                                              json::FunctionRef<Result<void>(std::string_view)> payload,
                                              JournalLimits limits = {});

template <class T>
struct JournalRead {
  std::vector<T> records;
  JournalWriter writer;
};

// `read_payload(text)` returns json::Result<T>.
template <class T, class F>
Result<JournalRead<T>> read_journal_records(platform::FileHandle file, F&& read_payload, JournalLimits limits = {}) {
  std::vector<T> records;
  auto writer = read_journal_frames(
      std::move(file),
      [&](std::string_view text) -> Result<void> {
        auto record = read_payload(text);
        if (!record) return fail_text(record.error().text());
        records.push_back(std::move(*record));
        return {};
      },
      limits);
  if (!writer) return fail(std::move(writer.error()));
  return JournalRead<T>{std::move(records), std::move(*writer)};
}

}  // namespace orvane::transaction
