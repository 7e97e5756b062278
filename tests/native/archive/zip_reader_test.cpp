/*
 * Builds small archives with build_zip, damages some of them at fixed offsets, and reads them back
 * through ZipArchive. Most tests go through open(), which throws when the archive is refused, and
 * read_all(), which drains one entry or returns its error. Together they show when a fault must
 * surface: a missing end record stops the opening, while a bad central record, local header,
 * method or checksum is reported when that entry is asked for or read.
 */
#include "native/archive/zip_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "tests/support/zip_writer.h"

namespace orvane::portable {
namespace {

using orvane::test::build_zip;
using orvane::test::ZipFile;

// The archive keeps its own copy of the bytes.
archive::ZipArchive open(std::string bytes) {
  // The span handed to the source does not own the bytes, so they live in a shared string whose
  // address stays fixed while the source is moved around.
  auto kept = std::make_shared<std::string>(std::move(bytes));
  archive::ZipSource source = archive::zip_source_from_memory(std::span(reinterpret_cast<const std::uint8_t*>(kept->data()), kept->size()));
  // The wrapper holds the shared string for as long as the source exists. inner is a copy of the
  // old read_at, taken before the assignment replaces it; calling source.read_at from inside would
  // call the wrapper itself.
  source.read_at = [kept, inner = source.read_at](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return inner(offset, buffer);
  };
  auto archive = archive::ZipArchive::open(std::move(source));
  if (!archive) throw std::runtime_error(archive.error().message());
  return std::move(*archive);
}

Result<std::string> read_all(archive::ZipArchive& archive, std::uint64_t index, std::size_t cap = 1 << 20) {
  auto reader = archive.open_entry(index);
  if (!reader) return tl::make_unexpected(reader.error());
  std::string out;
  // Seven bytes force an entry to be read in pieces: 5004 bytes take at least 715 reads. The cap
  // is tested before a read, so the result can exceed it by up to 6 bytes.
  std::uint8_t block[7];
  while (out.size() < cap) {
    auto got = (*reader)->read(block);
    if (!got) return tl::make_unexpected(got.error());
    // The loop goes on until a read returns 0, so an error raised only at the end of the stream,
    // such as a wrong checksum, is not lost.
    if (*got == 0) break;
    out.append(reinterpret_cast<const char*>(block), *got);
  }
  return out;
}

TEST(ZipReader, ReadsNamesModesAndData) {
  const std::string zip = build_zip({
      {.name = "App/a.txt", .data = "stored bytes"},
      {.name = "App/b.bin", .data = std::string(5000, 'z') + "tail", .deflate = true},
      {.name = "caf\x82/x", .data = "", .host = 0},
      {.name = "\xff\xfe", .data = "", .utf8_flag = true},
      {.name = "d\xc3\xa9j\xc3\xa0/", .data = "", .utf8_flag = true, .unix_mode = 040755},
      {.name = "link", .data = "target", .unix_mode = 0120777},
      {.name = "ro", .data = "", .host = 0, .dos_attributes = 0x01},
      {.name = "ntfs", .data = "", .host = 10},
  });
  archive::ZipArchive archive = open(zip);
  ASSERT_EQ(archive.entry_count(), 8U);
  EXPECT_EQ(*read_all(archive, 0), "stored bytes");
  EXPECT_EQ(*read_all(archive, 1), std::string(5000, 'z') + "tail");
  EXPECT_EQ(archive.entry(1)->size, 5004U);

  EXPECT_EQ(archive.entry(2)->name, "caf\xc3\xa9/x");  // CP437 0x82 is é
  EXPECT_EQ(archive.entry(2)->unix_mode, 0100664U);     // MS-DOS attributes: a file
  EXPECT_EQ(archive.entry(3)->name, "\xff\xfe");        // the flag keeps the bytes as they are
  EXPECT_EQ(archive.entry(4)->unix_mode, 040755U);
  EXPECT_EQ(archive.entry(5)->unix_mode, 0120777U);
  // The MS-DOS read-only bit takes away the write permissions: 0100664 becomes 0100444.
  EXPECT_EQ(archive.entry(6)->unix_mode, 0100444U);
  // Host 10 gives no mode at all, which callers must tell apart from a mode of 0.
  EXPECT_EQ(archive.entry(7)->unix_mode, std::nullopt);
}

TEST(ZipReader, EnclosedNames) {
  using Parts = std::vector<std::string>;
  // Both slashes separate parts, and drives, server shares, leading slashes, empty parts and
  // single dots drop out. A double dot removes the part before it: a/../b leaves b, while
  // a/../../x would climb above the root and gives no name. The last row passes its length because
  // the string would otherwise end at the NUL.
  const struct {
    std::string name;
    std::optional<Parts> enclosed;
  } cases[] = {
      {"App/x.exe", Parts{"App", "x.exe"}},
      {"App\\x.exe", Parts{"App", "x.exe"}},
      {"C:/App/x.exe", Parts{"App", "x.exe"}},
      {"/abs/./y", Parts{"abs", "y"}},
      {"\\\\server\\share\\z", Parts{"z"}},
      {"a/../b", Parts{"b"}},
      {"a//b/", Parts{"a", "b"}},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(archive::zip_enclosed_name(c.name, c.name), c.enclosed) << c.name;
}

TEST(ZipReader, Zip64RecordsAndSizes) {
  // 4'294'967'296 is 2^32, one more than a 32-bit size field can hold, so the reader has to take
  // it from the Zip64 data.
  const std::string zip = build_zip({{.name = "a", .data = "abc", .zip64_extra = true},
                                     {.name = "big", .data = "", .declared_size = 4'294'967'296ULL}},
                                    true);
  archive::ZipArchive archive = open(zip);
  ASSERT_EQ(archive.entry_count(), 2U);
  EXPECT_EQ(*read_all(archive, 0), "abc");
  EXPECT_EQ(archive.entry(1)->size, 4'294'967'296ULL);
}

TEST(ZipReader, RefusesBrokenArchivesAndStreams) {
  // A stream longer than declared still flows: the caller caps it and sees the difference.
  archive::ZipArchive longer = open(build_zip({{.name = "a", .data = "abcd", .declared_size = 3}}));
  // All four bytes come out although three are declared. A caller that stops at the declared size
  // plus one can therefore notice the surplus.
  EXPECT_EQ(*read_all(longer, 0), "abcd");

  archive::ZipArchive bad_crc = open(build_zip({{.name = "a", .data = "abcd", .crc = 1}}));
  EXPECT_EQ(read_all(bad_crc, 0).error().message(), "invalid Zip archive: invalid checksum");
  archive::ZipArchive deflated_bad_crc = open(build_zip({{.name = "a", .data = "abcd", .deflate = true, .crc = 1}}));
  EXPECT_EQ(read_all(deflated_bad_crc, 0).error().message(), "invalid Zip archive: invalid checksum");

  const std::string good = build_zip({{.name = "a", .data = "abcd"}});
  EXPECT_FALSE(archive::ZipArchive::open(archive::zip_source_from_memory({})));
  std::string no_end = good;
  // An end record without a comment is 22 bytes long, so this hits the first byte of its
  // signature.
  no_end[no_end.size() - 22] = 'X';
  auto opened = archive::ZipArchive::open(archive::zip_source_from_memory(
      std::span(reinterpret_cast<const std::uint8_t*>(no_end.data()), no_end.size())));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "invalid Zip archive: could not find central directory end");

  std::string method = good;
  method[8] = 99;                         // local header method (ignored)
  // The central record is 46 bytes plus the one-byte name, 47 in all, and ends where the 22-byte
  // end record starts. Its method field is at +10.
  method[method.size() - 22 - 47 + 10] = 99;  // central record method
  archive::ZipArchive unsupported = open(method);
  EXPECT_EQ(read_all(unsupported, 0).error().message(), "unsupported Zip archive: compression method not supported");

  std::string local = good;
  local[0] = 'X';
  archive::ZipArchive no_local = open(local);
  EXPECT_EQ(read_all(no_local, 0).error().message(), "invalid Zip archive: bad local file header");

  // An entry count larger than the directory holds fails on the missing record, not before.
  std::string counted = good;
  // The end record holds the entry count twice, at +10 and at +8, which are 12 and 14 bytes from
  // the end. Both are raised to 2 so that they agree.
  counted[counted.size() - 12] = 2;
  counted[counted.size() - 14] = 2;
  archive::ZipArchive short_directory = open(counted);
  EXPECT_EQ(short_directory.entry_count(), 2U);
  EXPECT_TRUE(short_directory.entry(0));
  EXPECT_EQ(short_directory.entry(1).error().message(), "invalid Zip archive: central directory shorter than its entry count");
}

TEST(ZipReader, CountsEntriesWithoutReadingCentralRecords) {
  std::vector<ZipFile> files;
  for (int i = 0; i < 129; ++i) files.push_back({.name = "f" + std::to_string(i), .data = ""});
  std::string zip = build_zip(files);
  // Damage every central record: the count still comes from the end record alone.
  for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 1)) {
    // This breaks the third signature byte, so the record no longer matches the search and the
    // loop moves on to the next one.
    zip[at + 2] = 9;
  }
  archive::ZipArchive archive = open(zip);
  EXPECT_EQ(archive.entry_count(), 129U);
  EXPECT_EQ(archive.entry(0).error().message(), "invalid Zip archive: bad central directory record");
}

TEST(ZipReader, Cp437TableCoversTheHighHalf) {
  // The four characters become 2, 3, 2 and 2 bytes, so the output length can't be derived from the
  // input length.
  EXPECT_EQ(archive::cp437_to_utf8("\x80\x9e\xe1\xff"), "\xc3\x87\xe2\x82\xa7\xc3\x9f\xc2\xa0");
  EXPECT_EQ(archive::cp437_to_utf8("plain"), "plain");
}

}  // namespace
}  // namespace orvane::portable
