// Time from start to the first frame drawn, idle memory once the window has settled (for
// orvane: after its first update check), and the processor time the idle window takes over
// the 30 s that follow, for the real program and for the minimal SDL2 + Dear ImGui program,
// in one run. Needs an X display (tests/ui/gui/run_under_xvfb.sh gives one). Both are
// watched the same way from outside: the first frame is the first moment the window shows
// anything but black. Run as root, the check is answered: the journeys' box (a
// private namespace with the loopback code-hosting service under its real names) is made
// first; elsewhere a dead proxy ends the check at once, and the figure says so.
//
// Given the Windows builds (--windows-orvane=<orvane.exe> --windows-minimal=<exe>
// --wine-fresh-prefix=<folder made by scripts/wine-test>, and --wine=<wine> when it is not
// the one on PATH), the same run also measures both under Wine (bench/run-first-frame-windows).
// Each start has its own copy of the fresh prefix, whose Wine session (wineserver, services,
// its first-start work) is up before the clock starts; memory and processor time are those
// of every process of that prefix: the program, its wineserver and Wine's helpers.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/apps/belmuth-launcher/instance_peer.h"
#include "tests/support/test_support.h"

// The box's helpers last: they bring the X headers, whose macros clash with names above.
#include "tests/e2e/e2e_support.h"

namespace {

using Clock = std::chrono::steady_clock;

namespace fs = std::filesystem;

struct Subject {
  std::string program;
  std::string title;
  std::string window_class;
  bool orvane = false;
  bool under_wine = false;
};
const Subject kOrvane{ORVANE_BINARY, "Orvane", "app.orvane.manager", true, false};
const Subject kMinimal{MINIMAL_BINARY, "Minimal", "minimal", false, false};

// The Windows builds and Wine, when the command line names them.
struct WineSetup {
  std::string wine = "wine";
  std::string wineserver = "wineserver";
  fs::path fresh;
  Subject orvane, minimal;
};
std::optional<WineSetup>& wine_setup() {
  static std::optional<WineSetup> setup;
  return setup;
}

struct Sample {
  double first_frame_s = 0;
  double idle_rss_mb = 0;                          // Wine: every process of the prefix, summed
  double idle_pss_mb = 0;                          // Wine: the same, each shared page split among its users
  double idle_program_rss_mb = 0;                  // Wine: the program's own process
  int processes = 1;                               // Wine: how many the prefix had
  bool answered = false;                           // orvane: all thirteen apps were asked
  std::optional<double> idle_cpu_percent;          // of one core; measured in the first run only
  std::map<std::string, double> idle_cpu_by_name;  // Wine: the same share, by process name
  std::string failure;                             // why there is no first frame
};

constexpr auto kIdleWindow = std::chrono::seconds(30);

orvane::test::XWindows& x_server() { return orvane::e2e::x_server(); }

// The service that answers orvane's update check, when the box could be made.
std::unique_ptr<orvane::e2e::CodeHost>& code_host() {
  static std::unique_ptr<orvane::e2e::CodeHost> host;
  return host;
}

// A field of /proc/<pid>/<file> ("VmRSS:", "Pss:"), in MB.
double proc_mb(pid_t pid, const char* file, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0) return std::stod(line.substr(n)) / 1024.0;
  }
  return 0;
}
double rss_mb(pid_t pid) { return proc_mb(pid, "status", "VmRSS:"); }
double pss_mb(pid_t pid) { return proc_mb(pid, "smaps_rollup", "Pss:"); }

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

// The Wine side of a subject: every process started with this WINEPREFIX (the program, the
// prefix's wineserver, and Wine's services, explorer, winedevice and the like, which inherit
// it), found by their environment.
std::vector<pid_t> prefix_processes(const fs::path& prefix) {
  const std::string wanted = "WINEPREFIX=" + prefix.string();
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0')) {
      if (variable == wanted) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

// Processor ticks of each process: of the program alone, or of its whole prefix under Wine.
std::map<pid_t, long long> ticks_of(pid_t pid, const std::optional<fs::path>& prefix) {
  std::map<pid_t, long long> ticks;
  for (const pid_t p : prefix ? prefix_processes(*prefix) : std::vector<pid_t>{pid}) {
    if (const auto t = cpu_ticks(p)) ticks[p] = *t;
  }
  return ticks;
}

// Ticks taken between two readings; a process started in between counts from its start (one
// that ended in between is not counted).
long long ticks_between(const std::map<pid_t, long long>& from, const std::map<pid_t, long long>& to,
                        std::optional<pid_t> only = std::nullopt) {
  long long sum = 0;
  for (const auto& [pid, t] : to) {
    if (only && pid != *only) continue;
    const auto before = from.find(pid);
    sum += t - (before == from.end() ? 0 : before->second);
  }
  return sum;
}

std::string process_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool drawn(const std::vector<std::uint8_t>& rgba) {
  std::size_t lit = 0;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) lit += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
  return lit > 1000;
}

