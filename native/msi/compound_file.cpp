/*
 * Opens a compound file through a byte source and gives out its directory entries and the bytes of
 * its streams. open() loads the sector allocation table first, because the directory, the mini
 * allocation table and the mini stream are all read by following chains through it. An entry
 * obtained from walk() or find() is then passed to read_stream(), which serves small streams from
 * memory and larger ones from the source. The source is still used after open(), and position_
 * records where it stands, so other code must not move it in between.
 */
#include "native/msi/compound_file.h"

#include <algorithm>

#include "native/core/utf8.h"

namespace orvane::msi {

namespace {

// Larger numbers, such as the end-of-chain mark below, do not name a sector.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// In an entry's left, right or child link this means there is no such entry.
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// Streams shorter than this are kept in the mini stream, in units of kMiniSectorSize.
constexpr std::uint64_t kMiniStreamCutoff = 4096;
constexpr std::uint64_t kMiniSectorSize = 64;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kEntrySize = 128;
constexpr std::size_t kHeaderDifatCount = 109;
// The most entries a name lookup walks (the same number the package pre-check allows).
constexpr std::size_t kLookupVisits = 4096;

constexpr std::array<std::uint8_t, 8> kSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Reads little-endian, like the two readers below. None of them checks bounds, so the caller must
// know that the bytes from the given position on exist.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened before the shift; otherwise it would be promoted to a signed int, and the
  // top byte could reach the sign bit.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint64_t u64(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(u32(b, at)) | (static_cast<std::uint64_t>(u32(b, at + 4)) << 32);
}

// Turns up to the given number of UTF-16 units into UTF-8, stopping at the first zero unit.
std::string decode_name(std::span<const std::uint8_t> raw, std::size_t units) {
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = u16(raw, 2 * i);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      const char32_t low = u16(raw, 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is
        // U+1F600. The second unit is then skipped.
        append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate without its partner has no UTF-8 form, so it becomes the replacement character.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

// Fills the whole buffer or fails. It seeks only when the source is not already at the offset, so
// consecutive sectors are read without seeking.
Result<void> CompoundFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (position_ != offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return fail("A compound file sector lies beyond the file.");
    // The position counts as unknown until the seek succeeds. No offset that passes the test above
    // equals this mark, so after a failure the next read seeks again.
    position_ = UINT64_MAX;
    auto moved = source_->seek(static_cast<std::int64_t>(offset), SeekOrigin::Begin);
    if (!moved) return tl::make_unexpected(moved.error());
    position_ = *moved;
  }
  std::size_t done = 0;
  // A read may return fewer bytes than asked for, so this repeats until the buffer is full.
  while (done < out.size()) {
    auto n = source_->read(out.subspan(done));
    if (!n) {
      position_ = UINT64_MAX;
      return tl::make_unexpected(n.error());
    }
    if (*n == 0) return fail("The compound file ends inside a sector.");
    done += *n;
    position_ += *n;
  }
  return {};
}

Result<void> CompoundFile::read_sector(std::uint32_t sector, std::span<std::uint8_t> out) {
  if (sector > kMaxRegularSector) return fail("A compound file sector number is invalid.");
  // The header takes the place of one sector, hence the added 1: sector 0 begins at byte 512 with
  // a shift of 9 and at 4096 with a shift of 12.
  return read_at((static_cast<std::uint64_t>(sector) + 1) << sector_shift_, out);
}

// With to_end set, follows the chain to its end mark and ignores the limit. Otherwise it returns
// exactly limit bytes, and a chain that ends sooner is an error.
Result<std::vector<std::uint8_t>> CompoundFile::read_chain(std::uint32_t start, std::uint64_t limit,
                                                             bool to_end) {
  const std::uint64_t sector_size = std::uint64_t{1} << sector_shift_;
  std::vector<std::uint8_t> out;
  std::uint32_t s = start;
  while (to_end || out.size() < limit) {
    if (s == kEndOfChain) {
      if (!to_end) return fail("A compound file stream ends before its size.");
      break;
    }
    // Keeps the table lookup at the end of the loop in range.
    if (s >= fat_.size()) return fail("A compound file sector chain leaves the allocation table.");
    // The last sector may be read in part: a limit of 5000 with 512-byte sectors takes nine whole
    // sectors and 392 bytes of the tenth.
    const std::size_t n = static_cast<std::size_t>(to_end ? sector_size : std::min(sector_size, limit - out.size()));
    const std::size_t at = out.size();
    // The buffer grows sector by sector, so a huge claimed size is not allocated before the data
    // is found to be there.
    out.resize(at + n);
    auto read = read_sector(s, std::span(out).subspan(at, n));
    if (!read) return tl::make_unexpected(read.error());
    s = fat_[s];
  }
  return out;
}

Result<CompoundFile> CompoundFile::open(MsiByteSource& source) {
  CompoundFile cf(source);
  std::array<std::uint8_t, kHeaderSize> header{};
  {
    auto moved = source.seek(0, SeekOrigin::Begin);
    if (!moved) return tl::make_unexpected(moved.error());
    cf.position_ = 0;
    std::size_t done = 0;
    while (done < header.size()) {
      // Read directly and not through read_at(), so that a file shorter than the header is
      // reported as not being a compound file.
      auto n = source.read(std::span(header).subspan(done));
      if (!n) return tl::make_unexpected(n.error());
      if (*n == 0) return fail("The package is not a compound file.");
      done += *n;
    }
    // The source now stands right after the header, so with 512-byte sectors a read of sector 0
    // needs no seek.
    cf.position_ = done;
  }
  const std::span<const std::uint8_t> h(header);
  if (!std::equal(kSignature.begin(), kSignature.end(), header.begin())) return fail("The package is not a compound file.");
  const std::uint16_t major = u16(h, 0x1A);
  const std::uint16_t shift = u16(h, 0x1E);
  // The shift is the base-2 logarithm of the sector size, so only 512 bytes for version 3 and 4096
  // for version 4 are accepted.
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) {
    return fail("The compound file version or sector size is not supported.");
  }
  if (u16(h, 0x1C) != 0xFFFE || u16(h, 0x20) != 6 || u32(h, 0x38) != kMiniStreamCutoff) {
    return fail("The compound file header is invalid.");
  }
  // Must be set before the first sector is read, since read_sector() computes its offsets from it.
  cf.sector_shift_ = shift;
  const std::size_t sector_size = std::size_t{1} << shift;
  const std::uint32_t fat_sectors = u32(h, 0x2C);
  const std::uint32_t first_directory = u32(h, 0x30);
  const std::uint32_t first_mini_fat = u32(h, 0x3C);
  const std::uint32_t mini_fat_sectors = u32(h, 0x40);
  std::uint32_t difat_sector = u32(h, 0x44);
  const std::uint32_t difat_sectors = u32(h, 0x48);

  // The FAT sectors: the first 109 are named in the header, the rest in the DIFAT chain.
  std::vector<std::uint8_t> sector(sector_size);
  // Adds one sector of the table, 128 entries for 512 bytes. Entry i of fat_ names the sector that
  // follows sector i, so the table's sectors must be loaded in the order they are listed.
  auto load_fat_sector = [&](std::uint32_t id) -> Result<void> {
    auto read = cf.read_sector(id, sector);
    if (!read) return read;
    for (std::size_t i = 0; i < sector_size; i += 4) cf.fat_.push_back(u32(sector, i));
    return {};
  };
  std::vector<std::uint32_t> difat_ids;
  // Counts the table sectors loaded so far, across both loops below.
  std::uint32_t named = 0;
  for (std::size_t i = 0; i < kHeaderDifatCount && named < fat_sectors; ++i, ++named) {
    auto r = load_fat_sector(u32(h, 0x4C + 4 * i));
    if (!r) return tl::make_unexpected(r.error());
  }
  std::vector<std::uint8_t> difat(sector_size);
  for (std::uint32_t d = 0; named < fat_sectors; ++d) {
    // Runs only when the header's 109 slots were not enough. Counting the sectors visited also
    // ends a chain that loops back on itself.
    if (d >= difat_sectors) return fail("The compound file names fewer allocation sectors than it claims.");
    auto read = cf.read_sector(difat_sector, difat);
    if (!read) return tl::make_unexpected(read.error());
    // The last four bytes of the sector name the next one in the chain, so a 512-byte sector holds
    // 127 numbers, not 128.
    for (std::size_t i = 0; i + 4 < sector_size && named < fat_sectors; i += 4, ++named) {
      auto r = load_fat_sector(u32(difat, i));
      if (!r) return tl::make_unexpected(r.error());
    }
    difat_sector = u32(difat, sector_size - 4);
  }

  auto directory = cf.read_chain(first_directory, 0, true);
  if (!directory) return tl::make_unexpected(directory.error());
  const std::span<const std::uint8_t> dir(*directory);
  for (std::size_t at = 0; at + kEntrySize <= dir.size(); at += kEntrySize) {
    CfbEntry e;
    e.id = static_cast<std::uint32_t>(at / kEntrySize);
    const std::uint8_t type = dir[at + 66];
    const bool allocated = type == 1 || type == 2 || type == 5;
    // Unused slots are recorded as well, so that an entry's id stays equal to its index and the
    // links between entries resolve directly.
    cf.allocated_.push_back(allocated);
    if (allocated) {
      const std::uint16_t name_bytes = u16(dir, at + 64);
      // The length is in bytes and the name field holds 64, so the limit keeps decoding within the
      // field; 10 bytes are 5 units.
      if (name_bytes > 64 || name_bytes % 2 != 0) return fail("A compound file entry name is invalid.");
      e.name = decode_name(dir.subspan(at, 64), name_bytes / 2);
      e.kind = type == 1 ? CfbEntryKind::Storage : type == 5 ? CfbEntryKind::Root : CfbEntryKind::Stream;
      e.left = u32(dir, at + 68);
      e.right = u32(dir, at + 72);
      e.child = u32(dir, at + 76);
      std::copy_n(dir.begin() + static_cast<std::ptrdiff_t>(at + 80), 16, e.clsid.begin());
      e.start = u32(dir, at + 116);
      e.size = u64(dir, at + 120);
      if (major == 3) e.size &= 0xFFFFFFFFu;  // version 3 keeps only the low half
    }
    cf.entries_.push_back(std::move(e));
  }
  // The empty test must come first, as it ensures that the type byte of the first entry exists.
  // walk() starts from that entry.
  if (cf.entries_.empty() || dir[66] != 5) return fail("The compound file has no root entry.");

  if (mini_fat_sectors > 0) {
    auto mini = cf.read_chain(first_mini_fat, static_cast<std::uint64_t>(mini_fat_sectors) * sector_size, false);
    if (!mini) return tl::make_unexpected(mini.error());
    for (std::size_t i = 0; i + 4 <= mini->size(); i += 4) cf.mini_fat_.push_back(u32(*mini, i));
  }
  const CfbEntry& root = cf.entries_.front();
  // The root entry's start and size describe the mini stream. It is loaded whole, so short streams
  // need no further reads from the source.
  if (root.size > 0 && root.start != kEndOfChain) {
    auto stream = cf.read_chain(root.start, root.size, false);
    if (!stream) return tl::make_unexpected(stream.error());
    cf.mini_stream_ = std::move(*stream);
  }
  return cf;
}

// Visits the root and everything reachable from it, using its own stack instead of recursion. The
// first error from the callback ends the walk and is returned.
Result<void> CompoundFile::walk(const std::function<Result<void>(const CfbEntry&)>& visit) const {
  std::vector<std::uint32_t> pending{0};
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    if (id >= entries_.size() || !allocated_[id]) {
      return fail("A compound file directory entry reference is invalid.");
    }
    const CfbEntry& e = entries_[id];
    auto r = visit(e);
    if (!r) return r;
    // The last one pushed is taken first, so an entry's child is visited before its left and right
    // siblings.
    for (std::uint32_t next : {e.right, e.left, e.child}) {
      if (next != kNoStream) pending.push_back(next);
    }
  }
  return {};
}

