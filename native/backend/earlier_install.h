#pragma once
// Earlier installations the manager does not own; detection lives with planning.

#include "native/backend/installed.h"
#include "native/planning/earlier_install.h"

namespace orvane::backend {

using planning::executable_candidates;
using planning::find_registered_installation;
using planning::kMakerPublisher;
using planning::RegisteredInstall;
using planning::scan_registered_installs;

}  // namespace orvane::backend
