/*
 * Reads ZIP archives through a random-access ZipSource, which may sit over memory or an open file.
 * Opening an archive finds the end record, follows the ZIP64 records where its fields call for
 * them, and keeps the entry count and the bounds of the central directory. Central records are
 * parsed in order on demand and cached, so asking for entry 5 first parses entries 0 to 5. Opening
 * an entry checks its local header against the cached record and returns a stream that copies or
 * inflates the data and compares the CRC-32 at the end. That stream refers to the archive's own
 * source, so the archive must stay alive and unmoved while it is in use.
 */
#include "native/archive/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace orvane::archive {
namespace {

// Signatures are compared as little-endian numbers: 0x06054b50 is stored as the bytes 50 4B 05 06.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// The record sizes here are the fixed parts; names, extra fields and comments follow them.
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kCentralBytes = 46;
constexpr std::size_t kLocalBytes = 30;
// The largest value of the 16-bit comment length, which bounds how far back ZipArchive::open
// searches for the end record.
constexpr std::size_t kMaxComment = 65'535;
constexpr std::size_t kChunk = 65'536;

tl::unexpected<std::string> invalid(std::string_view detail) {
  return tl::make_unexpected("invalid Zip archive: " + std::string(detail));
}
// Kept apart from invalid so that the message tells a feature this reader lacks from a malformed
// archive.
tl::unexpected<std::string> unsupported(std::string_view detail) {
  return tl::make_unexpected("unsupported Zip archive: " + std::string(detail));
}

// No bounds check: 2 bytes must be readable here, and 4 or 8 in the wider versions.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32); }

// Fills the whole buffer or fails, looping because read_at may return fewer bytes than asked. A
// zero-byte read before the buffer is full is an error, which also ends the loop if a file has
// shrunk since its size was taken.
Result<void> read_exact(const ZipSource& source, std::uint64_t offset, std::span<std::uint8_t> buffer) {
  // Comparing with the room left, instead of adding offset and length, avoids 64-bit overflow.
  if (offset > source.size || buffer.size() > source.size - offset) return invalid("unexpected end of archive");
  std::size_t done = 0;
  while (done < buffer.size()) {
    auto got = source.read_at(offset + done, buffer.subspan(done));
    if (!got) return tl::make_unexpected(got.error());
    if (*got == 0) return invalid("unexpected end of archive");
    done += *got;
  }
  return {};
}

// Indexed by the byte minus 0x80; lower bytes need no entry because cp437_to_utf8 copies them
// through.
constexpr std::array<std::uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes of an entry's data: stored as is, or raw deflate.
class EntryStream final : public ZipEntryReader {
 public:
  // Copies the fields it needs, so later growth of the archive's entry cache does not affect it.
  // The source is held by reference.
  EntryStream(const ZipSource& source, std::uint64_t offset, const ZipEntry& entry)
      : source_(source), offset_(offset), remaining_(entry.compressed_size), method_(entry.method),
        expected_crc_(entry.crc32) {}
  ~EntryStream() override {
    // inflating_ records that inflateInit2 succeeded; without that there is no zlib state to
    // release.
    if (inflating_) inflateEnd(&stream_);
  }

  // Must run before the first read and once the object has its final address, because zlib's state
  // keeps a pointer back to the z_stream.
  Result<void> start() {
    if (method_ == 8) {
      std::memset(&stream_, 0, sizeof stream_);
      // Negative window bits select raw deflate, since ZIP data carries no zlib header or trailer.
      if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return invalid("cannot start inflate");
      inflating_ = true;
      input_.resize(kChunk);
    }
    return {};
  }

  // A failure is kept and returned again by later calls. An empty buffer also gives 0, so 0 means
  // the end only for a non-empty one. Callers must read on to that 0 to be sure the CRC was
  // checked, because inflate may fill the buffer with the last data before it reports the end of
  // the stream.
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    if (failed_) return tl::make_unexpected(*failed_);
    if (buffer.empty() || finished_) return std::size_t{0};
    auto got = method_ == 8 ? inflate_some(buffer) : stored_some(buffer);
    if (!got) {
      failed_ = got.error();
      return got;
    }
    // The checksum covers the decompressed bytes and builds up call by call. A mismatch on the
    // last call turns it into an error, although its bytes are already in the buffer.
    crc_ = crc32_z(crc_, buffer.data(), *got);
    if (ended_) {
      finished_ = true;
      if (crc_ != expected_crc_) {
        failed_ = Error(std::string("invalid Zip archive: invalid checksum"));
        return tl::make_unexpected(*failed_);
      }
    }
    return got;
  }

