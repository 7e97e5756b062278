// The version resource's part that both systems share: a file read by its name.
#include "platform/version_resource.h"

#include "native/core/try.h"
#include "platform/files.h"

namespace orvane::platform {

Result<FileVersionInfo> read_file_version_info(const Machine& machine, std::string_view windows_path) {
  OpenOptions options;
  options.regular_only = true;
  const auto file = ORVANE_TRY(open_path(machine, windows_path, options));
  return read_file_version_info(file);
}

}  // namespace orvane::platform
