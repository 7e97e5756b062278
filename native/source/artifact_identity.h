#pragma once
// The recorded identity of an installed package is the owned-inventory record's type; the
// release source proves against it that a release still publishes exactly that file.

#include "native/inventory/artifact.h"

namespace orvane::release {
using inventory::ArtifactIdentityInput;
}  // namespace orvane::release
