/*
 * Fetches one file of a known size and SHA-256 into a file the caller opened, resuming after
 * broken transfers, and sweeps old files out of a downloads folder. download_artifact loops over
 * attempt, which sends one request and sorts its end into complete, retry or final; the file's
 * length tells where to resume. A complete transfer goes on to verify, which hashes the stored
 * bytes from the start. Meanwhile the file's identity is registered in ActiveDownloads, a
 * mutex-guarded set shared by the process, which the sweep consults before it deletes a file.
 */
#include "native/http/download.h"

#include "native/core/ascii_case.h"
#include "native/core/log.h"
#include "native/core/sha256.h"
#include "native/core/try.h"
#include "platform/windows_path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

namespace orvane::http {
namespace {

constexpr std::size_t kBuffer = 64 * 1024;
// The longest single sleep between attempts, so a cancel during a 30-second pause is noticed after
// about a tenth of a second.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Accepts either letter case because verify lowercases the expected digest before comparing. The
// cast matters: isxdigit is undefined for negative char values.
bool is_hex_digest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// A file error as the download reports it.
std::string file_error_text(const platform::Error& error) { return platform::os_error_text(error); }

// How one attempt ended.
struct Outcome {
  // Retry lets download_artifact go round again; Final ends the download with the message, or as
  // cancelled when the flag below is set.
  enum class Kind { Complete, Retry, Final };
  Kind kind = Kind::Complete;
  std::string message;
  // True when the attempt got beyond the bytes already held; download_artifact then starts its
  // count of idle attempts afresh.
  bool progressed = false;

  bool cancel = false;  // Final only: stopped by the cancel check

