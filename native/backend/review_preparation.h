#pragma once
// The body of "install-prepare": the chosen releases looked up and verified (or the owned
// records for repairs and uninstalls), every target planned and observed, the WebView2
// runtime checked, the sealed review stored and its summary answered, exactly once, through
// the review task.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "native/backend/detection.h"
#include "native/backend/jobs.h"
#include "native/core/random.h"
#include "native/planning/plan_records.h"
#include "native/planning/review_record.h"
#include "native/planning/webview2.h"
#include "platform/machine.h"

namespace orvane::backend {

// Prepares the installer-package target of one app (downloads and inspects the package).
using MsiTargetPreparer = std::function<tl::expected<planning::PreparedPackageTarget, errors::RequestError>(
    const catalog::CatalogApp& app, const planning::VerifiedArtifact& package, const planning::PlanningContext& context,
    const std::string& cache_dir, const HttpClientHandle& http, const ReleaseSourceHandle& source,
    const CancelCheck& cancel)>;
// The WebView2 entry of every target; none when cancelled.
using WebView2Planner = std::function<std::optional<std::map<std::string, planning::WebView2Coverage>>(
    const planning::PreparedReview& review, const CancelCheck& cancel)>;
// The runtime's status for the review; none when cancelled.
using WebView2StatusCheck = std::function<std::optional<planning::WebView2Status>(const CancelCheck& cancel)>;

inline constexpr std::string_view kUnsupportedRecipe = "Unsupported system installer recipe.";
inline constexpr std::string_view kRuntimeCheckUnavailable = "The WebView2 runtime check is unavailable.";
inline constexpr std::string_view kEnablePrereleases = "Enable prereleases before selecting one.";

struct ReviewPreparationServices {
  platform::Machine machine;
  RandomSource random = system_random_source();  // the context's revision token
  // None: "Unsupported system installer recipe." for every installer package.
  MsiTargetPreparer prepare_msi_target;
  // None: an owned installer record is never the manager's own detected installation.
  MsiRootResolver resolve_owned_msi_root;
  // None: NoPackage for an uninstall, NotVerified for every other target.
  WebView2Planner plan_webview2_prerequisites;
  // None: the status is refused ("The WebView2 runtime check is unavailable.").
  WebView2StatusCheck webview2_prerequisite_status;
};

// Whether a detected installation from the owned inventory or the install manifest sits at
// `path`, compared component by component (separators alike, letters exact).
bool detected_at_path(std::string_view path, const InstalledApp& installed);

// The package kinds to look for in a release, best first: the kind an owned record of the
// app was installed with, else the preferred kinds the host accepts.
std::vector<PackageKind> package_kind_preference(const planning::PlanningContext& context, std::string_view app_id);

void prepare_review(PreparationJob job, ReviewTask& task, const ReviewPreparationServices& services);

// Puts `prepare_review` with these services into the review-preparation slot.
void fill_review_preparation(BackendWorkers& workers, ReviewPreparationServices services);

}  // namespace orvane::backend
