/*
 * Converts the vocabulary enums to their written names and back, using the name arrays in the
 * header. Both directions treat an enumerator's numeric value as its array index: `name_of`
 * indexes the array, and the `*_from_name` functions search it through `find_name`.
 */
#include "native/core/vocabulary.h"

namespace orvane {
namespace {

// The matching index is cast straight to E, so each array must list its names in enumerator order,
// starting at zero. "Linux" is found at index 2 and becomes Os::Linux. An unknown name gives
// nullopt.
template <typename E, std::size_t N>
std::optional<E> find_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

// `at` throws std::out_of_range for a value outside the enum, such as 7 cast to Os, instead of
// reading past the array.
std::string_view name_of(Os v) { return kOsNames.at(static_cast<std::size_t>(v)); }
std::string_view name_of(Arch v) { return kArchNames.at(static_cast<std::size_t>(v)); }
std::string_view name_of(PackageKind v) { return kPackageKindNames.at(static_cast<std::size_t>(v)); }
std::string_view name_of(PackageSystem v) { return kPackageSystemNames.at(static_cast<std::size_t>(v)); }
std::string_view name_of(TransactionAction v) { return kTransactionActionNames.at(static_cast<std::size_t>(v)); }
std::string_view name_of(OperationKind v) { return kOperationKindNames.at(static_cast<std::size_t>(v)); }
std::string_view name_of(TransactionOutcome::Kind v) {
  return kTransactionOutcomeNames.at(static_cast<std::size_t>(v));
}

std::string fmt_transaction_outcome(const TransactionOutcome& outcome) {
  std::string text(name_of(outcome.kind));
  // Other kinds print the bare name, even if exit_code is not zero.
  if (outcome.kind == TransactionOutcome::Kind::Failed) text += "(" + std::to_string(outcome.exit_code) + ")";
  return text;
}

std::optional<Os> os_from_name(std::string_view n) { return find_name<Os>(kOsNames, n); }
std::optional<Arch> arch_from_name(std::string_view n) { return find_name<Arch>(kArchNames, n); }
std::optional<PackageKind> package_kind_from_name(std::string_view n) {
  return find_name<PackageKind>(kPackageKindNames, n);
}
std::optional<TransactionAction> transaction_action_from_name(std::string_view n) {
  return find_name<TransactionAction>(kTransactionActionNames, n);
}
std::optional<OperationKind> operation_kind_from_name(std::string_view n) {
  return find_name<OperationKind>(kOperationKindNames, n);
}
std::optional<TransactionOutcome::Kind> transaction_outcome_kind_from_name(std::string_view n) {
  return find_name<TransactionOutcome::Kind>(kTransactionOutcomeNames, n);
}

}  // namespace orvane
