/*
 * Answers folder queries on Linux from the machine's simulated drive C:, and gives the shared code
 * its folder check through stat, which follows links.
 */
#include "platform/known_folders.h"

#include <sys/stat.h>

#include "platform/known_folders_shared.h"

namespace orvane::platform {

bool is_host_folder(const std::filesystem::path& host) {
  struct stat st{};
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::string> known_folder(const Machine& machine, KnownFolder folder) {
  return simulated_known_folder(machine, folder);
}

Result<std::string> temp_folder(const Machine& machine) {
  // Unlike known_folder, neither answer here is checked for existence.
  if (auto folder = temp_folder_from_environment(machine)) return *folder;
  return std::string("C:\\Windows");
}

}  // namespace orvane::platform
