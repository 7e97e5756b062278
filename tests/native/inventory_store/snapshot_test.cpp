/*
 * Takes the snapshot code through both its forms, text in memory and files on a machine. Decoding
 * must give the records, a revision hashed from the exact bytes and the byte count, while encoding
 * must give one compact form whatever the input looked like. The load tests write a file by its
 * host path and read it back by its C: path, so both must name the same file. A missing file
 * counts as a success that holds nothing, but a damaged, linked, oversized or changing one is an
 * error. The read hook in LoadOptions lets a test act between the checks made around the read.
 */
#include "native/inventory_store/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "native/core/sha256.h"
#include "native/inventory_store/validation.h"
#include "tests/native/inventory_store/store_records.h"
#include "tests/native/inventory_store/store_test_support.h"
#include "tests/support/host_files.h"
#include "tests/support/test_support.h"

namespace orvane::inventory {
namespace {

namespace fs = std::filesystem;
using testing::limit_error;
using testing::package;

// The order, app ids and seeds have to match valid_compact.json exactly, because tests compare
// these records with the decoded ones and their encoding with the file's bytes. A change to the
// record builders therefore needs the fixture files changed too.
std::vector<RecordInput> fixture_records() {
  return {testing::portable_record("lumivar", 1), testing::msi_record("tonquin", 2),
          testing::linux_record("strakel", 3)};
}

std::string fixture(const std::string& name) { return test::read_file(test::fixture_path("inventory_store/" + name)); }

TEST(SnapshotDecode, CompactAndPrettyFormsOfOneContent) {
  const std::string compact = fixture("valid_compact.json");
  const std::string pretty = fixture("valid_pretty.json");
  const auto a = decode_inventory(compact);
  const auto b = decode_inventory(pretty);
  // The streamed text is evaluated only when the assertion fails, so error() is not read from a
  // successful result.
  ASSERT_TRUE(a) << inventory_error_text(a.error());
  ASSERT_TRUE(b) << inventory_error_text(b.error());
  EXPECT_EQ(a->records, fixture_records());
  EXPECT_EQ(b->records, a->records);
  // The revision hashes the bytes as they were given, not their meaning. The pretty form therefore
  // has another revision than the compact one even though both decode to equal records.
  EXPECT_EQ(a->revision, sha256_hex(compact));
  EXPECT_EQ(b->revision, sha256_hex(pretty));
  EXPECT_NE(a->revision, b->revision);
  EXPECT_EQ(a->byte_length, compact.size());
  EXPECT_EQ(b->byte_length, pretty.size());
  // Only the writer is canonical: both re-encode to the compact bytes.
  EXPECT_EQ(encode_inventory(a->records).value(), compact);
  EXPECT_EQ(encode_inventory(b->records).value(), compact);
  // Encoding the records built in code ties the fixture to the writer itself, without the decoder
  // in between, so matching mistakes in reading and writing can't hide each other.
  EXPECT_EQ(encode_inventory(fixture_records()).value(), compact);
}

TEST(SnapshotDecode, EmptyInventory) {
  const std::string empty = R"({"schema_version":1,"records":[]})";
  EXPECT_EQ(encode_inventory({}).value(), empty);
  // This pins the envelope's size, which is counted again wherever records are fitted to an exact
  // length: 33 bytes with no record in it.
  EXPECT_EQ(empty.size(), 33u);
  const auto decoded = decode_inventory(empty);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->records.empty());
  EXPECT_EQ(decoded->revision, sha256_hex(empty));
  // The array form of the root is refused before any typed reading.
  EXPECT_EQ(decode_inventory("[1,[]]").error(), InventoryError::invalid_record(reasons::kMissingSchemaVersion));
}

TEST(SnapshotDecode, RefusalsInTheirOrder) {
  // Each row pins the whole sentence, including the line, column or byte index where the parser
  // stopped. A change to the wording, to the parser's positions or to the order of the decoding
  // steps shows up here.
  const struct {
    const char* file;
    const char* sentence;
  } cases[] = {
      {"refuse_01_empty.json",
       "Owned inventory is invalid JSON: EOF while parsing a value at line 1 column 0. Preserve it for recovery; do "
       "not treat it as empty."},
      {"refuse_02_not_utf8.json",
       "Owned inventory is invalid JSON: invalid utf-8 sequence of 1 bytes from index 32. Preserve it for recovery; "
       "do not treat it as empty."},
      {"refuse_03_bad_escape.json",
       "Owned inventory is invalid JSON: malformed JSON string escape. Preserve it for recovery; do not treat it as "
       "empty."},
      {"refuse_04_long_string.json",
       "Owned inventory exceeds the supported JSON string bytes limit. Use a compatible manager; do not truncate it."},
      {"refuse_05_byte_order_mark.json",
       "Owned inventory is invalid JSON: expected value at line 1 column 1. Preserve it for recovery; do not treat it "
       "as empty."},
      {"refuse_06_trailing_comma.json",
       "Owned inventory is invalid JSON: trailing comma at line 2 column 15. Preserve it for recovery; do not treat "
       "it as empty."},
      {"refuse_07_depth.json",
       "Owned inventory exceeds the supported JSON depth limit. Use a compatible manager; do not truncate it."},
      {"refuse_08_duplicate_field.json",
       "Owned inventory repeats JSON field \"schema_version\". Preserve it for recovery."},
      {"refuse_09_trailing_characters.json",
       "Owned inventory is invalid JSON: trailing characters at line 2 column 1. Preserve it for recovery; do not "
       "treat it as empty."},
      {"refuse_10_schema_string.json",
       "Owned inventory is invalid: missing integer schema_version. Preserve it for recovery."},
      {"refuse_11_schema_fraction.json",
       "Owned inventory is invalid: missing integer schema_version. Preserve it for recovery."},
      {"refuse_12_schema_2.json",
       "Owned inventory schema 2 is unsupported. Use a compatible manager; do not replace it."},
      {"refuse_13_seventeen_records.json",
       "Owned inventory exceeds the supported record count limit. Use a compatible manager; do not truncate it."},
      {"refuse_14_extra_member.json",
       "Owned inventory is invalid JSON: unknown field `extra`, expected `schema_version` or `records`. Preserve it "
       "for recovery; do not treat it as empty."},
      {"refuse_15_missing_records.json",
       "Owned inventory is invalid JSON: missing field `records`. Preserve it for recovery; do not treat it as "
       "empty."},
      {"refuse_16_record_type.json",
       "Owned inventory is invalid JSON: invalid type: integer `5`, expected a string. Preserve it for recovery; do "
       "not treat it as empty."},
      {"refuse_17_invalid_record.json",
       "Owned inventory is invalid: record/revision token must be 32 lowercase hexadecimal digits. Preserve it for "
       "recovery."},
      {"refuse_18_escaping_link.json",
       "Owned inventory is invalid: declared link chain escapes its namespace anchor. Preserve it for recovery."},
  };
  // An accepted fixture ends the whole test at ASSERT_FALSE, because there would be no error to
  // read. A wrong sentence is only recorded, and the remaining files are still tried. The trace
  // names the fixture in either message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto got = decode_inventory(fixture(c.file));
    ASSERT_FALSE(got);
    EXPECT_EQ(inventory_error_text(got.error()), c.sentence);
  }
}

