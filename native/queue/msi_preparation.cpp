/*
 * Turns a verified installer package into the prepared target that planning works with.
 * prepare_msi_target gets the pinned package through the archive cache, checks the release again,
 * reads the installer tables and passes the product code they yield to build_msi_target. That
 * second step opens no file: it settles the install folder from the inventory record or the
 * settings and fills in the target. Each step needs the one before it, and the first failure ends
 * the preparation with a request error.
 */
#include "native/queue/msi_preparation.h"

#include <fmt/format.h>

#include "native/catalog/release_tags.h"
#include "native/errors/review_errors.h"
#include "native/msi/msi_metadata.h"
#include "native/msi/msi_recipe.h"
#include "native/planning/plan_error.h"
#include "native/planning/plan_rules.h"
#include "native/archive/archive_cache.h"
#include "native/transaction/budgets.h"
#include "native/transaction/io_error.h"
#include "platform/files.h"
#include "platform/windows_path.h"

namespace orvane::queue {
namespace {

using errors::RequestError;
using planning::PreparedPackageTarget;

// The error names kMsiAppId, so this fits only after prepare_msi_target has matched the given app
// id; the mismatch itself is reported under the id that was passed in.
tl::unexpected<RequestError> refuse(std::string_view message) {
  return tl::make_unexpected(planning::unavailable_error(kMsiAppId, message));
}

// Carries folder planning failures out of build_msi_target with their own plan error kept, where
// refuse has only a message.
tl::unexpected<RequestError> attention(planning::PlanError error) {
  return tl::make_unexpected(planning::target_attention_error_for(kMsiAppId, std::move(error)));
}

// The held package is read for its tables only; writers may keep it open.
platform::OpenOptions package_read() {
  platform::OpenOptions o;
  o.read = true;
  o.follow_links = false;
  o.regular_only = true;
  o.share_mode = platform::file_share::read;
  return o;
}

// The machine folder for the app's installer with these settings, joined with its name.
planning::PlanResult<std::string> msi_folder(const planning::PlanningContext& context,
                                             const catalog::BackendSettings& settings) {
  // A failed folder check returns from here at once, so the name is joined only to an accepted
  // base. A base of D:\Apps gives D:\Apps\Belmuth.
  auto base = ORVANE_TRY(planning::check_custom_folder(kMsiAppId, PackageKind::Msi, inventory::ScopeInput::machine(),
                                                      context, settings));
  return planning::join_plan_path(base, kMsiFolderName, context.os);
}

// The pointer leads into the context's inventory and is valid only as long as that is. Null means
// either no inventory or no record for the app, and the caller treats both as a first install.
// With duplicates the first record wins.
const inventory::RecordInput* owned_record(const planning::PlanningContext& context) {
  if (!context.inventory) return nullptr;
  for (const auto& record : context.inventory->records) {
    if (record.app_id == kMsiAppId) return &record;
  }
  return nullptr;
}

// Gives a path only for a package installation with verified locations that include an
// installation root. Anything less is empty, and build_msi_target then falls back to the settings.
std::optional<std::string> recorded_root(const inventory::RecordInput& record) {
  const auto* package = record.installation.as_package();
  if (!package) return std::nullopt;
  const auto* verified = package->locations.as_verified();
  if (!verified) return std::nullopt;
  for (const auto& location : verified->locations) {
    if (location.role == inventory::LocationRole::InstallationRoot) return location.path;
  }
  return std::nullopt;
}

}  // namespace

tl::expected<PreparedPackageTarget, RequestError> build_msi_target(std::string_view product_code,
                                                                    const planning::VerifiedArtifact& artifact,
                                                                    const planning::PlanningContext& context) {
  // Default settings leave out the user's choice, so this is the folder the binding records as
  // default even when another one is chosen below.
  auto default_dir = msi_folder(context, catalog::BackendSettings{});
  if (!default_dir) return attention(std::move(default_dir.error()));

  const inventory::RecordInput* record = owned_record(context);
  std::optional<std::string> custom_folder;
  // A recorded root wins over the settings, so an update stays where the app already is. The
  // custom folder is noted only without a record. A record with no usable root still takes its
  // folder from the settings, but custom_folder stays empty.
  std::optional<std::string> chosen = record ? recorded_root(*record) : std::nullopt;
  if (!record) custom_folder = catalog::install_location_for(context.settings.install_locations, kMsiAppId);
  if (!chosen) {
    auto resolved = msi_folder(context, context.settings);
    if (!resolved) return attention(std::move(resolved.error()));
    chosen = std::move(*resolved);
  }

  PreparedPackageTarget target;
  target.app_id = std::string(kMsiAppId);
  target.artifact = release::selected_artifact_identity(artifact);
  // Built from the expected hash, so a package with a different hash gets a different revision.
  target.verification_revision = fmt::format("msi-sha256:{}", artifact.expected_sha256);
  target.package_identity = std::string(product_code);
  target.registrations = {{std::string(kMsiProductNamespace), std::string(product_code),
                           inventory::RegistrationAction::Create}};
  target.package_system = PackageSystem::Msi;
  // The effect covers the whole folder tree. Any record makes it Replace, even one whose root
  // could not be read and whose folder came from the settings.
  target.file_effects = {{*chosen, record ? planning::EffectKind::Replace : planning::EffectKind::Create,
                          planning::EffectCategory::ApplicationFiles, inventory::InstallShape::Tree}};
  target.custom_folder = std::move(custom_folder);
  planning::MsiDirectoryBinding binding;
  binding.property = std::string(kMsiDirectoryProperty);
  binding.default_dir = std::move(*default_dir);
  // The same folder as in the file effect above; the two must agree, or the plan would describe
  // another place than the one handed to the installer.
  binding.override_dir = *chosen;
  binding.first_scope_default = "1";
  target.binding = std::move(binding);
  target.scope = inventory::ScopeInput::machine();
  target.os = context.os;
  target.arch = context.arch;
  return target;
}

tl::expected<PreparedPackageTarget, RequestError> prepare_msi_target(const platform::Machine& machine,
                                                                      const MsiPreparationInputs& inputs) {
  if (inputs.app_id != kMsiAppId || inputs.artifact.kind != PackageKind::Msi) {
    return tl::make_unexpected(planning::unavailable_error(inputs.app_id, sentences::kUnsupportedRecipe));
  }
  if (!inputs.http) return refuse(sentences::kNoSecureInspection);

  auto root = transaction::pin_destination_witnesses(
      machine, platform::join_windows_path(inputs.cache_parent, kMsiCacheFolder), 0);
  if (!root) return refuse(root.error().message());
  // Counted before the root is moved into the cache below. Three held ancestors give 4 here, and 5
  // is passed on as the handle count.
  const std::uint64_t root_handles = root->held_ancestors.size() + 1;
  // Download progress of a review is not shown.
  auto provider = archive::open_archive_cache(
      machine, inputs.http, std::make_shared<const transaction::DestinationWitness>(std::move(*root)),
      [](std::string_view, const http::DownloadProgress&) {}, root_handles + 1, inputs.random);
  if (!provider) return refuse(provider.error().message());

  // The provider is dropped after the package handle is closed; it owns the cached payload.
  auto path = (*provider)->provide_pinned_archive(inputs.artifact, inputs.cancel);
  if (!path) return refuse(path.error().message());
  if (!inputs.source) return refuse(sentences::kMissingReleaseSource);
  // Asked after the download, so a release that changed while the package was being fetched is
  // still noticed before its tables are used.
  if (auto again = inputs.source->recheck_pinned_release(inputs.artifact); !again) {
    return refuse(errors::selected_version_error_text(again.error()));
  }
  // A fresh open starts at the first byte.
  auto package = platform::open_path(machine, *path, package_read());
  if (!package) return refuse(transaction::io_error_message(package.error()));
  auto metadata = msi::read_msi_metadata(*package, inputs.cancel);
  if (!metadata) return refuse(metadata.error().message());
  auto recipe = msi::derive_msi_recipe(*metadata, release::selected_artifact_identity(inputs.artifact));
  if (!recipe) return refuse(recipe.error().message());
  return build_msi_target(recipe->product, inputs.artifact, inputs.context);
}

}  // namespace orvane::queue
