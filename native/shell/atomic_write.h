#pragma once
// Replaces a whole file so that a reader never sees it half written: the bytes go into a new
// temporary file in the target's own folder, are flushed to the device, and the temporary
// file is moved over the target. Failures are one English sentence for the caller to log or
// show; a failure never touches the target.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "native/core/expected.h"

#include "native/core/random.h"
#include "platform/machine.h"

namespace orvane::shell {

// "failed to persist temporary file: {}".
std::string fmt_persist_error(std::string_view system_text);

// The names of temporary files: ".tmp" and 6 letters or digits. Tests inject their own.
class TempNames {
 public:
  virtual ~TempNames() = default;
  // `attempt` counts from 0; the default source reseeds from the system random source before
  // attempt 3.
  virtual std::string next(std::uint32_t attempt) = 0;
};

inline constexpr std::uint32_t kMaxTempNameAttempts = 65536;

// Seeded for this call from a per-thread generator.
class DefaultTempNames final : public TempNames {
 public:
  explicit DefaultTempNames(RandomSource system_random);
  DefaultTempNames(std::uint64_t seed, RandomSource system_random);
  std::string next(std::uint32_t attempt) override;

 private:
  std::uint64_t state_;
  RandomSource system_random_;
};

tl::expected<void, std::string> write_file_atomic(const platform::Machine& machine, std::string_view target,
                                                  std::string_view bytes);
tl::expected<void, std::string> write_file_atomic(const platform::Machine& machine, std::string_view target,
                                                  std::string_view bytes, TempNames& names);

}  // namespace orvane::shell