TEST(SnapshotDecode, LimitsPassAtTheirBound) {
  // 32 levels below the root and 16 records pass their steps and fail only later.
  EXPECT_EQ(inventory_error_text(decode_inventory(fixture("limit_depth_ok.json")).error()),
            "Owned inventory is invalid JSON: invalid type: sequence, expected a string. Preserve it for recovery; do "
            "not treat it as empty.");
  // The complaint is about a field inside a record, so the count check was passed with 16 records;
  // the fixture with seventeen stops at the count limit instead.
  EXPECT_EQ(inventory_error_text(decode_inventory(fixture("limit_sixteen_records.json")).error()),
            "Owned inventory is invalid JSON: missing field `record_id`. Preserve it for recovery; do not treat it as "
            "empty.");
  // Blank text would otherwise fail as JSON without a value. Getting the limit error instead shows
  // that the length is checked before any parsing.
  EXPECT_EQ(decode_inventory(std::string(kMaxSnapshotBytes + 1, ' ')).error(),
            limit_error(labels::kEncodedSnapshotBytes));
  // A schema version other than 1 wins over everything after it.
  EXPECT_EQ(decode_inventory(R"({"records":{},"schema_version":0})").error(), InventoryError::unsupported_schema(0));
  // This number is 2^64, one more than an unsigned 64-bit integer can hold. It is reported as a
  // missing integer, not as an unsupported version, and so is -1 below, whereas 0 fits and is
  // named as schema 0.
  EXPECT_EQ(decode_inventory(R"({"schema_version":18446744073709551616,"records":[]})").error(),
            InventoryError::invalid_record(reasons::kMissingSchemaVersion));
  EXPECT_EQ(decode_inventory(R"({"schema_version":-1,"records":[]})").error(),
            InventoryError::invalid_record(reasons::kMissingSchemaVersion));
}

