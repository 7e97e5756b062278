/*
 * Replaces a file's content as a whole: the bytes go to a new temporary file in the target's
 * folder, are flushed, and are then renamed over the target. A name source proposes temporary
 * names until one is free. A failure before or at the rename returns the step with the folder,
 * path and cause that the error text is built from, and once the temporary file exists it also
 * tries to delete it. After the rename, a folder that can't be flushed is only logged.
 */
#include "native/storage/atomic_write.h"

#include <array>
#include <fmt/format.h>

#include "native/core/log.h"
#include "native/storage/file_helpers.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/windows_path.h"

namespace orvane::storage {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// wyrand: fast, good enough for names that only have to differ.
std::uint64_t wyrand(std::uint64_t& state) {
  // The sum is meant to wrap. The added constant is odd, so the state runs through all 2^64 values
  // before it repeats.
  state += 0xa0761d6478bd642fULL;
  const __uint128_t t = static_cast<__uint128_t>(state) * (state ^ 0xe7037ed1a0b428dbULL);
  return static_cast<std::uint64_t>(t >> 64) ^ static_cast<std::uint64_t>(t);
}

std::uint64_t seed_from(const RandomSource& source) {
  std::array<std::uint8_t, 8> bytes{};
  source(bytes);
  std::uint64_t seed = 0;
  // The first byte ends up highest: 01, 02 and six zero bytes give 0x0102000000000000.
  for (const auto b : bytes) seed = (seed << 8) | b;
  return seed;
}

std::uint64_t per_thread_seed(const RandomSource& source) {
  // Seeded on a thread's first call only; later calls ignore `source` and step the state on, so
  // successive name sources on one thread start from different seeds. Being per thread, it needs
  // no lock.
  thread_local std::uint64_t state = seed_from(source);
  return wyrand(state);
}

// Only these two codes lead to another name; other errors, such as a denied access, would most
// likely repeat and end the write.
bool is_name_taken(const platform::Error& error) {
  return error.code == platform::win32::file_exists || error.code == platform::win32::already_exists;
}

void discard(const platform::FileHandle& file) {
  (void)file.delete_file();  // best effort: the failure being reported matters more
}

}  // namespace

std::string persist_error_text(std::string_view system_text) {
  return fmt::format("failed to persist temporary file: {}", system_text);
}

DefaultTempNames::DefaultTempNames(RandomSource system_random)
    : state_(per_thread_seed(system_random)), system_random_(std::move(system_random)) {}

DefaultTempNames::DefaultTempNames(std::uint64_t seed, RandomSource system_random)
    : state_(seed), system_random_(std::move(system_random)) {}

std::string DefaultTempNames::next(std::uint32_t attempt) {
  // Attempts count from 0, so this is the fourth name. After three taken names the sequence may be
  // repeating one already used, and a fresh seed leaves it.
  if (attempt == 3) state_ = seed_from(system_random_);
  std::string name = ".tmp";
  while (name.size() < 10) {
    // The shift keeps the top 6 bits. Drawing 62 and 63 again, instead of taking a remainder,
    // keeps "A" and "B" from turning up twice as often as the rest.
    const auto v = static_cast<std::size_t>(wyrand(state_) >> 58);  // 0..63; 62 and 63 drawn again
    if (v < kAlphabet.size()) name += kAlphabet[v];
  }
  return name;
}

std::string write_file_error_text(const WriteFileError& error) {
  const std::string cause = error.cause ? platform::os_error_text(*error.cause) : std::string();
  switch (error.step) {
    case WriteFileError::Step::NoParent: return "no parent folder";
    case WriteFileError::Step::CreateFolder: return fmt::format("couldn't create {} ({})", error.folder, cause);
    case WriteFileError::Step::CreateTemp:
      // The path is empty when the working folder couldn't be resolved, before any temporary name
      // was tried.
      if (error.path.empty()) return fmt::format("couldn't create a temporary file in {} ({})", error.folder, cause);
      return fmt::format("couldn't create a temporary file in {} ({} at path {})", error.folder, cause,
                         quoted_path(error.path));
    case WriteFileError::Step::TooManyTemps:
      return fmt::format("couldn't create a temporary file in {} (too many temporary files exist at path {})",
                         error.folder, quoted_path(error.path));
    case WriteFileError::Step::Write:
      // No cause means that a write reported success but took no bytes.
      return fmt::format("couldn't write {} ({} at path {})", error.path,
                         error.cause ? cause : std::string("failed to write whole buffer"), quoted_path(error.path));
    case WriteFileError::Step::Replace:
      return fmt::format("couldn't replace {} ({})", error.path, persist_error_text(cause));
  }
  return "no parent folder";
}

tl::expected<void, WriteFileError> write_file_atomic(const platform::Machine& machine, std::string_view target,
                                                     std::string_view bytes) {
  DefaultTempNames names(platform::system_random());
  return write_file_atomic(machine, target, bytes, names);
}

