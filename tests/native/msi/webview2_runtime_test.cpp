// The WebView2 runtime checks on a temporary machine: the version grammar, the status
// readings and their summary, verification of an installed runtime and its refusals, the
// re-check before msiexec, and the coverage plan of a review.
#include "native/msi/webview2_runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "native/core/sha256.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"
#include "tests/support/webview2/webview2_fixtures.h"

namespace orvane::msi {
namespace {

namespace fs = std::filesystem;
namespace texts = webview2_texts;
using platform::RegistryRoot;
using platform::RegistryValue;
using platform::RegistryView;

// Exercises how a registered WebView2 runtime is read, verified, checked again and turned into a
// review's coverage plan. A world builds a temporary machine, writes version values and runtime
// images to it, and passes its registry and pins to the code under test through one context.
// Status reading tolerates bad registrations and reports them, while verification stops at the
// first refusal with an exact text. A re-check needs the result of an earlier verification, so
// those tests install, verify, change one thing and check again. Table tests make a new world for
// each case, so no registration carries over.
constexpr const char* kX86 = "C:\\Program Files (x86)";

struct WebView2World {
  // The members below build on one another, so their order matters: temp, root, machine, the two
  // registries, and then the context that takes them.
  test::TempDir temp;
  fs::path root = temp.path() / "windows";
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = root;
    options.user_name = "alice";
    options.executable = root / "drive_c" / "Program Files" / "Orvane" / "orvane.exe";
    return *platform::Machine::open(options);
  }();
  // Shared by both registry objects and raised on each call, so no two readings of this clock are
  // equal.
  std::uint64_t tick = 133'000'000'000'000'000ULL;
  platform::Registry registry{machine, [this] { return ++tick; }};
  // Changes go through this second object, so a hook set on registry can rewrite a value without
  // using the object whose query set it off.
  platform::Registry writer{machine, [this] { return ++tick; }};
  // The context sees later changes to these pins: tests assign new ones after it has been built
  // and expect them to count.
  WebView2Pins pins = shipped_webview2_pins();
  WebView2Context context{machine, registry, pins};
  std::string local = "C:\\Users\\alice\\AppData\\Local";

  void set_pv(RegistryRoot root_key, RegistryView view, const RegistryValue& value) {
    auto key = writer.create_key(root_key, kWebView2ClientKey, view);
    // ASSERT leaves just this helper, so after a failure here the calling test still runs on.
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set_value("pv", value));
  }
  void set_pv(RegistryRoot root_key, RegistryView view, const std::string& text) {
    set_pv(root_key, view, RegistryValue::string(text));
  }
  // A genuine runtime under the machine's x86 folder or the user's, registered.
  fs::path install(bool machine_wide, const std::string& version,
                   std::vector<std::uint8_t> image = {},
                   const std::optional<platform::SignerSubject>& signer = test::webview2::kMicrosoftSigner) {
    // An empty image stands for a genuine one of this version, so a file of zero bytes cannot be
    // asked for this way.
    if (image.empty()) image = test::webview2::runtime_image(version);
    auto path = test::webview2::write_runtime(machine, machine_wide ? kX86 : local, version, image, signer);
    // Machine-wide runtimes are registered in the 32-bit view, a user's in the default view. The
    // version registered is also the one the files were written under; a case that needs the two
    // to differ sets pv afterwards.
    set_pv(machine_wide ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser,
           machine_wide ? RegistryView::View32 : RegistryView::Default, version);
    return path;
  }
  RegisteredRuntime registered() {
    auto status = webview2_prerequisite_status(context, {});
    EXPECT_TRUE(status);
    return status ? status->registered : RegisteredRuntime{};
  }
  // The default budget is ample; the budget test passes its own.
  Result<std::optional<InstalledWebView2Runtime>> verify(std::uint64_t budget = 512) {
    return verify_installed_webview2(context, budget);
  }
};

// For tests that work on one machine from start to end.
struct WebView2Fixture : ::testing::Test, WebView2World {};

