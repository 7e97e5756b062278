// The installation descriptor: the tag in each context, filesystem bodies and entries,
// package bodies with effects and locations (always read from buffered content).

#include <gtest/gtest.h>

#include "native/inventory/installation.h"
#include "tests/support/inventory/contexts.h"

namespace orvane::inventory {
namespace {

using fixtures::check_contexts;
using fixtures::ContextCase;
using fixtures::read_in_content;
using fixtures::read_in_tree;
using fixtures::read_text;

// One generic lambda serves the three sources, so the tables below run the same descriptor reader
// on each.
auto inst = [](auto& src) { return read_installation(src); };

void expect_all(const std::vector<ContextCase>& cases) { check_contexts(cases, inst); }

// Same error in all three contexts.
ContextCase same(std::string in, std::string message) { return {std::move(in), message, message, message}; }

// Kept without the kind member so that tests can put the tag first or last, or leave it out to get
// the missing-tag error.
const std::string kFsBody =
    R"("root":"C:\\A","canonical_root":"C:\\A","identity":{"volume":7,"file_id":"f"},"shape":"Tree",)"
    R"("executable":"a.exe","entries":[{"kind":"File","path":"a.exe","sha256":"d","size":5}])";
const std::string kFs = R"({"kind":"Filesystem",)" + kFsBody + "}";
const std::string kPkgBody =
    R"("system":"Msi","identity":"i","scope":{"kind":"Machine"},"verification_revision":"r",)"
    R"("effects":[{"namespace":"n","key":"k","action":"Create"}],)"
    R"("locations":{"kind":"Verified","locations":[{"path":"p","role":"Executable","verification_revision":"r"}]})";
const std::string kPkg = R"({"kind":"Package",)" + kPkgBody + "}";

// Fills in everything except entries and takes the rest as raw JSON members. In the text they come
// last, so an error in them is reached after the valid members.
std::string fs_with(std::string_view member_json) {
  return R"({"kind":"Filesystem","root":"C:\\A","canonical_root":"C:\\A","identity":{"volume":7,"file_id":"f"},)"
         R"("shape":"Tree","executable":"a.exe",)" +
         std::string(member_json) + "}";
}
// Wraps a single entry in an otherwise valid installation, so a reported error belongs to that
// entry.
std::string entries(std::string_view one) { return fs_with(R"("entries":[)" + std::string(one) + "]"); }
// head has to end in a comma, because locations follows it directly. The default is the form
// without any body of its own.
std::string pkg_with(std::string_view head, std::string_view locations = R"({"kind":"Unresolved"})") {
  return R"({"kind":"Package",)" + std::string(head) + R"("locations":)" + std::string(locations) + "}";
}
// Ends in the comma that pkg_with needs. The other members are valid, so an error can come only
// from the locations under test.
const std::string kPkgHead =
    R"("system":"Msi","identity":"i","scope":{"kind":"Machine"},"verification_revision":"r","effects":[],)";

// Holds the same values as kFsBody, as expected_pkg does for kPkgBody, so each pair has to be
// changed together.
InstallationInput expected_fs() {
  FilesystemInstallation fs{"C:\\A", "C:\\A", {7, "f"}, InstallShape::Tree, "a.exe", {{FileEntry{"a.exe", "d", 5}}}};
  return {fs};
}
InstallationInput expected_pkg() {
  PackageInstallation p;
  p.system = PackageSystem::Msi;
  p.identity = "i";
  p.scope = ScopeInput::machine();
  p.verification_revision = "r";
  p.effects = {{"n", "k", RegistrationAction::Create}};
  p.locations = PackageLocationsInput::verified({{"p", LocationRole::Executable, "r"}});
  return {p};
}

// Different spellings must give the same value: the tag first or last, the members in reverse, or
// an array in field order with the tag in front. Within these, {"Tree":null} stands for "Tree",
// [7,"f"] for the identity object, ["Machine"] for the scope object and a tag index of 1 for
// Verified.
TEST(Installation, AcceptedFormsReadAlikeInEveryContext) {
  const std::vector<std::pair<std::string, InstallationInput>> cases = {
      {kFs, expected_fs()},
      {"{" + kFsBody + R"(,"kind":"Filesystem"})", expected_fs()},
      {R"(["Filesystem","C:\\A","C:\\A",[7,"f"],{"Tree":null},"a.exe",[["File","a.exe","d",5]]])", expected_fs()},
      // Entry tags are read from buffered content, so an index works even in the tree.
      {entries(R"({"kind":0,"path":"a.exe","sha256":"d","size":5})"), expected_fs()},
      {kPkg, expected_pkg()},
      {R"({"locations":{"locations":[["p","Executable","r"]],"kind":1},"effects":[["n","k","Create"]],)"
       R"("verification_revision":"r","scope":["Machine"],"identity":"i","system":{"Msi":null},"kind":"Package"})",
       expected_pkg()},
  };
  for (const auto& [in, want] : cases) {
    auto t = read_text(in, inst);
    // The reads are ASSERTs because the line after each one dereferences the result, and a failed
    // read has no value.
    ASSERT_TRUE(t) << in << ": " << t.error().text();
    EXPECT_EQ(*t, want) << in;
    auto c = read_in_content(in, inst);
    ASSERT_TRUE(c) << in << ": " << c.error().text();
    EXPECT_EQ(*c, want) << in;
    auto v = read_in_tree(in, inst);
    ASSERT_TRUE(v) << in << ": " << v.error().text();
    EXPECT_EQ(*v, want) << in;
  }
  // In the positional form the tag is the first item and the six body fields follow it. An empty
  // list of effects is valid.
  auto unresolved = read_text(R"(["Package","Msi","i",{"kind":"Machine"},"r",[],{"kind":"Unresolved"}])", inst);
  ASSERT_TRUE(unresolved) << unresolved.error().text();
  EXPECT_EQ(unresolved->as_package()->locations, PackageLocationsInput::unresolved());
  EXPECT_TRUE(unresolved->as_package()->effects.empty());
}

TEST(Installation, TagRefusals) {
  // A number as the outer tag separates the contexts: buffered content takes it as an index, so 0
  // selects Filesystem there and fails later on root, while 2 is out of range. Text and tree
  // refuse both numbers as the wrong type. Lengths count the body without the tag: a lone tag has
  // length 0, and five items after Package are one short of six.
  expect_all({
      same("null", "invalid type: null, expected internally tagged enum InstallationInput"),
      same("{" + kFsBody + "}", "missing field `kind`"),
      {R"({"kind":0})" , "invalid type: integer `0`, expected variant identifier",
       "missing field `root`", "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind":2})", "invalid type: integer `2`, expected variant identifier",
       "invalid value: integer `2`, expected variant index 0 <= i < 2",
       "invalid type: integer `2`, expected variant identifier"},
      same(R"({"kind":"filesystem"})", "unknown variant `filesystem`, expected `Filesystem` or `Package`"),
      {R"({"kind":"Package","kind":"Package"})", "duplicate field `kind`", "duplicate field `kind`", ""},
      same(R"(["Filesystem"])", "invalid length 0, expected struct variant InstallationInput::Filesystem with 6 elements"),
      // Surplus body elements are counted by buffered content, from JSON text too.
      same(R"(["Filesystem","r","c",[1,"f"],"Tree","e",[],7])", "invalid length 7, expected 6 elements in sequence"),
      same(R"(["Package","Msi","i",{"kind":"Machine"},"r",[]])",
           "invalid length 5, expected struct variant InstallationInput::Package with 6 elements"),
      same(R"(["Package","Msi","i",{"kind":"Machine"},"r",[],{"kind":"Unresolved"},1])",
           "invalid length 7, expected 6 elements in sequence"),
  });
}

