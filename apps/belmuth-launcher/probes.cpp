/*
 * Does two pieces of start-up work on detached threads, so the code that starts them goes on at
 * once. The discord thread asks its source for a machine, which may block in PendingMachine until
 * set or give_up is called, then walks the registry places and publishes its answer through
 * atomics. Nothing joins these threads, so what they use after the start must be owned by them or
 * shared with them.
 */
#include "apps/belmuth-launcher/probes.h"

#include <string>
#include <system_error>
#include <thread>

#include "platform/thread_name.h"

namespace orvane::launcher {

namespace {

// Empty text counts as blank too: with no character to find, the search gives npos.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ as text; anything else is no text.
std::optional<std::string> default_text(const platform::RegistryKey& key) {
  auto value = key.query_value("");
  if (!value) return std::nullopt;
  switch (value->type) {
    case platform::reg_type::sz:
    case platform::reg_type::expand_sz:
    case platform::reg_type::multi_sz: {
      std::string text = platform::utf16le_to_utf8(value->data);
      // A MULTI_SZ reads as its strings joined by NULs; trailing NULs are padding.
      while (!text.empty() && text.back() == '\0') text.pop_back();
      return text;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

void PendingMachine::set(platform::Machine machine) {
  std::lock_guard lock(mutex_);
  // The first outcome stands: a machine that arrives after give_up, or a second one, is dropped.
  if (done_) return;
  machine_ = std::move(machine);
  done_ = true;
  settled_.notify_all();
}

// Wakes the waiters with machine_ still empty, so they get none. After a successful set the stored
// machine stays.
void PendingMachine::give_up() {
  std::lock_guard lock(mutex_);
  done_ = true;
  settled_.notify_all();
}

std::optional<platform::Machine> PendingMachine::wait() {
  std::unique_lock lock(mutex_);
  // The predicate lets a wait that begins after the outcome return at once, and sends spurious
  // wake-ups back to sleep.
  settled_.wait(lock, [&] { return done_; });
  return machine_;
}

bool probe_discord_handler(const platform::Registry& registry) {
  for (const auto& place : kDiscordHandlerPlaces) {
    auto key = registry.open_key(place.root, place.sub_key);
    if (!key) continue;
    auto text = default_text(*key);
    // A blank value doesn't end the search; the next place is still tried.
    if (text && !is_blank(*text)) return true;
  }
  return false;
}

void DiscordProbe::start(MachineSource machine) {
  if (started_.exchange(true)) return;
  try {
    // The thread holds its own reference to the State, not to the probe, so it may outlive the
    // DiscordProbe that started it.
    std::thread([state = state_, machine = std::move(machine)] {
      platform::set_current_thread_name("discord-detect");
      // An exception that left the thread function would end the process through std::terminate.
      try {
        if (auto opened = machine ? machine() : std::nullopt) {
          state->found.store(probe_discord_handler(platform::Registry(*opened)), std::memory_order_release);
        }
      } catch (...) {
        // The answer stays false.
      }
      // Stored after `found` and also after an exception, so whoever sees `finished` true reads
      // the final answer.
      state->finished.store(true, std::memory_order_release);
    }).detach();
  } catch (const std::system_error&) {
    // No thread: no second attempt, the answer stays false.
  }
}

DiscordProbe& discord_probe() {
  static DiscordProbe probe;
  return probe;
}

void start_locale_probe(std::function<void()> system_locale) {
  try {
    std::thread([system_locale = std::move(system_locale)] {
      platform::set_current_thread_name("locale-probe");
      try {
        if (system_locale) system_locale();
      } catch (...) {
        // The user interface asks again on first use.
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace orvane::launcher
