// The entry point: builds every long-lived object in a fixed order and hands over to the
// window run, whose result is the exit code.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "apps/belmuth-launcher/command_line.h"
#include "apps/belmuth-launcher/launcher_dirs.h"
#include "apps/belmuth-launcher/logging.h"
#include "apps/belmuth-launcher/probes.h"
#include "apps/belmuth-launcher/settings_file.h"
#include "apps/belmuth-launcher/shell.h"
#include "apps/belmuth-launcher/single_instance.h"
#include "apps/belmuth-launcher/startup.h"
#include "apps/belmuth-launcher/window_run.h"
#include "native/backend/backend.h"
#include "native/backend/msi_review_services.h"
#include "native/backend/native_workers.h"
#include "native/backend/review_execution.h"
#include "native/backend/review_preparation.h"
#include "native/backend/review_store.h"
#include "native/screenshots/screenshots.h"
#include "native/backend/update_check.h"
#include "native/core/wake.h"
#include "native/core/log.h"
#include "native/core/random.h"
#include "native/http/http_client.h"
#include "native/inventory_store/manifest.h"
#include "native/planning/review_store.h"
#include "native/queue/msi_transaction_services.h"
#include "native/release/machine_cache_io.h"
#include "native/release/release_cache.h"
#include "native/source/github_source.h"
#include "platform/dll_search.h"
#include "platform/error.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/system_text.h"
#include "ui/app/app.h"
#include "ui/i18n/system_locale.h"
#include "ui/pages/app_list_page.h"
#include "ui/pages/details_page.h"
#include "ui/dialogs/modal.h"
#include "ui/gui/window.h"
#include "ui/theme/cjk_font.h"

namespace backend = orvane::backend;
namespace catalog = orvane::catalog;
namespace launcher = orvane::launcher;
namespace olog = orvane::log;
namespace platform = orvane::platform;

