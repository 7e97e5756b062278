/*
 * Checks the registry through its public calls: typed values, key views, listing, deletion, key
 * information, and writers that work at the same time. Each test has a private machine, and the
 * registry's content belongs to that machine's root, so tests cannot meet each other's keys. Many
 * tests write through the fixture's registry and read through a second Registry on the same
 * machine, which proves that the change was stored and not just remembered by one object. Keys
 * stay tied to the key they were opened on, so the tests also hold some open across deletion and
 * access changes.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "native/core/log.h"
#include "platform/process.h"
#include "platform/error.h"
#include "platform_test_support.h"

namespace orvane::platform {
namespace {

// The registry comes last because it is built from the machine and its clock reads tick through
// this. The clock stands still unless a test moves tick.
struct RegistryTest : test::MachineFixture {
  std::uint64_t tick = 133000000000000000ULL;
  Registry registry{machine, [this] { return tick; }};
};

// Covers the typed setters with text beyond ASCII, an embedded zero byte, an unnamed value and a
// name with a percent sign, each a place where storing and reading back could change the data.
TEST_F(RegistryTest, TypedValuesRoundTripAndSurviveANewRegistryObject) {
  auto key = registry.create_key(RegistryRoot::CurrentUser, "Software\\belmuth\\Belmuth");
  ASSERT_TRUE(key) << key.error().message;
  ASSERT_TRUE(key->set_string("InstallDir", "C:\\Program Files\\Belmuth ü"));
  ASSERT_TRUE(key->set_expand_string("Path", "%ProgramFiles%\\x"));
  ASSERT_TRUE(key->set_multi_string("List", {"a", "b c", "ж"}));
  ASSERT_TRUE(key->set_dword("Count", 0xDEADBEEF));
  ASSERT_TRUE(key->set_qword("Big", 0x0123456789ABCDEFULL));
  ASSERT_TRUE(key->set_binary("Raw", {0x00, 0x20, 0x25, 0xFF}));
  ASSERT_TRUE(key->set_string("", "default value"));
  // The most significant byte comes first, so {0, 0, 1, 2} must read as 0x0102 (258). The %41 in
  // the name is plain text and must not come back as the letter A.
  ASSERT_TRUE(key->set_value("Odd name with spaces %41", RegistryValue{reg_type::dword_big_endian, {0, 0, 1, 2}}));

  Registry other(machine);  // reads the file afresh
  // Lookup ignores case, but path() gives the spelling the key was created with, not the one used
  // to open it.
  auto again = other.open_key(RegistryRoot::CurrentUser, "SOFTWARE\\BELMUTH\\belmuth");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path(), "HKEY_CURRENT_USER\\Software\\belmuth\\Belmuth");
  EXPECT_EQ(*again->read_string("installdir"), "C:\\Program Files\\Belmuth ü");
  EXPECT_EQ(*again->read_string("Path"), "%ProgramFiles%\\x");  // not expanded
  EXPECT_EQ(*again->read_multi_string("List"), (std::vector<std::string>{"a", "b c", "ж"}));
  EXPECT_EQ(*again->read_dword("Count"), 0xDEADBEEFu);
  EXPECT_EQ(*again->read_qword("Big"), 0x0123456789ABCDEFULL);
  EXPECT_EQ(again->query_value("Raw")->data, (std::vector<std::uint8_t>{0x00, 0x20, 0x25, 0xFF}));
  EXPECT_EQ(*again->read_string(""), "default value");
  EXPECT_EQ(*again->read_dword("odd name with spaces %41"), 0x0102u);

  auto sz = again->query_value("InstallDir");
  EXPECT_EQ(sz->type, reg_type::sz);
  EXPECT_EQ(sz->data.size() % 2, 0u);
  EXPECT_EQ(sz->data[sz->data.size() - 1], 0);  // NUL-terminated UTF-16
  EXPECT_EQ(sz->data[sz->data.size() - 2], 0);

  auto values = again->values();
  // The unnamed default value counts as one of the eight.
  ASSERT_EQ(values->size(), 8u);
  EXPECT_EQ(again->values(3)->size(), 3u);  // a limit stops the listing
}

// A machine's registry belongs to its root: the same root (another process's Machine, say)
// meets the same keys, another root its own fresh registry.
TEST_F(RegistryTest, TheRegistryBelongsToTheMachineRoot) {
  ASSERT_TRUE(registry.create_key(RegistryRoot::CurrentUser, "Software\\Mine"));
  auto same = Machine::open({.root = machine.root(), .user_name = "alice"});
  auto other = Machine::open({.root = temp.path() / "other", .user_name = "alice"});
  ASSERT_TRUE(same && other);
  EXPECT_TRUE(Registry(*same).open_key(RegistryRoot::CurrentUser, "Software\\Mine"));
  const Registry fresh(*other);
  // Opening a missing key fails and does not create it. The next check shows that a fresh registry
  // is not empty: it starts with the system's own keys.
  EXPECT_EQ(fresh.open_key(RegistryRoot::CurrentUser, "Software\\Mine").error().code, win32::file_not_found);
  EXPECT_TRUE(fresh.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
}

// Windows lists values in the order they were first set; Wine 8 lists them by name.
TEST_F(RegistryTest, ValuesAreListedInTheOrderFirstSet) {
  auto key = *registry.create_key(RegistryRoot::CurrentUser, "Software\\Order");
  for (const char* name : {"b", "a", "C"}) ASSERT_TRUE(key.set_dword(name, 1));
  ASSERT_TRUE(key.set_dword("a", 2));  // a value set again keeps its place
  const auto values = key.values();
  ASSERT_TRUE(values);
  std::vector<std::string> names;
  for (const auto& entry : *values) names.push_back(entry.name);
  // A case-blind sort by name gives a, b, C, which differs from the order of setting, so the two
  // kinds of system can be told apart.
  if (names == std::vector<std::string>{"a", "b", "C"}) GTEST_SKIP() << "this system lists values by name (Wine)";
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "C"}));
}

// The typed readers check the type first and the size second: a string read as a number is
// bad_file_type, while a dword that holds two bytes has the right type and is invalid_data.
TEST_F(RegistryTest, Win32CodesForMissingKeysValuesAndWrongTypes) {
  EXPECT_EQ(registry.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\Nope").error().code, win32::file_not_found);
  auto key = *registry.create_key(RegistryRoot::CurrentUser, "Software\\T");
  EXPECT_EQ(key.query_value("missing").error().code, win32::file_not_found);
  EXPECT_EQ(key.delete_value("missing").error().code, win32::file_not_found);
  ASSERT_TRUE(key.set_string("s", "x"));
  ASSERT_TRUE(key.set_value("short", RegistryValue{reg_type::dword, {1, 2}}));
  ASSERT_TRUE(key.set_multi_string("m", {"a"}));
  EXPECT_EQ(key.read_dword("s").error().code, win32::bad_file_type);
  EXPECT_EQ(key.read_dword("short").error().code, win32::invalid_data);
  EXPECT_EQ(key.read_string("m").error().code, win32::bad_file_type);
  EXPECT_EQ(key.read_qword("s").error().code, win32::bad_file_type);
  EXPECT_EQ(win32_error_text(win32::file_not_found), "The system cannot find the file specified.");
}

// With the 32-bit view, a path below HKLM\SOFTWARE gets WOW6432Node put in after SOFTWARE, and
// path() shows the redirected place. The same data can then be reached by naming that place
// outright, but not by the plain path in the 64-bit view.
TEST_F(RegistryTest, ThirtyTwoBitViewRedirectsMachineSoftwareOnly) {
  auto k32 = registry.create_key(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App", RegistryView::View32);
  ASSERT_TRUE(k32);
  EXPECT_EQ(k32->path(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor\\App");
  ASSERT_TRUE(k32->set_string("InstallDir", "C:\\Program Files (x86)\\App"));
  EXPECT_EQ(registry.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App", RegistryView::View64).error().code,
            win32::file_not_found);
  auto explicit_path = registry.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Vendor\\App");
  ASSERT_TRUE(explicit_path);
  EXPECT_EQ(*explicit_path->read_string("InstallDir"), "C:\\Program Files (x86)\\App");
  // Already redirected paths are not redirected twice.
  EXPECT_TRUE(registry.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Vendor", RegistryView::View32));
  // HKCU is one key in both views.
  auto cu = *registry.create_key(RegistryRoot::CurrentUser, "Software\\Shared", RegistryView::View32);
  EXPECT_EQ(cu.path(), "HKEY_CURRENT_USER\\Software\\Shared");
  EXPECT_TRUE(registry.open_key(RegistryRoot::CurrentUser, "Software\\Shared", RegistryView::View64));
  // Seeded machine values differ by view.
  auto v64 = registry.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                               RegistryView::View64);
  auto v32 = registry.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                               RegistryView::View32);
  // Both views use the same value name and get different folders, because each view has its own
  // key. The 64-bit key also carries the 32-bit folder under a separate name.
  EXPECT_EQ(*v64->read_string("ProgramFilesDir"), "C:\\Program Files");
  EXPECT_EQ(*v32->read_string("ProgramFilesDir"), "C:\\Program Files (x86)");
  EXPECT_EQ(*v64->read_string("ProgramFilesDir (x86)"), "C:\\Program Files (x86)");
}

// The class is made first while the user has none, so it lands in the machine's classes. Once the
// user's key exists, the same ClassesRoot path leads to that one, although the machine's key is
// still there.
TEST_F(RegistryTest, ClassesRootPrefersTheUsersClasses) {
  auto machine_key = *registry.create_key(RegistryRoot::ClassesRoot, "discord\\shell\\open\\command");
  EXPECT_EQ(machine_key.path(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\discord\\shell\\open\\command");
  ASSERT_TRUE(machine_key.set_string("", "machine"));
  auto user_key = *registry.create_key(RegistryRoot::CurrentUser, "Software\\Classes\\discord\\shell\\open\\command");
  ASSERT_TRUE(user_key.set_string("", "user"));
  EXPECT_EQ(*registry.open_key(RegistryRoot::ClassesRoot, "discord\\shell\\open\\command")->read_string(""), "user");
}

TEST_F(RegistryTest, EnumerationDeletionAndDeletedHandles) {
  auto root = *registry.create_key(RegistryRoot::CurrentUser, "Software\\E");
  ASSERT_TRUE(root.create_subkey("b\\deep"));
  ASSERT_TRUE(root.create_subkey("A"));
  ASSERT_TRUE(root.create_subkey("c"));
  // Names come back sorted, not in the order of creation, which was b, A, c.
  EXPECT_EQ(*root.subkey_names(), (std::vector<std::string>{"A", "b", "c"}));
  // delete_key refuses a key that still has subkeys; delete_tree takes the key with everything
  // below it. The handle to deep is opened in between, so that it outlives its key.
  EXPECT_EQ(registry.delete_key(RegistryRoot::CurrentUser, "Software\\E\\b").error().code, win32::access_denied);
  auto deep = *root.open_subkey("b\\deep");
  ASSERT_TRUE(registry.delete_tree(RegistryRoot::CurrentUser, "Software\\E\\B"));
  EXPECT_EQ(*root.subkey_names(), (std::vector<std::string>{"A", "c"}));
  EXPECT_EQ(deep.set_dword("x", 1).error().code, win32::key_deleted);
  // A key re-created under the same name is another key.
  ASSERT_TRUE(root.create_subkey("b\\deep"));
  EXPECT_EQ(deep.info().error().code, win32::key_deleted);
  EXPECT_EQ(registry.delete_key(RegistryRoot::CurrentUser, "Software\\E\\gone").error().code, win32::file_not_found);
  // An empty path names the root itself, which cannot be deleted.
  EXPECT_EQ(registry.delete_key(RegistryRoot::CurrentUser, "").error().code, win32::access_denied);
}

// Name lengths count characters, so "Longer name" is 11, while data lengths count bytes, so the
// 100-byte value outweighs the 8 bytes of "abc". The longest name and the longest data are tracked
// separately and need not belong to one value.
TEST_F(RegistryTest, KeyInfoAndLastWriteTimeFollowChanges) {
  auto key = *registry.create_key(RegistryRoot::LocalMachine, "SOFTWARE\\Info");
  ASSERT_TRUE(key.set_string("Name", "abc"));     // 8 bytes with NUL
  ASSERT_TRUE(key.set_binary("Longer name", std::vector<std::uint8_t>(100)));
  ASSERT_TRUE(key.create_subkey("Sub"));
  auto info = *key.info();
  EXPECT_EQ(info.value_count, 2u);
  EXPECT_EQ(info.subkey_count, 1u);
  EXPECT_EQ(info.max_value_name_length, 11u);
  EXPECT_EQ(info.max_value_data_length, 100u);
  EXPECT_EQ(info.max_subkey_name_length, 3u);
  EXPECT_GT(info.last_write_time, 116444736000000000ULL);  // after 1970: a real FILETIME
  ASSERT_TRUE(key.set_dword("n", 1));
  auto after = *key.last_write_time();
  // Equal times are accepted here, as two changes can fall within one step of the clock.
  EXPECT_GE(after, info.last_write_time);
  EXPECT_EQ(*key.last_write_time(), after);  // reading changes nothing
  EXPECT_EQ(key.info()->value_count, 3u);
}

// Several processes: only where the stand-in program is built.
#ifdef ORVANE_PLATFORM_STANDIN
TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing) {
  // Three children and this process add 20 values each under different prefixes, so 80 must
  // remain. If a writer stored the key from a stale reading, it would drop values the others had
  // just added and the count would fall short.
  constexpr int kPerWriter = 20;
  std::vector<Process> writers;
  for (const char* prefix : {"a", "b", "c"}) {
    ProcessCommand command;
    command.program = *machine.to_windows_path(std::filesystem::absolute(ORVANE_PLATFORM_STANDIN));
    command.command_line = "standin regset Software\\Shared " + std::string(prefix) + " " + std::to_string(kPerWriter);
    auto started = start_process(machine, command);
    ASSERT_TRUE(started) << started.error().message;
    // The vector takes over the running child; the Process moved from holds none.
    writers.push_back(std::move(*started));
  }
  // This process writes too, through its own registry object.
  auto key = *registry.create_key(RegistryRoot::CurrentUser, "Software\\Shared");
  for (int i = 0; i < kPerWriter; ++i) ASSERT_TRUE(key.set_dword("main" + std::to_string(i), 7));
  // All children must have ended before the count, or values still to come would look lost.
  for (auto& w : writers) EXPECT_EQ(*w.wait(), 0u);
  Registry reader(machine);
  auto values = reader.open_key(RegistryRoot::CurrentUser, "Software\\Shared")->values();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size(), 4u * kPerWriter);
  // Each child's values are numbered from 0 and hold their own number, so the last of the twenty
  // is b19 with 19.
  EXPECT_EQ(*reader.open_key(RegistryRoot::CurrentUser, "Software\\Shared")->read_dword("b19"), 19u);
}
#endif

// The two test seams: a hook after each query (a second Registry rewrites the key between
// two reads) and a denied mark that a registry opened afresh meets.
TEST_F(RegistryTest, QueryHookAndDeniedMarkSeams) {
  auto key = registry.create_key(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App", RegistryView::View64);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->set_string("A", "1"));
  int calls = 0;
  // This writer shares tick but moves it at each reading, so its change gets a later time than the
  // one the first query saw. It has no hook, so its own calls are not counted.
  Registry writer(machine, [this] { return ++tick; });
  // Only the first query triggers the write; without that condition B would be set again after
  // each later query.
  registry.set_after_query_hook([&] {
    if (++calls == 1) {
      ASSERT_TRUE(writer.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App")->set_string("B", "2"));
    }
  });
  ASSERT_TRUE(key->last_write_time());
  EXPECT_EQ(*key->read_string("A"), "1");
  EXPECT_EQ(*key->read_string("B"), "2");  // written by the hook after the first query
  EXPECT_EQ(key->values()->size(), 2u);
  // One call each for last_write_time, the two read_string calls and values.
  EXPECT_EQ(calls, 4);
  // The hook refers to local variables of this test, and the registry outlives them, so it must be
  // cleared before the test ends.
  registry.set_after_query_hook({});

  // The 32-bit view leads to a key under WOW6432Node that was never made. Setting the mark does
  // not create it, so the call fails.
  ASSERT_TRUE(registry.set_access_denied(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App", RegistryView::View32,
                                         true).error().code == win32::file_not_found);
  ASSERT_TRUE(registry.set_access_denied(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App", RegistryView::View64, true));
  Registry fresh(machine);
  // The mark covers the key itself and is checked when it is opened: the parent still opens, a
  // handle opened earlier still reads, and create_key on the existing key is refused as well.
  EXPECT_EQ(fresh.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App").error().code, win32::access_denied);
  EXPECT_TRUE(fresh.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor"));
  EXPECT_EQ(*key->read_string("B"), "2");  // a key already open stays readable
  EXPECT_EQ(fresh.create_key(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App").error().code, win32::access_denied);
  ASSERT_TRUE(registry.set_access_denied(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App", RegistryView::View64, false));
  // The same object that was refused now succeeds, so it must look at the stored mark again and
  // not keep the earlier answer.
  EXPECT_TRUE(fresh.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App"));
  // A tree that holds a denied key is still deleted whole.
  ASSERT_TRUE(registry.create_key(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App\\Deep"));
  // The mark goes back on only after Deep exists, so the denied key sits in the middle of the
  // tree, with a parent above and a child below.
  ASSERT_TRUE(registry.set_access_denied(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App", RegistryView::View64, true));
  ASSERT_TRUE(registry.delete_tree(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor"));
  EXPECT_EQ(fresh.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor").error().code, win32::file_not_found);
}

}  // namespace
}  // namespace orvane::platform
