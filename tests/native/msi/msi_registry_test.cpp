// The registration readers on a temporary machine's registry: bounded strings, the product
// lookup per view, brackets rewritten through the query hook, denied keys, related products
// and the remembered folder.
#include "native/msi/msi_registry.h"

#include <gtest/gtest.h>

#include <functional>

#include "native/msi/msi_guid.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"

namespace orvane::msi {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryValue;
using platform::RegistryView;
namespace reg_type = platform::reg_type;

// Upper case with braces is the form a lookup returns, so results compare equal to this constant
// even when the lookup was given lower case.
constexpr std::string_view kProduct = "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";
// Sorts after kProduct, since '3' comes before 'A'; the expected order in the related products
// test depends on that.
constexpr std::string_view kOther = "{ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB}";
const std::string kDenied = "Access is denied. (os error 5)";

// Two Registry objects work on one machine: the readers are tested through `registry`, which also
// carries the query hooks, while `writer` sets up and changes keys. The order of the members
// matters, because `machine` is built from `temp`, and both registries from `machine` and `tick`.
struct RegistryFixture : ::testing::Test {
  test::TempDir temp;
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = temp.path() / "windows";
    options.user_name = "alice";
    return *platform::Machine::open(options);
  }();
  // Both registries draw from this one counter, so each value handed out is higher than the one
  // before, whichever object asks. Two writes in quick succession can then not look simultaneous,
  // which the tests on rewritten keys need.
  std::uint64_t tick = 133'000'000'000'000'000ULL;
  platform::Registry registry{machine, [this] { return ++tick; }};
  platform::Registry writer{machine, [this] { return ++tick; }};  // the other party

  RegistryKey key(RegistryRoot root, const std::string& path, RegistryView view = RegistryView::View64) {
    auto k = writer.create_key(root, path, view);
    EXPECT_TRUE(k) << path;
    return *k;
  }
  // Writes the four values with which a lookup succeeds. The failure cases start from this key and
  // spoil one thing at a time, so a value the lookup newly requires has to be added here too.
  RegistryKey uninstall(RegistryRoot root, RegistryView view, std::string_view product = kProduct) {
    auto k = key(root, std::string(kUninstallKey) + "\\" + std::string(product), view);
    EXPECT_TRUE(k.set_dword("WindowsInstaller", 1));
    EXPECT_TRUE(k.set_string("DisplayName", "Belmuth"));
    EXPECT_TRUE(k.set_string("DisplayVersion", "3.0.7"));
    EXPECT_TRUE(k.set_string("InstallLocation", "C:\\Program Files\\Belmuth\\"));
    return k;
  }
  // The key name holds the packed form of the product code, not the braced one. It is made in the
  // 64-bit view whichever view holds the Uninstall key.
  RegistryKey install_properties(std::string_view product = kProduct) {
    return key(RegistryRoot::LocalMachine,
               std::string(kInstallPropertiesKey) + "\\" + *pack_msi_guid(product) + "\\InstallProperties");
  }
  // The parent path differs between the machine and the user root; the last part is the packed
  // upgrade code in both.
  RegistryKey upgrade_codes(RegistryRoot root, RegistryView view = RegistryView::View64) {
    return key(root,
               std::string(root == RegistryRoot::LocalMachine ? kMachineUpgradeCodesKey : kUserUpgradeCodesKey) + "\\" +
                   *pack_msi_guid(kFamilyUpgradeCode),
               view);
  }
  // Declared after its use in upgrade_codes, which works because the bodies of member functions
  // are compiled with the whole class in view.
  static constexpr std::string_view kFamilyUpgradeCode = "{6E8B1F4A-3C2D-4B7E-9A51-0F2C8D7E4B93}";
};

// Takes the data as raw little-endian bytes and adds no terminator, so a case can have an odd
// length, a missing NUL or a broken surrogate, which RegistryValue::string is not used for here.
RegistryValue utf16(std::vector<std::uint8_t> bytes, std::uint32_t type = reg_type::sz) {
  return {type, std::move(bytes)};
}

