// The single-instance service on a private port: the token file, the listener's answers, the
// hand-over, the take-over by a newer build, and peers that are not this user's instance.

#include "apps/belmuth-launcher/single_instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "instance_fixture.h"
#include "instance_peer.h"
#include "launcher_test_machine.h"
#include "native/core/log.h"
#include "tests/support/start_gate.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing_support::exchange;
using testing_support::free_port;
using testing_support::OnePeer;
using testing_support::TestMachine;
using testing_support::counting_random;
using testing_support::next_request;
using testing_support::SingleInstance;
using testing_support::token_file;

TEST_F(SingleInstance, TheTokenFileIsMadeOnceAndReused) {
  const auto token = load_instance_token(*machine, counting_random());
  ASSERT_TRUE(token);
  EXPECT_EQ(*token, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  EXPECT_EQ(test::read_file(token_file(machine)), *token);  // no line end
  EXPECT_EQ(fs::directory_iterator(token_file(machine).parent_path())->path().filename(), ".instance-token");
  EXPECT_EQ(load_instance_token(*machine, [](std::span<std::uint8_t> b) { std::fill(b.begin(), b.end(), 0xff); }),
            token);
}

TEST_F(SingleInstance, StoredTokensAreTrimmedAndUnusableOnesReplaced) {
  const std::string fresh = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const struct {
    std::string stored;
    std::string token;
  } cases[] = {
      {"  short one \n", "short one"},
      {"", fresh},
      {" \r\n\t", fresh},
      {"\xff\xfe", fresh},
      {std::string(4097, 'x'), fresh},  // beyond what a token file is read for
  };
  fs::create_directories(token_file(machine).parent_path());
  for (const auto& c : cases) {
    test::write_file(token_file(machine), c.stored);
    EXPECT_EQ(load_instance_token(*machine, counting_random()), c.token) << c.stored;
  }
  // A folder that can't be made: no token for this run.
  fs::remove_all(token_file(machine).parent_path());
  test::write_file(token_file(machine).parent_path(), "in the way");
  EXPECT_EQ(load_instance_token(*machine, counting_random()), std::nullopt);
}

// Starts that race for a token file that does not exist yet all end with the one token
// placed, and nothing else is left in the folder.
TEST_F(SingleInstance, RacingFirstStartsAllTakeTheOneTokenPlaced) {
  constexpr int kRacers = 8;
  for (int round = 0; round < 20; ++round) {
    fs::remove_all(token_file(machine).parent_path());
    test::StartGate start(kRacers);
    std::vector<std::optional<std::string>> tokens(kRacers);
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
      racers.emplace_back([&, i] {
        start.arrive_and_wait();
        tokens[i] = load_instance_token(*machine, system_random_source());
      });
    }
    for (auto& racer : racers) racer.join();
    const auto on_disk = test::read_file(token_file(machine));
    ASSERT_EQ(on_disk.size(), 64u);
    for (const auto& token : tokens) ASSERT_EQ(token, on_disk) << "round " << round;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(token_file(machine).parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names, std::vector<std::string>{".instance-token"}) << "round " << round;
  }
}

// Eight copies started at once on a machine that has no token yet: one runs, the other seven
// hand their request to it.
TEST_F(SingleInstance, EightFirstStartsAtOnceLeaveOneInstance) {
  constexpr int kStarts = 8;
  for (int round = 0; round < 5; ++round) {
    TestMachine fresh;
    const std::uint16_t round_port = free_port();
    ASSERT_NE(round_port, 0);
    InstanceOptions start_options;
    start_options.port = round_port;
    start_options.timings.reply = milliseconds(10000);  // a loaded machine is no reason to fail
    test::StartGate start(kStarts);
    std::vector<std::optional<ShowRequests>> results(kStarts);
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i) {
      starts.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] = acquire_single_instance(*fresh, std::make_shared<ShowHook>(), start_options);
      });
    }
    for (auto& s : starts) s.join();
    int live = 0;
    int handed_over = 0;
    ShowRequests* primary = nullptr;
    for (auto& result : results) {
      if (!result) {
        ++handed_over;
      } else if (result->live()) {
        ++live;
        primary = &*result;
      }
    }
    ASSERT_EQ(live, 1) << "round " << round;
    ASSERT_EQ(handed_over, kStarts - 1) << "round " << round;
    for (int i = 0; i < kStarts - 1; ++i) EXPECT_EQ(next_request(*primary), false) << "round " << round;
    EXPECT_THAT(warnings(), ::testing::IsEmpty());
  }
}

