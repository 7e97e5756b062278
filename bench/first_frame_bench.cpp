// Time from start to the first frame drawn, idle memory once the window has settled (for
// orvane: after its first update check), and the processor time the idle window takes over
// the 30 s that follow, for the real program and for the minimal SDL2 + Dear ImGui program,
// in one run. Needs an X display (tests/ui/gui/run_under_xvfb.sh gives one). Both are
// watched the same way from outside: the first frame is the first moment the window shows
// anything but black. Run as root, the check is answered: the journeys' box (a
// private namespace with the loopback code-hosting service under its real names) is made
// first; elsewhere a dead proxy ends the check at once, and the figure says so.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/belmuth-launcher/instance_peer.h"
#include "tests/support/test_support.h"

// The box's helpers last: they bring the X headers, whose macros clash with names above.
#include "tests/e2e/e2e_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Subject {
  const char* program;
  const char* title;
  const char* window_class;
};
const Subject kOrvane{ORVANE_BINARY, "Orvane", "app.orvane.manager"};
const Subject kMinimal{MINIMAL_BINARY, "Minimal", "minimal"};

struct Sample {
  double first_frame_s = 0;
  double idle_rss_mb = 0;
  std::optional<double> idle_cpu_percent;  // of one core; measured in the first run only
};

constexpr auto kIdleWindow = std::chrono::seconds(30);

orvane::test::XWindows& x_server() { return orvane::e2e::x_server(); }

// The service that answers orvane's update check, when the box could be made.
std::unique_ptr<orvane::e2e::CodeHost>& code_host() {
  static std::unique_ptr<orvane::e2e::CodeHost> host;
  return host;
}

double rss_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// User and system time of the whole process (all its threads), in clock ticks.
std::optional<long long> cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The name in parentheses may hold spaces; the fields after it are plain numbers.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3, utime 14 and stime 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoll(field);
    if (n == 15) stime = std::stoll(field);
  }
  if (!fields) return std::nullopt;
  return utime + stime;
}

bool drawn(const std::vector<std::uint8_t>& rgba) {
  std::size_t lit = 0;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) lit += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
  return lit > 1000;
}

