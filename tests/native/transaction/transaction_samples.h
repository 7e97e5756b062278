#pragma once
// Transaction records for tests: identities and evidences from a seed, headers and intents
// with every optional member present or none, a receipt, and one record of every phase.

#include <string>
#include <vector>

#include "native/transaction/events.h"
#include "native/transaction/header.h"
#include "native/transaction/intent.h"
#include "native/transaction/msi_steps.h"
#include "native/transaction/receipt.h"

namespace orvane::transaction::samples {

Identity identity(unsigned seed);
Evidence evidence(unsigned seed, std::uint64_t bytes);
inventory::PrincipalInput actor();

// Update of the portable app with a snapshot, its identity, the prior record and the pin.
Header full_header();
// A first install: no snapshot, no prior record, no pin.
Header bare_header();

Recipe recipe();
Ownership ownership();
Intent full_intent();
Intent bare_intent();

std::vector<Event> every_event();
std::vector<Step> every_step();

std::string fixture(const std::string& name);

}  // namespace orvane::transaction::samples
