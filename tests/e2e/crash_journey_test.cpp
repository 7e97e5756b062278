// The program killed during an install, then started again.

#include <poll.h>
#include <sys/fanotify.h>

#include <atomic>
#include <thread>

#include "journey_steps.h"

namespace orvane::e2e {
namespace {

// Holds the first open of a file whose path `matches` among the opens inside one mount, so
// the program stops at a known step; every other open goes on. The held open is let go when
// the gate ends (after the program was killed, it answers nobody).
class OpenGate {
 public:
  OpenGate(const fs::path& mount, std::function<bool(const std::string&)> matches) : matches_(std::move(matches)) {
    fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    if (fd_ >= 0 && fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_PERM, AT_FDCWD, mount.c_str()) == 0) {
      thread_ = std::thread([this] { run(); });
    }
  }
  ~OpenGate() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (held_fd_ >= 0) answer(held_fd_);
    if (fd_ >= 0) ::close(fd_);
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;

  bool ok() const { return thread_.joinable(); }
  bool held() const { return held_; }
  std::string held_path() const { return held_ ? held_path_ : std::string(); }

 private:
  void answer(int event_fd) {
    fanotify_response response{.fd = event_fd, .response = FAN_ALLOW};
    (void)!::write(fd_, &response, sizeof response);
    ::close(event_fd);
  }
  void run() {
    alignas(fanotify_event_metadata) char buffer[8192];
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      ssize_t length = ::read(fd_, buffer, sizeof buffer);
      if (length <= 0) continue;
      for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, length);
           event = FAN_EVENT_NEXT(event, length)) {
        if (event->fd < 0) continue;
        char link[4096];
        const ssize_t n = ::readlink(fmt::format("/proc/self/fd/{}", event->fd).c_str(), link, sizeof link);
        const std::string path(link, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (!held_ && matches_(path)) {
          held_fd_ = event->fd;
          held_path_ = path;
          held_ = true;
          continue;
        }
        answer(event->fd);
      }
    }
  }

  std::function<bool(const std::string&)> matches_;
  int fd_ = -1;
  int held_fd_ = -1;
  std::string held_path_;
  std::atomic<bool> held_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// The phases a journal records, in order; "(broken)" for a record that is not one whole line
// of an object naming the record before it by its digest.
std::vector<std::string> journal_phases(const std::string& text) {
  std::vector<std::string> phases;
  if (!text.empty() && text.back() != '\n') phases.push_back("(broken)");
  const std::string own = "\"sha256\":\"";
  const std::string key = "\\\"phase\\\":\\\"";
  std::string previous;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("{\"previous\":\"" + previous + "\"") || !line.ends_with("\"}")) phases.push_back("(broken)");
    const auto digest = line.rfind(own);
    previous = digest == std::string::npos ? std::string() : line.substr(digest + own.size(), 64);
    const auto phase = line.find(key);
    phases.push_back(phase == std::string::npos
                         ? "(broken)"
                         : line.substr(phase + key.size(), line.find('\\', phase + key.size()) - phase - key.size()));
  }
  return phases;
}

// The phases of every transaction journal on the machine, by the app its header names.
std::map<std::string, std::vector<std::string>> journals(const Home& home) {
  std::map<std::string, std::vector<std::string>> out;
  const std::string key = "\\\"app\\\":\\\"";
  walk_now(home.machine(), [&](const fs::directory_entry& e) {
    if (e.path().filename() != "journal.jsonl") return;
    const auto read = test::read_file_if_there(e.path());
    if (!read) return;
    const std::string& text = *read;
    const auto at = text.find(key);
    const std::string app = at == std::string::npos
                                ? e.path().string()
                                : text.substr(at + key.size(), text.find('\\', at + key.size()) - at - key.size());
    out[app] = journal_phases(text);
  });
  return out;
}

bool intact(const std::map<std::string, std::vector<std::string>>& journals) {
  return std::none_of(journals.begin(), journals.end(), [](const auto& j) {
    return j.second.empty() || std::find(j.second.begin(), j.second.end(), "(broken)") != j.second.end();
  });
}

std::size_t transaction_count(const Home& home) {
  std::size_t n = 0;
  walk_now(home.machine(), [&](const fs::directory_entry& e) {
    std::error_code error;
    n += e.is_directory(error) && e.path().filename().string().starts_with(".orvane-transaction-");
  });
  return n;
}

planning::InstalledApp installed_at(const Home& home, std::string_view id) {
  return planning::InstalledApp{.location = windows_profile(home) + "\\AppData\\Local\\Programs\\" + std::string(id) +
                                            "\\" + std::string(id) + ".exe",
                                .version = ui::app::testing::version("1.2.0")};
}

