#include "native/http/download.h"

#include "native/core/log.h"
#include "native/core/sha256.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

namespace orvane::http {
namespace {

constexpr std::size_t kBuffer = 64 * 1024;
constexpr auto kPollInterval = std::chrono::milliseconds(100);

bool is_hex_digest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string system_error_text(const std::error_code& code) { return code.message(); }

// How one attempt ended.
struct Outcome {
  enum class Kind { Complete, Retry, Final };
  Kind kind = Kind::Complete;
  std::string message;
  bool progressed = false;

  static Outcome retry(std::string message, bool progressed) { return {Kind::Retry, std::move(message), progressed}; }
  static Outcome final(std::string message) { return {Kind::Final, std::move(message), false}; }
};

Outcome attempt(const HttpClient& client, std::string_view url, DownloadFile& file, std::uint64_t size,
                std::uint64_t have, const CancelCheck& cancel, const DownloadProgressFn& progress) {
  Request request;
  request.url = std::string(url);
  request.decode_gzip = false;
  request.headers.push_back({"Accept-Encoding", "identity"});
  if (have > 0) request.headers.push_back({"Range", fmt::format("bytes={}-", have)});

  std::optional<Outcome> outcome;
  std::uint64_t position = 0;
  const auto report = [&](DownloadProgress::Kind kind, std::uint64_t done) {
    if (progress) progress(DownloadProgress{kind, done, size});
  };

  ExchangeHandlers handlers;
  handlers.on_head = [&](const ResponseHead& head) {
    if (cancel()) {
      outcome = Outcome::final("cancelled");
      return Flow::Stop;
    }
    if (const auto encoding = head.header("content-encoding"); encoding && lower(*encoding) != "identity") {
      outcome = Outcome::final("Encoded artifact responses are unsupported.");
      return Flow::Stop;
    }
    std::uint64_t start = 0;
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
      if (!end || *end != size - 1 || range->start != have || !range->total || *range->total != size ||
          range->start >= size) {
        outcome = Outcome::final("The artifact range differs from the selected bytes.");
        return Flow::Stop;
      }
      start = range->start;
    } else if (head.status != 200) {
      outcome = Outcome::retry(fmt::format("HTTP {}", head.status), false);
      return Flow::Stop;
    }
    if (const auto length = head.header("content-length")) {
      const auto declared = parse_unsigned(*length);
      if (!declared) {
        outcome = Outcome::final("Invalid artifact content length.");
        return Flow::Stop;
      }
      if (*declared != size - start) {
        outcome = Outcome::final("The server length differs from the selected artifact size.");
        return Flow::Stop;
      }
    }
    if (start == 0) {
      if (auto done = file.truncate(0); !done) {
        outcome = Outcome::final(done.error());
        return Flow::Stop;
      }
    }
    if (auto done = file.seek(start); !done) {
      outcome = Outcome::final(done.error());
      return Flow::Stop;
    }
    position = start;
    report(DownloadProgress::Kind::Transferring, start);
    return Flow::Continue;
  };
  handlers.on_body = [&](std::span<const std::uint8_t> bytes) {
    if (cancel()) {
      outcome = Outcome::final("cancelled");
      return Flow::Stop;
    }
    if (bytes.size() > size - position) {
      outcome = Outcome::final("The server sent an overlong artifact body.");
      return Flow::Stop;
    }
    while (!bytes.empty()) {
      auto written = file.write(bytes);
      if (!written || *written == 0) {
        outcome = Outcome::final(written ? std::string("the file stored no bytes") : written.error());
        return Flow::Stop;
      }
      position += *written;
      bytes = bytes.subspan(*written);
    }
    report(DownloadProgress::Kind::Transferring, position);
    return Flow::Continue;
  };

  auto result = client.download_agent().exchange(request, handlers);
  if (outcome) return *outcome;
  if (!result) {
    if (!result.error().head_received) return Outcome::retry(result.error().message, false);
    if (position == size) {
      return Outcome::final(fmt::format("Artifact body framing or length is invalid: {}", result.error().message));
    }
    return Outcome::retry(result.error().message, position > have);
  }
  if (auto flushed = file.flush(); !flushed) return Outcome::final(flushed.error());
  if (position == size) return Outcome{};
  return Outcome::retry("Artifact transfer interrupted.", position > have);
}

tl::expected<void, std::string> verify(DownloadFile& file, std::uint64_t size, std::string_view sha256,
                                       const CancelCheck& cancel) {
  if (cancel()) return tl::make_unexpected(std::string("cancelled"));
  if (auto flushed = file.flush(); !flushed) return tl::make_unexpected(flushed.error());
  if (auto moved = file.seek(0); !moved) return tl::make_unexpected(moved.error());
  Sha256 digest;
  std::vector<std::uint8_t> buffer(kBuffer);
  std::uint64_t count = 0;
  for (;;) {
    if (cancel()) return tl::make_unexpected(std::string("cancelled"));
    auto got = file.read(buffer);
    if (!got) return tl::make_unexpected(got.error());
    if (*got == 0) break;
    if (*got > size - count) return tl::make_unexpected(std::string("Owned download grew during verification."));
    digest.update(std::span<const std::uint8_t>(buffer.data(), *got));
    count += *got;
  }
  if (count != size || digest.finish_hex() != lower(sha256)) {
    return tl::make_unexpected(std::string("The download does not match its selected size or checksum."));
  }
  if (cancel()) return tl::make_unexpected(std::string("cancelled"));
  return {};
}

}  // namespace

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

