#include "platform/dll_search.h"

namespace orvane::platform {

// The dynamic loader takes its libraries from the system's own folders (and the RPATH the build
// sets); there is no program-folder search to turn off.
Result<void> restrict_dll_search() { return {}; }

}  // namespace orvane::platform