  static Outcome retry(std::string message, bool progressed) { return {Kind::Retry, std::move(message), progressed}; }
  static Outcome final(std::string message) { return {Kind::Final, std::move(message), false}; }
  static Outcome cancelled() { return {Kind::Final, {}, false, true}; }
};

// Sends one request and writes the body from the accepted start position. The handlers record a
// refusal in `outcome` before they stop the exchange; without one, the end is judged from the
// exchange result and `position`.
Outcome attempt(const HttpClient& client, std::string_view url, DownloadFile& file, std::uint64_t size,
                std::uint64_t have, const CancelCheck& cancel, const DownloadProgressFn& progress) {
  Request request;
  request.url = std::string(url);
  // The size, ranges and checksum all refer to the file's own bytes, so neither this side nor the
  // server may apply a content encoding.
  request.decode_gzip = false;
  request.headers.push_back({"Accept-Encoding", "identity"});
  // With 400 bytes held this asks for "bytes=400-", everything from offset 400 on.
  if (have > 0) request.headers.push_back({"Range", fmt::format("bytes={}-", have)});

  std::optional<Outcome> outcome;
  std::uint64_t position = 0;
  const auto report = [&](DownloadProgress::Kind kind, std::uint64_t done) {
    if (progress) progress(DownloadProgress{kind, done, size});
  };

  ExchangeHandlers handlers;
  handlers.on_head = [&](const ResponseHead& head) {
    if (cancel()) {
      outcome = Outcome::cancelled();
      return Flow::Stop;
    }
    if (const auto encoding = head.header("content-encoding"); encoding && ascii_lowercase(*encoding) != "identity") {
      outcome = Outcome::final("Encoded artifact responses are unsupported.");
      return Flow::Stop;
    }
    std::uint64_t start = 0;
    // A missing or withdrawn file ends the download, whereas other unexpected statuses, such as
    // 503, reach the retry branch below.
    if (head.status == 404 || head.status == 410) {
      outcome = Outcome::final("The file is no longer on the release page.");
      return Flow::Stop;
    }
    if (head.status == 416) {
      outcome = Outcome::final("The server refused an incomplete artifact range.");
      return Flow::Stop;
    }
    if (head.status == 206) {
      const auto value = head.header("content-range");
      if (!value) {
        outcome = Outcome::final("Missing artifact range.");
        return Flow::Stop;
      }
      // parse_content_range yields only the start and the total, so the end position is read
      // separately below.
      const auto range = parse_content_range(*value);
      if (!range) {
        outcome = Outcome::final("Invalid artifact range.");
        return Flow::Stop;
      }
      // The end position is the text between "-" and "/".
      const auto text = trim(*value);
      const auto dash = text.find('-');
      const auto slash = text.find('/');
      std::optional<std::uint64_t> end;
      if (dash != std::string_view::npos && slash != std::string_view::npos && dash < slash) {
        end = parse_unsigned(trim(text.substr(dash + 1, slash - dash - 1)));
      }
      // The range must cover exactly the rest of the file. With size 1000 and 400 bytes held, only
      // start 400, end 999 and total 1000 pass; an unknown total "*" is refused. This also keeps
      // `start` below `size` for the subtraction that follows.
      if (!end || *end != size - 1 || range->start != have || !range->total || *range->total != size ||
          range->start >= size) {
        outcome = Outcome::final("The artifact range differs from the selected bytes.");
        return Flow::Stop;
      }
      start = range->start;
    } else if (head.status != 200) {
      // No progress is reported here, so repeated error statuses use up the idle attempts.
      outcome = Outcome::retry(fmt::format("HTTP {}", head.status), false);
      return Flow::Stop;
    }
    if (const auto length = head.header("content-length")) {
      const auto declared = parse_unsigned(*length);
      if (!declared) {
        outcome = Outcome::final("Invalid artifact content length.");
        return Flow::Stop;
      }
      // The declared length is that of this body, not of the file: 600 when resuming at 400 of
      // 1000, and 1000 for a full reply.
      if (*declared != size - start) {
        outcome = Outcome::final("The server length differs from the selected artifact size.");
        return Flow::Stop;
      }
    }
    // A 200 reply carries the whole file even if a range was asked for, so bytes kept from earlier
    // attempts are dropped first.
    if (start == 0) {
      if (auto done = file.truncate(0); !done) {
        outcome = Outcome::final(file_error_text(done.error()));
        return Flow::Stop;
      }
    }
    // Writes go to the handle's current position, which must match the first byte of this body.
    if (auto done = file.seek(start); !done) {
      outcome = Outcome::final(file_error_text(done.error()));
      return Flow::Stop;
    }
    position = start;
    report(DownloadProgress::Kind::Transferring, start);
    return Flow::Continue;
  };
  handlers.on_body = [&](std::span<const std::uint8_t> bytes) {
    if (cancel()) {
      outcome = Outcome::cancelled();
      return Flow::Stop;
    }
    // `position` stays at or below `size`, so the subtraction can't wrap, and an overlong chunk is
    // refused before any of it is written.
    if (bytes.size() > size - position) {
      outcome = Outcome::final("The server sent an overlong artifact body.");
      return Flow::Stop;
    }
    while (!bytes.empty()) {
      auto written = file.write(bytes);
      // A write may store only part of the chunk, and the loop goes on with the rest. Zero bytes
      // stored counts as a failure, since the loop would otherwise not end.
      if (!written || *written == 0) {
        outcome = Outcome::final(written ? std::string("the file stored no bytes") : file_error_text(written.error()));
        return Flow::Stop;
      }
      position += *written;
      bytes = bytes.subspan(*written);
    }
    report(DownloadProgress::Kind::Transferring, position);
    return Flow::Continue;
  };

  auto result = client.download_agent().exchange(request, handlers);
  // A decision made in a handler takes precedence over whatever the exchange itself returned.
  if (outcome) return *outcome;
  if (!result) {
    if (!result.error().head_received) return Outcome::retry(result.error().message, false);
    // All bytes arrived but the exchange still failed. A retry would have nothing left to ask for,
    // so this is final.
    if (position == size) {
      return Outcome::final(fmt::format("Artifact body framing or length is invalid: {}", result.error().message));
    }
    // Progress is measured against the bytes held before. If 400 were held and a full reply
    // restarted at 0 and broke off at 300, the attempt counts as idle.
    return Outcome::retry(result.error().message, position > have);
  }
  if (auto flushed = file.flush(); !flushed) return Outcome::final(file_error_text(flushed.error()));
  if (position == size) return Outcome{};
  // The exchange ended without an error but short of `size`, which is possible when the reply
  // declared no length.
  return Outcome::retry("Artifact transfer interrupted.", position > have);
}

tl::unexpected<DownloadError> failed(std::string message) {
  return tl::make_unexpected(DownloadError::failed(std::move(message)));
}

// Reads the file back instead of hashing during transfer, because its bytes may come from several
// attempts. Cancellation is checked before each chunk of 64 KiB.
tl::expected<void, DownloadError> verify(DownloadFile& file, std::uint64_t size, std::string_view sha256,
                                         const CancelCheck& cancel) {
  if (cancel()) return tl::make_unexpected(DownloadError::cancelled());
  if (auto flushed = file.flush(); !flushed) return failed(file_error_text(flushed.error()));
  if (auto moved = file.seek(0); !moved) return failed(file_error_text(moved.error()));
  Sha256 digest;
  std::vector<std::uint8_t> buffer(kBuffer);
  std::uint64_t count = 0;
  for (;;) {
    if (cancel()) return tl::make_unexpected(DownloadError::cancelled());
    auto got = file.read(buffer);
    if (!got) return failed(file_error_text(got.error()));
    if (*got == 0) break;
    // `count` never exceeds `size`, so the subtraction can't wrap, and a file that grew is refused
    // without reading on to its end.
    if (*got > size - count) return failed("Owned download grew during verification.");
    digest.update(std::span<const std::uint8_t>(buffer.data(), *got));
    count += *got;
  }
  if (count != size || digest.finish_hex() != ascii_lowercase(sha256)) {
    return failed("The download does not match its selected size or checksum.");
  }
  // A cancel that arrives during the last chunk still wins over success.
  if (cancel()) return tl::make_unexpected(DownloadError::cancelled());
  return {};
}

}  // namespace

// Doubles from one second and stops at 30: n = 1, 2, 3, 4, 5 give 1, 2, 4, 8, 16 seconds, and n =
// 6 gives 32, cut to 30. Bounding the exponent keeps the shift in range for large n.
std::chrono::seconds pause_before_attempt(int n) {
  const int exponent = std::min(std::max(n - 1, 0), 5);
  return std::chrono::seconds(std::min(1 << exponent, 30));
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  value = trim(value);
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const auto slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto range = value.substr(0, slash);
  const auto dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto start = parse_unsigned(trim(range.substr(0, dash)));
  if (!start) return std::nullopt;
  ContentRange out;
  out.start = *start;
  const auto total = trim(value.substr(slash + 1));
  if (total != "*") {
    out.total = parse_unsigned(total);
    if (!out.total) return std::nullopt;
  }
  return out;
}

tl::expected<void, DownloadError> download_artifact(const HttpClient& client, std::string_view url,
                                                    DownloadFile& file, std::uint64_t size,
                                                    std::string_view sha256, const CancelCheck& cancel_check,
                                                    const DownloadProgressFn& progress) {
  const CancelCheck cancel = cancel_check ? cancel_check : CancelCheck([] { return false; });
  auto meta = file.metadata();
  if (!meta) return failed(file_error_text(meta.error()));
  if (meta->kind != DownloadFile::Kind::Regular || meta->length != 0) {
    return failed("The download requires an owned empty regular file.");
  }
  // A size of at least 1 also lets attempt compute the last byte's position as size - 1.
  if (size < 1 || size > kMaxArtifactSize || !is_hex_digest(sha256)) {
    return failed("The download requires an exact bounded size and SHA256.");
  }
  const auto identity = file.identity();
  // Lives until this function returns, so the sweep passes over the file during pauses and
  // verification too. A file without an identity gets an empty guard, which registers nothing.
  const auto held = identity ? ActiveDownloads::hold(*identity) : ActiveDownloads::Guard();

  Clock& clock = client.clock();
  // `n` counts attempts since the last progress; 0 means the first attempt, which starts without a
  // pause.
  for (int n = 0;;) {
    if (cancel()) return tl::make_unexpected(DownloadError::cancelled());
    meta = file.metadata();
    if (!meta) return failed(file_error_text(meta.error()));
    const auto have = meta->length;
    // A completed attempt leaves the loop, so a full-length file seen here did not come from an
    // accepted transfer.
    if (have == size) {
      return failed("Selected bytes without successful HTTP completion are not a verified download.");
    }
    if (have > size) return failed("The owned download exceeded its selected size.");
    if (n > kMaxIdleAttempts - 1) return tl::make_unexpected(DownloadError::paused());
    if (n >= 1) {
      if (progress) progress(DownloadProgress{DownloadProgress::Kind::Reconnecting, have, size});
      // The deadline is fixed once, and the sleep is cut into short slices so that cancel is
      // polled in between.
      const auto deadline = clock.now() + pause_before_attempt(n);
      for (;;) {
        if (cancel()) return tl::make_unexpected(DownloadError::cancelled());
        const auto now = clock.now();
        if (now >= deadline) break;
        clock.sleep_for(std::min<Clock::Duration>(kPollInterval, deadline - now));
      }
    }
    if (cancel()) return tl::make_unexpected(DownloadError::cancelled());

    auto outcome = attempt(client, url, file, size, have, cancel, progress);
    if (outcome.kind == Outcome::Kind::Complete) break;
    if (outcome.kind == Outcome::Kind::Final) {
      if (outcome.cancel) return tl::make_unexpected(DownloadError::cancelled());
      return failed(std::move(outcome.message));
    }
    log::info(kHttpLogTarget, "{}: {}; retrying held download", url, outcome.message);
    // After progress the next pause is one second again; without it the pauses grow until the idle
    // limit gives Paused.
    n = outcome.progressed ? 1 : n + 1;
  }
  return verify(file, size, sha256, cancel);
}

std::string download_error_text(const DownloadError& error) {
  switch (error.kind) {
    case DownloadError::Kind::Cancelled: return std::string(kDownloadCancelledText);
    case DownloadError::Kind::Paused: return std::string(kDownloadPausedText);
    case DownloadError::Kind::Failed: break;
  }
  return error.message;
}

// Keeps cancelled and paused apart from real failures by error code, so callers need not compare
// texts.
Error download_failure(const DownloadError& error) {
  switch (error.kind) {
    case DownloadError::Kind::Cancelled: return Error(ErrorCode::Cancelled, download_error_text(error));
    case DownloadError::Kind::Paused: return Error(ErrorCode::Paused, download_error_text(error));
    case DownloadError::Kind::Failed: break;
  }
  return Error(ErrorCode::Failed, download_error_text(error));
}

// ----- the file over a platform handle -----

HandleDownloadFile::HandleDownloadFile(platform::FileHandle file) : file_(std::move(file)) {}

// The file must already exist and is not created here. Reading is needed for verify, and a link at
// the path is not followed.
platform::Result<std::unique_ptr<HandleDownloadFile>> HandleDownloadFile::open(const platform::Machine& machine,
                                                                               std::string_view windows_path) {
  platform::OpenOptions options;
  options.read = true;
  options.write = true;
  options.creation = platform::Creation::OpenExisting;
  options.follow_links = false;
  auto file = ORVANE_TRY(platform::open_path(machine, windows_path, options));
  return std::make_unique<HandleDownloadFile>(std::move(file));
}

platform::Result<DownloadFile::Metadata> HandleDownloadFile::metadata() {
  const auto info = ORVANE_TRY(file_.info());
  Metadata meta;
  switch (info.kind) {
    case platform::FileKind::File: meta.kind = Kind::Regular; break;
    case platform::FileKind::Directory: meta.kind = Kind::Directory; break;
    case platform::FileKind::SymbolicLink: meta.kind = Kind::Link; break;
    case platform::FileKind::Other: meta.kind = Kind::Other; break;
  }
  // Other kinds keep the default length, since a size has meaning here only for a regular file.
  if (meta.kind == Kind::Regular) meta.length = info.size;
  return meta;
}

platform::Result<void> HandleDownloadFile::truncate(std::uint64_t length) { return file_.set_length(length); }

platform::Result<void> HandleDownloadFile::seek(std::uint64_t offset) {
  // The platform seek takes a signed offset, and a larger value would turn negative in the cast.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return platform::fail(platform::win32::negative_seek);
  ORVANE_TRY_VOID(file_.seek(static_cast<std::int64_t>(offset), platform::SeekFrom::Begin));
  return {};
}

platform::Result<std::size_t> HandleDownloadFile::write(std::span<const std::uint8_t> bytes) {
  return file_.write(bytes);
}

platform::Result<std::size_t> HandleDownloadFile::read(std::span<std::uint8_t> into) { return file_.read(into); }

platform::Result<void> HandleDownloadFile::flush() { return file_.flush(); }

std::optional<platform::FileIdentity> HandleDownloadFile::identity() {
  auto identity = file_.identity();
  if (!identity) return std::nullopt;
  return *identity;
}

// ----- active downloads and the sweep -----

namespace {

using IdentityKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

IdentityKey key_of(const platform::FileIdentity& identity) {
  return {identity.volume, identity.file_id_high, identity.file_id_low};
}

std::mutex& active_mutex() {
  static std::mutex mutex;
  return mutex;
}
// A multiset, so that two holds on one file need two releases. Access it only with active_mutex
// held.
std::multiset<IdentityKey>& active_files() {
  static std::multiset<IdentityKey> files;
  return files;
}

constexpr std::uint64_t kTicksPerSecond = 10000000;  // FILETIME units

std::uint64_t filetime_now() {
  constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;  // 1970-01-01 as FILETIME
  const auto since_1970 = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
      std::chrono::system_clock::now().time_since_epoch());
  // A clock before 1970 gives 0, which makes later write times look like the future, and the sweep
  // keeps those files.
  return since_1970.count() < 0 ? 0 : kUnixEpoch + static_cast<std::uint64_t>(since_1970.count());
}

std::uint64_t ticks_of(std::chrono::seconds span) {
  return span.count() < 0 ? 0 : static_cast<std::uint64_t>(span.count()) * kTicksPerSecond;
}

// The downloads folder, held without following a link; none (after one warning when
// something else stands in its place) when there is nothing to sweep.
std::optional<platform::FileHandle> hold_downloads_folder(const platform::Machine& machine,
                                                          std::string_view windows_path) {
  platform::OpenOptions options;
  options.directory = true;
  options.follow_links = false;
  auto folder = platform::open_path(machine, windows_path, options);
  if (folder) return std::move(*folder);
  // Something exists at the path but could not be held as a folder, which deserves a warning; a
  // path with nothing there stays quiet.
  if (platform::stat_path(machine, windows_path, false)) {
    log::warn(kHttpLogTarget, "not sweeping {}: it is no folder of its own ({})", windows_path,
              platform::os_error_text(folder.error()));
  }
  return std::nullopt;
}

}  // namespace

