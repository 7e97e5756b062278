#pragma once
// The backend's own workers gathered into the slots of `BackendWorkers`: the update check,
// installed-app detection, version-history pages, launching and revealing, kept downloads.
// The slots of subsystems built elsewhere (executions, review preparation, screenshots) stay
// as the caller sets them.

#include "native/backend/backend.h"
#include "native/backend/detection.h"
#include "native/backend/launch.h"
#include "native/inventory_store/manifest.h"
#include "platform/machine.h"

namespace orvane::backend {

struct WorkerServices {
  platform::Machine machine;
  UnixClock clock;             // default: the system clock; give the backend the same one
  ThreadStarter start_thread;  // the waiting threads of started programs; default: detached
  std::string file_manager = "explorer";
  std::string flatpak_spawn = "flatpak-spawn";
  std::function<bool()> in_flatpak;   // default: running_in_flatpak
  MsiRootResolver resolve_owned_msi_root;      // none until the MSI subsystem provides it
  RegisteredLookup find_registered_installation;  // default: manifest, then registry
};

// The install manifest as the backend keeps it.
InstallManifest install_manifest_from(const inventory::Manifest& manifest);

// Fills the update check, detection, history, launch, reveal and kept-download slots.
void fill_native_workers(BackendWorkers& workers, WorkerServices services);

}  // namespace orvane::backend
