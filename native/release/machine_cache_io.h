#pragma once
// The release cache's file access on the (simulated) Windows machine: reads only a plain file
// of ours within the limit, saves through the atomic writer.

#include <memory>

#include "native/release/release_cache.h"
#include "platform/machine.h"

namespace orvane::release {

std::shared_ptr<const CacheFileIo> machine_cache_file_io(platform::Machine machine);

}  // namespace orvane::release
