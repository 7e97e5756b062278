#pragma once
// Pinned artifact downloads (resumed with byte ranges, retried with growing pauses, verified
// against the pinned size and SHA-256 afterwards) and the sweep of the kept-downloads folder.

#include "native/http/http_client.h"

#include <tl/expected.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "native/core/vocabulary.h"

namespace orvane::http {

inline constexpr std::string_view kHttpLogTarget = "belmuth_launcher_native::http";
inline constexpr std::uint64_t kMaxArtifactSize = 17179869184;  // 16 GiB
inline constexpr int kMaxIdleAttempts = 8;

using orvane::CancelCheck;

struct DownloadProgress {
  enum class Kind { Transferring, Reconnecting };
  Kind kind = Kind::Transferring;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const DownloadProgress&) const = default;
};
using DownloadProgressFn = std::function<void(const DownloadProgress&)>;

// The owned file a download writes. The caller creates it empty and keeps it open; the
// download writes, truncates, flushes and rereads it, and never closes or deletes it.
class DownloadFile {
 public:
  enum class Kind { Regular, Directory, Link, Other };
  struct Metadata {
    Kind kind = Kind::Other;
    std::uint64_t length = 0;
  };
  virtual ~DownloadFile() = default;
  virtual tl::expected<Metadata, std::string> metadata() = 0;
  virtual tl::expected<void, std::string> truncate(std::uint64_t length) = 0;
  virtual tl::expected<void, std::string> seek(std::uint64_t offset) = 0;
  virtual tl::expected<std::size_t, std::string> write(std::span<const std::uint8_t> bytes) = 0;
  virtual tl::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) = 0;  // 0 at the end
  virtual tl::expected<void, std::string> flush() = 0;
  // Where the file lives, so the sweep can leave it alone while it is written.
  virtual std::optional<std::filesystem::path> path() const = 0;
};

// A DownloadFile over a std::filebuf. Durable flushing and handle-based metadata belong to
// platform/ file handles; this one flushes to the operating system and reads the metadata of
// its path without following a link.
class StdDownloadFile final : public DownloadFile {
 public:
  // Opens an existing file for reading and writing.
  static tl::expected<std::unique_ptr<StdDownloadFile>, std::string> open(const std::filesystem::path& path);
  ~StdDownloadFile() override;

  tl::expected<Metadata, std::string> metadata() override;
  tl::expected<void, std::string> truncate(std::uint64_t length) override;
  tl::expected<void, std::string> seek(std::uint64_t offset) override;
  tl::expected<std::size_t, std::string> write(std::span<const std::uint8_t> bytes) override;
  tl::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) override;
  tl::expected<void, std::string> flush() override;
  std::optional<std::filesystem::path> path() const override { return path_; }

 private:
  struct State;
  explicit StdDownloadFile(std::filesystem::path path, std::unique_ptr<State> state);
  std::filesystem::path path_;
  std::unique_ptr<State> state_;
};

// Downloads the pinned asset into `file`. Success, or a one-line message; "cancelled" and
// "paused" have fixed meanings for the callers. Pauses use the client's clock.
tl::expected<void, std::string> download_artifact(const HttpClient& client, std::string_view url,
                                                  DownloadFile& file, std::uint64_t size,
                                                  std::string_view sha256, const CancelCheck& cancel,
                                                  const DownloadProgressFn& progress);

// A Content-Range value: the start and the total (nullopt for "*"); nullopt when refused.
struct ContentRange {
  std::uint64_t start = 0;
  std::optional<std::uint64_t> total;
  bool operator==(const ContentRange&) const = default;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

// The pause before attempt n (n >= 1): 1, 2, 4, 8, 16, 30, 30 ... seconds.
std::chrono::seconds pause_before_attempt(int n);

// Paths of downloads being written right now, in this process. The sweep leaves them alone:
// Linux lets a file be deleted while it is open, Windows does not.
class ActiveDownloads {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(std::filesystem::path path);
    Guard(Guard&&) noexcept;
    Guard& operator=(Guard&&) noexcept;
    ~Guard();

   private:
    std::optional<std::filesystem::path> path_;
  };
  static Guard hold(const std::filesystem::path& path);
  static bool contains(const std::filesystem::path& path);
};

// Deletes partial and complete downloads in `folder` (not recursively) that nobody wrote to
// for long: unnumbered "*.part" files at once, numbered "*.N.part" files after
// `partial_limit`, everything else after `other_limit`; nothing written in the last 60 s.
void remove_stale_downloads(const std::filesystem::path& folder, std::chrono::seconds partial_limit,
                            std::chrono::seconds other_limit);
void remove_stale_downloads(const std::filesystem::path& folder, std::chrono::seconds partial_limit,
                            std::chrono::seconds other_limit, std::filesystem::file_time_type now);

// True for a name that ends in ".N.part" with N one or more decimal digits.
bool is_numbered_partial(std::string_view name);

}  // namespace orvane::http
