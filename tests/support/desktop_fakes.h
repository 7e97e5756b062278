#pragma once
// Recording stand-ins for the desktop services and for HostServices, so tests need no
// desktop session, D-Bus or notification server.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "ui/app/host_services.h"

namespace orvane::test {

// Records every notification; answers with `failure` when it is set. Safe from any thread.
class RecordingNotifications final : public platform::NotificationService {
 public:
  tl::expected<void, std::string> show(const platform::Notification& notification) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(notification);
    changed_.notify_all();
    if (failure) return tl::make_unexpected(*failure);
    return {};
  }
  // Waits (up to a few seconds) until `count` notifications arrived; a copy of them.
  std::vector<platform::Notification> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return shown_.size() >= count; });
    return shown_;
  }
  std::optional<std::string> failure;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<platform::Notification> shown_;
};

// Records the start folder and the owner of every call and answers `answer`.
class RecordingFolderPicker final : public platform::FolderPicker {
 public:
  std::optional<std::string> pick_folder(const std::optional<std::string>& start, platform::NativeWindow owner) override {
    starts.push_back(start);
    owners.push_back(owner);
    return answer;
  }
  std::vector<std::optional<std::string>> starts;
  std::vector<platform::NativeWindow> owners;
  std::optional<std::string> answer;
};

// HostServices for user-interface tests: answers what the test sets and records the calls.
class RecordingHostServices final : public ui::app::HostServices {
 public:
  struct Note {
    std::string summary;
    std::string body;
  };

  std::uint8_t title_bar_mode() override { return title_bar; }
  void notify(const std::string& summary, const std::string& body) override { notes.push_back({summary, body}); }
  bool tray_available() override { return tray; }
  bool current_desktop_supported() override { return current_desktop; }
  std::optional<bool> start_with_system_enabled() override { return start_with_system; }
  tl::expected<void, std::string> set_start_with_system(bool enabled) override {
    start_with_system_calls.push_back(enabled);
    if (start_with_system_error) return tl::make_unexpected(*start_with_system_error);
    start_with_system = enabled;
    return {};
  }
  bool os_animations_disabled() override { return animations_disabled; }
  std::optional<std::string> pick_folder(const std::optional<std::string>& start) override {
    picker_starts.push_back(start);
    return picked_folder;
  }
  std::string community_link() override { return link; }
  void request_quit() override { ++quit_requests; }

  // Answers.
  std::uint8_t title_bar = 1;
  bool tray = false;
  bool current_desktop = false;
  std::optional<bool> start_with_system = false;
  std::optional<std::string> start_with_system_error;
  bool animations_disabled = false;
  std::optional<std::string> picked_folder;
  std::string link = "https://discord.gg/belmuth0";
  // Calls.
  std::vector<Note> notes;
  std::vector<bool> start_with_system_calls;
  std::vector<std::optional<std::string>> picker_starts;
  int quit_requests = 0;
};

}  // namespace orvane::test