TEST_F(SingleInstance, TheListenerAnswersAsTheProtocolSays) {
  auto bound = platform::LoopbackListener::bind(port);
  ASSERT_TRUE(bound);
  auto hook = std::make_shared<ShowHook>();
  std::atomic<int> hook_calls{0};
  ASSERT_TRUE(hook->set([&] { ++hook_calls; }));
  EXPECT_FALSE(hook->set([] {}));
  const std::string token = "the-token";
  auto requests = spawn_instance_listener(std::move(*bound), Version{0, 1, 0}, token, hook);
  ASSERT_TRUE(requests.live());

  const std::string challenge(64, 'a');
  const std::string proven = "orvane:running 0.1.0 proof=" + instance_proof(token, challenge, "0.1.0");
  const struct {
    std::string request;
    std::string reply;
    std::optional<bool> delivered;
  } cases[] = {
      {"orvane:show", "", false},
      {"orvane:show\n", "", std::nullopt},
      {"orvane:hello 0.1.0", "orvane:running 0.1.0", false},
      {"orvane:hello 0.2.0 the-token", "orvane:running 0.1.0", true},
      {"orvane:hello 0.2.0  the-token \n", "orvane:running 0.1.0", true},
      {"orvane:hello 0.2.0 another-token", "orvane:running 0.1.0", false},
      {"orvane:hello 0.2.0", "orvane:running 0.1.0", false},
      {"orvane:hello 0.0.9 the-token", "orvane:running 0.1.0", false},
      {"orvane:hello  0.2.0 the-token", "orvane:running 0.1.0", false},  // empty version text
      {"orvane:hello 0.1.0 challenge=" + challenge, proven, false},
      {"orvane:hello 0.2.0 challenge=" + challenge,
       "orvane:running 0.1.0 proof=" + instance_proof(token, challenge, "0.1.0"), std::nullopt},
      {"orvane:hello 0.1.0 challenge=" + std::string(64, 'A'), "orvane:running 0.1.0", false},
      {"hello", "", std::nullopt},
      {std::string(200, 'x'), "", std::nullopt},
  };
  int delivered = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(exchange(port, c.request), c.reply) << c.request;
    // A take-over request as a fence: whatever the case delivered comes before it.
    EXPECT_EQ(exchange(port, "orvane:hello 9.0.0 the-token"), "orvane:running 0.1.0");
    if (c.delivered) {
      EXPECT_EQ(next_request(requests), c.delivered) << c.request;
      ++delivered;
    }
    EXPECT_EQ(next_request(requests), true) << c.request;
    ++delivered;
  }
  EXPECT_EQ(hook_calls.load(), delivered);
}

// Each request has its own time from its acceptance: silent, slow and never-ending peers
// hold only their own connection, and a flood of them a bounded number of descriptors.
TEST_F(SingleInstance, SilentOrSlowPeersNeverHoldUpAHello) {
  auto bound = platform::LoopbackListener::bind(port);
  ASSERT_TRUE(bound);
  std::atomic<std::chrono::steady_clock::rep> ticks{0};
  const SteadyClock clock = [&] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load())); };
  const std::string token = "the-token";
  auto requests = spawn_instance_listener(std::move(*bound), Version{0, 1, 0}, token, nullptr, InstanceTimings{}, clock);

  const auto connect = [&] {
    auto stream = platform::LoopbackStream::connect(port, milliseconds(2000));
    EXPECT_TRUE(stream);
    return stream ? std::move(*stream) : platform::LoopbackStream();
  };
  std::vector<platform::LoopbackStream> silent;
  for (int i = 0; i < 200; ++i) silent.push_back(connect());
  auto slow = connect();
  ASSERT_TRUE(slow.send_all("orvane:sh"));
  auto unended = connect();  // a whole request, but the sending half is never ended
  ASSERT_TRUE(unended.send_all("orvane:show"));

  // A later start's hello is answered and proven at once, long before anyone's time is up.
  const std::string challenge(64, 'b');
  InstanceTimings patient;
  patient.reply = milliseconds(10000);
  auto answer = send_instance_request(port, Version{0, 1, 0}, hello_message(Version{0, 1, 0}, "challenge=" + challenge),
                                      patient, ProofCheck{token, challenge});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, InstanceAnswer::NotOlder);
  EXPECT_EQ(next_request(requests), false);

  const auto still_open = [](const platform::LoopbackStream& stream) {
    std::uint8_t byte = 0;
    auto got = stream.receive_ready(std::span<std::uint8_t>(&byte, 1));
    return !got && got.error().code == platform::winsock::would_block;
  };
  const auto open_count = std::count_if(silent.begin(), silent.end(), still_open);
  EXPECT_GT(open_count, 0);
  EXPECT_LE(open_count, static_cast<std::ptrdiff_t>(kInstanceOpenRequestLimit));
  EXPECT_TRUE(still_open(slow));
  EXPECT_TRUE(still_open(unended));
  EXPECT_EQ(next_request(requests, milliseconds(50)), std::nullopt);

  // Once their time is up (noticed at the next connection here), what each sent is judged:
  // the whole "orvane:show" shows the window, the rest is dropped.
  ticks += std::chrono::duration_cast<std::chrono::steady_clock::duration>(milliseconds(1001)).count();
  EXPECT_EQ(exchange(port, "orvane:show"), "");
  EXPECT_EQ(next_request(requests), false);
  EXPECT_EQ(next_request(requests), false);
  EXPECT_EQ(next_request(requests, milliseconds(50)), std::nullopt);
  for (auto* stream : {&slow, &unended}) {
    ASSERT_TRUE(stream->set_receive_timeout(milliseconds(5000)));
    EXPECT_EQ(testing_support::read_to_end(*stream), "");
  }
  for (const auto& stream : silent) EXPECT_FALSE(still_open(stream));
}

