/*
 * Turns a set of target plans into a sealed review by looking at the disk twice. The first look
 * takes the plans in order: a file effect has its path read and its folders witnessed, a
 * registration effect touches no disk, and both end as an ObservedEffect inside a ReviewTarget.
 * One witness cache and one list of occupancy records span all plans, so the handle and byte
 * budgets hold for the whole review. The second look goes through that same cache and list, and
 * the first difference or failure ends the preparation with an error.
 */
#include "native/planning/occupancy.h"

#include "native/planning/plan_refusal.h"
#include <vector>

#include "native/transaction/io_error.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/windows_path.h"

namespace orvane::planning {

using detail::refuse;
namespace {

constexpr std::string_view kNoParentText = "file target has no parent";
constexpr std::string_view kOccupancyChangedText = "target occupancy changed during preparation";

PlanError capture_error(std::string text) { return PlanError::with(PlanErrorKind::Capture, std::move(text)); }

// The path's parent folder, none for a root.
std::optional<std::string> parent_of(std::string_view path) {
  // Text that does not parse gives none as well, so callers treat it like a root.
  auto parsed = platform::parse_windows_path(path);
  if (!parsed || parsed->components.empty()) return std::nullopt;
  parsed->components.pop_back();
  return platform::format_windows_path(*parsed);
}

// The path and each of its ancestors.
std::uint64_t ancestor_count(std::string_view path) {
  // Counts the root too: C:\a\b has two components and gives 3. Text that does not parse counts as
  // 1, so the budget check still asks for one free handle.
  auto parsed = platform::parse_windows_path(path);
  return parsed ? parsed->components.size() + 1 : 1;
}

// What the first look saw at one path, kept so that the second look can compare against it.
struct OccupancyRecord {
  std::string path;
  std::uint8_t flag = 0;
  Occupancy occupancy = Occupancy::Absent;
};

// Compares the shared pointers, not the witnesses behind them. That is enough because the cache
// hands out the same pointer for the same path text.
void add_once(std::vector<SharedWitness>& list, const SharedWitness& w) {
  for (const auto& x : list) {
    if (x == w) return;
  }
  list.push_back(w);
}

// A link fits neither shape. Absent fits neither as well, so the caller has to rule it out first.
bool fits_shape(InstallShape shape, Occupancy o) {
  return shape == InstallShape::SingleFile ? o == Occupancy::File : o == Occupancy::Directory;
}

PlanResult<ObservedEffect> observe_file_effect(const platform::Machine& machine, const PlanEffect& effect,
                                               WitnessCache& cache, std::vector<OccupancyRecord>& records) {
  const auto& file = *effect.as_file();
  // This reading decides the findings and which witnesses are taken, and it is recorded at once
  // for the second look.
  const Occupancy seen = ORVANE_TRY(observe_path_occupancy(machine, file.path));
  records.push_back({file.path, 0, seen});
  std::vector<PlanFinding> findings{PlanFinding::OwnershipUnverified};
  const bool single = file.shape == InstallShape::SingleFile;
  if (single) findings.push_back(PlanFinding::FileIdentitiesUnverified);
  // Container and Keep are left out: they do not claim the path, so something already there is not
  // reported as unrecognized.
  const bool acts = file.kind == EffectKind::Create || file.kind == EffectKind::Replace || file.kind == EffectKind::Remove;
  if (acts && seen != Occupancy::Absent && !file.binding) findings.push_back(PlanFinding::UnrecognizedFiles);
  // Container is tested here, unlike above; only Keep is exempt. A tree planned where a plain file
  // now sits gets this finding, and so does any link.
  if (file.kind != EffectKind::Keep && seen != Occupancy::Absent && !fits_shape(file.shape, seen)) {
    findings.push_back(PlanFinding::UnexpectedFileType);
  }
  const auto parent = parent_of(file.path);
  SharedWitness own;
  // A single file is witnessed through the folder that holds it, so a path without a parent cannot
  // be planned. A tree is witnessed at its own path, but only when that is free or a folder; for a
  // file or link, own stays null.
  if (single) {
    if (!parent) return refuse(PlanError::invalid_input(kNoParentText));
    own = ORVANE_TRY(witness_for_path(machine, cache, *parent));
  } else if (seen == Occupancy::Absent || seen == Occupancy::Directory) {
    own = ORVANE_TRY(witness_for_path(machine, cache, file.path));
  }
  std::vector<SharedWitness> extra;
  if (parent) {
    // For a single file this is a cache hit and yields the same pointer as own.
    const SharedWitness above = ORVANE_TRY(witness_for_path(machine, cache, *parent));
    add_once(extra, above);
    // The witness may name its destination differently from the text it was asked for, so that
    // spelling gets its own witness. When both texts agree, the cache returns the same pointer and
    // nothing is added.
    const SharedWitness canonical =
        ORVANE_TRY(witness_for_path(machine, cache, transaction::join_destination_path(*above)));
    if (canonical != above) add_once(extra, canonical);
  }
  // A tree also needs the folder above the path its own witness names, which may differ from the
  // planned parent. Duplicates fall out in add_once.
  if (!single && own) {
    if (auto up = parent_of(transaction::join_destination_path(*own))) {
      add_once(extra, ORVANE_TRY(witness_for_path(machine, cache, *up)));
    }
  }
  auto observed = observe_effect(effect, std::move(own), std::move(extra), file.kind, file.category,
                                 static_cast<std::uint8_t>(seen), std::move(findings));
  if (!observed) return refuse(PlanError::prepared(observed.error()));
  return std::move(*observed);
}

// Passes a null witness and occupancy 0, a number no Occupancy value has. The effect must not be a
// file effect, since std::get would throw on one.
PlanResult<ObservedEffect> observe_other_effect(const PlanEffect& effect) {
  EffectKind kind{};
  EffectCategory category{};
  if (const auto* i = std::get_if<PlanEffect::RegistrationIntegration>(&effect.variant)) {
    kind = i->kind;
    category = i->category;
  } else {
    const auto& r = std::get<PlanEffect::PackageRegistration>(effect.variant);
    kind = r.kind;
    category = r.category;
  }
  auto observed = observe_effect(effect, nullptr, {}, kind, category, 0, {PlanFinding::OwnershipUnverified});
  if (!observed) return refuse(PlanError::prepared(observed.error()));
  return std::move(*observed);
}

}  // namespace

PlanResult<Occupancy> observe_path_occupancy(const platform::Machine& machine, std::string_view path) {
  auto info = platform::stat_path(machine, path, false);
  if (!info) {
    const auto code = info.error().code;
    // Windows reports path_not_found when a folder above is missing and file_not_found when only
    // the last name is; either way nothing occupies the path.
    if (code == platform::win32::file_not_found || code == platform::win32::path_not_found) return Occupancy::Absent;
    return tl::make_unexpected(capture_error(transaction::io_error_message(info.error())));
  }
  // Must come before the directory test: a junction is a reparse point on a folder and could
  // otherwise pass as a plain Directory.
  if (info->kind == platform::FileKind::SymbolicLink || (info->attributes & platform::file_attribute::reparse_point)) {
    return Occupancy::Link;
  }
  return info->kind == platform::FileKind::Directory ? Occupancy::Directory : Occupancy::File;
}

PlanResult<SharedWitness> witness_for_path(const platform::Machine& machine, WitnessCache& cache, std::string_view path) {
  const std::string key(path);
  // The key is the exact text, so two spellings of one folder are captured and charged separately.
  if (auto it = cache.entries.find(key); it != cache.entries.end()) return it->second;
  // Keeps the unsigned subtractions below from wrapping around.
  if (cache.handles > kReviewHandleLimit || cache.metadata_bytes > kMetadataBudgetLimit) {
    return refuse(PlanError::resource_limit());
  }
  // Refuses before any capture is tried. With two handles left, C:\a\b needs three and is turned
  // down here.
  if (kReviewHandleLimit - cache.handles < ancestor_count(path)) return refuse(PlanError::resource_limit());
  auto witness = transaction::capture_destination_witness(machine, path, kReviewHandleLimit - cache.handles,
                                                          kMetadataBudgetLimit - cache.metadata_bytes);
  if (!witness) return tl::make_unexpected(capture_error(transaction::io_error_message(witness.error())));
  // The real cost is known only after the capture: one handle for each held ancestor and one for
  // the destination itself.
  const std::uint64_t handles = cache.handles + witness->held_ancestors.size() + 1;
  if (handles > kReviewHandleLimit) return refuse(PlanError::resource_limit());
  const auto bytes = transaction::witness_metadata_bytes(*witness);
  if (!bytes || *bytes > kMetadataBudgetLimit - cache.metadata_bytes) {
    return refuse(PlanError::resource_limit());
  }
  // Both totals move only after every check has passed, so a refused capture charges nothing.
  cache.handles = handles;
  cache.metadata_bytes += *bytes;
  auto shared = std::make_shared<const transaction::DestinationWitness>(std::move(*witness));
  cache.entries.emplace(key, shared);
  return shared;
}

// Takes the plans by value because their parts are moved into the review piece by piece.
PlanResult<PreparedReview> observe_target_occupancy(const platform::Machine& machine, TargetPlanSet plans,
                                                    const BetweenLooks& between_looks) {
  if (plans.context.os != Os::Windows) return refuse(PlanError::of(PlanErrorKind::ForeignPlatform));
  WitnessCache cache;
  std::vector<OccupancyRecord> records;
  std::vector<ReviewTarget> targets;
  for (auto& plan : plans.plans) {
    std::vector<ObservedEffect> effects;
    for (const auto& effect : plan.effects) {
      if (effect.as_file()) {
        effects.push_back(ORVANE_TRY(observe_file_effect(machine, effect, cache, records)));
      } else {
        effects.push_back(ORVANE_TRY(observe_other_effect(effect)));
      }
    }
    // The effects must be observed before this point, since the request is emptied here. Scope and
    // findings are still whole and are moved over just below.
    ReviewTarget target =
        assemble_review_target(std::move(plan.request.operation), std::move(plan.request.app_id), std::move(effects),
                               std::move(plan.revision), plan.request.allow_downgrade);
    target.findings = std::move(plan.findings);
    target.scope = std::move(plan.request.scope);
    target.package_binding = std::move(plan.package_binding);
    targets.push_back(std::move(target));
  }
  if (between_looks) between_looks();
  // Witnesses are rechecked first, then occupancy. The second pass is needed because a single file
  // is witnessed only through its folder; a path that was Absent and is now a File fails there.
  for (const auto& [path, witness] : cache.entries) {
    if (auto again = transaction::recheck_destination_witness(machine, *witness); !again) {
      return tl::make_unexpected(capture_error(transaction::io_error_message(again.error())));
    }
  }
  for (const auto& record : records) {
    const Occupancy now = ORVANE_TRY(observe_path_occupancy(machine, record.path));
    if (now != record.occupancy) return tl::make_unexpected(capture_error(std::string(kOccupancyChangedText)));
  }
  // The context goes last, and nothing may read plans after this.
  auto sealed = seal_prepared_review(std::move(plans.settings), std::move(plans.settings_revision), std::move(targets),
                                     std::move(plans.context));
  if (!sealed) return refuse(PlanError::prepared(sealed.error()));
  return std::move(*sealed);
}

}  // namespace orvane::planning
