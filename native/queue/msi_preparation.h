#pragma once
// The installer package of the one MSI-packaged app is planned from its own tables: while a
// review is prepared, the pinned package is downloaded into the "prepared-msi" cache, the pin
// is checked with the release source again, and the installer database gives the ProductCode
// the plan is matched against.

#include <memory>
#include <string_view>

#include "native/errors/request_error.h"
#include "native/core/expected.h"
#include "native/core/random.h"
#include "native/core/vocabulary.h"
#include "native/planning/plan_records.h"
#include "platform/machine.h"

namespace orvane::http {
class HttpClient;
}

namespace orvane::queue {

inline constexpr std::string_view kMsiAppId = "belmuth";
inline constexpr std::string_view kMsiFolderName = "Belmuth";  // the app's catalog name
inline constexpr std::string_view kMsiCacheFolder = "prepared-msi";
inline constexpr std::string_view kMsiDirectoryProperty = "INSTALLDIR";
inline constexpr std::string_view kMsiProductNamespace = "MSI/Product";

namespace sentences {
inline constexpr std::string_view kUnsupportedRecipe = "Unsupported system installer recipe.";
inline constexpr std::string_view kNoSecureInspection = "Secure package inspection is unavailable.";
inline constexpr std::string_view kMissingReleaseSource = "Missing release source.";
}  // namespace sentences

struct MsiPreparationInputs {
  std::string_view app_id;
  const planning::VerifiedArtifact& artifact;
  const planning::PlanningContext& context;
  std::string_view cache_parent;  // the manager's cache folder
  std::shared_ptr<const http::HttpClient> http;  // none: no secure connections
  std::shared_ptr<release::ReleaseSource> source;
  CancelCheck cancel;
  RandomSource random = {};  // scratch names; empty: the system's source
};

// Every refusal is Unavailable, cut to 512 characters; only the first carries the given app id.
tl::expected<planning::PreparedPackageTarget, errors::RequestError> prepare_msi_target(
    const platform::Machine& machine, const MsiPreparationInputs& inputs);

// The target for the package whose recipe names `product_code`.
tl::expected<planning::PreparedPackageTarget, errors::RequestError> build_msi_target(
    std::string_view product_code, const planning::VerifiedArtifact& artifact, const planning::PlanningContext& context);

}  // namespace orvane::queue
