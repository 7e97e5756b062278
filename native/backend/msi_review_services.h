#pragma once
// The installer-package seams of review preparation and installed-app detection, filled by
// the MSI subsystem: the owned executable found through the ownership receipt, and the
// WebView2 runtime's plan and status for a review.

#include <memory>

#include "native/backend/detection.h"
#include "native/backend/review_preparation.h"
#include "native/msi/webview2_pins.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace orvane::backend {

MsiRootResolver msi_owned_root_resolver(const platform::Machine& machine);

// Fills `resolve_owned_msi_root`, `plan_webview2_prerequisites` and
// `webview2_prerequisite_status`; `pins` are the runtime bundle's (tests pass their own).
void fill_msi_review_services(ReviewPreparationServices& services, std::shared_ptr<const platform::Registry> registry,
                              const msi::WebView2Pins& pins = msi::shipped_webview2_pins());

}  // namespace orvane::backend
