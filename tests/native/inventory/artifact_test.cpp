// The pin of a release asset and the PackageKind readers.

#include <gtest/gtest.h>

#include "native/inventory/artifact.h"
#include "native/inventory/record_writer.h"
#include "tests/support/inventory/contexts.h"
#include "tests/support/inventory/record_fixtures.h"

namespace orvane::inventory {
namespace {

using fixtures::check_contexts;
using fixtures::ContextCase;
using fixtures::read_in_content;
using fixtures::read_in_tree;
using fixtures::read_text;

// Generic so that the same call picks the reader overload for JSON text, buffered content or the
// value tree, whichever source the fixture passes in.
auto art = [](auto& src) { return read_artifact_identity(src); };

constexpr std::string_view kNames =
    "one of `repo`, `release_id`, `tag`, `prerelease`, `asset_id`, `name`, `url`, `size`, `asset_sha256`, "
    "`expected_sha256`, `kind`";

// An artifact object with one member replaced (or removed when `value` is empty).
std::string with_member(std::string_view member, std::string_view value) {
  // Values are raw JSON and aren't checked, so a caller can splice in broken text or even a second
  // member: null,"asset_sha256":"x" produces a duplicate key. The order here is the order in which
  // the writer puts the fields.
  const std::vector<std::pair<std::string_view, std::string_view>> members = {
      {"repo", R"("o/r")"}, {"release_id", "1"}, {"tag", R"("v1")"},       {"prerelease", "false"},
      {"asset_id", "2"},    {"name", R"("a.zip")"}, {"url", R"("u")"},     {"size", "3"},
      {"asset_sha256", "null"}, {"expected_sha256", R"("d")"}, {"kind", R"("PortableZip")"}};
  std::string out = "{";
  for (const auto& [k, v] : members) {
    std::string_view val = k == member ? value : v;
    // Skipped before the comma is added, so removing a member leaves no stray comma. A size of 1
    // means that only the opening brace is there yet.
    if (k == member && value.empty()) continue;
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(k) + "\":" + std::string(val);
  }
  return out + "}";
}

// The positional form of the same artifact. Eleven items match the fields in order, 10 is one too
// few, and the twelfth item exists only to be surplus, so n must not exceed 12.
std::string expected_array(std::size_t n) {
  const char* items[] = {R"("o/r")", "1", R"("v1")", "false", "2", R"("a.zip")", R"("u")", "3", "null", R"("d")",
                         R"("PortableZip")", "4"};
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::string(items[i]);
  return out + "]";
}

// Three spellings of an unknown digest (left out, null, and null by position) must read as an
// empty optional. All three are then written as the same bytes with null spelled out, so the
// spelling of the input isn't kept.
TEST(Artifact, AbsentAndNullApiDigestReadAlikeAndWriteAsNull) {
  const std::string absent = with_member("asset_sha256", "");
  const std::string null = with_member("asset_sha256", "null");
  for (const auto& in : {absent, null, expected_array(11)}) {
    auto t = read_text(in, art);
    auto c = read_in_content(in, art);
    auto v = read_in_tree(in, art);
    ASSERT_TRUE(t && c && v) << in;
    EXPECT_FALSE(t->asset_sha256.has_value());
    EXPECT_EQ(*t, *c);
    EXPECT_EQ(*t, *v);
    std::string out;
    write_artifact_identity(out, *t);
    EXPECT_EQ(out,
              R"({"repo":"o/r","release_id":1,"tag":"v1","prerelease":false,"asset_id":2,"name":"a.zip","url":"u",)"
              R"("size":3,"asset_sha256":null,"expected_sha256":"d","kind":"PortableZip"})");
  }
}

// The reader checks types and not meaning: empty texts, a zero size and an odd tag are kept as
// they are. 18446744073709551615 is the largest u64 and must arrive without losing digits. A kind
// may also be written as a map from its name to null.
TEST(Artifact, ExtremesAndUnjudgedValuesRead) {
  const std::string in = R"({"repo":"","release_id":18446744073709551615,"tag":"not a tag","prerelease":true,)"
                         R"("asset_id":0,"name":"x","url":"y","size":0,"asset_sha256":"abc","expected_sha256":"",)"
                         R"("kind":{"Msi":null}})";
  auto t = read_text(in, art);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->release_id, UINT64_MAX);
  EXPECT_EQ(t->size, 0u);
  EXPECT_TRUE(t->prerelease);
  EXPECT_EQ(t->asset_sha256, std::optional<std::string>("abc"));
  EXPECT_EQ(t->kind, PackageKind::Msi);
  auto v = read_in_tree(in, art);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, *t);
}