// Looks only at the entries directly under the root: child links are not followed, so a name
// inside a nested storage is not found. The name must match exactly, and the order of the siblings
// is not used to shorten the search.
Result<CfbEntry> CompoundFile::find(std::string_view name) const {
  std::vector<std::uint32_t> pending;
  if (root().child != kNoStream) pending.push_back(root().child);
  std::size_t visits = 0;
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    // Also ends the search when sibling links form a loop.
    if (++visits > kLookupVisits) return fail("The compound file directory has too many entries.");
    if (id >= entries_.size() || !allocated_[id]) {
      return fail("A compound file directory entry reference is invalid.");
    }
    const CfbEntry& e = entries_[id];
    if (e.name == name) return e;
    for (std::uint32_t next : {e.right, e.left}) {
      if (next != kNoStream) pending.push_back(next);
    }
  }
  return fail("The compound file has no entry of the requested name.");
}

Result<std::vector<std::uint8_t>> CompoundFile::read_stream(const CfbEntry& entry) {
  if (entry.kind != CfbEntryKind::Stream) return fail("The compound file entry is not a stream.");
  // Answered before the start sector is looked at, so an empty stream needs no valid chain.
  if (entry.size == 0) return std::vector<std::uint8_t>{};
  // A stream of 4096 bytes is read through the main table, one of 4095 from the mini stream.
  if (entry.size >= kMiniStreamCutoff) return read_chain(entry.start, entry.size, false);
  std::vector<std::uint8_t> out;
  std::uint32_t s = entry.start;
  while (out.size() < entry.size) {
    const std::uint64_t n = std::min<std::uint64_t>(kMiniSectorSize, entry.size - out.size());
    // Checks both the table index and the bytes to copy. A stream of 100 bytes takes 64 and then
    // 36; if the second piece is mini sector 2, the mini stream must hold at least 2 * 64 + 36 =
    // 164 bytes.
    if (s >= mini_fat_.size() || static_cast<std::uint64_t>(s) * kMiniSectorSize + n > mini_stream_.size()) {
      return fail("A compound file mini stream chain is invalid.");
    }
    const auto from = mini_stream_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::uint64_t>(s) * kMiniSectorSize);
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(n));
    s = mini_fat_[s];
  }
  return out;
}

}  // namespace orvane::msi
