#pragma once
// What the backend keeps about installations: the detected installation of a catalog app and
// the install manifest read at start-up (the types live with earlier-install detection).

#include "native/planning/installed.h"

namespace orvane::backend {

using planning::InstallManifest;
using planning::InstalledApp;
using planning::kInstalledOwned;
using planning::kInstalledRegistry;
using planning::ManifestRecord;

}  // namespace orvane::backend