TEST(WebView2Version, TheGrammarTakesFourPartsOfOneToTenDigitsWithin32Bits) {
  // The limits come in pairs: 4294967295 fits in 32 bits and 4294967296 does not; ten digits with
  // leading zeros pass, while eleven fail although their value is just 1. Blanks, signs, empty
  // parts and non-ASCII bytes are refused, not trimmed or skipped.
  const std::pair<std::string, std::optional<WebView2Version>> cases[] = {
      {"156.0.4314.42", WebView2Version{156, 0, 4314, 42}},
      {"4294967295.0.0.1", WebView2Version{4294967295u, 0, 0, 1}},
      {"0000000001.0.0.0", WebView2Version{1, 0, 0, 0}},
      {"0.0.0.0", WebView2Version{}},
      {"4294967296.0.0.0", std::nullopt},
      {"00000000001.0.0.0", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {"1..3.4", std::nullopt},
      {"1.2.3.4.", std::nullopt},
      {"", std::nullopt},
      {"1.2.3.\xd9\xa1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_four_part_version(text), expected) << text;

  // No value and an all-zero version both succeed with none, meaning that nothing is installed.
  // Only text outside the grammar is an error.
  EXPECT_EQ(parse_webview2_version(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(parse_webview2_version("0.0.0.0").value(), std::nullopt);
  EXPECT_EQ(parse_webview2_version("1.2.3").error().message(), texts::malformed);
  EXPECT_EQ(parse_webview2_version("1.2.3.4")->value().text(), "1.2.3.4");
  // Parts are compared from the left, so the three nines do not outweigh the smaller first part.
  EXPECT_LT((WebView2Version{1, 9, 9, 9}), (WebView2Version{2, 0, 0, 0}));
}

TEST(WebView2Status, EachReadingAndSummaryOfTheTwoRegistrations) {
  using Setup = std::function<void(WebView2World&)>;
  const auto machine = [](RegistryValue v) {
    // The value is captured by copy because the setup runs later, on a world that does not exist
    // yet.
    return [v](WebView2World& w) { w.set_pv(RegistryRoot::LocalMachine, RegistryView::View32, v); };
  };
  const auto user = [](RegistryValue v) {
    return [v](WebView2World& w) { w.set_pv(RegistryRoot::CurrentUser, RegistryView::Default, v); };
  };
  const auto text = [](const std::string& t) { return RegistryValue::string(t); };
  const auto raw = [](std::vector<std::uint8_t> bytes) {
    // Builds a string value from bare bytes, which allows what the text helper cannot express: an
    // odd length, a missing end NUL, or half of a surrogate pair.
    RegistryValue v;
    v.type = platform::reg_type::sz;
    v.data = std::move(bytes);
    return v;
  };
  const RegisteredRuntime not_found{RegisteredRuntime::NotFound{}};
  const RegisteredRuntime unverified{RegisteredRuntime::Unverified{}};
  // The flag is true for the machine's registration and false for the user's.
  const auto found = [](std::string v, bool m) { return RegisteredRuntime{RegisteredRuntime::Found{std::move(v), m}}; };
  struct Case {
    const char* name;
    std::vector<Setup> setup;
    RegisteredRuntime expected;
  };
  // One good reading wins over an unusable one beside it. On equal versions the status names the
  // user's registration, while verification further down keeps the machine's. In the size case, 64
  // digits already fill 128 bytes in UTF-16 before any closing NUL.
  const Case cases[] = {
      {"nothing", {}, not_found},
      {"machine below the minimum", {machine(text("100.0.1.2"))}, found("100.0.1.2", true)},
      {"equal versions go to the user", {machine(text("1.2.3.4")), user(text("1.2.3.4"))}, found("1.2.3.4", false)},
      {"the higher version wins", {machine(text("2.0.0.0")), user(text("1.9.0.0"))}, found("2.0.0.0", true)},
      {"leading space", {machine(text(" 1.2.3.4"))}, unverified},
      {"three parts beside a good user reading", {machine(text("1.2.3")), user(text("1.2.3.4"))}, found("1.2.3.4", false)},
      {"zero", {machine(text("0.0.0.0"))}, not_found},
      {"empty", {user(text(""))}, not_found},
      {"expandable string", {machine(RegistryValue::string("1.2.3.4", platform::reg_type::expand_sz))}, unverified},
      {"over 128 bytes", {machine(text(std::string(64, '1')))}, unverified},
      {"odd length", {machine(raw({'1', 0, '.', 0, '2'}))}, unverified},
      {"inner NUL", {machine(raw({'1', 0, 0, 0, '2', 0, 0, 0}))}, unverified},
      {"unpaired surrogate", {machine(raw({0x00, 0xD8, '1', 0, 0, 0}))}, unverified},
      {"no trailing NUL", {machine(raw({'1', 0, '.', 0, '2', 0, '.', 0, '3', 0, '.', 0, '4', 0}))}, found("1.2.3.4", true)},
      {"only the 64-bit machine view", {[](WebView2World& w) {
         // The machine's registration is looked for in the 32-bit view, so a well-formed version
         // in the 64-bit view counts as not found.
         w.set_pv(RegistryRoot::LocalMachine, RegistryView::View64, "1.2.3.4");
       }},
       not_found},
      {"a large neighbour value",
       {machine(text("1.2.3.4")),
        [](WebView2World& w) {
          auto key = w.writer.open_key(RegistryRoot::LocalMachine, kWebView2ClientKey, RegistryView::View32);
          // A value other than pv can spoil the reading: beside these 2049 bytes even a
          // well-formed version ends as unverified.
          ASSERT_TRUE(key->set_binary("big", std::vector<std::uint8_t>(2049, 1)));
        }},
       unverified},
      {"key without pv",
       {[](WebView2World& w) { (void)w.writer.create_key(RegistryRoot::CurrentUser, kWebView2ClientKey); }},
       not_found},
      {"denied key",
       {machine(text("1.2.3.4")),
        [](WebView2World& w) {
          // Set after the version was written, so the refusal to read is the fault and not a
          // missing value.
          ASSERT_TRUE(w.writer.set_access_denied(RegistryRoot::LocalMachine, kWebView2ClientKey, RegistryView::View32, true));
        }},
       unverified},
      {"rewritten while read",
       {machine(text("1.2.3.4")),
        [](WebView2World& w) {
          // The hook runs after the first query and rewrites pv a single time. Both versions are
          // well formed, yet neither may be reported, because the value did not hold still during
          // the reading.
          w.registry.set_after_query_hook([&w, done = false]() mutable {
            if (done) return;
            done = true;
            w.set_pv(RegistryRoot::LocalMachine, RegistryView::View32, "5.6.7.8");
          });
        }},
       unverified},
  };
  for (const auto& c : cases) {
    // A new machine for each case, as the setups write to the same key.
    WebView2World w;
    for (const auto& s : c.setup) s(w);
    auto status = webview2_prerequisite_status(w.context, {});
    ASSERT_TRUE(status) << c.name;
    EXPECT_EQ(status->registered, c.expected) << c.name;
    EXPECT_EQ(status->minimum_version, "156.0.4314.42");
    // No case writes a bundle next to the manager executable.
    EXPECT_EQ(status->bundle, RuntimeBundleStatus::Missing) << c.name;
  }
}

TEST_F(WebView2Fixture, TheStatusCarriesTheBundleAndIsNoneWhenCancelled) {
  test::webview2::BundleFiles files;
  test::webview2::write_bundle(root / "drive_c" / "Program Files" / "Orvane", files);
  pins.bundle = test::webview2::pins_for(files);
  EXPECT_EQ(webview2_prerequisite_status(context, {})->bundle, RuntimeBundleStatus::Verified);
  // A cancelled status is none at all, not one that is partly filled.
  EXPECT_FALSE(webview2_prerequisite_status(context, [] { return true; }));
  // This run never cancels; it counts the polls so that the next one can cancel at the last of
  // them. Even then, with the bundle's answer already there, no status may come back.
  int polls = 0;  // cancelled after the bundle answered
  ASSERT_TRUE(webview2_prerequisite_status(context, [&] { return ++polls < 0; }));
  int n = 0;
  EXPECT_FALSE(webview2_prerequisite_status(context, [&] { return ++n == polls; }));
}

// Returns a copy of the image with some bytes overwritten from an offset, lengthened with zeros if
// they would run past the end. Taking the image by value keeps the caller's genuine one intact for
// the next case.
std::vector<std::uint8_t> with(std::vector<std::uint8_t> image, std::size_t at, std::vector<std::uint8_t> bytes) {
  if (image.size() < at + bytes.size()) image.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  return image;
}

TEST(WebView2Verification, RefusalsEndTheWholeVerification) {
  const std::string v = "156.0.4314.42";
  const auto genuine = test::pe::build_pe(test::webview2::runtime_version_spec(v));
  // The offset of the PE header in the built image, so that a case can patch a header field
  // without fixing its position.
  const auto pe = genuine.layout.pe_header;
  const auto strings = [&](std::vector<std::pair<std::string, std::string>> s) {
    // The block name repeats the language and code page pair in hexadecimal: 0409 and 04B0 give
    // 040904B0. The two have to be changed together.
    test::pe::VersionSpec spec{{{0x0409, 0x04B0}}, {{"040904B0", std::move(s)}}};
    return test::pe::build_pe(spec).bytes;
  };
  const std::vector<std::pair<std::string, std::string>> ok_strings = {{"ProductName", "Microsoft Edge WebView2"},
                                                                       {"FileDescription", "Microsoft Edge WebView2"},
                                                                       {"OriginalFilename", "msedgewebview2.exe"}};
  // Puts the extra strings over the valid ones: a name already present gets the new value, another
  // is added at the end. ProductName is thus replaced and ProductVersion added, with no name
  // occurring twice.
  const auto plus = [&](std::vector<std::pair<std::string, std::string>> extra) {
    auto s = ok_strings;
    for (auto& e : extra) {
      bool replaced = false;
      for (auto& have : s) {
        if (have.first == e.first) have.second = e.second, replaced = true;
      }
      if (!replaced) s.push_back(e);
    }
    return s;
  };
  struct Case {
    const char* name;
    std::function<void(WebView2World&)> setup;
    std::string error;
  };
  // The header offset sits at byte 60, low byte first, so 01 00 10 00 reads as 0x100001, one byte
  // beyond 1 MiB. The x86 case patches the machine field, which follows the four-byte PE
  // signature.
  const Case cases[] = {
      {"malformed pv", [&](auto& w) { w.set_pv(RegistryRoot::LocalMachine, RegistryView::View32, "1.2.3"); },
       std::string(texts::malformed)},
      {"folder missing, no fallback to the user",
       [&](auto& w) {
         w.install(false, v);
         w.set_pv(RegistryRoot::LocalMachine, RegistryView::View32, "157.0.0.1");
       },
       std::string(texts::no_runtime_directory)},
      {"short file", [&](auto& w) { w.install(true, v, std::vector<std::uint8_t>{'M', 'Z', 1, 2}); },
       std::string(texts::short_read)},
      {"no MZ", [&](auto& w) { w.install(true, v, with(genuine.bytes, 0, {'Z', 'M'})); }, std::string(texts::not_pe)},
      {"PE header beyond 1 MiB", [&](auto& w) { w.install(true, v, with(genuine.bytes, 60, {0x01, 0x00, 0x10, 0x00})); },
       std::string(texts::pe_bound)},
      {"PE header cut short",
       [&](auto& w) {
         // The file is cut to 64 bytes and its header offset set to 62, so just two bytes are left
         // where the four-byte signature should be.
         auto image = with(std::vector<std::uint8_t>(genuine.bytes.begin(), genuine.bytes.begin() + 64), 60,
                           {62, 0, 0, 0});
         w.install(true, v, image);
       },
       std::string(texts::short_read)},
      {"x86 image", [&](auto& w) { w.install(true, v, with(genuine.bytes, pe + 4, {0x4C, 0x01})); },
       std::string(texts::not_x64)},
      {"unsigned", [&](auto& w) { w.install(true, v, {}, std::nullopt); },
       "WebView2 publisher verification failed: the file is not signed"},
      {"another publisher",
       [&](auto& w) { w.install(true, v, {}, platform::SignerSubject{"Microsoft Corporation", "Contoso"}); },
       std::string(texts::unexpected_publisher)},
      {"product name with a further word",
       [&](auto& w) { w.install(true, v, strings(plus({{"ProductName", "Microsoft Edge WebView2 Beta"}, {"ProductVersion", v}}))); },
       std::string(texts::not_webview2)},
      {"another product version",
       [&](auto& w) { w.install(true, v, strings(plus({{"ProductVersion", "156.0.4314.43"}}))); },
       std::string(texts::disagree)},
      {"no product version", [&](auto& w) { w.install(true, v, strings(ok_strings)); }, std::string(texts::disagree)},
      {"pv rewritten during observation",
       [&](auto& w) {
         w.install(true, v);
         // Installed first and hooked afterwards, so the count starts with the verification's own
         // queries. The second one sets off the rewrite, and the new version is well formed, so
         // the refusal is for the change and not for the text.
         w.registry.set_after_query_hook([&w, calls = 0]() mutable {
           if (++calls == 2) w.set_pv(RegistryRoot::LocalMachine, RegistryView::View32, "156.0.4314.41");
         });
       },
       std::string(texts::changed_during)},
      {"no x86 program folder value",
       [&](auto& w) {
         w.install(true, v);
         auto key = w.writer.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                      RegistryView::View64);
         // The runtime's files stay in place. Without this value the x86 program folder cannot be
         // found, and the verification must say so instead of assuming the usual path.
         ASSERT_TRUE(key->delete_value("ProgramFilesDir (x86)"));
       },
       std::string(texts::no_x86_program_directory)},
      {"no local application folder",
       [&](auto& w) {
         w.set_pv(RegistryRoot::CurrentUser, RegistryView::Default, v);
         // With the local application folder itself gone the refusal differs from the one for a
         // missing runtime folder.
         fs::remove_all(w.root / "drive_c" / "Users" / "alice" / "AppData" / "Local");
       },
       std::string(texts::no_user_directory)},
  };
  for (const auto& c : cases) {
    WebView2World w;
    c.setup(w);
    auto verified = w.verify();
    // A refusal is an error, which must be kept apart from the successful but empty answer for no
    // registration.
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error().message(), c.error) << c.name;
  }
}

TEST(WebView2Verification, AcceptedRuntimesAndTheirTies) {
  struct Case {
    const char* name;
    std::function<void(WebView2World&)> setup;
    // None means that verification succeeds and finds no runtime.
    std::optional<std::pair<std::string, bool>> accepted;  // version, machine
  };
  const Case cases[] = {
      {"nothing registered", [](auto&) {}, std::nullopt},
      {"zero registered", [](auto& w) { w.set_pv(RegistryRoot::CurrentUser, RegistryView::Default, "0.0.0.0"); },
       std::nullopt},
      {"machine, below the minimum", [](auto& w) { w.install(true, "100.0.0.1"); }, std::pair{"100.0.0.1", true}},
      {"user", [](auto& w) { w.install(false, "156.0.4314.42"); }, std::pair{"156.0.4314.42", false}},
      {"equal versions keep the machine",
       [](auto& w) {
         // Both runtimes are complete and equal in version, so nothing but the tie rule decides,
         // and it keeps the machine's. The status reading settles the same tie for the user.
         w.install(true, "156.0.4314.42");
         w.install(false, "156.0.4314.42");
       },
       std::pair{"156.0.4314.42", true}},
      {"a higher user version wins",
       [](auto& w) {
         w.install(true, "156.0.4314.42");
         w.install(false, "157.0.0.0");
       },
       std::pair{"157.0.0.0", false}},
      {"original file name in capitals, version in blanks",
       [](auto& w) {
         // Accepted in spite of three differences from the other images: another code page, a file
         // name in capitals, and blanks around the product version.
         test::pe::VersionSpec spec{{{0x0409, 0x04E4}},
                                    {{"040904E4",
                                      {{"ProductName", "Microsoft Edge WebView2"},
                                       {"FileDescription", "Microsoft Edge WebView2"},
                                       {"OriginalFilename", "MSEDGEWEBVIEW2.EXE"},
                                       {"ProductVersion", " 156.0.4314.42 "}}}}};
         w.install(true, "156.0.4314.42", test::pe::build_pe(spec).bytes);
       },
       std::pair{"156.0.4314.42", true}},
  };
  for (const auto& c : cases) {
    WebView2World w;
    c.setup(w);
    auto verified = w.verify();
    ASSERT_TRUE(verified) << c.name << ": " << verified.error();
    // Has to be fatal: the lines below open the optional.
    ASSERT_EQ(verified->has_value(), c.accepted.has_value()) << c.name;
    if (!c.accepted) continue;
    const auto& runtime = **verified;
    EXPECT_EQ(runtime.version.text(), c.accepted->first) << c.name;
    EXPECT_EQ(runtime.machine, c.accepted->second) << c.name;
    // The view must be the one the version was read from, since the re-check goes back to the
    // registration.
    EXPECT_EQ(runtime.view, c.accepted->second ? RegistryView::View32 : RegistryView::Default) << c.name;
    // The count a later re-check compares with; the hard link case below raises it to two.
    EXPECT_EQ(runtime.link_count, 1u);
    EXPECT_TRUE(recheck_webview2_registration(w.context, runtime)) << c.name;
  }
}

TEST_F(WebView2Fixture, TheBudgetIsComparedBeforeAnyWitness) {
  install(true, "156.0.4314.42");
  // A budget this small is refused up front with the verification's own text, unlike the witness's
  // message at the end of this test.
  EXPECT_EQ(verify(3).error().message(), texts::budget);
  install(false, "157.0.0.0");
  // Run with plenty of budget to learn how many ancestor folders the user candidate holds, a
  // number that depends on where the temporary machine lies.
  auto alone = verify(512);
  ASSERT_TRUE(alone && *alone);
  // With the machine runtime accepted the user candidate needs its ancestors + 6.
  const auto need = (*alone)->witness.held_ancestors.size() + 6;
  // One handle short gets past the first comparison and runs out in the user candidate's witness,
  // hence the other message.
  EXPECT_EQ(verify(need - 1).error().message(), "Destination witness handle budget exceeded.");
}

TEST(WebView2Recheck, EveryChangeAfterVerificationIsSeen) {
  struct Case {
    const char* name;
    std::function<void(WebView2World&, const fs::path&)> change;
    std::string error;
  };
  // Losing the value and losing the whole key have different texts. An unreadable version is
  // reported as malformed and not as changed.
  const Case cases[] = {
      {"hard link added", [](auto&, const fs::path& exe) { fs::create_hard_link(exe, exe.parent_path() / "second.exe"); },
       std::string(texts::link_count_changed)},
      {"pv changed", [](auto& w, const fs::path&) { w.set_pv(RegistryRoot::LocalMachine, RegistryView::View32, "157.0.0.0"); },
       std::string(texts::changed_before)},
      {"pv removed",
       [](auto& w, const fs::path&) {
         ASSERT_TRUE(w.writer.open_key(RegistryRoot::LocalMachine, kWebView2ClientKey, RegistryView::View32)->delete_value("pv"));
       },
       std::string(texts::changed_before)},
      {"pv malformed", [](auto& w, const fs::path&) { w.set_pv(RegistryRoot::LocalMachine, RegistryView::View32, "x"); },
       std::string(texts::malformed)},
      {"key removed",
       [](auto& w, const fs::path&) {
         ASSERT_TRUE(w.writer.delete_tree(RegistryRoot::LocalMachine, kWebView2ClientKey, RegistryView::View32));
       },
       std::string(texts::disappeared)},
      {"version folder replaced",
       [](auto&, const fs::path& exe) {
         const auto folder = exe.parent_path();
         // The version folder keeps its name but is now another, empty folder. The registration is
         // untouched, so this has to be noticed from the folders and not from pv.
         fs::rename(folder, folder.string() + ".old");
         fs::create_directory(folder);
       },
       std::string(transaction::kTopologyChangedText)},
  };
  for (const auto& c : cases) {
    WebView2World w;
    const auto exe = w.install(true, "156.0.4314.42");
    auto verified = w.verify();
    // Fatal, because the re-check below takes the verified runtime out of both wrappers.
    ASSERT_TRUE(verified && *verified) << c.name;
    // The change is made while the verified result is still alive, just as something could change
    // between the verification and the start.
    c.change(w, exe);
    auto rechecked = recheck_webview2_registration(w.context, **verified);
    ASSERT_FALSE(rechecked) << c.name;
    EXPECT_EQ(rechecked.error().message(), c.error) << c.name;
  }
}

TEST_F(WebView2Fixture, ThePlanCoversEachTargetAndThePreparationCompletesItsOwnPackage) {
  // Any digest will do, since the plan compares size, digest and kind and no package file is
  // written here.
  const std::string pinned = sha256_hex(std::string_view("the pinned package"));
  pins.msi_release = {123'456, pinned};
  const WebView2PlanPackage package{123'456, pinned, PackageKind::Msi};
  // Each variant differs from the pinned package in a single field, so a match that left one field
  // out would show up in its own case.
  auto other_digest = package;
  other_digest.sha256 = sha256_hex(std::string_view("another"));
  auto other_size = package;
  other_size.size += 1;
  auto other_kind = package;
  other_kind.kind = PackageKind::PortableZip;
  // Gives the status a known registration to report, checked below as found and not machine-wide.
  install(false, "156.0.4314.42");
  const auto status = [](WebView2Coverage c) { return c.as_status() != nullptr; };

  struct Case {
    const char* name;
    WebView2PlanTarget target;
    Os os;
    // When both flags are false a third answer is expected: there is a package to install, but no
    // status has been worked out for it.
    bool expect_status;
    bool expect_no_package;
  };
  const Case cases[] = {
      {"pinned", {"belmuth", package}, Os::Windows, true, false},
      {"uninstall", {"belmuth", std::nullopt}, Os::Windows, false, true},
      {"another digest", {"belmuth", other_digest}, Os::Windows, false, false},
      {"another size", {"belmuth", other_size}, Os::Windows, false, false},
      {"another kind", {"belmuth", other_kind}, Os::Windows, false, false},
      {"another platform", {"belmuth", package}, Os::Linux, false, false},
      {"another app", {"apprentice", package}, Os::Windows, false, false},
  };
  for (const auto& c : cases) {
    WebView2PlanInput review{{c.target}, c.os, Arch::X64};
    auto plan = plan_webview2_prerequisites(context, review, {});
    ASSERT_TRUE(plan) << c.name;
    // Coverage is looked up by app id, so targets without a status need an entry too.
    const auto& coverage = plan->at(c.target.app_id);
    EXPECT_EQ(status(coverage), c.expect_status) << c.name;
    EXPECT_EQ(std::holds_alternative<WebView2Coverage::NoPackage>(coverage.variant), c.expect_no_package) << c.name;
    if (c.expect_status) {
      EXPECT_EQ(coverage.as_status()->registered, (RegisteredRuntime{RegisteredRuntime::Found{"156.0.4314.42", false}}));
    }
  }

  // The preparation's own MSI package, not the pinned release: both roads.
  WebView2PlanInput review{{{"belmuth", other_digest}}, Os::Windows, Arch::X64};
  auto plan = *plan_webview2_prerequisites(context, review, {});
  ASSERT_FALSE(status(plan.at("belmuth")));
  // Completing with a package other than the one in the review succeeds but leaves the plan as it
  // was.
  ASSERT_TRUE(complete_webview2_coverage(context, review, package, plan, {}));
  EXPECT_FALSE(status(plan.at("belmuth")));  // inspected another package
  // The digest now agrees with the review's own target, so the status is filled in although this
  // is not the pinned release.
  ASSERT_TRUE(complete_webview2_coverage(context, review, other_digest, plan, {}));
  EXPECT_TRUE(status(plan.at("belmuth")));
  // A new plan is needed, because the one above already has its status.
  auto again = *plan_webview2_prerequisites(context, review, {});
  EXPECT_FALSE(complete_webview2_coverage(context, review, other_digest, again, [] { return true; }));

  int polls = 0;
  // Two targets, one without a package, so that cancellation is also tried in a plan that covers
  // more than one app.
  WebView2PlanInput two{{{"belmuth", package}, {"apprentice", std::nullopt}}, Os::Windows, Arch::X64};
  // Counts the polls without cancelling; the loop then cancels at each in turn and must get no
  // plan, not even a partial one.
  ASSERT_TRUE(plan_webview2_prerequisites(context, two, [&] { return ++polls < 0; }));
  for (int at = 1; at <= polls; ++at) {
    int n = 0;
    EXPECT_FALSE(plan_webview2_prerequisites(context, two, [&] { return ++n == at; })) << "poll " << at;
  }
}

}  // namespace
}  // namespace orvane::msi
