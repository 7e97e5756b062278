#pragma once
// The record one portable operation runs on: what planning proved, with the program files it
// captured and the handles that keep them pinned until the executor lets go.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/core/vocabulary.h"
#include "native/inventory/record.h"
#include "native/inventory/scope.h"
#include "native/source/release_source.h"
#include "native/transaction/destination_witness.h"
#include "native/transaction/evidence.h"
#include "platform/files.h"

namespace orvane::transaction {

using SharedWitness = std::shared_ptr<const transaction::DestinationWitness>;

struct PortableOperation {
  std::string app_id;
  TransactionAction action = TransactionAction::Install;
  inventory::PrincipalInput actor;
  std::optional<release::VerifiedPackage> artifact;  // absent for an uninstall
  std::optional<std::string> inventory_bytes_at_review;
  std::optional<transaction::Identity> inventory_identity_at_review;
  std::optional<inventory::RecordInput> prior_record;  // absent for an install
  SharedWitness state_witness;
  SharedWitness destination_witness;
  // Path (slash-separated) -> the file's evidence at capture, or none when it was gone.
  std::map<std::string, std::optional<transaction::Evidence>> captured_program_files;
  std::vector<platform::FileHandle> held_program_files;
  std::vector<platform::FileHandle> held_parent_directories;
  std::vector<platform::FileHandle> inventory_handles;
};

}  // namespace orvane::transaction