ActiveDownloads::Guard::Guard(platform::FileIdentity identity) : identity_(identity) {}
// Emptying the source leaves one owner, so the hold is released once.
ActiveDownloads::Guard::Guard(Guard&& other) noexcept : identity_(other.identity_) { other.identity_.reset(); }
// (Moving into `dropped` above releases the file this guard held.)
ActiveDownloads::Guard& ActiveDownloads::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The old hold is released when `dropped` goes out of scope, after the new identity has been
    // taken over.
    Guard dropped(std::move(*this));
    identity_ = other.identity_;
    other.identity_.reset();
  }
  return *this;
}
ActiveDownloads::Guard::~Guard() {
  if (!identity_) return;
  std::lock_guard lock(active_mutex());
  auto& files = active_files();
  // Erasing by iterator removes a single entry; erasing by key would also end the holds of other
  // guards on the same file.
  if (auto it = files.find(key_of(*identity_)); it != files.end()) files.erase(it);
  identity_.reset();
}

ActiveDownloads::Guard ActiveDownloads::hold(const platform::FileIdentity& identity) {
  std::lock_guard lock(active_mutex());
  active_files().insert(key_of(identity));
  return Guard(identity);
}

bool ActiveDownloads::contains(const platform::FileIdentity& identity) {
  std::lock_guard lock(active_mutex());
  return active_files().count(key_of(identity)) > 0;
}