 private:
  Result<std::size_t> stored_some(std::span<std::uint8_t> buffer) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_));
    // The buffer is not empty here, so zero means that no data is left, as in an empty entry;
    // setting ended_ still lets read compare its CRC.
    if (want == 0) {
      ended_ = true;
      return std::size_t{0};
    }
    if (auto done = read_exact(source_, offset_, buffer.first(want)); !done) return tl::make_unexpected(done.error());
    offset_ += want;
    remaining_ -= want;
    if (remaining_ == 0) ended_ = true;
    return want;
  }

  Result<std::size_t> inflate_some(std::span<std::uint8_t> buffer) {
    stream_.next_out = buffer.data();
    // avail_out is narrower than size_t on 64-bit platforms, so a larger buffer is filled in part.
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(buffer.size(), UINT32_MAX));
    // Returning 0 would look like the end of the stream, so the loop runs until inflate writes a
    // byte or reports the end. Inflate can use up input without output, for instance while reading
    // Huffman tables.
    while (stream_.next_out == buffer.data()) {
      if (stream_.avail_in == 0) {
        if (remaining_ == 0) return invalid("unexpected end of compressed data");
        // Input is cut off at the entry's compressed size, so inflate is not fed bytes of whatever
        // follows.
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, remaining_));
        if (auto done = read_exact(source_, offset_, std::span(input_).first(take)); !done) {
          return tl::make_unexpected(done.error());
        }
        offset_ += take;
        remaining_ -= take;
        stream_.next_in = input_.data();
        stream_.avail_in = static_cast<uInt>(take);
      }
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) return invalid("corrupt deflate stream");
      // Z_BUF_ERROR means that no progress was possible. With the input used up, the next turn
      // refills it; with input left over, more turns would not help.
      if (rc == Z_BUF_ERROR && stream_.avail_in != 0) return invalid("corrupt deflate stream");
    }
    return static_cast<std::size_t>(stream_.next_out - buffer.data());
  }

  const ZipSource& source_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  std::uint16_t method_;
  std::uint32_t expected_crc_;
  std::uint32_t crc_ = 0;
  bool ended_ = false;
  bool finished_ = false;
  std::optional<Error> failed_;
  bool inflating_ = false;
  z_stream stream_{};
  std::vector<std::uint8_t> input_;
};

}  // namespace

// The source captures the span, not the bytes, so the memory must outlive the source and an
// archive made from it.
ZipSource zip_source_from_memory(std::span<const std::uint8_t> bytes) {
  ZipSource source;
  source.size = bytes.size();
  source.read_at = [bytes](std::uint64_t offset, std::span<std::uint8_t> buffer) -> Result<std::size_t> {
    if (offset >= bytes.size()) return std::size_t{0};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes.size() - offset));
    std::memcpy(buffer.data(), bytes.data() + offset, n);
    return n;
  };
  return source;
}

