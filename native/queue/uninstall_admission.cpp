/*
 * Works out how many witness handles a queue may need and, when the sum fits the budget, returns a
 * witness for each preserved user-data path. The sum has a fixed part, made of reserves and one
 * peak figure, and a growing part, the set of distinct directories already held. All reserves are
 * settled before the first new witness is captured, so a queue that cannot fit fails early. Each
 * capture then enlarges the held set, and the limit is tested again.
 */
#include "native/queue/uninstall_admission.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>

#include "native/core/try.h"
#include "native/planning/review_record.h"
#include "native/transaction/budgets.h"
#include "native/portable/result_text.h"
#include "native/transaction/state.h"
#include "native/queue/admission_helpers.h"
#include "platform/windows_path.h"

namespace orvane::queue {
namespace {

namespace tx = transaction;
using planning::EffectCategory;
using planning::EffectKind;
using HandleSet = std::unordered_set<const tx::HeldDirectory*>;


using detail::add;

// A path that yields no count adds 0, so it leaves the running maximum as it was.
std::uint64_t prefix_count(std::string_view path) { return tx::destination_prefix_count(path).value_or(0); }

bool is_uninstall_program_effect(const planning::ObservedEffect& effect) {
  return effect.category == EffectCategory::ApplicationFiles && effect.kind != EffectKind::Container &&
         effect.witness != nullptr;
}

using detail::record_of;

}  // namespace

// With nearest directory C:\Apps and missing components A\B, this yields C:\Apps\A, then
// C:\Apps\A\B, each paired with its canonical twin. Doubled or trailing separators give empty
// components, which are skipped. Nothing missing gives an empty list.
std::vector<std::pair<std::string, std::string>> created_directory_paths(const tx::DestinationWitness& witness) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string path = witness.nearest_existing->path;
  std::string canonical = witness.nearest_existing->canonical_path;
  std::string_view rest = witness.missing_components;
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("\\/");
    const std::string_view component = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (component.empty()) continue;
    path = platform::join_windows_path(path, component);
    canonical = platform::join_windows_path(canonical, component);
    out.emplace_back(path, canonical);
  }
  return out;
}

Result<std::vector<SharedWitness>> prepare_uninstall(const platform::Machine& machine,
                                                     const OperationQueue& queue,
                                                     std::span<const inventory::RecordInput> records) {
  const auto& targets = queue.review.targets;
  // Handles are compared by pointer, so a directory shared by several witnesses counts once.
  HandleSet held = planning::distinct_witness_handles(targets);
  if (!queue.state_witness) return fail(kMissingStateWitnessText);
  tx::insert_witness_handles(*queue.state_witness, held);

  // The set drops exact duplicates and fixes the byte order of the result. Spellings that differ
  // only in letter case stay separate entries here.
  std::set<std::string> preserved;
  for (const auto& record : records) {
    if (record.platform.os != Os::Windows) continue;
    for (const auto& data : record.preserved_data) preserved.insert(data.path);
  }
  std::optional<std::uint64_t> preserved_bytes = 0;
  for (const auto& path : preserved) preserved_bytes = add(preserved_bytes, path.size());
  if (preserved.size() > kMaxPreservedPaths || !preserved_bytes || *preserved_bytes > kPreservedPathBytes) {
    return fail(kPreservationMetadataText);
  }

  // Paths are gathered across all targets so that a shared new parent counts once: missing A\B and
  // A\C below the same directory give A, A\B and A\C, three entries rather than four.
  std::set<std::string> created;
  for (const auto& target : targets) {
    for (const auto& effect : target.effects) {
      if (effect.category != EffectCategory::ApplicationFiles || !effect.witness) continue;
      for (auto& [path, canonical] : created_directory_paths(*effect.witness)) created.insert(std::move(path));
    }
  }
  std::optional<std::uint64_t> reserve = add(created.size(), queue.archive_handle_reserve);
  if (!reserve) return fail(kUninstallOverflowText);

  // This is a maximum, not a sum: only the largest candidate of the preserved paths, the state
  // path and the targets enters the total.
  std::uint64_t doubling = 0;
  for (const auto& path : preserved) doubling = std::max(doubling, 2 * prefix_count(path));
  doubling = std::max(doubling, 2 * prefix_count(queue.state_witness->destination));

  for (const auto& target : targets) {
    // Stays empty until a program effect is seen, which tells "no such effect" apart from a count
    // of 0.
    std::optional<std::uint64_t> largest;
    for (const auto& effect : target.effects) {
      if (!is_uninstall_program_effect(effect)) continue;
      largest = std::max(largest.value_or(0), prefix_count(effect.witness->destination));
    }
    if (!largest) return fail(kMissingProgramTargetText);
    doubling = std::max(doubling, 2 * *largest);

    const inventory::RecordInput* record = record_of(records, target.app_id);
    // A target without a record still counts through its prefixes above; it has no file entries to
    // reserve for.
    if (!record) continue;
    const auto* files = record->installation.as_filesystem();
    if (!files) {
      if (target.app_id != kInstallerPackageApp) return fail(kUnsupportedRecordText);
      reserve = add(reserve, kPackageRecordReserve);
      if (!reserve) return fail(kUninstallOverflowText);
      continue;
    }
    ORVANE_TRY_VOID(transaction::check_portable_path_budget(files->entries));
    std::uint64_t file_entries = 0;
    std::set<std::string> keys;
    for (const auto& entry : files->entries) {
      if (entry.kind() != inventory::EntryInput::Kind::File) continue;
      keys.insert(ORVANE_TRY(transaction::namespace_key(entry.path())));
      ++file_entries;
    }
    // Files count once each and again per distinct namespace key: three files sharing two keys add
    // 5.
    reserve = add(add(reserve, file_entries), keys.size());
    if (!reserve) return fail(kUninstallOverflowText);
    // With a largest prefix count of 6 and 20 files, the candidate is 2 * (6 + 20) = 52.
    doubling = std::max(doubling, 2 * (*largest + file_entries));
  }

  const std::optional<std::uint64_t> total = add(reserve, doubling);
  // Reads the held set at each call, so handles added below are counted without updating the
  // total.
  const auto in_use = [&] { return add(total, held.size()); };
  if (!in_use() || *in_use() > kQueueWitnessHandles) return fail(kUninstallBudgetText);

  std::vector<SharedWitness> witnesses;
  for (const auto& path : preserved) {
    SharedWitness shared;
    for (const auto& target : targets) {
      for (const auto& effect : target.effects) {
        if (effect.category == EffectCategory::UserData && effect.witness &&
            tx::same_windows_path(effect.witness->destination, path)) {
          shared = effect.witness;
          break;
        }
      }
      if (shared) break;
    }
    if (!shared) {
      // The budget comes from the handles in use at this moment, so earlier captures shrink what a
      // later path may take.
      const std::uint64_t budget = ORVANE_TRY(transaction::witness_budget(*in_use()));
      auto captured = ORVANE_TRY(portable::io_text(
          tx::capture_destination_witness(machine, path, budget, transaction::kWitnessMetadataBytes)));
      shared = std::make_shared<const tx::DestinationWitness>(std::move(captured));
    }
    tx::insert_witness_handles(*shared, held);
    if (*in_use() > kQueueWitnessHandles) return fail(kPreservationBudgetText);
    witnesses.push_back(std::move(shared));
  }
  if (*in_use() > kQueueWitnessHandles) return fail(kUninstallBudgetText);
  return witnesses;
}

}  // namespace orvane::queue
