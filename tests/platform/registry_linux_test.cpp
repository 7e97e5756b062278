// The Linux registry file: its clock, its damage and the denied mark kept in it.
#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "native/core/log.h"
#include "platform/error.h"
#include "platform_test_support.h"

namespace orvane::platform {
namespace {

struct RegistryFileTest : test::MachineFixture {
  std::uint64_t tick = 133000000000000000ULL;
  Registry registry{machine, [this] { return tick; }};
};

// Times come from the injected clock; a change moves them forward even when it stands still.
TEST_F(RegistryFileTest, LastWriteTimesFollowTheClock) {
  auto key = *registry.create_key(RegistryRoot::LocalMachine, "SOFTWARE\\Info");
  auto before = *key.last_write_time();
  EXPECT_EQ(before, tick);
  ASSERT_TRUE(key.set_dword("n", 1));
  auto after = *key.last_write_time();
  EXPECT_GT(after, before);
  EXPECT_EQ(*key.last_write_time(), after);  // reading changes nothing
  tick += 1000000;
  ASSERT_TRUE(key.delete_value("n"));
  EXPECT_EQ(*key.last_write_time(), tick);
}

// The denied mark is a line of the file, so that other processes meet it too.
TEST_F(RegistryFileTest, DeniedMarkIsKeptInTheFile) {
  auto key = registry.create_key(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App", RegistryView::View64);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->set_string("A", "1"));
  ASSERT_TRUE(registry.set_access_denied(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\App", RegistryView::View64, true));
  const auto text = orvane::test::read_file(machine.root() / "registry.txt");
  EXPECT_NE(text.find(":SOFTWARE\\Vendor\\App\ndenied\nvalue "), std::string::npos);
  EXPECT_EQ(*rewrite_registry_text(text), text);
  // "denied" stands only right after its key line.
  EXPECT_FALSE(rewrite_registry_text("orvane-registry 1\nnext-id 3\ndenied\n"));
  EXPECT_FALSE(rewrite_registry_text("orvane-registry 1\nnext-id 3\nkey 1 0 HKEY_CURRENT_USER :\ndenied\ndenied\n"
                                     "key 2 0 HKEY_LOCAL_MACHINE :\n"));
}

TEST_F(RegistryFileTest, CorruptFileIsReportedNotReplaced) {
  ASSERT_TRUE(registry.create_key(RegistryRoot::CurrentUser, "Software\\X"));
  const auto file = machine.root() / "registry.txt";
  orvane::test::write_file(file, "orvane-registry 1\ngarbage\n");
  Registry fresh(machine);
  auto key = fresh.open_key(RegistryRoot::CurrentUser, "Software\\X");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().code, win32::baddb);
  EXPECT_FALSE(fresh.create_key(RegistryRoot::CurrentUser, "Software\\Y"));
  EXPECT_EQ(orvane::test::read_file(file), "orvane-registry 1\ngarbage\n");
}

// A damaged file, whatever its kind, is refused, left as it is and named in one warning; keys
// whose names the key functions would refuse are damage too, so that every listed key opens.
TEST(RegistryFile, DamagedFilesAreReportedOnceAndLeftAsTheyAre) {
  const std::string base =
      "orvane-registry 1\nnext-id 3\nkey 1 5 HKEY_CURRENT_USER :\nkey 2 5 HKEY_LOCAL_MACHINE :\n";
  struct Case {
    std::string name;
    std::string text;  // the file's bytes, unless `plant` makes something else
    std::string why;   // "" for a good file
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> plant;
  };
  const auto text_case = [](std::string name, std::string text, std::string why) {
    return Case{std::move(name), std::move(text), std::move(why), nullptr};
  };
  std::vector<Case> cases = {
      text_case("escaped blank", base + "key 3 5 HKEY_CURRENT_USER :A%20B\n", ""),
      text_case("escaped NUL", base + "key 3 5 HKEY_CURRENT_USER :A%00B\n", "line 5"),
      text_case("raw NUL", base + std::string("key 3 5 HKEY_CURRENT_USER :A\0B\n", 31), "line 5"),
      text_case("raw control", base + "key 3 5 HKEY_CURRENT_USER :A\x01" "B\n", "line 5"),
      text_case("raw tab in a value", base + "value 1 :v\t :00\n", "line 5"),
      text_case("carriage return", "orvane-registry 1\r\nnext-id 3\n", "line 1"),
      text_case("long key name", base + "key 3 5 HKEY_CURRENT_USER :" + std::string(766, 'k') + "\n", "line 5"),
      text_case("no final newline", base.substr(0, base.size() - 1), "line 4"),
      text_case("empty", "", "line 1"),
      {"link", base, "a symbolic link",
       [](const std::filesystem::path& file, const std::filesystem::path& outside) {
         std::filesystem::create_symlink(outside, file);
       }},
      {"fifo", "", "not a plain file",
       [](const std::filesystem::path& file, const std::filesystem::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"folder", "", "not a plain file",
       [](const std::filesystem::path& file, const std::filesystem::path&) { std::filesystem::create_directory(file); }},
      {"huge", "", "larger than 64 MiB",
       [](const std::filesystem::path& file, const std::filesystem::path&) {
         orvane::test::write_file(file, "");
         std::filesystem::resize_file(file, 64ull * 1024 * 1024 + 1);  // sparse: costs no disk
       }},
  };
  orvane::test::TempDir temp;
  const auto outside = temp.path() / "outside.txt";
  orvane::test::write_file(outside, base);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = Machine::open(MachineOptions{.root = temp.path() / std::to_string(n++), .user_name = "alice"});
    ASSERT_TRUE(opened);
    const auto file = opened->root() / "registry.txt";
    if (c.plant) {
      c.plant(file, outside);
    } else {
      orvane::test::write_file(file, c.text);
    }
    // A writer that holds the FIFO open must not make the read wait for it.
    const int writer = c.name == "fifo" ? ::open(file.c_str(), O_RDWR | O_NONBLOCK) : -1;
    auto recorder = std::make_shared<log::RecordingLogger>();
    log::set_logger(recorder);
    Registry registry(*opened);
    auto key = registry.open_key(RegistryRoot::CurrentUser, "");
    auto again = registry.create_key(RegistryRoot::CurrentUser, "Software\\New");
    log::set_logger(nullptr);
    if (writer >= 0) ::close(writer);
    if (c.why.empty()) {
      EXPECT_TRUE(key);
      EXPECT_TRUE(registry.open_key(RegistryRoot::CurrentUser, "A B"));
      EXPECT_TRUE(recorder->records().empty());
      continue;
    }
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().code, win32::baddb);
    EXPECT_FALSE(again);
    const auto records = recorder->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Warn);
    EXPECT_EQ(records[0].target, kPlatformLogTarget);
    EXPECT_EQ(records[0].message, "the registry file " + file.string() + " is damaged (" + c.why + "); it is left as it is");
    if (!c.plant) {
      EXPECT_EQ(orvane::test::read_file(file), c.text);
    }
  }
  EXPECT_EQ(orvane::test::read_file(outside), base);
}

}  // namespace
}  // namespace orvane::platform
