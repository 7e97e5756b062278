/*
 * Gives the release cache its file access on one machine. Reads go through the platform's
 * owned-file reader with the cache's size limit, and writes go to the storage module's atomic
 * writer, whose result is returned unchanged. The object holds its own machine value and is handed
 * out as a shared pointer to const, so its users see only the interface.
 */
#include "native/release/machine_cache_io.h"

#include "native/core/log.h"
#include "native/storage/atomic_write.h"
#include "platform/files.h"

namespace orvane::release {
namespace {

class MachineCacheFileIo final : public CacheFileIo {
 public:
  explicit MachineCacheFileIo(platform::Machine machine) : machine_(std::move(machine)) {}

  std::optional<std::string> read_whole_file(std::string_view path) const override {
    auto file = platform::read_owned_file(machine_, path, kMaxReleaseCacheBytes);
    if (!file) {
      // Only these three refusals are logged. Any other error code leaves `why` null and gives
      // none without a log line.
      const auto code = file.error().code;
      const char* why = code == platform::win32::stopped_on_symlink ? "a symbolic link"
                        : code == platform::win32::bad_file_type    ? "not a plain file"
                        : code == platform::win32::file_too_large   ? "larger than 64 MiB"
                                                                    : nullptr;
      if (why) log::warn(kReleaseCacheLogTarget, "release cache: {} is {}; starting without it", path, why);
      return std::nullopt;
    }
    return std::move(*file);
  }

  tl::expected<void, storage::WriteFileError> write_file_atomic(std::string_view path,
                                                              std::string_view bytes) const override {
    return storage::write_file_atomic(machine_, path, bytes);
  }

 private:
  platform::Machine machine_;
};

}  // namespace

std::shared_ptr<const CacheFileIo> machine_cache_file_io(platform::Machine machine) {
  return std::make_shared<MachineCacheFileIo>(std::move(machine));
}

}  // namespace orvane::release
