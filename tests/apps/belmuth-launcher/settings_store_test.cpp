/*
 * Checks the launcher's settings from the text of a store up to the file on disk. The
 * SettingsStore tests work on strings alone: settings go into a store as one text among others,
 * and the store is rendered or read back. The SettingsFile tests save through a TestMachine, whose
 * host() gives the real file behind a Windows path, so a test can plant it beforehand and read it
 * afterwards. A LogCapture has to exist before the call whose records it is to hold.
 */
#include <gtest/gtest.h>

#include "tests/apps/belmuth-launcher/launcher_test_machine.h"
#include "apps/belmuth-launcher/settings_file.h"
#include "native/core/log.h"
#include "tests/support/test_support.h"
#include "tests/support/log_capture.h"

namespace orvane::launcher {
namespace {

using testing_support::TestMachine;

std::string fixture(const std::string& name) { return test::read_file(test::fixture_path("settings/" + name)); }

using test::LogCapture;

TEST(SettingsStore, RendersTheFileLayout) {
  SettingsStore store;
  store_settings(store, default_settings());
  EXPECT_EQ(render_store(store).value(), fixture("default-store.ron"));

  // A folder written with two backslashes in the settings text stands with four in the file.
  Settings s;
  // The C++ literal stands for a single backslash; the settings text escapes it once, and the
  // store escapes that whole text again when it quotes it, quotation marks included.
  s.install_locations.root = "D:\\Apps";
  store_settings(store, s);
  EXPECT_NE(render_store(store)->find(R"(root:Some(\"D:\\\\Apps\"))"), std::string::npos);
}

TEST(SettingsStore, ReadsWhatItWritesAndKeepsOtherKeys) {
  const auto store = read_store(fixture("foreign-keys.ron"));
  ASSERT_TRUE(store) << store.error();
  ASSERT_EQ(store->entries().size(), 2u);
  // A foreign key's value comes back as the text it was, without being understood as settings.
  EXPECT_EQ(store->get("egui").value(), "(windows:{\"main\":(x:1)})");
  EXPECT_EQ(store->get("settings").value(), "(view:Table)");

  const auto again = read_store(fixture("default-store.ron"));
  ASSERT_TRUE(again) << again.error();
  // Reading takes two steps: the store gives the text under its key, and that text is then parsed
  // as settings.
  EXPECT_EQ(read_settings(again->get("settings").value()).value(), default_settings());
}

TEST(SettingsStore, RefusesWhatIsNotAMapOfTexts) {
  // Each text breaks the form in one way, among them a number as value or key, a second map after
  // the first, a missing colon and a missing closing brace.
  for (const std::string text : {"", "[]", "{\"a\": 1}", "{1: \"a\"}", "{\"a\": \"b\"} {}", "{\"a\" \"b\"}",
                                 "(settings: \"x\")", "{\"a\": \"b\"", "{\"a\": Some(\"b\")}"}) {
    EXPECT_FALSE(read_store(text)) << text;
  }
  // Comments, blanks around the map, an empty map and a comma after the last entry are all
  // accepted.
  EXPECT_TRUE(read_store(" // empty\n{ /* none */ }\n"));
  EXPECT_TRUE(read_store("{\"a\": \"b\",}"));
}

TEST(SettingsStore, StoredSettingsForTheWindow) {
  LogCapture capture;
  SettingsStore store;
  EXPECT_FALSE(stored_settings(store));
  store.set("settings", "(filter:Updates,view:Table)");
  const auto applied = stored_settings(store);
  ASSERT_TRUE(applied);
  // The stored filter is Updates, yet the window is given All; the view is taken as stored.
  EXPECT_EQ(applied->filter, Filter::All);
  EXPECT_EQ(applied->view, ViewMode::Table);
  store.set("settings", "(view:Table,view:Table)");
  EXPECT_FALSE(stored_settings(store));
  const auto records = capture.records();
  // One record for three calls: neither the empty store nor the usable settings log anything. The
  // column is 13 because "(view:Table," takes up the first 12 characters.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Debug);
  EXPECT_EQ(records[0].message, "ignoring the stored settings: 1:13: the field view is given twice");
}

TEST(SettingsFile, SaveKeepsForeignKeys) {
  TestMachine m;
  const std::string path = "C:\\Users\\tester\\AppData\\Roaming\\app.orvane.manager\\data\\app.ron";
  std::filesystem::create_directories(m.host(path).parent_path());
  // Planted before the save, as the keys to be kept can come only from the file already there.
  test::write_file(m.host(path), fixture("foreign-keys.ron"));
  Settings s;
  s.view = ViewMode::Table;
  ASSERT_TRUE(save_settings_file(*m, path, s));
  EXPECT_EQ(test::read_file(m.host(path)), fixture("foreign-keys-saved.ron"));
}

TEST(SettingsFile, SaveCreatesTheFolderAndRoundTrips) {
  TestMachine m;
  const std::string path = "C:\\portable\\OrvaneData\\data\\app.ron";
  Settings s;
  s.install_locations.root = "D:\\Apps\\Ünïcode";
  s.hidden = {"o'clock", "lumivar", "o'clock"};
  s.sort = SortKey::Latest;
  // No folder was made beforehand, so the save has to create the whole path.
  ASSERT_TRUE(save_settings_file(*m, path, s));
  const auto store = read_store(test::read_file(m.host(path))).value();
  EXPECT_EQ(read_settings(store.get("settings").value()).value(), s);
  // The letters must stand in the file as plain UTF-8; escaped, they would survive the round trip
  // but not be found here.
  EXPECT_NE(test::read_file(m.host(path)).find("Ünïcode"), std::string::npos);
}

TEST(SettingsFile, BrokenStoresAreReplaced) {
  TestMachine m;
  const std::string path = "C:\\data\\app.ron";
  std::filesystem::create_directories(m.host("C:\\data"));
  const std::string default_file = fixture("default-store.ron");

  {  // Not UTF-8: replaced without a word.
    // Each block has its own capture, so the records of one state don't count in another.
    LogCapture capture;
    test::write_file(m.host(path), "{\"egui\": \"\xff\"}");
    ASSERT_TRUE(save_settings_file(*m, path, default_settings()));
    EXPECT_EQ(test::read_file(m.host(path)), default_file);
    EXPECT_TRUE(capture.records().empty());
  }
  {  // Not a store: replaced after a warning naming the file and the problem.
    LogCapture capture;
    test::write_file(m.host(path), "{\"egui\": 3}");
    ASSERT_TRUE(save_settings_file(*m, path, default_settings()));
    EXPECT_EQ(test::read_file(m.host(path)), default_file);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Warn);
    EXPECT_EQ(records[0].target, "orvane::settings_file");
    // In {"egui": 3} the number is the tenth character of the first line.
    EXPECT_EQ(records[0].message, "C:\\data\\app.ron: 1:10: expected a text");
  }
  {  // Missing: a new store.
    // The block above left a correct file; unless it is removed, the comparison could pass without
    // a new one.
    std::filesystem::remove(m.host(path));
    ASSERT_TRUE(save_settings_file(*m, path, default_settings()));
    EXPECT_EQ(test::read_file(m.host(path)), default_file);
  }
}

TEST(SettingsFile, SaveFailureLeavesTheFile) {
  TestMachine m;
  // The file's folder is a file: the folder can't be created.
  test::write_file(m.host("C:\\blocked"), "x");
  const auto saved = save_settings_file(*m, "C:\\blocked\\app.ron", default_settings());
  ASSERT_FALSE(saved);
  // The error's write part is optional and is checked before it is followed.
  ASSERT_TRUE(saved.error().write);
  EXPECT_EQ(saved.error().write->step, storage::WriteFileError::Step::CreateFolder);
  EXPECT_EQ(saved.error().write->cause->code, platform::win32::already_exists);
  const auto text = save_settings_error_text(saved.error());
  // rfind from position 0 tests for a prefix, leaving the reason in the parentheses open.
  EXPECT_EQ(text.rfind("couldn't create C:\\blocked (", 0), 0u) << text;
  EXPECT_EQ(test::read_file(m.host("C:\\blocked")), "x");
}

}  // namespace
}  // namespace orvane::launcher