tl::expected<void, WriteFileError> write_file_atomic(const platform::Machine& machine, std::string_view target,
                                                     std::string_view bytes, TempNames& names) {
  using Step = WriteFileError::Step;
  const auto fail = [](Step step, std::string folder, std::string path, std::optional<platform::Error> cause) {
    return tl::make_unexpected(WriteFileError{step, std::move(folder), std::move(path), std::move(cause)});
  };
  const auto no_parent = [&] { return fail(Step::NoParent, {}, {}, std::nullopt); };

  // 1. The parent as the caller wrote it; a bare name lives in the working folder ("").
  const auto parsed = platform::parse_windows_path(target);
  if (!parsed || parsed->components.empty()) return no_parent();
  std::string parent;
  // "a.txt" is a bare name, while "C:a.txt" has a prefix and "\a.txt" is rooted, so those two go
  // through windows_parent.
  if (parsed->prefix == platform::PathPrefix::None && !parsed->rooted && parsed->components.size() == 1) {
    parent = "";
  } else {
    auto up = platform::windows_parent(target);
    if (!up) return no_parent();
    parent = std::move(*up);
  }

  // 2. The folder and its ancestors.
  const auto absolute_parent = absolute_path(machine, parent.empty() ? std::string_view(".") : parent);
  // A bare name needs no folder made, so if its working folder can't be resolved, step 3 reports
  // that as CreateTemp.
  if (!parent.empty()) {
    if (!absolute_parent) {
      return fail(Step::CreateFolder, parent, {}, absolute_parent.error());
    }
    if (auto made = create_directories(machine, *absolute_parent); !made) {
      return fail(Step::CreateFolder, parent, {}, made.error());
    }
  }

  // 3. A new temporary file beside the target.
  if (!absolute_parent) {
    return fail(Step::CreateTemp, parent, {}, absolute_parent.error());
  }
  platform::OpenOptions options;
  options.read = true;
  options.write = true;
  // Needed to remove the file through its own handle when a later step fails.
  options.delete_access = true;
  // Fails if the name exists, so a file that belongs to someone else is never opened or
  // overwritten.
  options.creation = platform::Creation::CreateNew;
  // Sharing deletion lets the file be renamed while this handle is still open.
  options.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  options.temporary = true;
  // The process does not end between the temporary file and its rename (or removal).
  const platform::ReplacementHold hold;
  platform::FileHandle file;
  std::string temp_path;
  for (std::uint32_t attempt = 0;; ++attempt) {
    // Tested before a name is drawn, so at most kMaxTempNameAttempts names are tried.
    if (attempt == kMaxTempNameAttempts) {
      return fail(Step::TooManyTemps, parent, *absolute_parent, std::nullopt);
    }
    temp_path = platform::join_windows_path(*absolute_parent, names.next(attempt));
    auto opened = platform::open_path(machine, temp_path, options);
    if (opened) {
      file = std::move(*opened);
      break;
    }
    if (is_name_taken(opened.error())) continue;
    return fail(Step::CreateTemp, parent, temp_path, opened.error());
  }

  // 4. The bytes, flushed to the device so that a power loss after the rename can't leave an
  // empty or partial file under the target's name.
  const auto write_failed = [&](std::optional<platform::Error> cause) {
    discard(file);
    return fail(Step::Write, {}, temp_path, std::move(cause));
  };
  std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // A write may take fewer bytes than offered: if 4 of 10 are taken, the loop goes on with 6. Zero
  // taken is a failure, since the loop would otherwise never end. Empty input skips the loop and
  // leaves an empty file.
  while (!rest.empty()) {
    auto wrote = file.write(rest);
    if (!wrote) return write_failed(wrote.error());
    if (*wrote == 0) return write_failed(std::nullopt);
    rest = rest.subspan(*wrote);
  }
  if (auto flushed = file.flush(); !flushed) return write_failed(flushed.error());

  // 5. Over the target, no longer marked temporary, so the target is not left so; a file that
  // stays behind after a failed move is marked again.
  const auto replace_failed = [&](platform::Error cause) {
    discard(file);
    return fail(Step::Replace, {}, std::string(target), std::move(cause));
  };
  if (auto normal = file.set_attributes(platform::file_attribute::normal); !normal) return replace_failed(normal.error());
  // Built from the same absolute folder as the temporary file, so the rename stays within one
  // folder.
  const auto absolute_target = platform::join_windows_path(*absolute_parent, *platform::windows_file_name(target));
  if (auto moved = platform::rename_path(machine, temp_path, absolute_target, true); !moved) {
    (void)file.set_attributes(platform::file_attribute::temporary);
    return replace_failed(moved.error());
  }
  // The rename itself must reach the device too; the new content is in place either way.
  if (auto synced = platform::sync_directory(machine, *absolute_parent); !synced) {
    log::warn("orvane::shell", "couldn't flush the folder {}: {}", *absolute_parent,
              platform::os_error_text(synced.error()));
  }
  // The open handle follows the file to its new name, so after the rename it must not be passed to
  // discard, which would delete the new target.
  file.close();
  return {};
}

}  // namespace orvane::storage
