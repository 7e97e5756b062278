/*
 * Turns a request into the PortableOperation that the executor runs, or refuses it. The request is
 * checked against the catalog, the pinned package and the decoded inventory; for an app with a
 * record, its root is then opened and each recorded file observed. Evidence and open handles
 * collect in one Capture and move into the operation at the end, after both witnesses have been
 * checked again.
 */
#include "native/portable/operation_planning.h"

#include <algorithm>

#include "native/catalog/catalog.h"
#include "native/catalog/release_tags.h"
#include "native/core/semver.h"
#include "native/core/try.h"
#include "native/inventory_store/checks.h"
#include "native/inventory_store/path_rules.h"
#include "native/planning/context.h"
#include "native/transaction/budgets.h"
#include "native/portable/result_text.h"
#include "native/transaction/operations_fs.h"

namespace orvane::portable {
namespace {

namespace tx = transaction;

// Gives captured paths one spelling, since the executor looks them up by exact text: "bin\a.dll"
// is stored as "bin/a.dll".
std::string slashed(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::uint64_t ancestors(const transaction::SharedWitness& witness) { return witness ? witness->held_ancestors.size() : 0; }

// The recorded root and canonical root must name the witnessed destination as it resolves now.
Result<void> check_recorded_root(const inventory::FilesystemInstallation& installed,
                                 const tx::DestinationWitness& destination) {
  const std::string recorded_root = ORVANE_TRY(transaction::check_recorded_path(installed.root));
  const std::string destination_text = ORVANE_TRY(tx::native_path_text(destination.destination));
  // Both sides pass through the same path check before they are compared, so like is compared with
  // like. The canonical pair below is treated the same way.
  if (recorded_root != ORVANE_TRY(transaction::check_recorded_path(destination_text))) return fail(sentences::kRecordedRootChanged);
  const std::string recorded_canonical = ORVANE_TRY(transaction::check_recorded_path(installed.canonical_root));
  const std::string resolved_text = ORVANE_TRY(tx::native_path_text(tx::join_destination_path(destination)));
  if (recorded_canonical != ORVANE_TRY(transaction::check_recorded_path(resolved_text))) {
    return fail(sentences::kRecordedRootChanged);
  }
  return {};
}

struct Capture {
  // No evidence means that the file is recorded but absent. The key is still kept, so the path
  // takes part in the executor's slots.
  std::map<std::string, std::optional<transaction::Evidence>> files;
  std::vector<platform::FileHandle> file_handles;
  CaptureState parents;
  std::uint64_t total = 0;
};

// Observes one recorded file and keeps it open. A missing file or missing parent chain is a valid
// finding, stored without evidence, which lets a repair or uninstall go ahead on a damaged
// installation. Other failures to open the parent are passed on.
Result<void> capture_entry(Capture& capture, const platform::FileHandle& root, std::string_view path) {
  auto parent = tx::open_parent_directory_at(root, path);
  if (!parent) {
    if (ORVANE_TRY(transaction::parent_chain_missing(root, path))) {
      capture.files.insert_or_assign(slashed(path), std::nullopt);
      return {};
    }
    return fail(parent.error());
  }
  const std::string key = ORVANE_TRY(transaction::namespace_key(path));
  const platform::FileHandle* folder =
      ORVANE_TRY(capture_reviewed_program(capture.parents, key, std::move(parent->handle)));
  auto file = ORVANE_TRY(tx::open_existing_file_at(*folder, parent->leaf, false));
  if (!file) {
    capture.files.insert_or_assign(slashed(path), std::nullopt);
    return {};
  }
  auto info = file->info();
  if (!info) return fail(tx::io_failure(info.error()));
  // The size is added before the content is read, so a set of files that is too large stops before
  // the costly part. A sum that overflows is refused just like one over the limit.
  if (__builtin_add_overflow(capture.total, info->size, &capture.total) || capture.total > kCaptureByteLimit) {
    return fail(sentences::kCaptureBudget);
  }
  transaction::Evidence evidence = ORVANE_TRY(tx::observe_file(*file, kCaptureByteLimit, 1));
  capture.file_handles.push_back(std::move(*file));
  capture.files.insert_or_assign(slashed(path), std::move(evidence));
  return {};
}

}  // namespace

// Returns a held handle for the folder, keeping one per identity: ten files in one folder leave a
// single handle, and the nine surplus ones close when their parameter goes out of scope. A key
// seen before must still lead to the same identity. Use the returned pointer before the next call,
// which may add to the held list.
Result<const platform::FileHandle*> capture_reviewed_program(CaptureState& state, const std::string& parent_key,
                                                             platform::FileHandle handle) {
  const transaction::Identity identity = ORVANE_TRY(tx::handle_identity(handle));
  if (auto known = state.parent_identities.find(parent_key); known != state.parent_identities.end()) {
    if (known->second != identity) return fail(sentences::kParentChangedIdentity);
  } else {
    state.parent_identities.emplace(parent_key, identity);
  }
  for (const auto& [held_identity, held] : state.held) {
    if (held_identity == identity) return &held;
  }
  state.held.emplace_back(identity, std::move(handle));
  return &state.held.back().second;
}

// Equal versions pass: from 1.2.0, both 1.2.0 and 1.3.0 are accepted, and 1.1.0 is refused as a
// downgrade. If either tag has no version, there is no order to judge and the update is refused.
Result<void> check_update_order(std::string_view from_tag, std::string_view to_tag) {
  const auto from = catalog::parse_tag_version(from_tag);
  const auto to = catalog::parse_tag_version(to_tag);
  if (!from || !to) return fail(sentences::kUnorderedTag);
  if (compare_total(*to, *from) < 0) return fail(sentences::kDowngrade);
  return {};
}

// Both witnesses must be non-null, as they are dereferenced without a check. A pin is required for
// every action but uninstall, where it is refused. Cheap checks of the request come before any
// file of the installation is opened. The inventory observation fields of the operation are not
// set here.
Result<transaction::PortableOperation> plan_portable_operation(const platform::Machine& machine, transaction::SharedWitness state_witness,
                                                  transaction::SharedWitness destination_witness, std::string_view app_id,
                                                  TransactionAction action,
                                                  std::optional<release::VerifiedPackage> pin,
                                                  std::optional<std::string_view> inventory_bytes) {
  const catalog::CatalogApp* app = catalog::catalog_entry(app_id);
  if (!app) return fail(sentences::kUnknownCreativeApp);

  const bool uninstall = action == TransactionAction::Uninstall;
  if (uninstall && pin) return fail(sentences::kUninstallWithPin);
  if (!uninstall && !pin) return fail(sentences::kPinRequired);
  if (pin) {
    if (pin->repo != app->repo || pin->kind != PackageKind::PortableZip) return fail(sentences::kOnlyThisAppsZip);
    ORVANE_TRY_VOID(inventory_text(
        inventory::check_record_artifact(release::selected_artifact_identity(*pin), app_id, Os::Windows, Arch::X64)));
  }

  const tx::DestinationWitness& state = *state_witness;
  const tx::DestinationWitness& destination = *destination_witness;
  // The state directory must exist in full, while the destination may still have missing parts, as
  // for a first install.
  if (!state.missing_components.empty()) return fail(sentences::kStateMustExist);
  if (destination.missing_components.empty()) {
    ORVANE_TRY_VOID(transaction::check_owned_root_not_link(machine, destination.destination));
  }
  const std::string destination_text =
      ORVANE_TRY(inventory_text(inventory::inventory_path_text(std::string_view(destination.destination))));
  ORVANE_TRY_VOID(inventory_text(inventory::parse_inventory_path(destination_text, Os::Windows, true)));

  const auto records = ORVANE_TRY(transaction::decode_inventory_snapshot(inventory_bytes));
  std::optional<inventory::RecordInput> prior;
  for (const auto& record : records) {
    if (record.app_id == app_id) {
      prior = inventory::clone_record_input(record);
      break;
    }
  }
  // One comparison covers both mistakes: an install with a record gives true == true, and an
  // update without one gives false == false, so both are refused.
  if ((action == TransactionAction::Install) == prior.has_value()) return fail(sentences::kRecordPresence);

  auto actor = planning::current_account_sid(machine);
  if (!actor) return fail(errors::request_failure(actor.error()));

  Capture capture;
  if (prior) {
    const auto* user = prior->scope.as_user();
    // The record must belong to the account running now, come from a portable archive and have no
    // integrations; one failed condition is enough to refuse.
    if (!user || user->principal != *actor || !prior->integrations.empty() ||
        prior->artifact.kind != PackageKind::PortableZip) {
      return fail(sentences::kCurrentUserRecord);
    }
    const auto* installed = prior->installation.as_filesystem();
    if (!installed) return fail(sentences::kRegisteredPackages);
    if (prior->platform.os != Os::Windows || prior->platform.arch != Arch::X64) {
      return fail(sentences::kRecordedPlatform);
    }
    ORVANE_TRY_VOID(transaction::check_portable_path_budget(installed->entries));
    const std::uint64_t entries = installed->entries.size();
    // Checked before the files are opened. Each entry counts twice, as a path and as a captured
    // file, and directory entries are included although they are skipped below.
    ORVANE_TRY_VOID(transaction::check_handle_budget(ancestors(state_witness) + ancestors(destination_witness) + 2, entries, entries));
    if (!destination.missing_components.empty()) return fail(sentences::kRecordedRootChanged);
    ORVANE_TRY_VOID(check_recorded_root(*installed, destination));

    platform::FileHandle root = ORVANE_TRY(tx::reopen_directory_capability(machine, destination));
    const transaction::Identity root_identity = ORVANE_TRY(tx::handle_identity(root));
    // The path can be right and the folder still a new one. Volume and file id show whether it is
    // the folder that the record was written for.
    if (root_identity.volume != installed->identity.volume || root_identity.file != installed->identity.file_id) {
      return fail(sentences::kRootReplaced);
    }
    // Repeated because the first check came before the folder was opened and identified.
    ORVANE_TRY_VOID(transaction::check_owned_root_not_link(machine, destination.destination));
    for (const auto& entry : installed->entries) {
      switch (entry.kind()) {
        case inventory::EntryInput::Kind::Directory:
          continue;
        case inventory::EntryInput::Kind::Symlink:
          // A single symlink entry refuses the whole plan, so nothing is captured through a
          // recorded link.
          return fail(sentences::kSymlinkRecords);
        case inventory::EntryInput::Kind::File:
          ORVANE_TRY_VOID(capture_entry(capture, root, entry.path()));
          break;
      }
    }
    if (pin) {
      // Only an update is held to version order, so a downgrade passes without it. A repair must
      // bring the very artifact on record, or it would change the version under another name.
      if (action == TransactionAction::Update) {
        ORVANE_TRY_VOID(check_update_order(prior->artifact.tag, pin->tag));
      } else if (action == TransactionAction::Repair &&
                 release::selected_artifact_identity(*pin) != prior->artifact) {
        return fail(sentences::kRepairIdentical);
      }
    }
  }

  // The captures took time, and their evidence is of use only if both directories are still the
  // witnessed ones.
  ORVANE_TRY_VOID(io_text(tx::recheck_destination_witness(machine, state)));
  ORVANE_TRY_VOID(io_text(tx::recheck_destination_witness(machine, destination)));

  transaction::PortableOperation operation;
  operation.app_id = std::string(app_id);
  operation.action = action;
  operation.actor = std::move(*actor);
  operation.artifact = std::move(pin);
  operation.prior_record = std::move(prior);
  operation.state_witness = std::move(state_witness);
  operation.destination_witness = std::move(destination_witness);
  operation.captured_program_files = std::move(capture.files);
  // The files stay open beyond planning; the executor releases them in commit.
  operation.held_program_files = std::move(capture.file_handles);
  for (auto& [identity, handle] : capture.parents.held) operation.held_parent_directories.push_back(std::move(handle));
  return operation;
}

}  // namespace orvane::portable
