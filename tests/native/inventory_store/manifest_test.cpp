/*
 * Tests how the JSON record of installed apps is decoded, and what a caller gets when that record
 * cannot be used. parse_manifest is given text directly and reports failures as errors, whose
 * wording is checked too. read_manifest goes through a machine rooted in a temporary directory and
 * turns each failure tested here into an empty manifest. Most texts are built from one shared
 * record placed inside a common wrapper.
 */
#include "native/inventory_store/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace orvane::inventory {
namespace {

// In a raw literal the doubled backslashes are JSON escapes, so the decoded path has single ones.
// files and needs_root are left out on purpose so that their defaults can be checked.
constexpr const char* kRecord = R"({"version":"1.2.0","kind":"PortableZip","path":"C:\\Apps\\Lumivar","installed_at":-5})";

// Inserts the text unchecked, so cases can pass malformed apps as well as valid ones.
std::string wrap(const std::string& apps) { return R"({"apps":)" + apps + "}"; }

TEST(InstallManifest, ReadsObjectAndArrayForms) {
  const auto object = parse_manifest(wrap(std::string(R"({"lumivar":)") + kRecord + "}"));
  ASSERT_TRUE(object) << object.error().text();
  const Record& r = object->apps.at("lumivar");
  EXPECT_EQ(r.version, "1.2.0");
  EXPECT_EQ(r.kind, PackageKind::PortableZip);
  EXPECT_EQ(r.path, "C:\\Apps\\Lumivar");
  EXPECT_EQ(r.installed_at, -5);
  EXPECT_TRUE(r.files.empty());
  EXPECT_FALSE(r.needs_root);

  // Arrays may stand for both structures: the outer one holds the apps map as its one element, and
  // the inner one gives version, kind, path and installed_at by position. The result must equal
  // the object form, including the defaults for the two omitted values.
  const auto arrays = parse_manifest(R"([{"lumivar":["1.2.0","PortableZip","C:\\Apps\\Lumivar",-5]}])");
  ASSERT_TRUE(arrays) << arrays.error().text();
  EXPECT_EQ(*arrays, *object);

  // Fills all six positions, with installed_at at the largest 64-bit value, and adds an unknown
  // member after apps that has to be skipped.
  const auto full = parse_manifest(
      R"({"apps":{"tonquin":["2.0","Msi","C:\\T",9223372036854775807,["a","b"],true]},"other":[1,{"x":null}]})");
  ASSERT_TRUE(full) << full.error().text();
  const Record& t = full->apps.at("tonquin");
  EXPECT_EQ(t.files, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(t.needs_root);
  EXPECT_EQ(t.installed_at, INT64_MAX);
}

TEST(InstallManifest, Leniency) {
  // Unknown members are skipped, but a known member given twice is refused, whereas a repeated app
  // id is not. installed_at must be written as an integer: 1.0 and 1e3 fail though their values
  // are whole, and 9223372036854775808 is one past the 64-bit maximum. A positional record needs
  // at least four values and takes at most six.
  const struct {
    const char* what;
    std::string text;
    bool read;  // true: read (not the empty manifest because of a refusal)
  } cases[] = {
      {"empty apps", wrap("{}"), true},
      {"unknown members anywhere",
       R"({"x":1,"apps":{"a":{"zz":[{}],"version":"1","kind":{"Deb":null},"path":"/p","installed_at":0}},"y":"z"})",
       true},
      {"later app id wins", wrap(std::string(R"({"a":)") + kRecord + R"(,"a":)" + kRecord + "}"), true},
      {"whitespace after", wrap("{}") + " \r\n\t", true},
      {"missing installed_at", wrap(R"({"a":{"version":"1","kind":"Msi","path":"p"}})"), false},
      {"installed_at with a fraction", wrap(R"({"a":["1","Msi","p",1.0]})"), false},
      {"installed_at with an exponent", wrap(R"({"a":["1","Msi","p",1e3]})"), false},
      {"installed_at as a string", wrap(R"({"a":["1","Msi","p","1"]})"), false},
      {"installed_at beyond 64 bits", wrap(R"({"a":["1","Msi","p",9223372036854775808]})"), false},
      {"unknown kind", wrap(R"({"a":["1","Zip","p",1]})"), false},
      {"kind in the wrong case", wrap(R"({"a":["1","msi","p",1]})"), false},
      {"member twice", wrap(R"({"a":{"version":"1","version":"2","kind":"Msi","path":"p","installed_at":0}})"), false},
      {"three values", wrap(R"({"a":["1","Msi","p"]})"), false},
      {"seven values", wrap(R"({"a":["1","Msi","p",1,[],false,0]})"), false},
      {"needs_root not a boolean", wrap(R"({"a":["1","Msi","p",1,[],1]})"), false},
      {"files not strings", wrap(R"({"a":["1","Msi","p",1,[1]]})"), false},
      {"apps twice", R"({"apps":{},"apps":{}})", false},
      {"no apps", R"({"x":{}})", false},
      {"empty array", "[]", false},
      {"two-element array", R"([{},{}])", false},
      {"apps not an object", R"({"apps":[]})", false},
      {"root a string", R"("apps")", false},
      {"trailing text", wrap("{}") + " x", false},
      {"byte order mark", "\xEF\xBB\xBF" + wrap("{}"), false},
      {"not UTF-8", wrap(R"({"a":["\xFF","Msi","p",1]})"), false},
      {"bad escape", wrap(R"({"a":["\q","Msi","p",1]})"), false},
      {"empty text", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_manifest(c.text).has_value(), c.read);
  }
  // 127 nested levels are read, 128 refused.
  const auto nested = [](int levels) {
    // The enclosing object is one level, so levels - 1 arrays are added: nested(127) holds 126 of
    // them. They sit under an unknown member, which shows that skipped values count towards the
    // depth too.
    return R"({"skip":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + R"(,"apps":{}})";
  };
  EXPECT_TRUE(parse_manifest(nested(127)));
  EXPECT_FALSE(parse_manifest(nested(128)));
}

TEST(InstallManifest, DecodingErrorsNameTheRecords) {
  // Callers may show these sentences, so they are compared whole. Too few values are reported with
  // the number found, here 3. With seven, the record is complete after the sixth and the rest
  // counts as trailing characters, not as a wrong length.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {R"("apps")", "invalid type: string \"apps\", expected struct Manifest"},
      {"[]", "invalid length 0, expected struct Manifest with 1 element"},
      {R"({"apps":[]})", "invalid type: sequence, expected a map"},
      {wrap(R"({"a":5})"), "invalid type: integer `5`, expected struct Record"},
      {wrap(R"({"a":["1","Msi","p"]})"), "invalid length 3, expected struct Record with 6 elements"},
      {wrap(R"({"a":["1","Msi","p",1,[],false,0]})"), "trailing characters"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_manifest(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message, c.message) << c.text;
  }
}

TEST(InstallManifest, FileFailuresGiveTheEmptyManifest) {
  test::TempDir dir;
  // drive_c() gives the host directory behind "C:\", so the file written at path is the one
  // read_manifest finds as C:\installed.json.
  auto machine = platform::Machine::open({.root = dir.path() / "machine", .user_name = std::string("tester")});
  ASSERT_TRUE(machine);
  const auto path = machine->drive_c() / "installed.json";
  // Nothing has been written yet, so this is the missing-file case.
  EXPECT_TRUE(read_manifest(*machine, "C:\\installed.json").apps.empty());

  test::write_file(path, wrap(std::string(R"({"lumivar":)") + kRecord + "}"));
  // Proves that the path and record work, so the empty results below come from what each step
  // changes.
  EXPECT_EQ(read_manifest(*machine, "C:\\installed.json").apps.size(), 1u);

  // One bad record discards the whole file.
  test::write_file(path, wrap(std::string(R"({"lumivar":)") + kRecord + R"(,"bad":{}})"));
  EXPECT_TRUE(read_manifest(*machine, "C:\\installed.json").apps.empty());

  // A valid file beyond the size cap is not read (trailing whitespace makes it that long).
  std::string padded = wrap(std::string(R"({"lumivar":)") + kRecord + "}");
  // Pads to exactly kMaxManifestBytes, which is still read; the single space added afterwards
  // crosses the cap. Whitespace after the JSON is valid, so size is the only difference.
  padded.resize(kMaxManifestBytes, ' ');
  test::write_file(path, padded);
  EXPECT_EQ(read_manifest(*machine, "C:\\installed.json").apps.size(), 1u);
  padded += ' ';
  test::write_file(path, padded);
  EXPECT_TRUE(read_manifest(*machine, "C:\\installed.json").apps.empty());

  std::filesystem::remove(path);
  // A directory cannot be created over the existing file, hence the removal first. The path now
  // exists but cannot be read as a file.
  std::filesystem::create_directory(path);
  EXPECT_TRUE(read_manifest(*machine, "C:\\installed.json").apps.empty());
}

}  // namespace
}  // namespace orvane::inventory