// The files of a 1.2.0 package, by their place in the program folder.
std::map<std::string, std::string> package_files(std::string_view id) {
  return {{std::string(id) + ".exe", windows_program("1.2.0")}, {"resources/app.pak", "pak 1.2.0"}};
}

// Where the second install is killed. The first is done and owned, so the owned inventory
// has bytes to lose. Each point is reached without a clock: the service holds the download
// after half its bytes; the program's own open of its just-published pending marker, or of
// the first program file it published, is held until the kill.
enum class At { Downloading, PendingMarker, Publishing };
// After the restart the user asks for the killed app again, or, where its half-published
// folder makes its own review ask for more checks, for another app.
struct Case {
  const char* name;
  At at;
  const char* again;
};

// One journey for each point, so that the three run beside each other.
void killed_during_an_install(const Case& c) {
  using ::testing::Test;
  ORVANE_E2E_NEEDS_BOX();
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  CodeHost host;
  ASSERT_TRUE(host.ready());
  const catalog::CatalogApp& owned = *catalog::catalog_entry("cobbren");
  const catalog::CatalogApp& killed = *catalog::catalog_entry("lumivar");
  const std::string name = c.name;
  Home home;
  home.add_windows_components();
  // The home is a mount of its own, so the gate sees the program's opens there and nowhere else.
  BindMount own_mount(home.temp.path(), home.temp.path());
  ASSERT_TRUE(own_mount.ok());
  host.server().clear_requests();
  auto program = std::make_optional<Program>(home, name);
  auto window = shown_window();
  ASSERT_TRUE(window) << program->err();
  ASSERT_TRUE(every_app_checked(host, &*program));
  auto probe = std::make_unique<WindowProbe>();
  ask_to_install(host, home, *window, *probe, owned, name + "-owned");
  if (Test::HasFatalFailure()) return;
  confirm_review(
      *window, *probe, "Install", "cobbren", [&] { return program_files(home, "cobbren").contains("cobbren.exe"); },
      name + "-owned-done");
  if (Test::HasFatalFailure()) return;
  probe->set_installed("cobbren", installed_at(home, "cobbren"));
  const fs::path inventory = home.profile() / "AppData/Local/Orvane/owned-inventory-v1.json";
  const fs::path marker = home.profile() / "AppData/Local/Orvane/.orvane-pending.json";
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(inventory) && !fs::exists(marker); }));
  const std::string owned_inventory = test::read_file(inventory);
  ASSERT_NE(owned_inventory.find("\"cobbren\""), std::string::npos) << owned_inventory;

  // The owned app stays selected after its install; the next review is of the other alone.
  // Below the owned app's card the other cards' buttons are out of sight; the table's first
  // rows are in view.
  click_both(*window, *probe, probe->button("Select none"));
  click_both(*window, *probe, probe->button("Show apps as a table"));
  ask_to_install_at(host, home, *window, *probe, killed, probe->row_button(killed.name, "Install"), name + "-killed");
  if (Test::HasFatalFailure()) return;
  const std::string programs = "/AppData/Local/Programs/lumivar/";
  std::optional<OpenGate> gate;
  if (c.at == At::Downloading) host.hold_downloads(true);
  if (c.at == At::PendingMarker) {
    gate.emplace(home.temp.path(),
                 [](const std::string& path) { return path.ends_with("/Orvane/.orvane-pending.json"); });
  }
  if (c.at == At::Publishing) {
    gate.emplace(home.temp.path(), [&](const std::string& path) {
      const auto at = path.find(programs);
      return at != std::string::npos && !path.substr(at + programs.size()).starts_with(".orvane-");
    });
  }
  ASSERT_TRUE(!gate || gate->ok()) << "fanotify refused";
  const std::size_t transactions_before = transaction_count(home);
  click_both(*window, *probe, probe->button("Install"));
  ASSERT_TRUE(test::wait_until([&] { return gate ? gate->held() : host.held_downloads() > 0; })) << program->err();
  program->kill();
  host.release_downloads();
  const std::string held = gate ? gate->held_path() : std::string();
  gate.reset();

  // What the kill left: the owned app and its inventory as they were, every journal whole,
  // the pending marker from the moment it was published, and of the killed app's files
  // only whole ones.
  EXPECT_EQ(test::read_file(inventory), owned_inventory);
  for (const auto& [file, bytes] : package_files("cobbren")) {
    EXPECT_EQ(test::read_file(home.profile() / "AppData/Local/Programs/cobbren" / file), bytes) << file;
  }
  const auto written = journals(home);
  EXPECT_TRUE(intact(written)) << ::testing::PrintToString(written);
  EXPECT_EQ(written.contains("lumivar"), c.at != At::Downloading);
  if (c.at == At::PendingMarker) {
    EXPECT_EQ(written.at("lumivar"), (std::vector<std::string>{"Prepared", "PendingRecorded"}));
  }
  if (c.at == At::Publishing) {
    const auto& phases = written.at("lumivar");
    EXPECT_NE(std::find(phases.begin(), phases.end(), "Committing"), phases.end())
        << ::testing::PrintToString(phases);
    EXPECT_EQ(std::find(phases.begin(), phases.end(), "Committed"), phases.end()) << ::testing::PrintToString(phases);
  }
  EXPECT_EQ(fs::exists(marker), c.at != At::Downloading);
  if (fs::exists(marker)) {
    const std::string header = test::read_file(marker);
    EXPECT_TRUE(header.starts_with("{\"schema\":1,") && header.ends_with("}")) << header;
  }
  EXPECT_EQ(transaction_count(home), transactions_before + (c.at != At::Downloading));
  const auto left = program_files(home, "lumivar");
  std::size_t published = 0;
  for (const auto& [file, bytes] : package_files("lumivar")) {
    if (!left.contains(file)) continue;
    ++published;
    EXPECT_EQ(test::read_file(home.profile() / "AppData/Local/Programs/lumivar" / file), bytes) << file;
  }
  EXPECT_EQ(published, c.at == At::Publishing ? 1u : 0u) << ::testing::PrintToString(left) << held;

  // Started again on the same home: the owned app is still there. With no pending marker
  // the install runs again from the start; while the marker stands, new work is refused
  // before anything is downloaded, and the dialog's details say why.
  // The table view stays if the first run's settings were saved before the kill (a save
  // waits a while after a change): the program opens in it again.
  const auto settings = test::read_file_if_there(home.profile() / "AppData/Roaming/app.orvane.manager/data/app.ron");
  const bool kept_table = settings && settings->find("view:Table") != std::string::npos;
  host.server().clear_requests();
  program.emplace(home, name + "-again");
  window = shown_window();
  ASSERT_TRUE(window) << (program->running() ? "still running: " : "ended: ") << program->err();
  ASSERT_TRUE(every_app_checked(host, &*program));
  probe = std::make_unique<WindowProbe>();
  probe->set_installed("cobbren", installed_at(home, "cobbren"));
  keep_picture(*window, name + "-restarted");
  const catalog::CatalogApp& again = *catalog::catalog_entry(c.again);
  if (kept_table) {
    probe->set_view(storage::ViewMode::Table);
  } else {
    click_both(*window, *probe, probe->button("Show apps as a table"));
  }
  ask_to_install_at(host, home, *window, *probe, again, probe->row_button(again.name, "Install"), name + "-again");
  if (Test::HasFatalFailure()) return;
  host.server().clear_requests();
  const std::size_t transactions_again = transaction_count(home);
  if (c.at == At::Downloading) {
    confirm_review(
        *window, *probe, "Install", "lumivar",
        [&] { return program_files(home, "lumivar").contains("lumivar.exe") && !fs::exists(marker); },
        name + "-again-done");
    if (Test::HasFatalFailure()) return;
    for (const auto& [file, bytes] : package_files("lumivar")) {
      EXPECT_EQ(test::read_file(home.profile() / "AppData/Local/Programs/lumivar" / file), bytes) << file;
    }
    const std::string now = test::read_file(inventory);
    EXPECT_NE(now.find("\"cobbren\""), std::string::npos) << now;
    EXPECT_NE(now.find("\"lumivar\""), std::string::npos) << now;
  } else {
    click_both(*window, *probe, probe->button("Install"));
    keep_picture(*window, name + "-refused");
    probe->fail_review("An earlier operation requires recovery before a new operation.");
    click_both(*window, *probe, probe->button("Error details"));
    keep_picture(*window, name + "-refused-details");
    EXPECT_EQ(host.requests_to("objects.githubusercontent.com").size(), 0u);
    EXPECT_EQ(transaction_count(home), transactions_again);
    EXPECT_EQ(test::read_file(inventory), owned_inventory);
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(program_files(home, again.id), std::set<std::string>{});
    click_both(*window, *probe, probe->button("Cancel"));
  }
  EXPECT_TRUE(intact(journals(home))) << ::testing::PrintToString(journals(home));
  ASSERT_EQ(close_and_end(*window, *program), 0) << program->err();
}

TEST(Journeys, KilledWhileDownloadingStartsAgainWithNothingOwnedLost) {
  killed_during_an_install({"e2e-killed-downloading", At::Downloading, "lumivar"});
}

TEST(Journeys, KilledAfterItsPendingMarkerStartsAgainWithNothingOwnedLost) {
  killed_during_an_install({"e2e-killed-after-marker", At::PendingMarker, "lumivar"});
}

TEST(Journeys, KilledWhilePublishingStartsAgainWithNothingOwnedLost) {
  killed_during_an_install({"e2e-killed-publishing", At::Publishing, "strakel"});
}

}  // namespace
}  // namespace orvane::e2e