// Validation and encoding at the snapshot's byte bound, and a file of exactly that size.
TEST(SnapshotDecode, LargestSnapshotAtTheByteBound) {
  auto largest = testing::records_of_encoded_size(kMaxSnapshotBytes);
  // The records are passed without a move because they are compared with the loaded ones below and
  // then altered for the last checks.
  auto validated = validate_inventory_records(largest);
  ASSERT_TRUE(validated) << inventory_error_text(validated.error());
  const std::string bytes = encode_inventory(*validated).value();
  // This has to be fatal: with any other length the file below would no longer sit on the bound,
  // and the load would prove nothing about it.
  ASSERT_EQ(bytes.size(), kMaxSnapshotBytes);

  // A file of exactly the bound is read and decoded.
  test::TempDir dir;
  auto machine = platform::Machine::open({.root = dir.path() / "machine", .user_name = std::string("tester")});
  ASSERT_TRUE(machine);
  test::write_file(machine->drive_c() / kSnapshotFileName, bytes);
  const auto loaded = load_inventory_file(*machine, "C:\\owned-inventory-v1.json");
  ASSERT_TRUE(loaded) << inventory_error_text(loaded.error());
  // The result has two layers: the outer one says the load did not fail, the inner one that a file
  // was there. Both have to hold before the records may be read.
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->records, largest);
  EXPECT_EQ((*loaded)->byte_length, kMaxSnapshotBytes);

  // One byte more: every record rule holds, but the encoding does not fit.
  package(largest.front()).effects.front().key += 'k';
  // validate_inventory applies the record rules alone and still accepts the longer key. The size
  // bound belongs to the encoder and to validate_inventory_records, which both refuse the same
  // records below.
  ASSERT_TRUE(validate_inventory(largest));
  EXPECT_EQ(encode_inventory(largest).error(), limit_error(labels::kEncodedSnapshotBytes));
  EXPECT_EQ(validate_inventory_records(std::move(largest)).error(), limit_error(labels::kEncodedSnapshotBytes));
}

// Gives each load test its own temporary machine with an empty folder C:\state. Members are
// destroyed in reverse order of declaration, so machine_ goes first while dir_, which holds its
// root, still exists; keep dir_ declared first.
class SnapshotLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = platform::Machine::open({.root = dir_.path() / "machine", .user_name = std::string("tester")});
    // A fatal failure in SetUp keeps the test body from running, so no test gets to use an empty
    // machine_.
    ASSERT_TRUE(opened);
    machine_.emplace(std::move(*opened));
    fs::create_directories(state());
  }
  // Dereferences machine_, so this and file() may be called only after SetUp has filled it.
  fs::path state() const { return machine_->drive_c() / "state"; }
  fs::path file() const { return state() / kSnapshotFileName; }
  // Loads the file that file() names, but through its Windows path. The name is spelled out here,
  // so it has to stay equal to kSnapshotFileName or tests would write one file and load another.
  InventoryResult<std::optional<InventorySnapshot>> load(const LoadOptions& options = {}) {
    return load_inventory_file(*machine_, "C:\\state\\owned-inventory-v1.json", options);
  }

  test::TempDir dir_;
  std::optional<platform::Machine> machine_;
};

TEST_F(SnapshotLoad, MissingFileOrFolderIsNoInventory) {
  const auto missing = load();
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  // Here the parent folder is absent as well, and that must also count as no inventory, not as a
  // failed read.
  const auto no_folder = load_inventory_file(*machine_, "C:\\absent\\owned-inventory-v1.json");
  ASSERT_TRUE(no_folder);
  EXPECT_FALSE(no_folder->has_value());
}

TEST_F(SnapshotLoad, ValidAndEmptyFiles) {
  const std::string compact = fixture("valid_compact.json");
  test::write_file(file(), compact);
  const auto loaded = load();
  ASSERT_TRUE(loaded) << inventory_error_text(loaded.error());
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->records, fixture_records());
  EXPECT_EQ((*loaded)->revision, sha256_hex(compact));

  // An existing file of zero bytes is not the same as no file. It must be refused as broken JSON,
  // since taking it for an empty inventory would lose track of what is installed.
  test::write_file(file(), "");
  EXPECT_EQ(inventory_error_text(load().error()),
            "Owned inventory is invalid JSON: EOF while parsing a value at line 1 column 0. Preserve it for recovery; "
            "do not treat it as empty.");
}

TEST_F(SnapshotLoad, ADirectoryIsRefused) {
  // The directory takes the snapshot's own name, so the path exists and only its type is wrong.
  fs::create_directory(file());
  EXPECT_EQ(load().error(), InventoryError::not_regular_file());
  EXPECT_EQ(inventory_error_text(load().error()),
            "Owned inventory must be a regular non-link file. Check its location before retrying.");
}