TEST_F(SingleInstance, ALaterStartHandsItsRequestToTheRunningOne) {
  auto primary = acquire_single_instance(*machine, std::make_shared<ShowHook>(), options());
  ASSERT_TRUE(primary && primary->live());
  for (const char* version : {"0.1.0", "0.0.9"}) {
    EXPECT_FALSE(acquire_single_instance(*machine, nullptr, options(version))) << version;
    EXPECT_EQ(next_request(*primary), false) << version;
  }
  EXPECT_THAT(warnings(), ::testing::IsEmpty());
}

TEST_F(SingleInstance, ANewerBuildTakesOverWithTheToken) {
  auto primary = acquire_single_instance(*machine, nullptr, options("0.1.0"));
  ASSERT_TRUE(primary && primary->live());

  // The older primary quits (drops its receiver) once it is asked to; the clock moves only
  // when the newer start sleeps between its tries for the port.
  auto clock = std::chrono::steady_clock::time_point();
  std::vector<bool> seen;
  auto newer_options = options("0.2.0");
  newer_options.now = [&] { return clock; };
  newer_options.sleep = [&](milliseconds step) {
    if (primary) {
      if (auto value = next_request(*primary, milliseconds(20))) {
        seen.push_back(*value);
        if (*value) primary.reset();
      }
    } else {
      std::this_thread::sleep_for(milliseconds(5));  // the listener thread lets go of the port
    }
    clock += step;
  };
  auto newer = acquire_single_instance(*machine, nullptr, newer_options);
  ASSERT_TRUE(newer);
  EXPECT_TRUE(newer->live());
  EXPECT_EQ(seen, std::vector<bool>{true});  // asked to quit, never to show first
  EXPECT_EQ(exchange(port, "orvane:hello 0.2.0"), "orvane:running 0.2.0");
}

TEST_F(SingleInstance, ARunningBuildThatWontQuitIsLeftAfterTheWait) {
  // An older primary that has no token gets no take-over request and never quits.
  auto bound = platform::LoopbackListener::bind(port);
  ASSERT_TRUE(bound);
  auto primary = spawn_instance_listener(std::move(*bound), Version{0, 1, 0}, std::nullopt, nullptr);
  auto clock = std::chrono::steady_clock::time_point();
  int sleeps = 0;
  auto newer_options = options("0.2.0");
  (void)load_instance_token(*machine, counting_random());
  fs::remove(token_file(machine));
  fs::create_directories(token_file(machine));  // no token for the newer start either
  newer_options.now = [&] { return clock; };
  newer_options.sleep = [&](milliseconds step) {
    ++sleeps;
    clock += step;
  };
  EXPECT_FALSE(acquire_single_instance(*machine, nullptr, newer_options));
  EXPECT_EQ(sleeps, 100);  // 10 s in steps of 100 ms
  EXPECT_EQ(next_request(primary), false);
}