// The size is taken once and bounds later reads. Each read seeks first, so the handle may be moved
// between reads, but two reads must not overlap in time because they share one position.
Result<ZipSource> zip_source_from_file(const platform::FileHandle& file) {
  auto info = file.info();
  if (!info) return tl::make_unexpected(platform::os_error_text(info.error()));
  ZipSource source;
  source.size = info->size;
  source.read_at = [&file](std::uint64_t offset, std::span<std::uint8_t> buffer) -> Result<std::size_t> {
    // Keeps the cast to a signed offset from turning negative.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return std::size_t{0};
    if (auto moved = file.seek(static_cast<std::int64_t>(offset), platform::SeekFrom::Begin); !moved) {
      return tl::make_unexpected(platform::os_error_text(moved.error()));
    }
    auto got = file.read(buffer);
    if (!got) return tl::make_unexpected(platform::os_error_text(got.error()));
    return *got;
  };
  return source;
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
      continue;
    }
    // Byte 0x82 picks index 2, U+00E9, which is below 0x800 and becomes the two bytes C3 A9. The
    // table's 16-bit values need three bytes at most.
    const std::uint16_t cp = kCp437High[b - 0x80];
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// Splits the name at both kinds of separator. C:\a\..\b.txt gives the single part b.txt, while
// a/../../b gives no value because its second ".." finds nothing to remove. A name such as a/..
// gives an empty list, which callers must tell apart from no value.
std::optional<std::vector<std::string>> zip_enclosed_name(std::string_view stored, std::string_view decoded) {
  if (stored.find('\0') != std::string_view::npos) return std::nullopt;
  std::string_view rest = decoded;
  // Prefixes of a Windows path: a share ("\\server\share"), a drive ("C:"), the root.
  if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    rest.remove_prefix(2);
    // Drops the server and then the share, each with the separators after it: \\srv\share\a leaves
    // a.
    for (int skip = 0; skip < 2; ++skip) {
      const auto end = std::find_if(rest.begin(), rest.end(), is_separator);
      rest.remove_prefix(static_cast<std::size_t>(end - rest.begin()));
      while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
    }
  } else if (rest.size() >= 2 && is_drive_letter(rest[0]) && rest[1] == ':') {
    // The root separator that may follow needs no step of its own: it produces an empty part,
    // which is skipped below.
    rest.remove_prefix(2);
  }
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && !is_separator(rest[j])) ++j;
    const std::string_view part = rest.substr(i, j - i);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    // Steps over the separator. After a trailing one, i equals rest.size() and the last part is
    // empty, so dir/ gives the same result as dir.
    i = j + 1;
  }
  return parts;
}

Result<ZipArchive> ZipArchive::open(ZipSource source) {
  if (!source.read_at) return invalid("no source");
  if (source.size < kEndBytes) return invalid("could not find central directory end");
  const std::uint64_t window = std::min<std::uint64_t>(source.size, kEndBytes + kMaxComment);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(window));
  const std::uint64_t tail_start = source.size - window;
  if (auto done = read_exact(source, tail_start, tail); !done) return tl::make_unexpected(done.error());
  std::optional<std::size_t> at;
  // Scans backwards so that the last match wins. The decrement happens inside the test, so k
  // starts at tail.size() - 22 and ends at 0. The comment must fit in the bytes that follow, which
  // rules out a chance signature whose length points past the end; extra bytes after the comment
  // are accepted.
  for (std::size_t k = tail.size() - kEndBytes + 1; k-- > 0;) {
    if (u32(&tail[k]) == kEndSignature && k + kEndBytes + u16(&tail[k + 20]) <= tail.size()) {
      at = k;
      break;
    }
  }
  if (!at) return invalid("could not find central directory end");
  const std::uint8_t* end = &tail[*at];
  const std::uint64_t end_offset = tail_start + *at;
  std::uint64_t disk = u16(end + 4), directory_disk = u16(end + 6);
  std::uint64_t disk_entries = u16(end + 8), count = u16(end + 10);
  std::uint64_t directory_size = u32(end + 12), directory_offset = u32(end + 16);

  // A field at its maximum says that the real value is in the ZIP64 record. The 20-byte locator
  // must sit directly before the end record; it gives the record's offset, and the record's values
  // then replace all six fields.
  if (count == 0xFFFF || disk_entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF ||
      disk == 0xFFFF || directory_disk == 0xFFFF) {
    if (end_offset < 20) return invalid("missing ZIP64 locator");
    std::array<std::uint8_t, 20> locator{};
    if (auto done = read_exact(source, end_offset - 20, locator); !done) return tl::make_unexpected(done.error());
    if (u32(locator.data()) != kZip64LocatorSignature) return invalid("missing ZIP64 locator");
    if (u32(locator.data() + 4) != 0 || u32(locator.data() + 16) > 1) return unsupported("multi-disk archive");
    const std::uint64_t record_offset = u64(locator.data() + 8);
    std::array<std::uint8_t, 56> record{};
    // The record's 56 fixed bytes must end at or before the locator. With end_offset 1000, the
    // locator starts at 980 and the record no later than 924.
    if (record_offset > end_offset - 20 || end_offset - 20 - record_offset < record.size()) {
      return invalid("bad ZIP64 end record offset");
    }
    if (auto done = read_exact(source, record_offset, record); !done) return tl::make_unexpected(done.error());
    if (u32(record.data()) != kZip64EndSignature) return invalid("bad ZIP64 end record");
    disk = u32(record.data() + 16);
    directory_disk = u32(record.data() + 20);
    disk_entries = u64(record.data() + 24);
    count = u64(record.data() + 32);
    directory_size = u64(record.data() + 40);
    directory_offset = u64(record.data() + 48);
  }
  if (disk != 0 || directory_disk != 0 || disk_entries != count) return unsupported("multi-disk archive");
  // The directory must end at or before the end record; the subtraction form avoids overflow with
  // 64-bit ZIP64 values.
  if (directory_offset > end_offset || directory_size > end_offset - directory_offset) {
    return invalid("central directory outside the archive");
  }
  ZipArchive archive;
  archive.source_ = std::move(source);
  // Still just a claimed number: nothing is allocated from it, and entry() fails if the directory
  // holds fewer records.
  archive.count_ = count;
  archive.directory_offset_ = directory_offset;
  archive.directory_end_ = directory_offset + directory_size;
  archive.next_record_ = directory_offset;
  return archive;
}

