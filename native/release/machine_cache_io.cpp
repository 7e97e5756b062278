#include "native/release/machine_cache_io.h"

#include "native/shell/atomic_write.h"
#include "native/shell/file_helpers.h"

namespace orvane::release {
namespace {

class MachineCacheFileIo final : public CacheFileIo {
 public:
  explicit MachineCacheFileIo(platform::Machine machine) : machine_(std::move(machine)) {}

  std::optional<std::string> read_whole_file(std::string_view path) const override {
    auto file = shell::read_file(machine_, path);
    if (!file) return std::nullopt;
    return std::move(file->bytes);
  }

  tl::expected<void, shell::WriteFileError> write_file_atomic(std::string_view path,
                                                              std::string_view bytes) const override {
    return shell::write_file_atomic(machine_, path, bytes);
  }

 private:
  platform::Machine machine_;
};

}  // namespace

std::shared_ptr<const CacheFileIo> machine_cache_file_io(platform::Machine machine) {
  return std::make_shared<MachineCacheFileIo>(std::move(machine));
}

}  // namespace orvane::release
