#pragma once
// Replaces a whole file so that a reader never sees it half written: the bytes go into a new
// temporary file in the target's own folder, are flushed to the device, and the temporary
// file is moved over the target. A failure keeps the platform error that caused it (so a full
// disk and a refused access stay apart) and never touches the target.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "native/core/expected.h"

#include "native/core/random.h"
#include "platform/error.h"
#include "platform/machine.h"

namespace orvane::storage {

// "failed to persist temporary file: {}".
std::string persist_error_text(std::string_view system_text);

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

// Which step of an atomic write failed, and why.
struct WriteFileError {
  enum class Step : std::uint8_t {
    NoParent,      // the target names no folder
    CreateFolder,  // the folder or an ancestor could not be made
    CreateTemp,    // no temporary file could be made beside the target
    TooManyTemps,  // every temporary name was taken
    Write,         // the temporary file could not be written or flushed
    Replace,       // the temporary file could not be moved over the target
  };
  Step step = Step::NoParent;
  std::string folder;  // the target's folder as written (CreateFolder, CreateTemp, TooManyTemps)
  std::string path;    // the temporary file (CreateTemp, Write), the absolute folder
                       // (TooManyTemps) or the target (Replace); may be empty for CreateTemp
  std::optional<platform::Error> cause;  // none: NoParent, TooManyTemps, a write that stored nothing
};

// The one-line sentence: "no parent folder", "couldn't create C:\x (... (os error 5))", ...
std::string write_file_error_text(const WriteFileError& error);

tl::expected<void, WriteFileError> write_file_atomic(const platform::Machine& machine, std::string_view target,
                                                     std::string_view bytes);
tl::expected<void, WriteFileError> write_file_atomic(const platform::Machine& machine, std::string_view target,
                                                     std::string_view bytes, TempNames& names);

}  // namespace orvane::storage