Result<ZipEntry> ZipArchive::entry(std::uint64_t index) {
  if (index >= count_) return invalid("entry index out of range");
  // Parsing resumes at next_record_, which moves on only once a record is accepted. After a
  // failure the records accepted so far stay cached, and another call meets the same bad record
  // again.
  while (entries_.size() <= index) {
    std::array<std::uint8_t, kCentralBytes> head{};
    if (next_record_ > directory_end_ || directory_end_ - next_record_ < head.size()) {
      return invalid("central directory shorter than its entry count");
    }
    if (auto done = read_exact(source_, next_record_, head); !done) return tl::make_unexpected(done.error());
    const std::uint8_t* h = head.data();
    if (u32(h) != kCentralSignature) return invalid("bad central directory record");
    ZipEntry entry;
    const std::uint16_t made_by = u16(h + 4);
    entry.flags = u16(h + 8);
    entry.method = u16(h + 10);
    entry.crc32 = u32(h + 16);
    entry.compressed_size = u32(h + 20);
    entry.size = u32(h + 24);
    const std::size_t name_length = u16(h + 28), extra_length = u16(h + 30), comment_length = u16(h + 32);
    const std::uint32_t external = u32(h + 38);
    entry.local_header_offset = u32(h + 42);
    const std::uint64_t variable = name_length + extra_length + comment_length;
    // The check above ensures that the fixed part fits, so this subtraction cannot wrap.
    if (directory_end_ - next_record_ - head.size() < variable) return invalid("central record overruns its directory");
    // The comment is not read, but its length still counts towards the start of the next record.
    std::vector<std::uint8_t> rest(name_length + extra_length);
    if (auto done = read_exact(source_, next_record_ + head.size(), rest); !done) {
      return tl::make_unexpected(done.error());
    }
    entry.stored_name.assign(reinterpret_cast<const char*>(rest.data()), name_length);

    // ZIP64 sizes and offset, in this order, for the fields that say so.
    for (std::size_t k = name_length; k + 4 <= rest.size();) {
      const std::uint16_t id = u16(&rest[k]);
      const std::size_t length = u16(&rest[k + 2]);
      // Checked before the field's data is touched, so a false length cannot lead reads past the
      // record.
      if (k + 4 + length > rest.size()) return invalid("extra field overruns its record");
      if (id == 0x0001) {
        std::size_t p = k + 4;
        auto take = [&](std::uint64_t& field) -> bool {
          if (p + 8 > k + 4 + length) return false;
          field = u64(&rest[p]);
          p += 8;
          return true;
        };
        // A value has a slot in the extra field when its 32-bit form is at the maximum, so the
        // order of these calls decides which 8 bytes go where. If just compressed_size is marked,
        // it takes the first 8.
        if ((entry.size == 0xFFFFFFFF && !take(entry.size)) ||
            (entry.compressed_size == 0xFFFFFFFF && !take(entry.compressed_size)) ||
            (entry.local_header_offset == 0xFFFFFFFF && !take(entry.local_header_offset))) {
          return invalid("short ZIP64 extra field");
        }
      }
      k += 4 + length;
    }

    entry.utf8 = (entry.flags & 0x0800) != 0;
    entry.name = entry.utf8 ? entry.stored_name : cp437_to_utf8(entry.stored_name);
    entry.enclosed = zip_enclosed_name(entry.stored_name, entry.name);
    // A mode in the high half wins whatever system made_by names: 0x81A40000 gives 0100644. With
    // no mode there and a system other than MS-DOS, unix_mode stays unset.
    if (const std::uint32_t high = external >> 16; high != 0) {
      entry.unix_mode = high;
    } else if ((made_by >> 8) == 0) {
      // MS-DOS attributes: directory 0x10, read-only 0x01.
      std::uint32_t mode = (external & 0x10) ? 0040775 : 0100664;
      // Clears the write bits, so a read-only file goes from 0100664 to 0100444.
      if (external & 0x01) mode &= ~0222U;
      entry.unix_mode = mode;
    }
    next_record_ += head.size() + variable;
    entries_.push_back(std::move(entry));
  }
  return entries_[static_cast<std::size_t>(index)];
}

