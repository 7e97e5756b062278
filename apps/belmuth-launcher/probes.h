#pragma once
// The two start-up probes: which UI language the system prefers (warming the user
// interface's cache) and whether a program handles discord: links. Both run on threads of
// their own, started before the single-instance check.

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/machine.h"
#include "platform/registry.h"

namespace orvane::launcher {

// The probes start before the machine root is opened (a "--version" run must not create it),
// so they wait for it here. A run that ends first leaves them waiting; they are never joined.
class PendingMachine {
 public:
  void set(platform::Machine machine);
  void give_up();  // the machine could not be opened
  std::optional<platform::Machine> wait();

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  bool done_ = false;
  std::optional<platform::Machine> machine_;
};

// Called on the probe's thread; may wait. None: no machine, nothing to probe.
using MachineSource = std::function<std::optional<platform::Machine>()>;

struct DiscordHandlerPlace {
  platform::RegistryRoot root;
  std::string_view sub_key;
};

// Tried in this order; the first with a non-blank default text value wins.
inline constexpr std::array<DiscordHandlerPlace, 3> kDiscordHandlerPlaces{{
    {platform::RegistryRoot::CurrentUser, "Software\\Classes\\discord\\shell\\open\\command"},
    {platform::RegistryRoot::ClassesRoot, "discord\\shell\\open\\command"},
    {platform::RegistryRoot::LocalMachine, "Software\\Classes\\discord\\shell\\open\\command"},
}};

// The probe's body: true when a handler command is registered.
bool probe_discord_handler(const platform::Registry& registry);

// The run-once discord probe and its answer. One per process (`discord_probe()`); tests make
// their own.
class DiscordProbe {
 public:
  // The first call starts "discord-detect"; later calls (the tray menu, community_link) do
  // nothing. A thread that can't be started is not tried again: the answer stays false.
  void start(MachineSource machine);
  // False until the probe has found a handler.
  bool handler_found() const { return state_->found.load(std::memory_order_acquire); }
  bool finished() const { return state_->finished.load(std::memory_order_acquire); }

 private:
  struct State {
    std::atomic<bool> found{false};
    std::atomic<bool> finished{false};
  };
  std::atomic<bool> started_{false};
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

DiscordProbe& discord_probe();

// Starts "locale-probe", which calls `system_locale` once and drops its answer (it stays
// cached on the user interface's side). A thread that can't be started is dropped: the user
// interface then works the locale out on first use.
void start_locale_probe(std::function<void()> system_locale);

}  // namespace orvane::launcher