Sample run_once(const Subject& subject, bool measure_cpu) {
  auto& x = x_server();
  orvane::test::TempDir home;
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  // Answered by the box's service, or ended at once by a proxy that refuses connections.
  const std::string proxy = code_host() ? "" : "http://127.0.0.1:9";
  for (const std::string& extra :
       {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + home.path().string(),
        "ORVANE_INSTANCE_PORT=" + std::to_string(orvane::launcher::testing_support::free_port()),
        "HTTPS_PROXY=" + proxy, "https_proxy=" + proxy, std::string("SDL_VIDEO_X11_WMCLASS=minimal")}) {
    env_text.push_back(extra);
  }
  const bool checks = subject.program == kOrvane.program && code_host();
  if (checks) code_host()->server().clear_requests();
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = subject.program;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const auto start = Clock::now();
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  Sample sample;
  if (pid <= 0) return sample;

  std::optional<Window> window;
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
  const bool first = orvane::test::wait_until([&] {
    if (!window && !(window = x.one(subject.title, subject.window_class))) return false;
    if (!x.viewable(*window)) return false;
    rgba = x.picture(*window, width, height);
    return drawn(rgba);
  });
  sample.first_frame_s = std::chrono::duration<double>(Clock::now() - start).count();
  // Idle: the check was answered (all thirteen apps asked), and the picture has not changed
  // for half a second.
  if (first && checks) orvane::test::wait_until([&] { return code_host()->latest_count() >= 13; });
  // The idle window starts here: the check was answered (or ended), or, for the minimal
  // program, its one frame is on the screen.
  const auto idle_from = Clock::now();
  const auto ticks_from = cpu_ticks(pid);
  auto same_since = Clock::now();
  std::vector<std::uint8_t> last = rgba;
  if (first) {
    orvane::test::wait_until([&] {
      rgba = x.picture(*window, width, height);
      if (rgba != last) {
        last = rgba;
        same_since = Clock::now();
      }
      return Clock::now() - same_since > std::chrono::milliseconds(500);
    });
    sample.idle_rss_mb = rss_mb(pid);
    if (measure_cpu && ticks_from) {
      std::this_thread::sleep_until(idle_from + kIdleWindow);
      const auto ticks_to = cpu_ticks(pid);
      const double seconds = std::chrono::duration<double>(Clock::now() - idle_from).count();
      if (ticks_to) {
        sample.idle_cpu_percent =
            100.0 * static_cast<double>(*ticks_to - *ticks_from) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
      }
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The next start must not find this window.
  orvane::test::wait_until([&] { return x.find(subject.title, subject.window_class).empty(); });
  if (!first) sample.first_frame_s = 0;
  return sample;
}

std::vector<Sample> orvane_samples, minimal_samples;

void first_frame(benchmark::State& state, const Subject& subject, std::vector<Sample>& samples) {
  if (!x_server().open()) {
    state.SkipWithError("no X display (run under tests/ui/gui/run_under_xvfb.sh)");
    return;
  }
  for (auto _ : state) {
    const Sample s = run_once(subject, samples.empty());
    if (s.first_frame_s == 0) {
      state.SkipWithError("no first frame");
      return;
    }
    samples.push_back(s);
    state.SetIterationTime(s.first_frame_s);
  }
  state.counters["idle_rss_MB"] = samples.back().idle_rss_mb;
  if (!samples.empty() && samples.front().idle_cpu_percent) {
    state.counters["idle_cpu_pct"] = *samples.front().idle_cpu_percent;
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

BENCHMARK_CAPTURE(first_frame, minimal_imgui, kMinimal, minimal_samples)
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_frame, orvane, kOrvane, orvane_samples)
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Before any thread starts, as a new mount namespace requires.
  const std::string refusal = orvane::e2e::enter_private_namespace();
  if (refusal.empty()) {
    code_host() = std::make_unique<orvane::e2e::CodeHost>();
    if (!code_host()->ready()) code_host().reset();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto pick = [](const std::vector<Sample>& s, double Sample::*field) {
    std::vector<double> v;
    for (const auto& x : s) v.push_back(x.*field);
    return median(v);
  };
  const double o_ff = pick(orvane_samples, &Sample::first_frame_s), m_ff = pick(minimal_samples, &Sample::first_frame_s);
  const double o_mb = pick(orvane_samples, &Sample::idle_rss_mb), m_mb = pick(minimal_samples, &Sample::idle_rss_mb);
  if (o_ff > 0 && m_ff > 0) {
    std::printf("first frame: orvane %.0f ms, minimal %.0f ms, ratio %.2fx (goal 1.5x, under 150 ms)\n", o_ff * 1e3,
                m_ff * 1e3, o_ff / m_ff);
  }
  if (o_mb > 0 && m_mb > 0) {
    std::printf("idle memory: orvane %.1f MB, minimal %.1f MB, ratio %.2fx (goal 2x, under 80 MB), %s\n", o_mb, m_mb,
                o_mb / m_mb,
                code_host() ? "after an answered update check" : "after an update check ended by a dead proxy");
  }
  const auto cpu = [](const std::vector<Sample>& s) {
    return s.empty() ? std::nullopt : s.front().idle_cpu_percent;
  };
  if (const auto o_cpu = cpu(orvane_samples), m_cpu = cpu(minimal_samples); o_cpu && m_cpu) {
    // The minimal program's share is about 0, so the two are shown side by side, not as a ratio.
    std::printf("idle CPU over %lld s: orvane %.2f%% of one core, minimal %.2f%% of one core (goal under 1%%), %s\n",
                static_cast<long long>(kIdleWindow.count()), *o_cpu, *m_cpu,
                code_host() ? "after an answered update check" : "after an update check ended by a dead proxy");
  }
  code_host().reset();
  return 0;
}
