#pragma once
// The members of the MSI transaction records that the outcome checks read: the operation
// record (`Intent`) and the ownership receipt (`Ownership`). The transaction core owns the
// full records, their JSON forms and their readers; these carry exactly what the checks use,
// in the records' member order, so the full types can take their place.

#include <optional>
#include <string>

#include "native/core/vocabulary.h"
#include "native/inventory/artifact.h"
#include "native/inventory/record.h"
#include "native/inventory/scope.h"
#include "native/msi/msi_recipe.h"
#include "native/transaction/evidence.h"

namespace orvane::msi {

struct Ownership {
  inventory::PrincipalInput actor;
  inventory::RecordInput record;
  Recipe recipe;
  transaction::Identity root;        // the installation folder
  transaction::Evidence executable;  // the installed executable
  friend bool operator==(const Ownership&, const Ownership&) = default;
};

struct Intent {
  std::string id;  // the transaction id, 32 lowercase hex digits
  inventory::PrincipalInput actor;
  std::string destination;            // as the review recorded it
  std::string canonical_destination;  // its canonical path at review
  Recipe recipe;
  OperationKind action = OperationKind::Install;
  std::optional<inventory::ArtifactIdentityInput> artifact;
  std::optional<Ownership> prior;
  std::optional<transaction::Evidence> before_executable;
};

}  // namespace orvane::msi
