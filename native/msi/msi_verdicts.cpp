/*
 * Compares what the registry, the destination path and the installed executable show now with what
 * an operation's intent recorded, and turns the first mismatch into a fixed failure text. The
 * install, uninstall and rollback checks work alike: they witness the destination, compare where
 * it leads with the recorded canonical path, reopen the folder from that witness and look at the
 * executable through that handle. Install and uninstall ask the registry before the disk, so a
 * wrong registration is reported first. No state is kept between calls, and a successful install
 * is the one outcome that yields an ownership.
 */
#include "native/msi/msi_verdicts.h"

#include "native/core/try.h"
#include "native/core/utf8.h"
#include "native/core/white_space.h"
#include "native/inventory_store/path_rules.h"
#include "native/inventory_store/snapshot.h"
#include "native/msi/msi_internal.h"
#include "native/transaction/destination_witness.h"
#include "native/transaction/operations_fs.h"
#include "platform/files.h"
#include "platform/version_resource.h"

namespace orvane::msi {

using inventory::InventoryError;

namespace {

using detail::io;

// Carries an inventory error over as this module's failure, so the functions below can return
// early on both kinds of result in the same way.
template <class T>
Result<T> inventory_text(inventory::InventoryResult<T> result) {
  if (!result) return fail(inventory::inventory_failure(std::move(result).error()));
  return std::move(*result);
}

// The destination validated, its ancestors captured without a handle budget and the capture
// rechecked at once.
Result<transaction::DestinationWitness> witness_destination(const platform::Machine& machine,
                                                            std::string_view destination) {
  // Validation needs only the text, so a malformed path fails before the machine is touched.
  ORVANE_TRY_VOID(io(transaction::validate_destination_path(destination)));
  auto witness = ORVANE_TRY(
      io(transaction::capture_destination_ancestors(machine, destination, transaction::kUnlimitedWitnessMetadata)));
  ORVANE_TRY_VOID(io(transaction::recheck_destination_witness(machine, witness)));
  return witness;
}

// The comparison key of the path a witness reaches now.
Result<std::string> reached_key(const transaction::DestinationWitness& witness) {
  // The uninstall and rollback checks call this before exists(), so the joined path has to give a
  // key even when its last components are missing.
  const auto text = ORVANE_TRY(transaction::native_path_text(transaction::join_destination_path(witness)));
  return inventory_text(inventory::parse_inventory_path(text, Os::Windows, true));
}

// Components left over mean that the capture stopped at an ancestor and the destination itself is
// not there.
bool exists(const transaction::DestinationWitness& witness) { return witness.missing_components.empty(); }

// Adds a separator only where one is needed: `C:\App` and `a.exe` give `C:\App\a.exe`, `C:\` gives
// `C:\a.exe`, and an empty folder leaves the name alone.
std::string join_windows(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  out += name;
  return out;
}

// The helpers return a byte length and zero ends each loop, so blank text comes out empty. The
// result points into the caller's string and must not outlive it.
std::string_view trim(std::string_view text) {
  while (const auto n = leading_white_space_length(text)) text.remove_prefix(n);
  while (const auto n = trailing_white_space_length(text)) text.remove_suffix(n);
  return text;
}

// The record of the new ownership.
inventory::RecordInput new_record(const Intent& intent) {
  using namespace inventory;
  RecordInput r;
  // With a prior ownership the record keeps its id and only the generation moves on to this
  // operation; a first install uses the intent's id for both.
  r.record_id = intent.prior ? intent.prior->record.record_id : intent.id;
  r.generation = intent.id;
  r.app_id = std::string(kMsiAppId);
  r.platform = {Os::Windows, Arch::X64};
  r.scope = ScopeInput::machine();
  // An uninstall's intent carries an empty artifact, which validation refuses with its own text.
  r.artifact = intent.artifact;
  PackageInstallation package;
  package.system = PackageSystem::Msi;
  package.identity = intent.recipe.product;
  package.scope = ScopeInput::machine();
  package.verification_revision = intent.id;
  package.effects = {{std::string(kMsiProductNamespace), intent.recipe.product, RegistrationAction::Create}};
  package.locations =
      PackageLocationsInput::verified({{intent.destination, LocationRole::InstallationRoot, intent.id}});
  // Besides the record id, preserved data is all that is taken over from a prior record, through a
  // clone because the intent is only read here.
  r.installation = {std::move(package)};
  if (intent.prior) r.preserved_data = clone_record_input(intent.prior->record).preserved_data;
  return r;
}

// Accepts two end states: the folder is gone, or it remains without the executable. Other files
// left in the folder do not make the uninstall fail.
Result<void> verify_uninstall(const MsiMachine& at, const Intent& intent) {
  if (ORVANE_TRY(lookup_msi_product_registration(at.registry, intent.recipe.product))) {
    return fail(kRemainsAfterUninstallText);
  }
  const auto witness = ORVANE_TRY(witness_destination(at.machine, intent.destination));
  const auto reached = ORVANE_TRY(reached_key(witness));
  if (reached != ORVANE_TRY(check_recorded_path(intent.canonical_destination)))
    return fail(kRemovedRedirectedText);
  // A missing folder settles the matter, but only after the key comparison, so a path that now
  // leads elsewhere is not taken for a removed one.
  if (!exists(witness)) return {};
  // The identity and the executable are both looked up through this one handle, so both answers
  // concern the same folder.
  const auto folder = ORVANE_TRY(transaction::reopen_directory_capability(at.machine, witness));
  if (intent.prior) {
    // An identity that cannot be read counts as the same folder.
    auto identity = transaction::handle_identity(folder);
    if (identity && *identity != intent.prior->root) return fail(kRemovedRootReplacedText);
  }
  auto there = platform::stat_at(folder, intent.recipe.executable, false);
  if (!there) {
    // Absence is the wanted answer, so not found is success. Another error leaves the question
    // open and has to fail rather than count as removed.
    if (transaction::is_not_found_code(there.error().code)) return {};
    return tl::make_unexpected(transaction::io_error_message(there.error()));
  }
  return fail(kExecutableRemainsText);
}

// Goes from registration to folder to file and stops at the first mismatch, so the ownership is
// built only after all the checks before it have passed.
Result<Ownership> verify_install(const MsiMachine& at, const Intent& intent) {
  const Recipe& recipe = intent.recipe;
  ORVANE_TRY(check_exact_msi_product_registered(
      ORVANE_TRY(lookup_msi_product_registration(at.registry, recipe.product)), recipe, intent.destination));
  // A changed product code means one product replaced another, and the old one must be gone. With
  // an unchanged code this lookup would find the product just confirmed, so it is skipped.
  if (intent.prior && intent.prior->recipe.product != recipe.product) {
    if (ORVANE_TRY(lookup_msi_product_registration(at.registry, intent.prior->recipe.product))) {
      return fail(kPreviousRemainsText);
    }
  }
  const auto witness = ORVANE_TRY(witness_destination(at.machine, intent.destination));
  if (!exists(witness)) return fail(kDirectoryMissingText);
  // Since exists() held, the nearest existing entry is the destination folder itself, and its
  // canonical path tells where that folder lies.
  const auto held = ORVANE_TRY(transaction::native_path_text(witness.nearest_existing->canonical_path));
  const auto held_key = ORVANE_TRY(check_recorded_path(held));
  if (held_key != ORVANE_TRY(check_recorded_path(intent.canonical_destination)))
    return fail(kDirectoryOutsideText);

  const auto folder = ORVANE_TRY(transaction::reopen_directory_capability(at.machine, witness));
  // The file handle lives only in the block below, so it is released before the version is read
  // through the path.
  transaction::Evidence executable;
  {
    const auto file = ORVANE_TRY(transaction::open_file_read_at(folder, recipe.executable, 1));
    executable = ORVANE_TRY(transaction::observe_file(file, transaction::byte_limit::msi_executable, 1));
  }
  if (executable.bytes != recipe.executable_bytes) return fail(kExecutableSizeText);
  ORVANE_TRY_VOID(check_installed_executable_version(at.machine, join_windows(intent.destination, recipe.executable),
                                                     recipe.version));
  auto record = new_record(intent);
  // Validation gets a clone, which leaves the record itself free to be moved into the ownership. A
  // record the inventory refuses fails here, before it is handed out.
  ORVANE_TRY(inventory_text(inventory::validate_inventory_records({inventory::clone_record_input(record)})));
  // Taken from the handle the executable was opened through. The uninstall and rollback checks
  // compare a prior root with an identity obtained in the same way.
  const auto root = ORVANE_TRY(transaction::handle_identity(folder));
  return Ownership{intent.actor, std::move(record), recipe, root, std::move(executable)};
}

}  // namespace

Result<std::string> check_recorded_path(std::string_view text) {
  return inventory_text(inventory::parse_inventory_path(text, Os::Windows, true));
}

// Product code, version, per-machine scope, 64-bit view and location must all agree. An absent
// registration has its own text, apart from a differing one.
Result<MsiRegistration> check_exact_msi_product_registered(std::optional<MsiRegistration> registration,
                                                           const Recipe& recipe, std::string_view folder) {
  if (!registration) return fail(kNotRegisteredText);
  if (registration->product_code != recipe.product || registration->version != recipe.version ||
      !registration->per_machine || !registration->view_64) {
    return fail(kRegistrationDiffersText);
  }
  // Both locations are turned into keys before they are compared. A registered location that gives
  // no key fails with the inventory's text, not with the text for a difference.
  const auto location =
      ORVANE_TRY(inventory_text(inventory::path_comparison_key(registration->install_location, Os::Windows, true)));
  const auto folder_text = ORVANE_TRY(transaction::native_path_text(folder));
  if (location != ORVANE_TRY(check_recorded_path(folder_text))) return fail(kRegistrationDiffersText);
  return std::move(*registration);
}

// Every action but Uninstall goes through verify_install. Callers have to tell a failed result
// from a successful empty optional, which means that nothing is owned any more.
Result<std::optional<Ownership>> verify_msi_outcome(const MsiMachine& at, const Intent& intent) {
  if (intent.action == OperationKind::Uninstall) {
    ORVANE_TRY_VOID(verify_uninstall(at, intent));
    return std::optional<Ownership>{};
  }
  return std::optional<Ownership>(ORVANE_TRY(verify_install(at, intent)));
}

// Asks for ProductVersion under the file's own translations first and then under the three
// fallbacks, in that order.
Result<void> check_installed_executable_version(const platform::Machine& machine, std::string_view path,
                                                std::string_view expected_version) {
  if (!is_valid_utf8(path)) return fail(kInvalidApplicationPathText);
  auto info = platform::read_file_version_info(machine, path);
  if (!info) return tl::make_unexpected(transaction::io_error_message(info.error()));
  auto translations = info->translations;
  for (const platform::VersionTranslation fallback :
       {platform::VersionTranslation{0x0409, 0x04B0}, platform::VersionTranslation{0x0409, 0x04E4},
        platform::VersionTranslation{0x0409, 0x0000}}) {
    translations.push_back(fallback);
  }
  for (const auto& translation : translations) {
    auto value = info->query_string(translation, "ProductVersion");
    if (!value) continue;
    const auto found = trim(*value);
    const std::string expected(expected_version);
    if (found == expected || found == expected + ".0") return {};
    return fail(kExecutableVersionText);
  }
  // Reached when no translation has the value, which counts as a mismatch.
  return fail(kExecutableVersionText);
}

// With no prior ownership a missing folder is a good rollback; with one, the same root must be
// back. If the folder exists, its executable must match what was recorded before the run.
Result<void> verify_msi_rollback(const MsiMachine& at, const Intent& intent) {
  const auto witness = ORVANE_TRY(witness_destination(at.machine, intent.destination));
  const auto reached = ORVANE_TRY(reached_key(witness));
  if (reached != ORVANE_TRY(check_recorded_path(intent.canonical_destination)))
    return fail(kRollbackRedirectedText);
  if (!exists(witness)) {
    if (!intent.prior) return {};
    return fail(kRollbackRootGoneText);
  }
  const auto folder = ORVANE_TRY(transaction::reopen_directory_capability(at.machine, witness));
  if (intent.prior) {
    // Unlike in verify_uninstall, an identity that cannot be read is a failure here, because the
    // root has to be shown to be the same.
    if (ORVANE_TRY(transaction::handle_identity(folder)) != intent.prior->root)
      return fail(kRollbackRootChangedText);
  }
  std::optional<transaction::Evidence> now;
  {
    auto file = ORVANE_TRY(transaction::open_existing_file_at(folder, intent.recipe.executable, false));
    if (file) now = ORVANE_TRY(transaction::observe_file(*file, transaction::byte_limit::program_file, 1));
  }
  // Absent before and absent now is a match; a file on one side only is not.
  const auto& before = intent.before_executable;
  // Bytes and digest only: a restored file may be a new file with the old content.
  const bool same =
      (!before && !now) || (before && now && before->bytes == now->bytes && before->sha256 == now->sha256);
  if (!same) return fail(kRollbackBytesText);
  return {};
}

// After a failed run, a prior product must still be registered exactly as owned, and a different
// new product must not be registered at all.
Result<void> check_msi_leftover_product(const MsiMachine& at, const Intent& intent) {
  if (intent.prior) {
    const Recipe& prior = intent.prior->recipe;
    ORVANE_TRY(check_exact_msi_product_registered(
        ORVANE_TRY(lookup_msi_product_registration(at.registry, prior.product)), prior, intent.destination));
    // With the same product code, the registration just confirmed is the expected one and no
    // leftover, so the lookup below must not run.
    if (prior.product == intent.recipe.product) return {};
  }
  if (ORVANE_TRY(lookup_msi_product_registration(at.registry, intent.recipe.product))) {
    return fail(kLeftoverProductText);
  }
  return {};
}

}  // namespace orvane::msi
