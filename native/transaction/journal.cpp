/*
 * Builds and verifies the chain of frames that makes up a journal. Appending hashes the payload
 * together with the digest of the last frame, writes the line through append_line, and only then
 * moves the writer forward. Reading walks the lines from the start, checks each frame against the
 * one before, hands its payload to the callback, and returns a writer that can carry on from the
 * last frame.
 */
#include "native/transaction/journal.h"

#include <array>

#include "native/core/sha256.h"
#include "native/core/try.h"
#include "native/json/writer.h"

namespace orvane::transaction {
namespace {

// read_frame assigns by position in this list: 0 is previous, 1 is payload, and the remaining one
// is sha256.
constexpr std::array<std::string_view, 3> kFrameFields{"previous", "payload", "sha256"};
constexpr json::RecordShape kFrameShape{"struct Frame", kFrameFields};

}  // namespace

// The line feed marks where previous ends. Without it "ab" with "c" and "a" with "bc" would hash
// alike. In the first frame previous is empty, so the hash covers a line feed and the payload.
std::string frame_digest(std::string_view previous, std::string_view payload) {
  Sha256 digest;
  digest.update(previous);
  digest.update(std::string_view("\n"));
  digest.update(payload);
  return digest.finish_hex();
}

// The payload is JSON text stored as a JSON string, where line feeds are escaped, so a frame stays
// on one line and the reader can split on raw line feeds.
std::string write_frame(const Frame& frame) {
  std::string out;
  out.reserve(128);
  json::ObjectWriter object(out);
  json::write_str_field(object, "previous", frame.previous);
  json::write_str_field(object, "payload", frame.payload);
  json::write_str_field(object, "sha256", frame.sha256);
  object.finish();
  return out;
}

json::Result<Frame> read_frame(std::string_view line) {
  return json::read_document(
      line,
      [](json::Reader& r) -> json::Result<Frame> {
        Frame out;
        ORVANE_TRY_VOID(json::read_record(r, kFrameShape, [&](json::Reader& v, std::size_t index) -> json::Result<void> {
          std::string text = ORVANE_TRY(json::read_string(v));
          (index == 0 ? out.previous : index == 1 ? out.payload : out.sha256) = std::move(text);
          return {};
        }));
        return out;
      },
      kRecordDepthLimit);
}

Result<void> append_journal_record(JournalWriter& writer, std::string_view payload) {
  // A journal that recovery would refuse is never written: the frame count is bounded
  // like the size.
  if (writer.frames >= writer.limits.frames) return fail_text(std::string(kJournalRecordLimitExceeded));
  Frame frame{writer.previous_digest, std::string(payload), frame_digest(writer.previous_digest, payload)};
  std::string line = write_frame(frame);
  line.push_back('\n');
  const std::uint64_t added = line.size();
  // Subtracting instead of adding avoids overflow, and the first test keeps the subtraction from
  // wrapping. With a limit of 1000 and a length of 900, a line of 100 bytes fits and one of 101 is
  // refused; the line feed counts.
  if (writer.length > writer.limits.bytes || added > writer.limits.bytes - writer.length) {
    return fail_text(std::string(kJournalSizeLimitExceeded));
  }
  ORVANE_TRY_VOID(append_line(writer.file, line, *writer.steps));
  // Reached only after the write and the flush succeeded, so the next frame is never chained to
  // one whose append reported failure.
  writer.previous_digest = std::move(frame.sha256);
  writer.length += added;
  writer.frames += 1;
  return {};
}

Result<JournalWriter> read_journal_frames(platform::FileHandle file,
                                              json::FunctionRef<Result<void>(std::string_view)> payload,
                                              JournalLimits limits) {
  const std::string content = ORVANE_TRY(read_file_bounded(file, limits.bytes, 1));
  if (content.empty() || content.back() != '\n') return fail_text(std::string(kJournalTorn));
  // Dropping the last line feed keeps the split from yielding an empty final line: "a\nb\n" gives
  // two lines. A file holding just a line feed leaves an empty body and fails as an empty frame.
  const std::string_view body(content.data(), content.size() - 1);
  std::string expected;
  std::uint64_t frames = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = body.find('\n', at);
    const std::string_view line = body.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.empty()) return fail_text(std::string(kJournalEmptyFrame));
    if (frames >= limits.frames) return fail_text(std::string(kJournalRecordLimitExceeded));
    auto frame = read_frame(line);
    if (!frame) return fail_text(frame.error().text());
    // expected starts empty, so the first frame must have an empty previous. The first comparison
    // finds removed or moved frames, the second finds altered content.
    if (frame->previous != expected || frame->sha256 != frame_digest(frame->previous, frame->payload)) {
      return fail_text(std::string(kJournalChainCorrupt));
    }
    // The callback sees a payload once its own frame is verified, but later frames may still fail.
    // It should therefore collect records and not act on them until the whole read has succeeded,
    // as read_journal_records does.
    ORVANE_TRY_VOID(payload(frame->payload));
    expected = std::move(frame->sha256);
    ++frames;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  JournalWriter writer;
  writer.previous_digest = std::move(expected);
  writer.file = std::move(file);
  writer.length = content.size();
  writer.frames = frames;
  writer.limits = limits;
  return writer;
}

}  // namespace orvane::transaction