// A symbolic link to a snapshot and one to a folder; on Windows the second is a junction.
TEST_F(SnapshotLoad, LinksAreRefused) {
  // The link's target is a valid snapshot. If the link were followed the load would succeed, so
  // the refusal can come only from the link itself.
  test::write_file(state() / "real.json", fixture("valid_compact.json"));
  fs::create_directory(state() / "folder");
  const test::LinkMade file_link = test::make_file_link(file(), state() / "real.json");
  if (file_link) {
    EXPECT_EQ(load().error(), InventoryError::not_regular_file());
    // The folder link below is made at the same path, so the name has to be free again first.
    ASSERT_TRUE(platform::delete_path(*machine_, "C:\\state\\owned-inventory-v1.json"));
  }
  const test::LinkMade folder_link = test::make_folder_link(file(), state() / "folder");
  if (folder_link) {
    EXPECT_EQ(load().error(), InventoryError::not_regular_file());
  }
  // The skip comes after both checks because it leaves the test at once. A system that can make
  // just one kind of link still has that one checked before the test is marked as skipped.
  for (const auto* link : {&file_link, &folder_link}) {
    if (!*link) {
      GTEST_SKIP() << "this system made no link (" << link->why
                   << "); Wine 8: CreateSymbolicLinkW reports success and creates nothing, setting a junction "
                      "fails with error 50";
    }
  }
}

TEST_F(SnapshotLoad, OversizedFileIsRefusedBeforeReading) {
  {
    // The inner block closes the stream, and with it the file, before the size is changed.
    std::ofstream out(file(), std::ios::binary);
  }
  // Extends the file to one byte over the bound without building that much content in memory.
  fs::resize_file(file(), kMaxSnapshotBytes + 1);
  bool read_called = false;
  LoadOptions options;
  // Stands in for the real read and only notes that it was called. The flag must still be false
  // afterwards, which shows that the size alone led to the refusal.
  options.read = [&](const platform::FileHandle&, std::span<std::uint8_t>) -> platform::Result<std::size_t> {
    read_called = true;
    return 0;
  };
  EXPECT_EQ(load(options).error(), limit_error(labels::kEncodedSnapshotBytes));
  EXPECT_FALSE(read_called);
}

TEST_F(SnapshotLoad, ChangesWhileReadingAreDetected) {
  const std::string compact = fixture("valid_compact.json");
  // The file grows between the first look and the second.
  {
    test::write_file(file(), compact);
    LoadOptions grow;
    bool grown = false;
    grow.read = [&](const platform::FileHandle& handle, std::span<std::uint8_t> room) {
      // The flag limits the change to a single extra byte, however often the loader calls the
      // hook.
      if (!grown) {
        std::ofstream(file(), std::ios::binary | std::ios::app) << " ";
        grown = true;
      }
      // The real read still supplies the bytes, so the growth is the only thing that differs from
      // a normal load.
      return handle.read(room);
    };
    EXPECT_EQ(load(grow).error(), InventoryError::changed_while_reading());
  }
  // Same size, rewritten with a new modification time.
  {
    test::write_file(file(), compact);
    // Setting the time back an hour makes the later time clearly different, even where file times
    // are coarse. Size and content stay the same, so only the time can give the change away.
    fs::last_write_time(file(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    LoadOptions touch;
    touch.read = [&](const platform::FileHandle& handle, std::span<std::uint8_t> room) {
      fs::last_write_time(file(), fs::file_time_type::clock::now());
      return handle.read(room);
    };
    EXPECT_EQ(load(touch).error(), InventoryError::changed_while_reading());
  }
  // Fewer bytes read than the size says.
  {
    test::write_file(file(), compact);
    LoadOptions short_read;
    // Zero bytes without an error is how a read reports the end of the file. The file itself is
    // untouched here, so the shortfall against its size is the only sign.
    short_read.read = [](const platform::FileHandle&, std::span<std::uint8_t>) -> platform::Result<std::size_t> {
      return 0;
    };
    EXPECT_EQ(load(short_read).error(), InventoryError::changed_while_reading());
  }
  // A failing read is a read failure with the system's text.
  {
    // No file is written in this block. The one from the block above is still in place, and the
    // load has to find it to get as far as the read.
    LoadOptions failing;
    failing.read = [](const platform::FileHandle&, std::span<std::uint8_t>) -> platform::Result<std::size_t> {
      return tl::make_unexpected(platform::make_error(platform::win32::cantread));
    };
    const auto got = load(failing);
    ASSERT_FALSE(got);
    // Kind and code are checked apart, and the message is left out of the comparison because its
    // text comes from the system.
    EXPECT_EQ(got.error().kind, InventoryError::Kind::ReadFailed);
    EXPECT_EQ(got.error().io_kind, platform::win32::cantread);
  }
}

}  // namespace
}  // namespace orvane::inventory
