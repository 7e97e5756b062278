/*
 * Compares the destination, the state directory and the preserved paths as normalized keys and
 * fails on the first forbidden overlap. key_of brings the paths into one form, and contains and
 * overlap work on the result. Preserved data may lie inside the destination, but then its
 * components are tested against reserved names; it is also compared with each captured program
 * file.
 */
#include "native/portable/preserved_data.h"

#include <algorithm>

#include "native/core/try.h"
#include "native/inventory_store/path_rules.h"
#include "native/portable/result_text.h"
#include "native/transaction/operations_fs.h"
#include "platform/files.h"
#include "platform/windows_path.h"

namespace orvane::portable {
namespace {

namespace tx = transaction;

// Keys are components joined by NUL, so containment ends at a component boundary.
bool contains(std::string_view outer, std::string_view inner) {
  // The key "a\0b" contains "a\0b\0c" but not "a\0bc", because the byte after the prefix must be
  // NUL. Equal keys contain each other.
  return inner == outer || (inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '\0');
}
bool overlap(std::string_view a, std::string_view b) { return contains(a, b) || contains(b, a); }

Result<std::string> key_of(std::string_view path) {
  const std::string text = ORVANE_TRY(inventory_text(inventory::inventory_path_text(path)));
  return inventory_text(inventory::parse_inventory_path(text, Os::Windows, true));
}

}  // namespace

Result<void> check_preserved_data_conflicts(const platform::Machine& machine, const transaction::PortableOperation& operation,
                                            std::span<const transaction::SharedWitness> preserved_witnesses) {
  const std::string destination_path = tx::join_destination_path(*operation.destination_witness);
  const std::string d = ORVANE_TRY(key_of(destination_path));
  const std::string s = ORVANE_TRY(key_of(tx::join_destination_path(*operation.state_witness)));
  if (overlap(d, s)) return fail(sentences::kRecoveryStorageSeparate);

  for (const transaction::SharedWitness& witness : preserved_witnesses) {
    ORVANE_TRY_VOID(io_text(tx::recheck_destination_witness(machine, *witness)));
    const std::string p = ORVANE_TRY(key_of(tx::join_destination_path(*witness)));
    // The second test is one-sided on purpose: data equal to or above the destination is refused,
    // while data below it goes on to the finer checks.
    if (overlap(p, s) || contains(p, d)) return fail(sentences::kPreservedConflictsStorage);
    if (contains(d, p)) {
      // Keys fold ASCII letters to lower case, so the prefix is compared without case.
      std::string_view below = std::string_view(p).substr(d.size());
      // The keys are not equal here, so the rest starts with NUL, and each round drops one NUL and
      // tests one component. For "x\0app" and "x\0app\0data\0log" it tests "data", then "log".
      while (!below.empty()) {
        below.remove_prefix(1);
        const auto end = below.find('\0');
        if (tx::has_reserved_prefix(below.substr(0, end))) return fail(sentences::kPreservedConflictsReserved);
        below = end == std::string_view::npos ? std::string_view() : below.substr(end);
      }
    }
    for (const auto& [relative, evidence] : operation.captured_program_files) {
      std::string backslashed = relative;
      std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
      const std::string joined = platform::join_windows_path(destination_path, backslashed);
      std::string resolved = joined;
      if (auto canonical = platform::canonicalize_path(machine, joined)) {
        // A program file that does not exist has no resolved form, so the joined path stands in
        // for it. Other errors stop the check, since the real location is unknown.
        resolved = std::move(*canonical);
      } else if (!tx::is_not_found_code(canonical.error().code)) {
        return fail(tx::io_failure(canonical.error()));
      }
      if (overlap(p, ORVANE_TRY(key_of(resolved)))) return fail(sentences::kPreservedOverlapsProgram);
    }
  }
  return {};
}

}  // namespace orvane::portable
