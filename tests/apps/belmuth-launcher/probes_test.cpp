// The start-up probes: the discord handler places and their rules, one probe per process,
// and the locale probe's thread.

#include "apps/belmuth-launcher/probes.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "launcher_test_machine.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace orvane::launcher {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;
using testing_support::TestMachine;

// The calling thread's name as the system reports it.
std::string probe_thread_name() {
#ifdef _WIN32
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time, so the test program still starts on a Windows whose kernel32 lacks the
  // function.
  auto function = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (!function) return "(no GetThreadDescription)";
  PWSTR text = nullptr;
  if (FAILED(function(::GetCurrentThread(), &text)) || !text) return "(failed)";
  std::string out;
  // The length -1 makes the count include the closing zero: "discord-detect" gives 15 bytes, the
  // string is sized to 14, and the second call writes its zero where the string keeps its own
  // terminator. An unnamed thread gives 1 and leaves the text empty.
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes > 1) {
    out.resize(static_cast<std::size_t>(bytes - 1));
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  }
  ::LocalFree(text);
  return out;
#else
  // Linux thread names hold at most 15 characters and a zero, so 32 bytes are ample; if the call
  // fails, the zeroed buffer reads as an empty name.
  char buffer[32] = {};
  pthread_getname_np(pthread_self(), buffer, sizeof buffer);
  return buffer;
#endif
}

// Planted under both the current user's and the local machine's root, where the path is the same.
constexpr std::string_view kUserPlace = "Software\\Classes\\discord\\shell\\open\\command";

TEST(DiscordProbe, ThePlacesAreTriedInThisOrder) {
  // Asserted before the indexing below, which would run past the end of a shorter list.
  ASSERT_EQ(kDiscordHandlerPlaces.size(), 3u);
  EXPECT_EQ(kDiscordHandlerPlaces[0].root, RegistryRoot::CurrentUser);
  EXPECT_EQ(kDiscordHandlerPlaces[0].sub_key, "Software\\Classes\\discord\\shell\\open\\command");
  EXPECT_EQ(kDiscordHandlerPlaces[1].root, RegistryRoot::ClassesRoot);
  EXPECT_EQ(kDiscordHandlerPlaces[1].sub_key, "discord\\shell\\open\\command");
  EXPECT_EQ(kDiscordHandlerPlaces[2].root, RegistryRoot::LocalMachine);
  EXPECT_EQ(kDiscordHandlerPlaces[2].sub_key, "Software\\Classes\\discord\\shell\\open\\command");
}

TEST(DiscordProbe, AHandlerIsANonBlankTextDefaultValue) {
  const RegistryValue command = RegistryValue::string("\"C:\\Discord\\Update.exe\" --url -- \"%1\"");
  const struct {
    const char* what;
    std::optional<RegistryValue> user;     // HKCU\Software\Classes\...
    std::optional<RegistryValue> machine;  // HKLM\Software\Classes\...
    bool found;
  } cases[] = {
      {"nothing registered", std::nullopt, std::nullopt, false},
      {"the user's handler", command, std::nullopt, true},
      {"the machine's handler", std::nullopt, command, true},
      {"expandable text", RegistryValue::string("%LOCALAPPDATA%\\Discord\\x.exe", platform::reg_type::expand_sz),
       std::nullopt, true},
      {"a list of texts", RegistryValue::multi_string({"C:\\Discord\\x.exe"}), std::nullopt, true},
      {"blank", RegistryValue::string("  \t "), std::nullopt, false},
      {"empty list", RegistryValue::multi_string({}), std::nullopt, false},
      {"a number", RegistryValue::dword(1), std::nullopt, false},
      {"blank for the user, the machine's behind it", RegistryValue::string(" "), command, true},
  };
  // A fresh machine for each row, so a handler planted by one can't be found by the next.
  for (const auto& c : cases) {
    TestMachine machine;
    platform::Registry registry(*machine);
    if (c.user) {
      // The empty value name means the key's default value, where the probe looks for the command.
      ASSERT_TRUE(registry.create_key(RegistryRoot::CurrentUser, kUserPlace)->set_value("", *c.user));
    }
    if (c.machine) {
      ASSERT_TRUE(registry.create_key(RegistryRoot::LocalMachine, kUserPlace)->set_value("", *c.machine));
    }
    // In the last row the user's place holds one space: a blank there must not end the search
    // before the machine's place is tried.
    EXPECT_EQ(probe_discord_handler(registry), c.found) << c.what;
  }
}

TEST(DiscordProbe, StartsOneThreadHoweverManyAskAtOnce) {
  TestMachine machine;
  ASSERT_TRUE(platform::Registry(*machine).create_key(RegistryRoot::LocalMachine, kUserPlace)->set_string("", "x.exe"));
  DiscordProbe probe;
  std::atomic<int> runs{0};
  std::promise<std::string> name;
  const MachineSource source = [&]() -> std::optional<platform::Machine> {
    // Only the first run names its thread, because a promise set twice throws; a second run would
    // still show in the count.
    if (runs++ == 0) name.set_value(probe_thread_name());
    return *machine;
  };
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { probe.start(source); });
  // This joins the callers only. The probe's own thread may still be running, hence the bounded
  // wait below: 400 rounds of 5 ms, about two seconds.
  for (auto& t : callers) t.join();
  EXPECT_EQ(name.get_future().get(), "discord-detect");
  for (int i = 0; i < 400 && !probe.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(probe.finished());
  EXPECT_TRUE(probe.handler_found());
  // Asking again after the probe has finished must not run it a second time either.
  probe.start(source);
  EXPECT_EQ(runs.load(), 1);
}

TEST(LocaleProbe, RunsItsSeamOnceOnItsOwnThread) {
  std::promise<std::string> name;
  start_locale_probe([&] { name.set_value(probe_thread_name()); });
  // Blocks until the seam has run, so the name compared is that of the thread which ran it.
  EXPECT_EQ(name.get_future().get(), "locale-probe");
}

TEST(PendingMachine, WaitersGetTheMachineOrNothing) {
  TestMachine machine;
  PendingMachine pending;
  // The waiter may reach wait() before or after the machine is set; both orders have to give it
  // the machine.
  auto waiter = std::async(std::launch::async, [&] { return pending.wait().has_value(); });
  pending.set(*machine);
  EXPECT_TRUE(waiter.get());
  PendingMachine none;
  // Given up before anyone waits: the later wait() must return empty instead of blocking.
  none.give_up();
  EXPECT_FALSE(none.wait());
}

}  // namespace
}  // namespace orvane::launcher