// The size bound applies to the whole key: one oversized value makes the read fail even when the
// value asked for is small and well formed.
TEST_F(RegistryFixture, BoundedStringReadsTypesSizesAndUtf16) {
  using Expect = Result<std::optional<std::string>>;
  // Success with nothing in it. An absent value and an empty one both give this, which is
  // different from the error a value of the wrong type gives.
  const auto none = Expect(std::optional<std::string>{});
  const auto text = [](std::string t) { return Expect(std::optional<std::string>(std::move(t))); };
  const auto error = [](std::string_view t) { return Expect(tl::make_unexpected(std::string(t))); };
  // `value` goes under the name that is read and `unrelated` under another name in the same key;
  // either is left unwritten when empty.
  struct Case {
    const char* what;
    std::optional<RegistryValue> value;  // none: the value is missing
    std::optional<RegistryValue> unrelated;
    Expect expected;
  };
  // The bound is 8,192 bytes inclusive: 4,095 characters and a NUL are 4,096 units of two bytes,
  // exactly 8,192, and pass, while 8,194 bytes fail. The lone surrogate D800 turns into U+FFFD,
  // the bytes EF BF BD, and the pair D83D DE00 into the four bytes F0 9F 98 80. The expected text
  // is split before "B" because B is a hex digit and would otherwise be taken into the \xBD
  // escape.
  const std::vector<Case> cases{
      {"plain", RegistryValue::string("3.0.7"), {}, text("3.0.7")},
      {"missing", {}, {}, none},
      {"empty", RegistryValue::string(""), {}, none},
      {"only NULs", utf16({0, 0, 0, 0}), {}, none},
      {"trailing NULs dropped", utf16({'A', 0, 0, 0, 0, 0}), {}, text("A")},
      {"odd byte dropped", utf16({'A', 0, 'B', 0, 'C'}), {}, text("AB")},
      {"lone surrogate",
       utf16({'A', 0, 0x00, 0xD8, 'B', 0}),
       {},
       text("A\xEF\xBF\xBD"
            "B")},
      {"surrogate pair", utf16({0x3D, 0xD8, 0x00, 0xDE}), {}, text("\xF0\x9F\x98\x80")},
      {"no terminating NUL", utf16({'x', 0}), {}, text("x")},
      {"expand string", RegistryValue::string("3.0.7", reg_type::expand_sz), {}, error(kRegistryStringShapeText)},
      {"multi string", RegistryValue::multi_string({"3.0.7"}), {}, error(kRegistryStringShapeText)},
      {"dword", RegistryValue::dword(3), {}, error(kRegistryStringShapeText)},
      {"8,192 bytes", RegistryValue::string(std::string(4'095, 'a')), {}, text(std::string(4'095, 'a'))},
      {"8,194 bytes", utf16(std::vector<std::uint8_t>(8'194, 'a')), {}, error(kRegistryMetadataBoundText)},
      {"unrelated value of 8,193 bytes", RegistryValue::string("3.0.7"),
       RegistryValue::binary(std::vector<std::uint8_t>(8'193, 1)), error(kRegistryMetadataBoundText)},
      {"unrelated value of 8,192 bytes", RegistryValue::string("3.0.7"),
       RegistryValue::binary(std::vector<std::uint8_t>(8'192, 1)), text("3.0.7")},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A key of its own for each case, as an oversized value left by one case would make the
    // following reads fail.
    auto k = key(RegistryRoot::CurrentUser, "Software\\Case" + std::to_string(n++));
    if (c.value) { EXPECT_TRUE(k.set_value("DisplayVersion", *c.value)); }
    if (c.unrelated) { EXPECT_TRUE(k.set_value("Other", *c.unrelated)); }
    EXPECT_EQ(read_registry_string_bounded(k, "DisplayVersion"), c.expected) << c.what;
  }
  // An empty value name means the key's default value, which the reader has to accept like any
  // other name.
  auto k = key(RegistryRoot::CurrentUser, "Software\\Default");
  EXPECT_TRUE(k.set_string("", "C:\\Belmuth"));
  EXPECT_EQ(read_registry_string_bounded(k, ""), text("C:\\Belmuth"));
}

// Three outcomes are kept apart: a key, an empty optional for a key that isn't there, and an error
// for a denied key or an unusable view.
TEST_F(RegistryFixture, OpensNameOneViewAndReportAbsenceAndDenial) {
  key(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor", RegistryView::View32);
  // The key does exist in the 32-bit view, so the error comes from the view argument: a caller has
  // to name one of the two views.
  EXPECT_EQ(open_registry_key(registry, RegistryRoot::LocalMachine, "SOFTWARE\\Vendor", RegistryView::Default).error().message(),
            "The parameter is incorrect. (os error 87)");
  // The star unwraps the Result, so this expects a successful open that found nothing. The next
  // check expects the same when the parent key is missing as well.
  EXPECT_FALSE(*open_registry_key(registry, RegistryRoot::LocalMachine, "SOFTWARE\\Vendor", RegistryView::View64));
  EXPECT_FALSE(
      *open_registry_key(registry, RegistryRoot::LocalMachine, "SOFTWARE\\Nope\\Deeper", RegistryView::View64));
  auto opened = open_registry_key(registry, RegistryRoot::LocalMachine, "SOFTWARE\\Vendor", RegistryView::View32);
  ASSERT_TRUE(opened && *opened);
  EXPECT_EQ((*opened)->path(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor");
  // Denied through `writer` and seen through `registry`: the access state belongs to the machine's
  // registry, not to the object that set it.
  ASSERT_TRUE(writer.set_access_denied(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor", RegistryView::View32, true));
  EXPECT_EQ(open_registry_key(registry, RegistryRoot::LocalMachine, "SOFTWARE\\Vendor", RegistryView::View32).error().message(),
            kDenied);
}

// Which views hold an Uninstall key decides the answer; HKCU is one tree in both views.
TEST_F(RegistryFixture, LookupPerViewCombination) {
  // `error` is looked at first, then `found`; a case with neither expects a successful lookup
  // without a registration.
  struct Case {
    std::vector<std::pair<RegistryRoot, RegistryView>> views;
    std::optional<std::pair<bool, bool>> found;  // per_machine, view_64
    std::string error;
  };
  const auto lm = RegistryRoot::LocalMachine;
  const auto cu = RegistryRoot::CurrentUser;
  // A single key under the user root already gives the multiple contexts error, the same as two
  // machine keys in different views. The lookup therefore has no case here that returns a per-user
  // registration.
  const std::vector<Case> cases{
      {{}, {}, ""},
      {{{lm, RegistryView::View64}}, std::pair{true, true}, ""},
      {{{lm, RegistryView::View32}}, std::pair{true, false}, ""},
      {{{cu, RegistryView::View64}}, {}, std::string(kMultipleContextsText)},
      {{{lm, RegistryView::View64}, {lm, RegistryView::View32}}, {}, std::string(kMultipleContextsText)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const auto& [root, view] : cases[i].views) uninstall(root, view);
    // The code is given in lower case, while the comparison below expects kProduct in upper case:
    // the lookup returns the normalized form.
    auto found = lookup_msi_product_registration(registry, "{3f2504e0-4f89-41d3-9a0c-0305e82c3301}");
    if (!cases[i].error.empty()) {
      EXPECT_EQ(found, Result<std::optional<MsiRegistration>>(tl::make_unexpected(cases[i].error))) << i;
    } else if (!cases[i].found) {
      EXPECT_EQ(found, Result<std::optional<MsiRegistration>>(std::nullopt)) << i;
    } else {
      ASSERT_TRUE(found && *found) << i;
      // The empty optional is the local package, since no InstallProperties key has been made up
      // to this point.
      EXPECT_EQ(**found, (MsiRegistration{std::string(kProduct), "3.0.7", "C:\\Program Files\\Belmuth\\", std::nullopt,
                                          cases[i].found->first, cases[i].found->second}));
    }
    // Removes every key a case can have made, so the next combination starts from none. The user
    // root needs one delete only, as both views show the same key.
    for (auto view : {RegistryView::View64, RegistryView::View32}) {
      (void)writer.delete_tree(lm, std::string(kUninstallKey) + "\\" + std::string(kProduct), view);
    }
    (void)writer.delete_tree(cu, std::string(kUninstallKey) + "\\" + std::string(kProduct), RegistryView::View64);
  }
  // The Uninstall key is in the 32-bit view and InstallProperties in the 64-bit one, and the
  // package path must still be found.
  uninstall(lm, RegistryView::View32);
  EXPECT_TRUE(install_properties().set_string("LocalPackage", "C:\\Windows\\Installer\\1a2b.msi"));
  EXPECT_EQ((*lookup_msi_product_registration(registry, kProduct))->local_package, "C:\\Windows\\Installer\\1a2b.msi");
  // The same digits without braces are refused as an identity rather than reported as a product
  // that is not registered.
  EXPECT_EQ(lookup_msi_product_registration(registry, "3F2504E0-4F89-41D3-9A0C-0305E82C3301").error().message(),
            "Invalid MSI product identity.");
}

// Each case starts from a complete registration, changes one thing and names the resulting
// message; an empty message means that the lookup must still succeed.
TEST_F(RegistryFixture, LookupValueFailures) {
  struct Case {
    const char* what;
    std::function<void(RegistryKey&)> change;
    std::string expected;
  };
  // WindowsInstaller must be a number of the right size and equal to 1: a string gives error 222,
  // a dword of 8 bytes error 13, and 0 the text for an unexpected registration. The big-endian
  // bytes 0, 0, 0, 1 decode to 1 and pass. An empty DisplayVersion counts as missing, because the
  // bounded reader returns nothing for an empty string.
  const std::vector<Case> cases{
      {"WindowsInstaller missing", [](auto& k) { EXPECT_TRUE(k.delete_value("WindowsInstaller")); },
       "The system cannot find the file specified. (os error 2)"},
      {"WindowsInstaller a string", [](auto& k) { EXPECT_TRUE(k.set_string("WindowsInstaller", "1")); },
       "The file type being saved or retrieved has been blocked. (os error 222)"},
      {"WindowsInstaller of 8 bytes",
       [](auto& k) {
         EXPECT_TRUE(k.set_value("WindowsInstaller", {reg_type::dword, {1, 0, 0, 0, 0, 0, 0, 0}}));
       },
       "The data is invalid. (os error 13)"},
      {"WindowsInstaller 0", [](auto& k) { EXPECT_TRUE(k.set_dword("WindowsInstaller", 0)); },
       std::string(kNotExpectedRegistrationText)},
      {"WindowsInstaller big-endian 1",
       [](auto& k) {
         EXPECT_TRUE(k.set_value("WindowsInstaller", {reg_type::dword_big_endian, {0, 0, 0, 1}}));
       },
       ""},
      {"DisplayName in other case", [](auto& k) { EXPECT_TRUE(k.set_string("DisplayName", "belmuth")); },
       std::string(kNotExpectedRegistrationText)},
      {"DisplayName missing", [](auto& k) { EXPECT_TRUE(k.delete_value("DisplayName")); },
       std::string(kNotExpectedRegistrationText)},
      {"DisplayVersion expandable", [](auto& k) { EXPECT_TRUE(k.set_expand_string("DisplayVersion", "3.0.7")); },
       std::string(kRegistryStringShapeText)},
      {"DisplayVersion empty", [](auto& k) { EXPECT_TRUE(k.set_string("DisplayVersion", "")); }, std::string(kVersionMissingText)},
      {"InstallLocation missing", [](auto& k) { EXPECT_TRUE(k.delete_value("InstallLocation")); },
       std::string(kLocationMissingText)},
      {"an unrelated value over 8,192 bytes",
       [](auto& k) { EXPECT_TRUE(k.set_binary("Blob", std::vector<std::uint8_t>(9'000, 0))); },
       std::string(kRegistryMetadataBoundText)},
      {"InstallProperties denied",
       [this](auto&) {
         // A lookup succeeds without this key, as the big-endian case shows, so it is created
         // first and then denied: absence is tolerated, denial is not.
         install_properties();
         ASSERT_TRUE(writer.set_access_denied(
             RegistryRoot::LocalMachine,
             std::string(kInstallPropertiesKey) + "\\" + *pack_msi_guid(kProduct) + "\\InstallProperties",
             RegistryView::View64, true));
       },
       kDenied},
  };
  for (const auto& c : cases) {
    auto k = uninstall(RegistryRoot::LocalMachine, RegistryView::View64);
    c.change(k);
    auto found = lookup_msi_product_registration(registry, kProduct);
    if (c.expected.empty()) {
      EXPECT_TRUE(found && *found) << c.what;
    } else {
      ASSERT_FALSE(found) << c.what;
      EXPECT_EQ(found.error().message(), c.expected) << c.what;
    }
    (void)writer.delete_tree(RegistryRoot::LocalMachine, std::string(kUninstallKey) + "\\" + std::string(kProduct),
                             RegistryView::View64);
    (void)writer.delete_tree(RegistryRoot::LocalMachine,
                             std::string(kInstallPropertiesKey) + "\\" + *pack_msi_guid(kProduct),
                             RegistryView::View64);
  }
  // A denied Uninstall key in the first view stops the lookup before any later view.
  uninstall(RegistryRoot::LocalMachine, RegistryView::View32);
  // This key holds no values and is denied, while the 32-bit view has a complete registration. A
  // lookup that skipped the denied key would find that one and succeed.
  key(RegistryRoot::LocalMachine, std::string(kUninstallKey) + "\\" + std::string(kProduct));
  ASSERT_TRUE(writer.set_access_denied(RegistryRoot::LocalMachine,
                                       std::string(kUninstallKey) + "\\" + std::string(kProduct), RegistryView::View64,
                                       true));
  // Reading anything from the 32-bit key would run the hook, so a count of zero shows that the
  // lookup ended when the first open failed.
  int queries = 0;
  registry.set_after_query_hook([&] { ++queries; });
  EXPECT_EQ(lookup_msi_product_registration(registry, kProduct).error().message(), kDenied);
  EXPECT_EQ(queries, 0);
}

// The other party rewrites the key between the two reads of its last-write time.
TEST_F(RegistryFixture, BracketsRewrittenThroughTheHook) {
  uninstall(RegistryRoot::LocalMachine, RegistryView::View64);
  for (int at : {1, 2, 5}) {  // after the first time read, the WindowsInstaller read, a later string read
    int queries = 0;
    // The write touches "Comments", a value the registration doesn't include, so the lookup can
    // notice it only by the key's changed write time. All the values it returns would still be
    // correct.
    registry.set_after_query_hook([&] {
      if (++queries == at) {
        ASSERT_TRUE(writer
                        .open_key(RegistryRoot::LocalMachine, std::string(kUninstallKey) + "\\" + std::string(kProduct),
                                  RegistryView::View64)
                        ->set_string("Comments", std::to_string(at)));
      }
    });
    EXPECT_EQ(lookup_msi_product_registration(registry, kProduct).error().message(), kRegistrationChangedText) << at;
  }
  // The hook refers to the loop's own `queries`, which no longer exists here, so it has to be
  // cleared before the next lookup. That lookup succeeds on the rewritten key, since only a change
  // during the read is an error.
  registry.set_after_query_hook({});
  EXPECT_TRUE(*lookup_msi_product_registration(registry, kProduct));

  auto upgrade = upgrade_codes(RegistryRoot::LocalMachine);
  // Each related product is a value whose name is the packed product code; the data may be empty.
  EXPECT_TRUE(upgrade.set_string(*pack_msi_guid(kProduct), ""));
  int queries = 0;
  registry.set_after_query_hook([&] {
    // The key ends up with two products, far below the limit of 128, so the error expected below
    // can't come from the count.
    if (++queries == 2) { EXPECT_TRUE(upgrade.set_string(*pack_msi_guid(kOther), "")); }  // during the enumeration
  });
  EXPECT_EQ(find_related_msi_products(registry, kFamilyUpgradeCode).error().message(), kRelatedChangedText);
}

TEST_F(RegistryFixture, RelatedProductsBoundsNamesAndOneSortedSet) {
  // Makes a distinct valid name for each number: 1 becomes
  // "{00000001-0000-0000-0000-000000000000}" before packing. That text has 38 characters, and the
  // buffer has one more for the NUL.
  const auto packed = [](int i) {
    char code[39];
    std::snprintf(code, sizeof code, "{%08X-0000-0000-0000-000000000000}", i);
    return *pack_msi_guid(code);
  };
  struct Case {
    const char* what;
    std::function<void(RegistryKey&)> fill;
    std::string error;
  };
  // A packed code has 32 hex digits. A name of 33 characters breaks the size bound, while 31
  // characters, or 32 with a G among them, stay within it and fail later as an invalid product.
  // Data is bounded at 8,192 bytes inclusive, although the product is taken from the name.
  const std::vector<Case> cases{
      {"a 33-character name", [](auto& k) { EXPECT_TRUE(k.set_string(std::string(33, 'A'), "")); }, std::string(kRelatedBoundText)},
      {"data of 8,193 bytes", [&](auto& k) { EXPECT_TRUE(k.set_binary(packed(1), std::vector<std::uint8_t>(8'193, 0))); },
       std::string(kRelatedBoundText)},
      {"data of 8,192 bytes", [&](auto& k) { EXPECT_TRUE(k.set_binary(packed(1), std::vector<std::uint8_t>(8'192, 0))); }, ""},
      {"a 31-character name", [](auto& k) { EXPECT_TRUE(k.set_string(std::string(31, 'A'), "")); },
       std::string(kInvalidRegisteredProductText)},
      {"a name that is not hex", [](auto& k) { EXPECT_TRUE(k.set_string(std::string(31, 'A') + "G", "")); },
       std::string(kInvalidRegisteredProductText)},
  };
  for (const auto& c : cases) {
    auto k = upgrade_codes(RegistryRoot::LocalMachine);
    c.fill(k);
    auto found = find_related_msi_products(registry, kFamilyUpgradeCode);
    if (c.error.empty()) {
      EXPECT_TRUE(found) << c.what;
    } else {
      EXPECT_EQ(found, Result<std::vector<std::string>>(tl::make_unexpected(c.error))) << c.what;
    }
    (void)writer.delete_tree(RegistryRoot::LocalMachine,
                             std::string(kMachineUpgradeCodesKey) + "\\" + *pack_msi_guid(kFamilyUpgradeCode),
                             RegistryView::View64);
  }
  // 128 values are read; a 129th that appears after the information query is caught by
  // the enumeration; 129 before it by the information bound.
  {
    // The codes 0 to 127 fill the key to exactly the limit, which must still be accepted.
    auto k = upgrade_codes(RegistryRoot::LocalMachine);
    for (int i = 0; i < 128; ++i) EXPECT_TRUE(k.set_string(packed(i), ""));
    EXPECT_EQ(find_related_msi_products(registry, kFamilyUpgradeCode)->size(), 128u);
    int queries = 0;
    registry.set_after_query_hook([&] {
      // 500 lies outside 0 to 127, so this adds a value instead of overwriting one. The key has
      // also changed during the read, yet the count error is the one expected, so it takes
      // precedence over the change error.
      if (++queries == 1) { EXPECT_TRUE(k.set_string(packed(500), "")); }
    });
    EXPECT_EQ(find_related_msi_products(registry, kFamilyUpgradeCode).error().message(), kRelatedCountText);
    // The extra value stays in the key, so the next call meets 129 values from the start and gives
    // the other error.
    registry.set_after_query_hook({});
    EXPECT_EQ(find_related_msi_products(registry, kFamilyUpgradeCode).error().message(), kRelatedBoundText);
    (void)writer.delete_tree(RegistryRoot::LocalMachine,
                             std::string(kMachineUpgradeCodesKey) + "\\" + *pack_msi_guid(kFamilyUpgradeCode),
                             RegistryView::View64);
  }
  // kProduct is registered under both roots and kOther in the 32-bit view alone. The result must
  // merge the three keys, list kProduct once and be sorted.
  EXPECT_TRUE(upgrade_codes(RegistryRoot::LocalMachine).set_string(*pack_msi_guid(kProduct), ""));
  EXPECT_TRUE(upgrade_codes(RegistryRoot::LocalMachine, RegistryView::View32).set_string(*pack_msi_guid(kOther), ""));
  EXPECT_TRUE(upgrade_codes(RegistryRoot::CurrentUser).set_string(*pack_msi_guid(kProduct), ""));
  EXPECT_EQ(*find_related_msi_products(registry, "{6e8b1f4a-3c2d-4b7e-9a51-0f2c8d7e4b93}"),
            (std::vector<std::string>{std::string(kProduct), std::string(kOther)}));
  // A valid code that has no key gives an empty list, not an error; the code in the next check
  // lacks its first hyphen and is refused.
  EXPECT_EQ(*find_related_msi_products(registry, std::string(kOther)), std::vector<std::string>{});
  EXPECT_EQ(find_related_msi_products(registry, "{6E8B1F4A3C2D-4B7E-9A51-0F2C8D7E4B93}").error().message(),
            "Invalid MSI product identity.");
}

// The check passes when nothing is remembered and otherwise requires the remembered folder and the
// destination to be the same place, however each is spelled.
TEST_F(RegistryFixture, RememberedFolderAgainstTheDestination) {
  const std::string destination = "C:\\Program Files\\Belmuth";
  EXPECT_TRUE(check_previous_app_install_dir(registry, destination));  // no key
  auto app = key(RegistryRoot::CurrentUser, "Software\\belmuth\\Belmuth");
  // The key now exists but has neither InstallDir nor a default value, which must count the same
  // as no key.
  EXPECT_TRUE(app.set_dword("Desktop Shortcut", 1));
  EXPECT_TRUE(check_previous_app_install_dir(registry, destination));  // neither value
  struct Case {
    const char* name;
    std::string remembered;
    std::string destination;
    std::string error;
  };
  const std::vector<Case> cases{
      {"InstallDir", "C:/Program Files/Belmuth/", destination, ""},
      {"InstallDir", "c:\\program files\\BELMUTH\\", destination, ""},
      {"InstallDir", "\\\\?\\C:\\Program Files\\Belmuth", destination, ""},
      {"", "C:\\Program Files\\Belmuth\\", destination, ""},
      {"InstallDir", "D:\\Belmuth", destination, std::string(kPreviousInstallDirText)},
      {"", "C:\\Program Files\\Other", destination, std::string(kPreviousInstallDirText)},
      {"InstallDir", "Belmuth", destination,
       "Owned inventory is invalid: expected an absolute drive or UNC path. Preserve it for recovery."},
      {"InstallDir", destination, "C:\\Program Files\\Bel\xFFmuth", std::string(kInvalidMsiDestinationText)},
      {"InstallDir", destination, "C:\\Program Files\\CON",
       "Owned inventory is invalid: reserved Windows device name. Preserve it for recovery."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(app.set_string(c.name, c.remembered));
    auto result = check_previous_app_install_dir(registry, c.destination);
    EXPECT_EQ(result ? "" : result.error().message(), c.error) << c.remembered;
    // Without this, an InstallDir from one case would still be there when a later case tests the
    // default value.
    EXPECT_TRUE(app.delete_value(c.name));
  }
  // The text equals the destination, so only the value's type can cause this error: expandable
  // strings are refused, not expanded.
  EXPECT_TRUE(app.set_expand_string("InstallDir", destination));
  EXPECT_EQ(check_previous_app_install_dir(registry, destination).error().message(), kRegistryStringShapeText);
}

}  // namespace
}  // namespace orvane::msi