namespace {

// The locale probe and the link-handler probe: their threads work on their own and wait for
// the machine, which is opened only once this is no "--version" run.
void start_probes(const std::shared_ptr<launcher::PendingMachine>& pending_machine) {
  // The sources are given on this thread before the machine is handed over, so the
  // probe and the window ask the same ones.
  launcher::start_locale_probe([pending_machine] {
    if (pending_machine->wait()) orvane::ui::i18n::warm_system_locale_thread();
  });
  launcher::discord_probe().start([pending_machine] { return pending_machine->wait(); });
}

// Every end once the probes have started: their threads, the single-instance listener and
// the backend's workers are never joined, so the process ends at once, with nothing torn
// down under them (docs/desktop.md, "Threads at the end").
[[noreturn]] void end_run(int code) { platform::end_process_now(static_cast<std::uint32_t>(code)); }

int write_version_line() {
  std::fputs(launcher::kVersionLine, stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The HTTP client ("HTTPS unavailable: {}", then no client and no release source), and the
// release source over a copy of the client and the release cache, read here.
void connect_releases(backend::NativeBackendParts& parts, const platform::Machine& machine,
                      const launcher::AppDirs& dirs) {
  try {
    orvane::http::HttpClientConfig http_config;
    http_config.env = orvane::http::machine_environment(machine);
    parts.http_client = std::shared_ptr<const orvane::http::HttpClient>(orvane::http::new_http_client(std::move(http_config)));
    if (!parts.http_client) olog::error(launcher::kBackendTarget, "HTTPS unavailable: {}", "no HTTP client");
  } catch (const std::exception& e) {
    olog::error(launcher::kBackendTarget, "HTTPS unavailable: {}", e.what());
  }
  if (parts.http_client) {
    const std::string cache_path = launcher::release_cache_path(dirs);
    auto io = orvane::release::machine_cache_file_io(machine);
    auto entries = orvane::release::read_release_cache(cache_path, *io);
    parts.source = std::make_shared<orvane::release::GithubSource>(cache_path, parts.http_client, std::move(entries),
                                                                   std::move(io));
  }
}

void fill_workers(backend::NativeBackendParts& parts, const platform::Machine& machine) {
  backend::WorkerServices services{machine};
  services.clock = backend::system_unix_secs;
  services.resolve_owned_msi_root = backend::msi_owned_root_resolver(machine);
  backend::fill_native_workers(parts.workers, std::move(services));
  parts.workers.fetch_screenshots = orvane::screenshots::screenshot_worker(machine);
  const auto registry = std::make_shared<const platform::Registry>(machine);
  backend::ReviewPreparationServices review_services{machine};
  backend::fill_msi_review_services(review_services, registry);
  review_services.prepare_msi_target = backend::msi_target_preparer(machine);
  backend::fill_review_preparation(parts.workers, std::move(review_services));
  // Confirmed reviews run through the operation queue; the installer package through its
  // journalled transaction.
  backend::fill_review_execution(
      parts.workers,
      backend::ExecutionServices{machine, std::make_shared<orvane::queue::MsiTransactionServices>(machine, registry)});
}

// The backend object, in this order: the WakeFn over the UiWaker; the shared state with the
// empty event queue, the install manifest and the review store (16 reviews of 32 apps for
// 900 s, 16 executing at once); the host platform; the HTTP client and the release source;
// the workers. It is made on the heap, where the user interface will own it.
std::unique_ptr<backend::NativeBackend> make_backend(const platform::Machine& machine, const launcher::AppDirs& dirs,
                                                     const std::shared_ptr<orvane::UiWaker>& ui_waker) {
  auto manifest = backend::install_manifest_from(orvane::inventory::read_manifest(machine, launcher::manifest_path(dirs)));
  auto review_store = orvane::planning::new_review_store(orvane::planning::kReviewStoreLimits,
                                                        orvane::planning::kActiveReviewCapacity);
  auto shared = std::make_shared<backend::BackendShared>(
      orvane::make_wake_fn(ui_waker), std::move(manifest),
      review_store ? backend::prepared_review_store(*review_store) : nullptr);
  const auto host = launcher::detect_host_platform(machine);

  backend::NativeBackendParts parts;
  parts.folders = backend::BackendFolders{dirs.data, dirs.cache};
  parts.shared = shared;
  parts.host_os = host.first;
  parts.host_arch = host.second;
  connect_releases(parts, machine, dirs);
  fill_workers(parts, machine);
  parts.clock = backend::system_unix_secs;
  return std::make_unique<backend::NativeBackend>(std::move(parts));
}

}  // namespace

// The steps, in their order, are listed in docs/startup.md; each comment below names one.
int main(int argc, char** argv) {
  // Restricting the DLL search, before anything can load a library: DLLs come from System32
  // alone, never from the folder the program was unzipped into or the current one (the
  // imports resolved before this line are KnownDLLs; the others are delay-loaded).
  const auto dll_search = platform::restrict_dll_search();

  // Workers are never joined: the crypto library must outlive them while the process ends.
  orvane::keep_crypto_until_exit();

  // Logging and the terminate handler, first, so every later step's records are kept; the
  // terminate handler is installed even when the logger could not be.
  const auto sink = launcher::init_logging();
  if (!dll_search) {
    olog::warn(launcher::kLauncherTarget, "couldn't keep the DLL search to System32: {}",
               platform::os_error_text(dll_search.error()));
  }

  // The self-updater's hand-over: nothing else happens for it.
  const std::vector<std::string> args = platform::program_arguments(argc, argv);
  if (launcher::wants_finish_update(args)) return 1;
  const auto command_line = launcher::read_command_line(args);

  // The window system starts here, before any thread of the program does, and stays for the
  // life of the process: starting it may fork (libdbus autolaunches a session bus where none
  // is set), and a child forked while another thread holds a lock (the allocator's) can hang
  // before it execs, with the start waiting for it and no window ever shown. A failed start
  // is reported by the window run. A "--version" run needs no display.
  if (!command_line.print_version) (void)orvane::ui::gui::start_window_system(std::string(launcher::kWindowAppId));

  // The probes.
  const auto pending_machine = std::make_shared<launcher::PendingMachine>();
  start_probes(pending_machine);

  // "--version" wins over "--hidden", whatever their order.
  if (command_line.print_version) end_run(write_version_line());
  const bool start_hidden = command_line.start_hidden;

  // The Windows services (folders, files, environment) of this machine.
  auto machine = platform::Machine::open();
  if (!machine) {
    pending_machine->give_up();
    olog::error(launcher::kLauncherTarget, "the Windows machine root is unavailable: {}",
               platform::os_error_text(machine.error()));
    end_run(1);
  }

  orvane::ui::i18n::set_system_locale_sources(orvane::ui::i18n::machine_locale_sources(*machine));
  // The process's CJK search looks nowhere until it has this machine's fonts folder.
  orvane::ui::theme::process_cjk_fonts().set_places(orvane::ui::theme::cjk_search_places(*machine));
  pending_machine->set(*machine);

  // The single instance, with the empty show-hook cell: a running instance took the request
  // (end with 0), or this process keeps the show-request receiver.
  const auto show_hook = std::make_shared<launcher::ShowHook>();
  launcher::InstanceOptions instance_options;
  instance_options.port = launcher::instance_port(*machine);
  auto show_requests = launcher::acquire_single_instance(*machine, show_hook, instance_options);
  if (!show_requests) end_run(0);

  // The log file, which also receives everything logged so far.
  if (sink) launcher::open_log_file(*sink, *machine);

  // The report of a failed self-update, once.
  launcher::report_self_update_error(*machine);

  // The wake plumbing: the wake channel (capacity 1) and the UiWaker over its sender; the
  // show-hook cell gets a callback that wakes through it (if still empty).
  auto wake_channel = orvane::WakeChannel::make();
  auto ui_waker = std::make_shared<orvane::UiWaker>(wake_channel.sender);
  show_hook->set(orvane::make_wake_fn(ui_waker));

  // The settings file, for the tray-only loop.
  auto settings_path = launcher::settings_file_path(*machine);

  // The backend's folders, under the temporary folder when there is no per-user one.
  const auto backend_dirs = launcher::resolve_backend_dirs(*machine);
  const launcher::AppDirs dirs = backend_dirs ? *backend_dirs : launcher::AppDirs{};

  // The backend object.
  auto native_backend = make_backend(*machine, dirs, ui_waker);

  // The first events: publish the cached releases, then start installed-app detection.
  backend::publish_cached_releases(*native_backend);
  native_backend->start_installed_detection();

  // The App: the windowless context with its repaint-request channel, the default settings
  // and the App over the boxed backend; the stored settings are applied when the window is
  // made.
  auto windowless = launcher::make_windowless_context();
  auto app = orvane::ui::app::app_new(*windowless.context, std::move(native_backend), launcher::default_settings());
  // The pages fill the frame's seams; the frame itself knows nothing of them.
  orvane::ui::pages::install_list_page(app.seams);
  orvane::ui::pages::install_details_page(app.seams);
  orvane::ui::dialogs::install_dialogs(app.seams);

  // The ShellState, then the window run.
  launcher::ShellState state(std::move(app), std::move(*show_requests), std::move(windowless), std::move(settings_path),
                             *machine, launcher::DesktopServices{}, launcher::process_shell_services(*machine));
  const int code = launcher::window_run(state, start_hidden, ui_waker, wake_channel.receiver);
  // The settings were saved as the window closed and the log is written as it goes; the tray
  // icon leaves the notification area now, since no destructor runs after this.
  if (state.services.tray) state.services.tray->remove_icons_now();
  end_run(code);
}
