#pragma once
// The MSI transaction records the outcome checks read: the operation record (`Intent`) and
// the ownership receipt (`Ownership`) of the transaction core.

#include "native/msi/msi_recipe.h"
#include "native/transaction/intent.h"
#include "native/transaction/receipt.h"

namespace orvane::msi {

using transaction::Intent;
using transaction::Ownership;

}  // namespace orvane::msi