TEST_F(SingleInstance, AnotherUsersInstanceOrASquatterCannotSilenceTheStart) {
  const std::string unproven =
      "the program on the single-instance port (127.0.0.1:" + std::to_string(port) +
      ") didn't prove it is this user's Orvane; starting anyway";
  const std::string no_reply = "an older Belmuth Launcher is running and can't be asked to quit; starting anyway";
  const struct {
    std::optional<std::string> reply;
    std::string warning;
  } cases[] = {
      {"orvane:running 0.1.0", unproven},
      {"orvane:running 0.0.1 proof=" + std::string(64, '0'), unproven},
      {std::nullopt, unproven},  // silent until the reply time is over
      {"", no_reply},            // closes without a byte
  };
  // Another source than the challenges', so the two never look alike.
  const auto token = load_instance_token(*machine, [](std::span<std::uint8_t> b) { std::fill(b.begin(), b.end(), 0xab); });
  ASSERT_TRUE(token);
  for (const auto& c : cases) {
    OnePeer squatter(port, c.reply, milliseconds(600));
    ASSERT_TRUE(squatter.bound());
    auto result = acquire_single_instance(*machine, nullptr, options());
    ASSERT_TRUE(result) << c.reply.value_or("(silent)");
    EXPECT_FALSE(result->live());
    const auto request = squatter.request();
    EXPECT_THAT(request, ::testing::StartsWith("orvane:hello 0.1.0 challenge="));
    EXPECT_EQ(request.find(*token), std::string::npos);  // the token never leaves unproven
    EXPECT_EQ(warnings(), std::vector<std::string>{c.warning});
    logger = std::make_shared<log::RecordingLogger>();
    log::set_logger(logger);
  }

  // Another user's instance answers with a proof of its own token: no take-over request.
  TestMachine other;
  auto theirs = acquire_single_instance(*other, nullptr, options("0.1.0"));
  ASSERT_TRUE(theirs && theirs->live());
  auto ours = acquire_single_instance(*machine, nullptr, options("0.2.0"));
  ASSERT_TRUE(ours);
  EXPECT_FALSE(ours->live());
  EXPECT_EQ(warnings(), std::vector<std::string>{unproven});
  EXPECT_EQ(next_request(*theirs, milliseconds(100)), std::nullopt);
}

TEST_F(SingleInstance, RepliesAreReadTheClassicWayOrAgainstTheProof) {
  const std::string challenge(64, 'c');
  const ProofCheck check{"tok", challenge};
  const auto proof = [&](const std::string& version) { return " proof=" + instance_proof("tok", challenge, version); };
  const struct {
    std::string reply;
    bool with_proof;
    InstanceAnswer answer;
  } cases[] = {
      {"orvane:running 0.0.9", false, InstanceAnswer::Older},
      {"orvane:running v0.0.9 ", false, InstanceAnswer::Older},
      {"orvane:running 0.1.0", false, InstanceAnswer::NotOlder},
      {"orvane:running 0.2.0", false, InstanceAnswer::NotOlder},
      {"orvane:running unknown", false, InstanceAnswer::NotOlder},
      {"orvane:running", false, InstanceAnswer::NotOlder},
      {"\xff", false, InstanceAnswer::NotOlder},
      {"", false, InstanceAnswer::NoReply},
      {"orvane:running 0.0.9" + proof("0.0.9"), true, InstanceAnswer::Older},
      {"orvane:running 0.1.0" + proof("0.1.0"), true, InstanceAnswer::NotOlder},
      {"orvane:running unknown" + proof("unknown"), true, InstanceAnswer::NotOlder},
      {"orvane:running 0.0.9" + proof("0.1.0"), true, InstanceAnswer::Unproven},
      {"orvane:running 0.0.9", true, InstanceAnswer::Unproven},
      {"", true, InstanceAnswer::NoReply},
  };
  for (const auto& c : cases) {
    OnePeer peer(port, c.reply);
    ASSERT_TRUE(peer.bound());
    auto answer = send_instance_request(port, Version{0, 1, 0}, "orvane:hello 0.1.0", InstanceTimings{},
                                        c.with_proof ? std::optional(check) : std::nullopt);
    ASSERT_TRUE(answer) << c.reply;
    EXPECT_EQ(*answer, c.answer) << c.reply << (c.with_proof ? " (proof)" : "");
    EXPECT_EQ(peer.request(), "orvane:hello 0.1.0");
  }
  auto refused = send_instance_request(port, Version{0, 1, 0}, "orvane:show", InstanceTimings{}, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, platform::winsock::connection_refused);
}

TEST_F(SingleInstance, ThePortComesFromTheEnvironmentWhenItIsOne) {
  const struct {
    std::optional<std::string> value;
    std::uint16_t port;
  } cases[] = {{std::nullopt, 52371}, {"40111", 40111}, {"0", 52371}, {"65536", 52371}, {"12ab", 52371}};
  for (const auto& c : cases) {
    platform::MachineOptions o;
    o.environment["ORVANE_INSTANCE_PORT"] = c.value;
    TestMachine m(o);
    EXPECT_EQ(instance_port(*m), c.port) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace orvane::launcher