// Starts a program with this environment, its output dropped; -1 when it could not be.
pid_t spawn(const std::vector<std::string>& argv_text, std::vector<std::string> env_text) {
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv_text;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool run_to_end(const std::vector<std::string>& argv_text, const std::vector<std::string>& env_text) {
  const pid_t pid = spawn(argv_text, env_text);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy of the fresh prefix as scripts/wine-test makes one: Wine's own program files, which
// the fresh prefix keeps read-only, are hard links; everything writable is copied. Empty when
// done, else why not.
std::string copy_prefix(const fs::path& fresh, const fs::path& prefix) {
  std::error_code ec;
  fs::remove_all(prefix, ec);
  fs::create_directories(prefix, ec);
  if (ec) return prefix.string() + ": " + ec.message();
  for (auto it = fs::recursive_directory_iterator(fresh, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Lexically: the entry may be a link, which fs::relative would follow.
    const fs::path to = prefix / it->path().lexically_relative(fresh);
    const auto status = it->symlink_status(ec);
    if (ec) return it->path().string() + ": " + ec.message();
    if (fs::is_symlink(status)) {
      fs::copy_symlink(it->path(), to, ec);
    } else if (fs::is_directory(status)) {
      fs::create_directory(to, ec);
    } else if (it->path().filename() == ".orvane-fresh") {
      continue;
    } else if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
      fs::create_hard_link(it->path(), to, ec);
    } else {
      fs::copy_file(it->path(), to, ec);
    }
    if (ec) return to.string() + ": " + ec.message();
  }
  return ec ? fresh.string() + ": " + ec.message() : "";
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
  // Under Wine: a prefix of its own with its session up before the clock starts, as a
  // Windows desktop's is when a program is started there.
  std::optional<fs::path> prefix;
  pid_t explorer = -1;
  if (subject.under_wine) {
    const WineSetup& wine = *wine_setup();
    prefix = wine.fresh.parent_path() / (subject.orvane ? "bench-orvane" : "bench-minimal");
    for (const std::string& extra :
         {"WINEPREFIX=" + prefix->string(), std::string("WINEDEBUG=-all"),
          std::string("WINEDLLOVERRIDES=winemenubuilder.exe=d"), std::string("SDL_VIDEODRIVER=windows")}) {
      env_text.push_back(extra);
    }
    Sample failed;
    if (const auto complaint = copy_prefix(wine.fresh, *prefix); !complaint.empty()) {
      failed.failure = "could not copy the fresh prefix: " + complaint;
      return failed;
    }
    // A persistent server, so the session stays between wineboot and the program; and the
    // desktop's explorer, which Wine otherwise starts with the program's first window (0.4 s
    // of it) and Windows has running from the log-on.
    if (!run_to_end({wine.wineserver, "-p"}, env_text)) {
      failed.failure = wine.wineserver + " -p failed";
    } else if (!run_to_end({wine.wine, "wineboot"}, env_text)) {
      failed.failure = "wineboot failed";
    } else if ((explorer = spawn({wine.wine, "C:\\windows\\system32\\explorer.exe", "/desktop"}, env_text)) <= 0) {
      failed.failure = "no explorer";
    } else if (!orvane::test::wait_until([&] { return !x_server().find("Default IME", "explorer.exe").empty(); })) {
      failed.failure = "explorer's windows did not come";
    }
    if (!failed.failure.empty()) {
      run_to_end({wine.wineserver, "-k"}, env_text);
      if (explorer > 0) ::waitpid(explorer, nullptr, 0);
      return failed;
    }
  }
  const bool checks = subject.orvane && code_host();
  if (checks) code_host()->server().clear_requests();
  const auto start = Clock::now();
  const pid_t pid =
      subject.under_wine ? spawn({wine_setup()->wine, subject.program}, env_text) : spawn({subject.program}, env_text);
  Sample sample;
  if (pid <= 0) {
    sample.failure = "could not start " + subject.program;
    return sample;
  }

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
  if (first && checks) sample.answered = orvane::test::wait_until([&] { return code_host()->latest_count() >= 13; });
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
    sample.idle_program_rss_mb = rss_mb(pid);
    if (prefix) {
      const auto all = prefix_processes(*prefix);
      sample.processes = static_cast<int>(all.size());
      for (const pid_t p : all) {
        sample.idle_rss_mb += rss_mb(p);
        sample.idle_pss_mb += pss_mb(p);
      }
    } else {
      sample.idle_rss_mb = sample.idle_program_rss_mb;
      sample.idle_pss_mb = pss_mb(pid);
    }
    // The idle window starts here, once the answers are on the screen: the check's requests
    // have all arrived at that point, but the program is still reading their answers (a
    // quarter of a second of processor time under Wine, all of it in the window's first second
    // when the window started at the last request).
    const auto idle_from = Clock::now();
    const auto ticks_from = ticks_of(pid, prefix);
    if (measure_cpu && !ticks_from.empty()) {
      std::this_thread::sleep_until(idle_from + kIdleWindow);
      const auto ticks_to = ticks_of(pid, prefix);
      const double seconds = std::chrono::duration<double>(Clock::now() - idle_from).count();
      const auto percent = [&](long long ticks) {
        return 100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
      };
      if (!ticks_to.empty()) sample.idle_cpu_percent = percent(ticks_between(ticks_from, ticks_to));
      if (prefix) {
        for (const auto& [p, t] : ticks_to) {
          sample.idle_cpu_by_name[process_name(p)] += percent(ticks_between(ticks_from, ticks_to, p));
        }
      }
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  if (prefix) {
    // Ends the prefix's server and every process of its session, and waits for them.
    run_to_end({wine_setup()->wineserver, "-k"}, env_text);
    if (explorer > 0) ::waitpid(explorer, nullptr, 0);
    orvane::test::wait_until(
        [&] { return prefix_processes(*prefix).empty() && x.find("Default IME", "explorer.exe").empty(); });
  }
  // The next start must not find this window.
  orvane::test::wait_until([&] { return x.find(subject.title, subject.window_class).empty(); });
  if (!first) {
    sample.first_frame_s = 0;
    sample.failure = window ? "the window " + subject.title + " drew nothing"
                            : "no window " + subject.title + " of class " + subject.window_class;
  }
  return sample;
}

std::vector<Sample> orvane_samples, minimal_samples, wine_orvane_samples, wine_minimal_samples;

void first_frame(benchmark::State& state, const Subject& subject, std::vector<Sample>& samples) {
  if (!x_server().open()) {
    state.SkipWithError("no X display (run under tests/ui/gui/run_under_xvfb.sh)");
    return;
  }
  for (auto _ : state) {
    const Sample s = run_once(subject, samples.empty());
    if (s.first_frame_s == 0) {
      state.SkipWithError(("no first frame: " + s.failure).c_str());
      return;
    }
    samples.push_back(s);
    state.SetIterationTime(s.first_frame_s);
  }
  state.counters["idle_rss_MB"] = samples.back().idle_rss_mb;
  if (subject.under_wine) state.counters["processes"] = samples.back().processes;
  if (!samples.empty() && samples.front().idle_cpu_percent) {
    state.counters["idle_cpu_pct"] = *samples.front().idle_cpu_percent;
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double pick(const std::vector<Sample>& s, double Sample::*field) {
  std::vector<double> v;
  for (const auto& x : s) v.push_back(x.*field);
  return median(v);
}

// The figures of one system: orvane beside the minimal program.
void print_figures(const char* system, const std::vector<Sample>& orvane, const std::vector<Sample>& minimal,
                   bool under_wine) {
  const char* check = !code_host() ? "after an update check ended by a dead proxy"
                      : std::all_of(orvane.begin(), orvane.end(), [](const Sample& s) { return s.answered; })
                          ? "after an answered update check"
                          : "after an update check NOT answered in every run";
  const double o_ff = pick(orvane, &Sample::first_frame_s), m_ff = pick(minimal, &Sample::first_frame_s);
  const double o_mb = pick(orvane, &Sample::idle_rss_mb), m_mb = pick(minimal, &Sample::idle_rss_mb);
  std::printf("%s:\n", system);
  if (o_ff > 0 && m_ff > 0) {
    std::printf("  first frame: orvane %.0f ms, minimal %.0f ms, ratio %.2fx (goal 1.5x, under 150 ms)\n", o_ff * 1e3,
                m_ff * 1e3, o_ff / m_ff);
  }
  if (o_mb > 0 && m_mb > 0) {
    std::printf("  idle memory: orvane %.1f MB, minimal %.1f MB, ratio %.2fx (goal 2x, under 80 MB), %s\n", o_mb, m_mb,
                o_mb / m_mb, check);
    if (under_wine) {
      // The sum counts the Wine libraries every process maps once per process; PSS splits them.
      std::printf(
          "    counted: every process of the subject's prefix (orvane %d, minimal %d), RSS summed; "
          "PSS summed orvane %.1f MB, minimal %.1f MB; the program's own process orvane %.1f MB, minimal %.1f MB\n",
          orvane.back().processes, minimal.back().processes, pick(orvane, &Sample::idle_pss_mb),
          pick(minimal, &Sample::idle_pss_mb), pick(orvane, &Sample::idle_program_rss_mb),
          pick(minimal, &Sample::idle_program_rss_mb));
    }
  }
  const auto cpu = [](const std::vector<Sample>& s) { return s.empty() ? std::nullopt : s.front().idle_cpu_percent; };
  if (const auto o_cpu = cpu(orvane), m_cpu = cpu(minimal); o_cpu && m_cpu) {
    // The minimal program's share is about 0, so the two are shown side by side, not as a ratio.
    std::printf(
        "  idle CPU over %lld s: orvane %.2f%% of one core, minimal %.2f%% of one core (goal under 1%%), %s%s\n",
        static_cast<long long>(kIdleWindow.count()), *o_cpu, *m_cpu, check,
        under_wine ? "; every process of the prefix" : "");
    if (under_wine) {
      for (const auto* s : {&orvane, &minimal}) {
        std::printf("    %s's prefix by process:", s == &orvane ? "orvane" : "minimal");
        for (const auto& [name, share] : s->front().idle_cpu_by_name) std::printf(" %s %.2f%%", name.c_str(), share);
        std::printf("\n");
      }
    }
  }
}

// Takes --windows-orvane=, --windows-minimal=, --wine-fresh-prefix= and --wine= out of the
// command line; Google Benchmark reads the rest.
std::string read_wine_options(int& argc, char** argv) {
  std::string orvane, minimal, fresh, wine;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    bool mine = false;
    for (auto [flag, value] : {std::pair{"--windows-orvane=", &orvane}, std::pair{"--windows-minimal=", &minimal},
                               std::pair{"--wine-fresh-prefix=", &fresh}, std::pair{"--wine=", &wine}}) {
      if (a.starts_with(flag)) {
        *value = std::string(a.substr(std::strlen(flag)));
        mine = true;
      }
    }
    if (!mine) argv[kept++] = argv[i];
  }
  argc = kept;
  if (orvane.empty() && minimal.empty() && fresh.empty()) return {};
  if (orvane.empty() || minimal.empty() || fresh.empty()) {
    return "--windows-orvane, --windows-minimal and --wine-fresh-prefix go together";
  }
  std::error_code ec;
  if (!fs::exists(fs::path(fresh) / "system.reg", ec)) {
    return "no Wine prefix in " + fresh + " (scripts/wine-test makes it)";
  }
  WineSetup setup;
  if (!wine.empty()) {
    setup.wine = wine;
    // Wine's server beside its loader, as scripts/wine-test finds it.
    const fs::path beside = fs::path(wine).parent_path() / "wineserver";
    if (fs::exists(beside, ec)) setup.wineserver = beside.string();
  }
  setup.fresh = fs::absolute(fresh).lexically_normal();
  // Wine names a window's class after the program's file, in lower case.
  setup.orvane = {fs::absolute(orvane).string(), "Orvane", "orvane.exe", true, true};
  setup.minimal = {fs::absolute(minimal).string(), "Minimal", "minimal_imgui_window.exe", false, true};
  wine_setup() = setup;
  return {};
}

}  // namespace

BENCHMARK_CAPTURE(first_frame, minimal_imgui, kMinimal, minimal_samples)
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_frame, orvane, kOrvane, orvane_samples)
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (const auto complaint = read_wine_options(argc, argv); !complaint.empty()) {
    std::fprintf(stderr, "first_frame_bench: %s\n", complaint.c_str());
    return 2;
  }
  if (wine_setup()) {
    for (auto [name, subject, samples] :
         {std::tuple{"first_frame/minimal_imgui_wine", &wine_setup()->minimal, &wine_minimal_samples},
          std::tuple{"first_frame/orvane_wine", &wine_setup()->orvane, &wine_orvane_samples}}) {
      benchmark::RegisterBenchmark(
          name, [subject, samples](benchmark::State& state) { first_frame(state, *subject, *samples); })
          ->UseManualTime()
          ->Iterations(5)
          ->Unit(benchmark::kMillisecond);
    }
  }
  // Before any thread starts, as a new mount namespace requires.
  const std::string refusal = orvane::e2e::enter_private_namespace();
  if (refusal.empty()) {
    code_host() = std::make_unique<orvane::e2e::CodeHost>();
    if (!code_host()->ready()) code_host().reset();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_figures("Linux", orvane_samples, minimal_samples, false);
  if (wine_setup()) print_figures("Windows builds under Wine", wine_orvane_samples, wine_minimal_samples, true);
  code_host().reset();
  return 0;
}
