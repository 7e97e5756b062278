#pragma once
// Pinned artifact downloads (resumed with byte ranges, retried with growing pauses, verified
// against the pinned size and SHA-256 afterwards) and the sweep of the kept-downloads folder.

#include "native/http/http_client.h"

#include "native/core/error.h"
#include "native/core/expected.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "native/core/vocabulary.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/machine.h"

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

// How a download ended without a verified file. Callers branch on the kind; the text is for
// the log and the user.
struct DownloadError {
  enum class Kind : std::uint8_t { Cancelled, Paused, Failed };
  Kind kind = Kind::Failed;
  std::string message;  // Failed only

  static DownloadError cancelled() { return {Kind::Cancelled, {}}; }
  static DownloadError paused() { return {Kind::Paused, {}}; }
  static DownloadError failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  friend bool operator==(const DownloadError&, const DownloadError&) = default;
};

// The two fixed words of a download that did not end in a verified file; callers key on the
// codes they come with (download_failure).
inline constexpr std::string_view kDownloadCancelledText = signal_words::kCancelled;
inline constexpr std::string_view kDownloadPausedText = signal_words::kPaused;  // the attempts ran out

// kDownloadCancelledText, kDownloadPausedText, or the failure's sentence.
std::string download_error_text(const DownloadError& error);
// The same text under the code of its kind (Cancelled, Paused, Failed).
Error download_failure(const DownloadError& error);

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
  virtual platform::Result<Metadata> metadata() = 0;
  virtual platform::Result<void> truncate(std::uint64_t length) = 0;
  virtual platform::Result<void> seek(std::uint64_t offset) = 0;
  virtual platform::Result<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
  virtual platform::Result<std::size_t> read(std::span<std::uint8_t> into) = 0;  // 0 at the end
  virtual platform::Result<void> flush() = 0;
  // Which file it is, so the sweep can leave it alone while it is written.
  virtual std::optional<platform::FileIdentity> identity() = 0;
};

// A DownloadFile over an open platform file handle (read and write access). Flushing goes to
// the device; the metadata is the handle's own, so a name swapped meanwhile changes nothing.
class HandleDownloadFile final : public DownloadFile {
 public:
  explicit HandleDownloadFile(platform::FileHandle file);
  // Opens an existing file for reading and writing; a link is refused, never followed.
  static platform::Result<std::unique_ptr<HandleDownloadFile>> open(const platform::Machine& machine,
                                                                    std::string_view windows_path);

  platform::Result<Metadata> metadata() override;
  platform::Result<void> truncate(std::uint64_t length) override;
  platform::Result<void> seek(std::uint64_t offset) override;
  platform::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override;
  platform::Result<std::size_t> read(std::span<std::uint8_t> into) override;
  platform::Result<void> flush() override;
  std::optional<platform::FileIdentity> identity() override;

 private:
  platform::FileHandle file_;
};

// Downloads the pinned asset into `file`. Pauses use the client's clock.
tl::expected<void, DownloadError> download_artifact(const HttpClient& client, std::string_view url,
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

// Files being downloaded right now, in this process, by identity. The sweep leaves them
// alone: Linux lets a file be deleted while it is open, Windows does not.
class ActiveDownloads {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(platform::FileIdentity identity);
    Guard(Guard&&) noexcept;
    Guard& operator=(Guard&&) noexcept;
    ~Guard();

   private:
    std::optional<platform::FileIdentity> identity_;
  };
  static Guard hold(const platform::FileIdentity& identity);
  static bool contains(const platform::FileIdentity& identity);
};

// Deletes partial and complete downloads in the folder `windows_path` (not recursively) that
// nobody wrote to for long: unnumbered "*.part" files at once, numbered "*.N.part" files after
// `partial_limit`, everything else after `other_limit`; nothing written in the last 60 s.
// The folder itself is held without following a link; a link or anything but a folder in its
// place is warned about and left alone. `now` is FILETIME (100 ns units since 1601).
void remove_stale_downloads(const platform::Machine& machine, std::string_view windows_path,
                            std::chrono::seconds partial_limit, std::chrono::seconds other_limit);
void remove_stale_downloads(const platform::Machine& machine, std::string_view windows_path,
                            std::chrono::seconds partial_limit, std::chrono::seconds other_limit,
                            std::uint64_t now);

// True for a name that ends in ".N.part" with N one or more decimal digits.
bool is_numbered_partial(std::string_view name);

}  // namespace orvane::http
