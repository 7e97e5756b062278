#pragma once
// A recording backend, a windowless context on a settable clock, and helpers that build
// releases and installations for the window-state tests.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native/core/semver.h"
#include "tests/support/desktop_fakes.h"
#include "ui/app/app.h"
#include "ui/app/app_tick.h"

namespace orvane::ui::app::testing {

using backend::BackendCommand;
using backend::BackendEvent;

class FakeBackend final : public backend::Backend {
 public:
  struct Record {
    std::vector<BackendCommand> commands;
    std::vector<BackendEvent> events;  // handed out by the next take_events
    std::uint64_t now = 1'000'000;
    bool reviewed = true;
    backend::HostFacts facts{"Show in Explorer", true, false};
    std::pair<Os, Arch> platform{Os::Windows, Arch::X64};
    int info_calls = 0;
  };
  explicit FakeBackend(std::shared_ptr<Record> r) : r_(std::move(r)) {}
  bool needs_reviewed_plan(const BackendCommand&) const override { return r_->reviewed; }
  void dispatch_command(BackendCommand command) override { r_->commands.push_back(std::move(command)); }
  std::vector<BackendEvent> take_events() override { return std::exchange(r_->events, {}); }
  backend::HostFacts reveal_label() const override {
    ++r_->info_calls;
    return r_->facts;
  }
  std::pair<Os, Arch> host_platform() const override { return r_->platform; }
  std::uint64_t now_unix_secs() const override { return r_->now; }

 private:
  std::shared_ptr<Record> r_;
};

inline Version version(std::string_view text) { return *parse_version(text); }

// A release of `id` at `v` with a Windows x64 installer (or no asset at all).
inline release::Release release_of(std::string_view id, std::string_view v, std::int64_t published = 0,
                                   bool with_asset = true) {
  release::Release r;
  r.tag = "v" + std::string(v);
  r.version = version(v);
  r.published_at = published;
  if (with_asset) {
    const std::string name = std::string(id) + "-" + std::string(v) + "-windows-x64.msi";
    r.assets.push_back({name,
                        5'000'000,
                        "https://github.com/quorvale/" + std::string(id) + "/releases/download/" + r.tag + "/" + name,
                        {}});
  }
  return r;
}

inline backend::InstalledApp installed_at(std::optional<std::string_view> v) {
  backend::InstalledApp a;
  if (v) a.version = version(*v);
  return a;
}

struct Harness {
  std::shared_ptr<FakeBackend::Record> backend = std::make_shared<FakeBackend::Record>();
  std::shared_ptr<double> clock = std::make_shared<double>(10.0);
  std::unique_ptr<gui::Context> ctx;
  theme::CjkFontCache no_cjk{theme::CjkSearchPlaces{}};
  test::RecordingHostServices host;
  App app;

  explicit Harness(storage::Settings settings = storage::default_settings()) {
    auto c = clock;
    ctx = std::make_unique<gui::Context>([c] { return *c; });
    app = app_new(*ctx, std::make_unique<FakeBackend>(backend), std::move(settings), &no_cjk);
  }

  // One frame of input at the clock's time, so the context's input time and focus follow.
  void frame(bool focused = true) {
    gui::FrameInput input;
    input.window.focused = focused;
    ctx->begin_frame(input);
    ctx->end_frame();
  }
  void tick(bool focused = true) {
    gui::FrameInput input;
    input.window.focused = focused;
    ctx->begin_frame(input);
    app_tick(app, *ctx, host);
    ctx->end_frame();
  }
  std::vector<BackendCommand> take_commands() { return std::exchange(backend->commands, {}); }
  AppEntry& entry(std::string_view id) { return *app.entry(id); }
  // Every entry's installation state has arrived (none installed).
  void all_known() {
    for (auto& e : app.apps) e.installed_known = true;
  }
};

}  // namespace orvane::ui::app::testing