tl::expected<void, std::string> download_artifact(const HttpClient& client, std::string_view url,
                                                  DownloadFile& file, std::uint64_t size,
                                                  std::string_view sha256, const CancelCheck& cancel_check,
                                                  const DownloadProgressFn& progress) {
  const CancelCheck cancel = cancel_check ? cancel_check : CancelCheck([] { return false; });
  auto meta = file.metadata();
  if (!meta) return tl::make_unexpected(meta.error());
  if (meta->kind != DownloadFile::Kind::Regular || meta->length != 0) {
    return tl::make_unexpected(std::string("The download requires an owned empty regular file."));
  }
  if (size < 1 || size > kMaxArtifactSize || !is_hex_digest(sha256)) {
    return tl::make_unexpected(std::string("The download requires an exact bounded size and SHA256."));
  }
  const auto path = file.path();
  const auto held = path ? ActiveDownloads::hold(*path) : ActiveDownloads::Guard();

  Clock& clock = client.clock();
  for (int n = 0;;) {
    if (cancel()) return tl::make_unexpected(std::string("cancelled"));
    meta = file.metadata();
    if (!meta) return tl::make_unexpected(meta.error());
    const auto have = meta->length;
    if (have == size) {
      return tl::make_unexpected(
          std::string("Selected bytes without successful HTTP completion are not a verified download."));
    }
    if (have > size) return tl::make_unexpected(std::string("The owned download exceeded its selected size."));
    if (n > kMaxIdleAttempts - 1) return tl::make_unexpected(std::string("paused"));
    if (n >= 1) {
      if (progress) progress(DownloadProgress{DownloadProgress::Kind::Reconnecting, have, size});
      const auto deadline = clock.now() + pause_before_attempt(n);
      for (;;) {
        if (cancel()) return tl::make_unexpected(std::string("cancelled"));
        const auto now = clock.now();
        if (now >= deadline) break;
        clock.sleep_for(std::min<Clock::Duration>(kPollInterval, deadline - now));
      }
    }
    if (cancel()) return tl::make_unexpected(std::string("cancelled"));

    auto outcome = attempt(client, url, file, size, have, cancel, progress);
    if (outcome.kind == Outcome::Kind::Complete) break;
    if (outcome.kind == Outcome::Kind::Final) return tl::make_unexpected(std::move(outcome.message));
    log::info(kHttpLogTarget, "{}: {}; retrying held download", url, outcome.message);
    n = outcome.progressed ? 1 : n + 1;
  }
  return verify(file, size, sha256, cancel);
}

// ----- the std file -----

struct StdDownloadFile::State {
  std::filebuf buffer;
};

StdDownloadFile::StdDownloadFile(std::filesystem::path path, std::unique_ptr<State> state)
    : path_(std::move(path)), state_(std::move(state)) {}

StdDownloadFile::~StdDownloadFile() = default;

tl::expected<std::unique_ptr<StdDownloadFile>, std::string> StdDownloadFile::open(const std::filesystem::path& path) {
  auto state = std::make_unique<State>();
  errno = 0;
  if (state->buffer.open(path, std::ios::in | std::ios::out | std::ios::binary) == nullptr) {
    const int error = errno != 0 ? errno : EIO;
    return tl::make_unexpected(fmt::format("couldn't open {} ({})", path.string(),
                                           std::generic_category().message(error)));
  }
  return std::unique_ptr<StdDownloadFile>(new StdDownloadFile(path, std::move(state)));
}

tl::expected<DownloadFile::Metadata, std::string> StdDownloadFile::metadata() {
  if (state_->buffer.pubsync() != 0) return tl::make_unexpected(std::string("couldn't flush the download file"));
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path_, error);
  if (error) return tl::make_unexpected(system_error_text(error));
  Metadata meta;
  switch (status.type()) {
    case std::filesystem::file_type::regular: meta.kind = Kind::Regular; break;
    case std::filesystem::file_type::directory: meta.kind = Kind::Directory; break;
    case std::filesystem::file_type::symlink: meta.kind = Kind::Link; break;
    default: meta.kind = Kind::Other; break;
  }
  if (meta.kind == Kind::Regular) {
    meta.length = std::filesystem::file_size(path_, error);
    if (error) return tl::make_unexpected(system_error_text(error));
  }
  return meta;
}