Result<std::unique_ptr<ZipEntryReader>> ZipArchive::open_entry(std::uint64_t index) {
  auto found = entry(index);
  if (!found) return tl::make_unexpected(found.error());
  // The call above has cached the records up to index, so the lookup is in range; the reference
  // holds because nothing below adds a record.
  const ZipEntry& entry = entries_[static_cast<std::size_t>(index)];
  if (entry.flags & 0x0001) return unsupported("encrypted entry");
  if (entry.method != 0 && entry.method != 8) return unsupported("compression method not supported");
  std::array<std::uint8_t, kLocalBytes> local{};
  // Local headers and entry data must lie before the central directory.
  if (entry.local_header_offset > directory_offset_ || directory_offset_ - entry.local_header_offset < local.size()) {
    return invalid("local header outside the archive");
  }
  if (auto done = read_exact(source_, entry.local_header_offset, local); !done) return tl::make_unexpected(done.error());
  if (u32(local.data()) != kLocalSignature) return invalid("bad local file header");
  // The local extra field may differ in length from the central one, so the data offset must use
  // these lengths. Sizes and CRC come from the central record, so an entry whose local header
  // leaves them zero reads the same way.
  const std::size_t name_length = u16(local.data() + 26), extra_length = u16(local.data() + 28);
  std::vector<std::uint8_t> name(name_length);
  const std::uint64_t name_offset = entry.local_header_offset + local.size();
  if (auto done = read_exact(source_, name_offset, name); !done) return tl::make_unexpected(done.error());
  // Compares raw bytes, before any decoding, so both headers must name the same entry.
  if (std::string_view(reinterpret_cast<const char*>(name.data()), name.size()) != entry.stored_name) {
    return invalid("local file name differs from the central directory");
  }
  // A local header at 100 with a 5-byte name and 4 extra bytes puts the data at 100 + 30 + 5 + 4 =
  // 139.
  const std::uint64_t data = name_offset + name_length + extra_length;
  if (data > directory_offset_ || entry.compressed_size > directory_offset_ - data) {
    return invalid("entry data outside the archive");
  }
  // Placed on the heap before start() runs, so the z_stream inside does not move when the pointer
  // is handed to the caller.
  auto stream = std::make_unique<EntryStream>(source_, data, entry);
  if (auto started = stream->start(); !started) return tl::make_unexpected(started.error());
  return std::unique_ptr<ZipEntryReader>(std::move(stream));
}

}  // namespace orvane::archive