// Values are judged as they are met and missing fields only afterwards, in declaration order. An
// identity without volume is therefore reported although root is absent as well, and many rows can
// stop at the member of interest without filling in the rest.
TEST(Installation, FilesystemRefusals) {
  const std::string fs_names =
      "one of `root`, `canonical_root`, `identity`, `shape`, `executable`, `entries`";
  // Body errors are alike in the three contexts because bodies are read from buffered content.
  // That is why an entry tag may be an index (1 reads as Directory, 2 as Symlink, 3 is out of
  // range), and why {"Tree":{}} passes as a unit and leaves the missing root as the error. A
  // negative number isn't treated as an index at all but as the wrong type.
  expect_all({
      same(fs_with(R"("entries":[],"extra":1)"), "unknown field `extra`, expected " + fs_names),
      same(R"({"kind":"Filesystem","canonical_root":"c"})", "missing field `root`"),
      same(fs_with(R"("entries":{})"), "invalid type: map, expected a sequence"),
      same(fs_with(R"("entries":[])"), "ok"),
      same(entries(R"({"kind":"Directory","path":"d","sha256":"x"})"), "unknown field `sha256`, expected `path`"),
      same(entries(R"({"kind":"File","path":"a"})"), "missing field `sha256`"),
      same(entries(R"({"kind":3,"path":"a"})"), "invalid value: integer `3`, expected variant index 0 <= i < 3"),
      same(entries(R"({"kind":-1,"path":"a"})"), "invalid type: integer `-1`, expected variant identifier"),
      same(entries(R"({"kind":"File ","path":"a"})"),
           "unknown variant `File `, expected one of `File`, `Directory`, `Symlink`"),
      same(entries(R"({"kind":2,"path":"a","target":"b"})"), "ok"),
      same(entries(R"({"kind":1,"path":"a"})"), "ok"),
      same(entries("5"), "invalid type: integer `5`, expected internally tagged enum EntryInput"),
      same(entries(R"(["File","a","d"])"), "invalid length 2, expected struct variant EntryInput::File with 3 elements"),
      same(entries(R"(["Directory"])"), "invalid length 0, expected struct variant EntryInput::Directory with 1 element"),
      same(entries(R"(["Symlink","a"])"), "invalid length 1, expected struct variant EntryInput::Symlink with 2 elements"),
      same(entries(R"({"kind":"File","path":"a","sha256":"d","size":18446744073709551615})"), "ok"),
      same(entries(R"({"kind":"File","path":"a","sha256":"d","size":-1})"), "invalid value: integer `-1`, expected u64"),
      same(entries(R"({"kind":"File","path":"a","sha256":"d","size":1.0})"),
           "invalid type: floating point `1.0`, expected u64"),
      same(R"({"kind":"Filesystem","root":"r","canonical_root":"c","identity":[1],"shape":"Tree","executable":"e","entries":[]})",
           "invalid length 1, expected struct DirectoryIdentityInput with 2 elements"),
      same(R"({"kind":"Filesystem","root":"r","canonical_root":"c","identity":"x"})",
           "invalid type: string \"x\", expected struct DirectoryIdentityInput"),
      same(R"({"kind":"Filesystem","identity":{"file_id":"f"}})", "missing field `volume`"),
      same(R"({"kind":"Filesystem","shape":{"Tree":{}}})", "missing field `root`"),
      same(R"({"kind":"Filesystem","shape":{"Tree":1}})", "invalid type: integer `1`, expected unit"),
      same(R"({"kind":"Filesystem","shape":{}})", "invalid value: map, expected map with a single key"),
      same(R"({"kind":"Filesystem","shape":1})", "invalid type: integer `1`, expected string or map"),
      same(R"({"kind":"Filesystem","shape":"Folder"})",
           "unknown variant `Folder`, expected one of `SingleFile`, `Tree`, `Bundle`"),
      same(R"({"kind":"Filesystem","root":5})", "invalid type: integer `5`, expected a string"),
  });
  // Two wrong members: the text meets root first, the tree canonical_root.
  const std::string two = R"({"kind":"Filesystem","root":1,"canonical_root":2})";
  // The two values differ so that the message alone tells which member was judged: 1 belongs to
  // root, 2 to canonical_root.
  EXPECT_EQ(fixtures::outcome(read_text(two, inst)), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(fixtures::outcome(read_in_tree(two, inst)), "invalid type: integer `2`, expected a string");
}

// Names are matched exactly: msi, Delete and verified are unknown variants, and Kind isn't the
// tag, so that row reports kind as missing. Structs may be written as objects or arrays. Too few
// items are reported against the struct's name and too many as a sequence that is too long, as the
// effects with 2 and 4 items show.
TEST(Installation, PackageRefusals) {
  // The names stand in field order, and that order also decides which absence is reported: with
  // neither system nor identity present, it is system.
  const std::string pkg_names = "one of `system`, `identity`, `scope`, `verification_revision`, `effects`, `locations`";
  const std::string systems = "one of `Msi`, `Deb`, `Rpm`, `Flatpak`, `ArchPkg`";
  // Unresolved has no fields, so a member or item beside its tag is refused; Verified needs a
  // list, which may be empty. The tag may come after locations, since the object is buffered
  // before the tag is looked up, and it may be an index: 0 is Unresolved, 1 is Verified, 2 is out
  // of range. A bare "Unresolved" is refused, because the tag has to sit inside a map or an array.
  expect_all({
      same(R"({"kind":"Package","scope":{"kind":"Machine"}})", "missing field `system`"),
      same(R"({"kind":"Package","system":"Msi","scope":{"kind":"Machine"}})", "missing field `identity`"),
      same(R"({"kind":"Package","identity":{"volume":1}})", "invalid type: map, expected a string"),
      same(R"({"kind":"Package","root":"r"})", "unknown field `root`, expected " + pkg_names),
      same(R"({"kind":"Package","system":"msi"})", "unknown variant `msi`, expected " + systems),
      same(R"({"kind":"Package","system":{"Msi":0}})", "invalid type: integer `0`, expected unit"),
      same(R"({"kind":"Package","system":{"Msi":null,"Deb":null}})",
           "invalid value: map, expected map with a single key"),
      same(R"({"kind":"Package","system":0})", "invalid type: integer `0`, expected string or map"),
      same(R"({"kind":"Package","effects":{}})", "invalid type: map, expected a sequence"),
      same(R"({"kind":"Package","effects":[["n","k"]]})",
           "invalid length 2, expected struct RegistrationEffectInput with 3 elements"),
      same(R"({"kind":"Package","effects":[["n","k","Remove",1]]})", "invalid length 4, expected 3 elements in sequence"),
      same(R"({"kind":"Package","effects":[{"namespace":"n","key":"k","action":"Create","scope":1}]})",
           "unknown field `scope`, expected one of `namespace`, `key`, `action`"),
      same(R"({"kind":"Package","effects":[{"namespace":"n","key":"k","action":"Delete"}]})",
           "unknown variant `Delete`, expected one of `Create`, `Update`, `Remove`"),
      same(R"({"kind":"Package","effects":[null]})", "invalid type: null, expected struct RegistrationEffectInput"),
      same(pkg_with(kPkgHead, R"({"kind":"Unresolved","locations":[]})"),
           "unknown field `locations`, there are no fields"),
      same(pkg_with(kPkgHead, R"(["Unresolved",[]])"), "invalid length 1, expected 0 elements in sequence"),
      same(pkg_with(kPkgHead, R"({"kind":"Verified"})"), "missing field `locations`"),
      same(pkg_with(kPkgHead, R"({"kind":"Verified","locations":[]})"), "ok"),
      same(pkg_with(kPkgHead, R"(["Verified",[]])"), "ok"),
      same(pkg_with(kPkgHead, R"(["Verified"])"),
           "invalid length 0, expected struct variant PackageLocationsInput::Verified with 1 element"),
      same(pkg_with(kPkgHead, R"(["Verified",[],[]])"), "invalid length 2, expected 1 element in sequence"),
      same(pkg_with(kPkgHead, R"({"locations":[],"kind":"Verified"})"), "ok"),
      same(pkg_with(kPkgHead, R"({"kind":1,"locations":[]})"), "ok"),
      same(pkg_with(kPkgHead, R"({"kind":0})"), "ok"),
      same(pkg_with(kPkgHead, R"({"kind":2})"), "invalid value: integer `2`, expected variant index 0 <= i < 2"),
      same(pkg_with(kPkgHead, R"({"kind":-1})"), "invalid type: integer `-1`, expected variant identifier"),
      same(pkg_with(kPkgHead, R"({"kind":true})"), "invalid type: boolean `true`, expected variant identifier"),
      same(pkg_with(kPkgHead, R"({"kind":"verified"})"),
           "unknown variant `verified`, expected `Unresolved` or `Verified`"),
      same(pkg_with(kPkgHead, R"({"Kind":"Verified"})"), "missing field `kind`"),
      same(pkg_with(kPkgHead, "[]"), "missing field `kind`"),
      same(pkg_with(kPkgHead, R"("Unresolved")"),
           "invalid type: string \"Unresolved\", expected internally tagged enum PackageLocationsInput"),
      same(pkg_with(kPkgHead, R"({"kind":"Verified","locations":[{"path":"p","role":"Root","verification_revision":"r"}]})"),
           "unknown variant `Root`, expected one of `InstallationRoot`, `Executable`, `Bundle`"),
      same(pkg_with(kPkgHead, R"({"kind":"Verified","locations":[{"path":"p"}]})"), "missing field `role`"),
      same(pkg_with(kPkgHead, R"({"kind":"Verified","locations":[["p","Bundle"]]})"),
           "invalid length 2, expected struct PackageLocationInput with 3 elements"),
      same(pkg_with(kPkgHead, R"({"kind":"Verified","locations":[["p","Bundle","r",1]]})"),
           "invalid length 4, expected 3 elements in sequence"),
      same(pkg_with(kPkgHead, R"({"kind":"Verified","locations":[1]})"),
           "invalid type: integer `1`, expected struct PackageLocationInput"),
      same(pkg_with(kPkgHead, R"({"kind":"Verified","locations":{}})"), "invalid type: map, expected a sequence"),
      {pkg_with(kPkgHead, R"({"kind":"Verified","kind":"Verified"})"), "duplicate field `kind`",
       "duplicate field `kind`", ""},
  });
  // Text meets system first; the tree meets effects first.
  const std::string two = R"({"kind":"Package","system":1,"effects":1})";
  // system wants a string or a map and effects wants a list, so the same wrong value 1 gives two
  // different messages and each one identifies its member.
  EXPECT_EQ(fixtures::outcome(read_text(two, inst)), "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(fixtures::outcome(read_in_tree(two, inst)), "invalid type: integer `1`, expected a sequence");
}

// Reading doesn't normalise: spaces around the identity and capitals in the revision survive. Two
// effects on the same namespace and key are both kept, in the given order, Remove before Create,
// so nothing is merged or sorted at this stage.
TEST(Installation, TextsAreTakenAsRead) {
  auto r = read_text(pkg_with(R"("system":"Deb","identity":"  pkg  ","scope":{"kind":"Machine"},)"
                              R"("verification_revision":"ABCDEF","effects":[["n","k","Remove"],["n","k","Create"]],)"),
                     inst);
  ASSERT_TRUE(r) << r.error().text();
  // as_package gives a pointer, followed here only after the read has succeeded, and the Package
  // tag in the input decides that this alternative is the one held.
  const auto& p = *r->as_package();
  EXPECT_EQ(p.identity, "  pkg  ");
  EXPECT_EQ(p.verification_revision, "ABCDEF");
  ASSERT_EQ(p.effects.size(), 2u);
  EXPECT_EQ(p.effects[0].action, RegistrationAction::Remove);
  EXPECT_EQ(p.effects[1].action, RegistrationAction::Create);
}

}  // namespace
}  // namespace orvane::inventory