tl::expected<void, std::string> StdDownloadFile::truncate(std::uint64_t length) {
  if (state_->buffer.pubsync() != 0) return tl::make_unexpected(std::string("couldn't flush the download file"));
  std::error_code error;
  std::filesystem::resize_file(path_, length, error);
  if (error) return tl::make_unexpected(system_error_text(error));
  return {};
}

tl::expected<void, std::string> StdDownloadFile::seek(std::uint64_t offset) {
  const auto target = static_cast<std::streamoff>(offset);
  if (state_->buffer.pubseekpos(target, std::ios::in | std::ios::out) != std::streampos(target)) {
    return tl::make_unexpected(std::string("couldn't move in the download file"));
  }
  return {};
}

tl::expected<std::size_t, std::string> StdDownloadFile::write(std::span<const std::uint8_t> bytes) {
  const auto written = state_->buffer.sputn(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<std::streamsize>(bytes.size()));
  if (written <= 0 && !bytes.empty()) return tl::make_unexpected(std::string("couldn't write the download file"));
  return static_cast<std::size_t>(written);
}

tl::expected<std::size_t, std::string> StdDownloadFile::read(std::span<std::uint8_t> into) {
  const auto got = state_->buffer.sgetn(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
  if (got < 0) return tl::make_unexpected(std::string("couldn't read the download file"));
  return static_cast<std::size_t>(got);
}

tl::expected<void, std::string> StdDownloadFile::flush() {
  if (state_->buffer.pubsync() != 0) return tl::make_unexpected(std::string("couldn't flush the download file"));
  return {};
}

// ----- active downloads and the sweep -----

namespace {

std::mutex& active_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::multiset<std::string>& active_paths() {
  static std::multiset<std::string> paths;
  return paths;
}
std::string active_key(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(path, error);
  if (error) canonical = std::filesystem::absolute(path, error);
  return canonical.lexically_normal().string();
}

}  // namespace

ActiveDownloads::Guard::Guard(std::filesystem::path path) : path_(std::move(path)) {}
ActiveDownloads::Guard::Guard(Guard&& other) noexcept : path_(std::move(other.path_)) { other.path_.reset(); }
// (Moving into `dropped` above releases the path this guard held.)
ActiveDownloads::Guard& ActiveDownloads::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    Guard dropped(std::move(*this));
    path_ = std::move(other.path_);
    other.path_.reset();
  }
  return *this;
}
ActiveDownloads::Guard::~Guard() {
  if (!path_) return;
  std::lock_guard lock(active_mutex());
  auto& paths = active_paths();
  if (auto it = paths.find(path_->string()); it != paths.end()) paths.erase(it);
  path_.reset();
}

ActiveDownloads::Guard ActiveDownloads::hold(const std::filesystem::path& path) {
  auto key = active_key(path);
  std::lock_guard lock(active_mutex());
  active_paths().insert(key);
  return Guard(std::filesystem::path(key));
}

bool ActiveDownloads::contains(const std::filesystem::path& path) {
  const auto key = active_key(path);
  std::lock_guard lock(active_mutex());
  return active_paths().count(key) > 0;
}

bool is_numbered_partial(std::string_view name) {
  if (!name.ends_with(".part")) return false;
  const auto rest = name.substr(0, name.size() - 5);
  const auto dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == rest.size()) return false;
  return std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(dot + 1), rest.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

void remove_stale_downloads(const std::filesystem::path& folder, std::chrono::seconds partial_limit,
                            std::chrono::seconds other_limit) {
  remove_stale_downloads(folder, partial_limit, other_limit, std::filesystem::file_time_type::clock::now());
}

void remove_stale_downloads(const std::filesystem::path& folder, std::chrono::seconds partial_limit,
                            std::chrono::seconds other_limit, std::filesystem::file_time_type now) {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;  // 100 ns
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return;
    const auto& entry = *it;
    std::error_code entry_error;
    const auto status = entry.symlink_status(entry_error);
    if (entry_error || std::filesystem::is_directory(status) || std::filesystem::is_symlink(status)) continue;
    const auto written = entry.last_write_time(entry_error);
    if (entry_error || written > now || now - written < std::chrono::seconds(60)) continue;
    if (ActiveDownloads::contains(entry.path())) continue;

    const auto name = entry.path().filename().string();
    const bool partial = name.ends_with(".part");
    const bool numbered = is_numbered_partial(name);
    if (!partial || numbered) {
      const auto limit = numbered ? partial_limit : other_limit;
      const auto age = std::chrono::duration_cast<Ticks>(now - written);
      if (age <= std::chrono::duration_cast<Ticks>(limit)) continue;
    }
    log::info(kHttpLogTarget, "removing stale download {}", entry.path().string());
    std::filesystem::remove(entry.path(), entry_error);  // a failed removal is ignored
  }
}

}  // namespace orvane::http