// True for "setup.exe.3.part", whose text between the last two dots is all digits. False for
// "setup.part", which has no number, and for "setup..part", where the number is empty.
bool is_numbered_partial(std::string_view name) {
  if (!name.ends_with(".part")) return false;
  const auto rest = name.substr(0, name.size() - 5);
  const auto dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == rest.size()) return false;
  return std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(dot + 1), rest.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

void remove_stale_downloads(const platform::Machine& machine, std::string_view windows_path,
                            std::chrono::seconds partial_limit, std::chrono::seconds other_limit) {
  remove_stale_downloads(machine, windows_path, partial_limit, other_limit, filetime_now());
}

void remove_stale_downloads(const platform::Machine& machine, std::string_view windows_path,
                            std::chrono::seconds partial_limit, std::chrono::seconds other_limit,
                            std::uint64_t now) {
  const auto folder = hold_downloads_folder(machine, windows_path);
  if (!folder) return;
  auto entries = folder->list_directory();
  if (!entries) return;
  for (const auto& entry : *entries) {
    // A name that is not Unicode could not be opened again as itself.
    if (!entry.unicode || entry.kind != platform::FileKind::File) continue;
    // Judged and deleted through one handle opened beneath the held folder: a name swapped
    // for a link or another file meanwhile is never followed and never deleted.
    platform::OpenOptions options;
    options.delete_access = true;
    options.follow_links = false;
    auto file = platform::open_at(*folder, entry.name, options);
    if (!file) continue;
    const auto info = file->info();
    if (!info || info->kind != platform::FileKind::File) continue;
    const auto written = info->last_write_time;
    // Files written in the last minute are left alone. The first test also keeps the unsigned
    // subtraction from wrapping for write times in the future.
    if (written > now || now - written < ticks_of(std::chrono::seconds(60))) continue;
    if (ActiveDownloads::contains(info->identity)) continue;

    const bool partial = entry.name.ends_with(".part");
    const bool numbered = is_numbered_partial(entry.name);
    // A ".part" file without a number has no further age limit and goes once it is a minute old
    // and not held. Numbered partials wait for `partial_limit`, and all other files for
    // `other_limit`.
    if (!partial || numbered) {
      const auto limit = numbered ? partial_limit : other_limit;
      if (now - written <= ticks_of(limit)) continue;
    }
    log::info(kHttpLogTarget, "removing stale download {}", platform::join_windows_path(windows_path, entry.name));
    (void)file->delete_file();  // a failed removal is ignored
  }
}

}  // namespace orvane::http