// A missing field is reported in declaration order, so input that has only tag and release_id
// names repo.
TEST(Artifact, Refusals) {
  const std::string ok = "ok";
  // After the input come the outcomes for text, buffered content and tree. They differ where the
  // source does: with 12 items the text reader stops after 11 and meets trailing characters, while
  // content knows the full length. {"Msi":{}} is accepted only from content, which takes an empty
  // map as a unit. 18446744073709551616 is one past the u64 range and so arrives as a
  // floating-point number, which gives a type error and not a range error.
  const std::vector<ContextCase> cases = {
      {"null", "invalid type: null, expected struct ArtifactIdentityInput",
       "invalid type: null, expected struct ArtifactIdentityInput",
       "invalid type: null, expected struct ArtifactIdentityInput"},
      {"", "EOF while parsing a value at line 1 column 0", "", ""},
      {with_member("asset_sha256", R"(null,"asset_sha256":"x")"), "duplicate field `asset_sha256`",
       "duplicate field `asset_sha256`", ""},
      {R"({"tag":"v","release_id":1})", "missing field `repo`", "missing field `repo`", "missing field `repo`"},
      {with_member("kind", "") , "missing field `kind`", "missing field `kind`", "missing field `kind`"},
      {R"({"sha256":"x"})", "unknown field `sha256`, expected " + std::string(kNames),
       "unknown field `sha256`, expected " + std::string(kNames),
       "unknown field `sha256`, expected " + std::string(kNames)},
      {expected_array(10), "invalid length 10, expected struct ArtifactIdentityInput with 11 elements",
       "invalid length 10, expected struct ArtifactIdentityInput with 11 elements",
       "invalid length 10, expected struct ArtifactIdentityInput with 11 elements"},
      {expected_array(12), "trailing characters", "invalid length 12, expected 11 elements in sequence",
       "invalid length 12, expected fewer elements in array"},
      {with_member("release_id", "-1"), "invalid value: integer `-1`, expected u64",
       "invalid value: integer `-1`, expected u64", "invalid value: integer `-1`, expected u64"},
      {with_member("size", "1.0"), "invalid type: floating point `1.0`, expected u64",
       "invalid type: floating point `1.0`, expected u64", "invalid type: floating point `1.0`, expected u64"},
      {with_member("size", "18446744073709551616"),
       "invalid type: floating point `1.8446744073709552e19`, expected u64",
       "invalid type: floating point `1.8446744073709552e19`, expected u64",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {with_member("asset_id", R"("12")"), "invalid type: string \"12\", expected u64",
       "invalid type: string \"12\", expected u64", "invalid type: string \"12\", expected u64"},
      {with_member("prerelease", R"("true")"), "invalid type: string \"true\", expected a boolean",
       "invalid type: string \"true\", expected a boolean", "invalid type: string \"true\", expected a boolean"},
      {with_member("prerelease", "tru"), "expected ident", "", ""},
      {with_member("repo", "null"), "invalid type: null, expected a string", "invalid type: null, expected a string",
       "invalid type: null, expected a string"},
      {with_member("kind", R"("msi")"),
       "unknown variant `msi`, expected one of `Msi`, `PortableZip`, `Dmg`, `AppImage`, `Deb`, `Rpm`, `ArchPkg`, "
       "`Flatpak`, `TarGz`",
       "unknown variant `msi`, expected one of `Msi`, `PortableZip`, `Dmg`, `AppImage`, `Deb`, `Rpm`, `ArchPkg`, "
       "`Flatpak`, `TarGz`",
       "unknown variant `msi`, expected one of `Msi`, `PortableZip`, `Dmg`, `AppImage`, `Deb`, `Rpm`, `ArchPkg`, "
       "`Flatpak`, `TarGz`"},
      {with_member("kind", R"({"Msi":{}})"), "invalid type: map, expected unit", ok,
       "invalid type: map, expected unit"},
      {with_member("kind", R"({"Msi":null,"Deb":null})"), "expected value",
       "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
      {with_member("kind", "0"), "expected value", "invalid type: integer `0`, expected string or map",
       "invalid type: integer `0`, expected string or map"},
  };
  check_contexts(cases, art);
}

// The input also lacks repo, yet no missing field is reported: members are judged as they are met,
// and absence is settled only after the last one.
TEST(Artifact, FirstProblemByContextOrder) {
  // Text meets zzz first; the tree meets kind first (name order).
  const std::string in = R"({"zzz":1,"kind":"msi"})";
  EXPECT_EQ(fixtures::outcome(read_text(in, art)), "unknown field `zzz`, expected " + std::string(kNames));
  EXPECT_EQ(fixtures::outcome(read_in_tree(in, art)),
            "unknown variant `msi`, expected one of `Msi`, `PortableZip`, `Dmg`, `AppImage`, `Deb`, `Rpm`, "
            "`ArchPkg`, `Flatpak`, `TarGz`");
}

TEST(Artifact, OptionalHeaderMember) {
  // The outer result says whether the text could be read, the inner optional whether a pin was
  // there, so null is a success without a pin.
  auto opt = [](std::string_view in) { return fixtures::read_text(in, [](json::Reader& r) { return read_optional_artifact(r); }); };
  auto none = opt(" null ");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto pin = opt(with_member("tag", R"("v9")"));
  ASSERT_TRUE(pin);
  ASSERT_TRUE(pin->has_value());
  EXPECT_EQ((*pin)->tag, "v9");
  // Passing true adds the position to the compared text. nulx fails at its fourth character, nul
  // at the end of input after three, and empty input at column 0.
  EXPECT_EQ(fixtures::outcome(opt("nulx"), true), "expected ident at line 1 column 4");
  EXPECT_EQ(fixtures::outcome(opt("nul"), true), "EOF while parsing a value at line 1 column 3");
  EXPECT_EQ(fixtures::outcome(opt(""), true), "EOF while parsing a value at line 1 column 0");
}

TEST(Artifact, NameRecognisers) {
  // The recogniser returns a position in kArtifactIdentityFields, so reordering that array changes
  // what each index means. Matching is case-sensitive: Repo isn't repo.
  for (std::size_t i = 0; i < kArtifactIdentityFields.size(); ++i) {
    auto r = artifact_identity_field_from_str(kArtifactIdentityFields[i]);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, i);
  }
  EXPECT_EQ(artifact_identity_field_from_str("Repo").error().message,
            "unknown field `Repo`, expected " + std::string(kNames));
  EXPECT_EQ(package_kind_from_str("TarGz").value(), PackageKind::TarGz);
  EXPECT_EQ(package_kind_from_str("Zip").error().message,
            "unknown variant `Zip`, expected one of `Msi`, `PortableZip`, `Dmg`, `AppImage`, `Deb`, `Rpm`, "
            "`ArchPkg`, `Flatpak`, `TarGz`");
}

TEST(Artifact, PackageKindReadersPerContext) {
  auto text = [](json::Reader& r) { return read_package_kind(r); };
  auto content = [](json::Content& c) { return read_package_kind(c); };
  auto tree = [](json::Value& v) { return read_package_kind(v); };
  // The enum's numeric values must follow the order of kPackageKindNames; a kind inserted into
  // only one of them, other than at the end, shifts the rest and fails here.
  for (std::size_t i = 0; i < kPackageKindNames.size(); ++i) {
    const std::string in = "\"" + std::string(kPackageKindNames[i]) + "\"";
    EXPECT_EQ(static_cast<std::size_t>(read_text(in, text).value()), i);
    EXPECT_EQ(static_cast<std::size_t>(read_in_content(in, content).value()), i);
    EXPECT_EQ(static_cast<std::size_t>(read_in_tree(in, tree).value()), i);
  }
  // For a number or an empty map the text reader gives only the general "expected value", where
  // content and tree name what they found. {"Deb":1} gets past the variant name and fails on its
  // payload, so there all three agree.
  check_contexts({{"3", "expected value", "invalid type: integer `3`, expected string or map",
                   "invalid type: integer `3`, expected string or map"},
                  {"{}", "expected value", "invalid value: map, expected map with a single key",
                   "invalid value: map, expected map with a single key"},
                  {R"({"Deb":1})", "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit",
                   "invalid type: integer `1`, expected unit"}},
                 text, content, tree);
}

TEST(Artifact, Equality) {
  const auto a = fixtures::portable_artifact();
  auto b = a;
  EXPECT_EQ(a, b);
  b.asset_sha256.reset();
  EXPECT_NE(a, b);
  // Starting again from a leaves the kind as the only difference, so the second inequality can't
  // be owed to the digest.
  b = a;
  b.kind = PackageKind::TarGz;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orvane::inventory
