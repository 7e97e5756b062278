/*
 * Connects review preparation to the MSI subsystem by filling its service slots with closures, and
 * turns a prepared review into the input of the WebView2 planner. The closures own a copy of the
 * machine and share the registry, but hold the pins by reference, so the pins must outlive the
 * services.
 */
#include "native/backend/msi_review_services.h"

#include "native/msi/msi_recovery.h"
#include "native/msi/webview2_runtime.h"
#include "native/planning/review_record.h"

namespace orvane::backend {

// The machine is captured by value, so the resolver can outlive the argument.
MsiRootResolver msi_owned_root_resolver(const platform::Machine& machine) {
  return [machine](const std::string& data_dir, const inventory::RecordInput& record) {
    return msi::resolve_owned_msi_root(machine, data_dir, record);
  };
}

namespace {

// Per target in review order, its app and its package's identity (none for an uninstall).
msi::WebView2PlanInput plan_input(const planning::PreparedReview& review) {
  msi::WebView2PlanInput input;
  // Without a context, os and arch keep the defaults of WebView2PlanInput.
  if (review.context) {
    input.os = review.context->os;
    input.arch = review.context->arch;
  }
  for (const auto& target : review.targets) {
    msi::WebView2PlanTarget t{target.app_id, std::nullopt};
    // An uninstall still gets an entry, so the plan's targets match the review's one to one; only
    // its package stays empty, and no artifact identity is asked for.
    if (target.operation.kind() != OperationKind::Uninstall) {
      const auto identity = planning::target_artifact_identity(target);
      t.package = msi::WebView2PlanPackage{identity.size, identity.expected_sha256, identity.kind};
    }
    input.targets.push_back(std::move(t));
  }
  return input;
}

}  // namespace

// `services.machine` must be set before this call, because it is copied now and later changes do
// not reach the closures. The registry must not be null: both WebView2 slots dereference it when
// they run.
void fill_msi_review_services(ReviewPreparationServices& services, std::shared_ptr<const platform::Registry> registry,
                              const msi::WebView2Pins& pins) {
  const platform::Machine machine = services.machine;
  services.resolve_owned_msi_root = msi_owned_root_resolver(machine);
  services.plan_webview2_prerequisites = [machine, registry, &pins](const planning::PreparedReview& review,
                                                                     const CancelCheck& cancel) {
    return msi::plan_webview2_prerequisites(msi::WebView2Context{machine, *registry, pins}, plan_input(review), cancel);
  };
  services.webview2_prerequisite_status = [machine, registry, &pins](const CancelCheck& cancel) {
    return msi::webview2_prerequisite_status(msi::WebView2Context{machine, *registry, pins}, cancel);
  };
}

}  // namespace orvane::backend
