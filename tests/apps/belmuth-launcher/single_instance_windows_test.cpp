// The single instance in states Windows has: the token file held by another program, links
// of Windows' kinds in its place, and the loopback port taken by a program that is no Orvane.
#include <winsock2.h>
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "instance_fixture.h"
#include "tests/support/host_files.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using testing_support::counting_random;
using testing_support::SingleInstance;
using testing_support::token_file;

constexpr char kCountingToken[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// A token file another program holds without sharing is neither read nor replaced: this start
// goes without a token, and the next one finds the same token again.
TEST_F(SingleInstance, ATokenFileHeldByAnotherProgramStays) {
  const auto token = load_instance_token(*machine, counting_random());
  ASSERT_EQ(token, kCountingToken);
  {
    auto held = test::hold_without_sharing(token_file(machine));
    EXPECT_EQ(load_instance_token(*machine, [](std::span<std::uint8_t> b) { std::fill(b.begin(), b.end(), 0xee); }),
              std::nullopt);
  }
  EXPECT_EQ(test::read_file(token_file(machine)), kCountingToken);
  EXPECT_EQ(load_instance_token(*machine, counting_random()), token);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(token_file(machine).parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{".instance-token"});  // no temporary file was left
}

// A symbolic link or a junction is refused unread and goes (what it leads to stays); a folder
// stays and gives no token; a large file is replaced.
TEST_F(SingleInstance, WindowsLinksOrOtherThingsInPlaceOfTheTokenAreNeverRead) {
  const fs::path file = token_file(machine);
  const fs::path outside = machine.temp.path() / "outside";
  const std::string shown = "C:\\Users\\tester\\AppData\\Local\\Belmuth Launcher\\.instance-token";
  std::vector<std::string> unmade;
  const struct {
    std::string name;
    std::function<test::LinkMade()> plant;
    std::optional<std::string> token;
    std::string why;
  } cases[] = {
      {"a symbolic link", [&] { return test::make_file_link(file, outside / "key.txt"); }, kCountingToken,
       "a symbolic link"},
      {"a junction", [&] { return test::make_folder_link(file, outside); }, kCountingToken, "a symbolic link"},
      {"a folder", [&] { fs::create_directory(file); return test::LinkMade{true, {}}; }, std::nullopt,
       "not a plain file"},
      {"a large file", [&] { test::write_file(file, std::string(5000, 'k')); return test::LinkMade{true, {}}; },
       kCountingToken, "larger than 4096 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    fs::create_directories(outside);
    test::write_file(outside / "key.txt", "a key someone else knows");
    if (const auto made = c.plant(); !made) {
      unmade.push_back(c.name + ": " + made.why);
      continue;
    }
    logger = std::make_shared<log::RecordingLogger>();
    log::set_logger(logger);
    EXPECT_EQ(load_instance_token(*machine, counting_random()), c.token);
    EXPECT_EQ(warnings(), std::vector<std::string>{"the instance token file " + shown + " is " + c.why +
                                                   "; not reading it, and making a new one"});
    EXPECT_EQ(test::read_file(outside / "key.txt"), "a key someone else knows");
    if (c.token) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
      EXPECT_EQ(test::read_file(file), *c.token);
    } else {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(file)));
    }
  }
  if (!unmade.empty()) GTEST_SKIP() << "this system cannot make every link: " << ::testing::PrintToString(unmade);
}

// A socket of another program on the port: bound with SO_EXCLUSIVEADDRUSE as Windows servers
// bind theirs (a later bind then fails with WSAEACCES or WSAEADDRINUSE, never takes the port),
// or with SO_REUSEADDR, as a program would that means to take a port in use.
class PortHolder {
 public:
  enum class Option { Exclusive, Reuse };
  PortHolder(std::uint16_t port, bool listening, Option option = Option::Exclusive,
             std::uint32_t address_to_bind = INADDR_LOOPBACK) {
    WSADATA data{};
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return;
    BOOL on = TRUE;
    (void)::setsockopt(socket_, SOL_SOCKET, option == Option::Exclusive ? SO_EXCLUSIVEADDRUSE : SO_REUSEADDR,
                       reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(address_to_bind);
    held_ = ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            (!listening || ::listen(socket_, SOMAXCONN) == 0);
  }
  ~PortHolder() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    if (started_) ::WSACleanup();
  }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool held() const { return held_; }

 private:
  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
  bool held_ = false;
};

// The instance's listener binds its port exclusively: a program that binds the port over it
// with SO_REUSEADDR (on 127.0.0.1 or on every address) is refused, so it cannot catch the show
// requests of later starts, which still reach the listener.
TEST_F(SingleInstance, NoOtherProgramCanBindTheListenersPortOverIt) {
  auto requests = acquire_single_instance(*machine, nullptr, options());
  ASSERT_TRUE(requests);
  ASSERT_TRUE(requests->live());
  for (const std::uint32_t address : {std::uint32_t{INADDR_LOOPBACK}, std::uint32_t{INADDR_ANY}}) {
    SCOPED_TRACE(address == INADDR_ANY ? "every address" : "127.0.0.1");
    PortHolder taker(port, true, PortHolder::Option::Reuse, address);
    EXPECT_FALSE(taker.held());
    EXPECT_EQ(testing_support::exchange(port, "orvane:show"), "");
    EXPECT_EQ(testing_support::next_request(*requests), false);
  }
}

// Whoever holds the port, the start goes on without the service: a program that
// listens and never answers is no proof of an instance; one that only holds the port refuses
// every connection.
TEST_F(SingleInstance, APortTakenByAnotherProgramCannotStopTheStart) {
  const std::string unproven = "the program on the single-instance port (127.0.0.1:" + std::to_string(port) +
                               ") didn't prove it is this user's Orvane; starting anyway";
  const struct {
    const char* holder;
    bool listening;
    std::vector<std::string> warnings;
  } cases[] = {
      {"listening, never answering", true, {unproven}},
      {"bound, not listening", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    PortHolder holder(port, c.listening);
    ASSERT_TRUE(holder.held());
    ASSERT_FALSE(platform::LoopbackListener::bind(port));
    logger = std::make_shared<log::RecordingLogger>();
    log::set_logger(logger);
    auto result = acquire_single_instance(*machine, nullptr, options());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->live());
    EXPECT_EQ(warnings(), c.warnings);
  }
}

}  // namespace
}  // namespace orvane::launcher
