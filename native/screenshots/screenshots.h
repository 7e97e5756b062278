#pragma once
// The screenshot fetcher: an app's pictures from the maker's assets repository on the
// raw-file host, with a copy of each kept in the cache folder. The cache is asked first; at
// most one request goes out per picture, and after the first connection or server failure
// the rest of the list is answered from the cache or with that same failure, without
// further requests. A picture is kept, emitted or decoded only after the size, signature and
// frame-size checks of jpeg.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/core/expected.h"

#include "native/backend/backend.h"
#include "native/catalog/catalog.h"
#include "native/storage/atomic_write.h"
#include "native/http/http_client.h"
#include "native/screenshots/jpeg.h"
#include "platform/machine.h"

namespace orvane::screenshots {

inline constexpr std::string_view kLogTarget = "belmuth_launcher_native::screenshots";
inline constexpr std::string_view kAssetsRepositoryPath = "/quorvale/wrenn-launcher-assets";
inline constexpr std::string_view kLayoutVersion = "v1";

inline constexpr std::string_view kNotPublished = "this picture isn't published";
inline constexpr std::string_view kNotJpeg = "the answer isn't a JPEG picture";
inline constexpr std::string_view kDimensionsTooLarge = "the picture's dimensions are too large";

// "https://" + raw-file host + "/quorvale/wrenn-launcher-assets".
std::string screenshot_base(const http::ServiceHosts& hosts);
// "{base}/v1/{app}/{stem}.jpg".
std::string screenshot_url(std::string_view base, std::string_view app, std::string_view stem);
// The cache folder (a Windows path), "screenshots", "v1", the app id, "{stem}.jpg". Builds
// the path only; none when the id or the file name is no name Windows keeps as it is.
std::optional<std::string> screenshot_cache_path(std::string_view cache_folder, std::string_view app,
                                                 std::string_view stem);

// How the fetcher reaches its cache files. Paths are Windows paths.
class PictureFiles {
 public:
  virtual ~PictureFiles() = default;
  // The size of a regular file, or none when it can't be read.
  virtual std::optional<std::uint64_t> file_size(std::string_view path) const = 0;
  // The file's bytes when it holds at most `max_bytes`; none otherwise or on failure.
  virtual std::optional<std::vector<std::uint8_t>> read_file(std::string_view path, std::uint64_t max_bytes) const = 0;
  // Creates the missing folders, then replaces the file whole.
  virtual tl::expected<void, storage::WriteFileError> write_file_atomic(std::string_view path,
                                                                      std::span<const std::uint8_t> bytes) const = 0;
};

std::shared_ptr<const PictureFiles> machine_picture_files(platform::Machine machine);

struct ScreenshotFetch {
  struct Fetched {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Fetched&, const Fetched&) = default;
  };
  // A problem of this picture only.
  struct Unavailable {
    std::string message;
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  // A problem of the connection or the server: later pictures would meet it too.
  struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Fetched, Unavailable, Failed> value;
  friend bool operator==(const ScreenshotFetch&, const ScreenshotFetch&) = default;
};

// The cached picture when the file is an acceptable picture; a file that isn't is left as it
// is (a later fetch replaces it).
std::optional<std::vector<std::uint8_t>> read_cached_screenshot(const PictureFiles& files, std::string_view path);

// One request; an acceptable answer is kept at `cache_path` (a failure to keep it is only
// logged; an empty path keeps nothing) and returned.
ScreenshotFetch fetch_screenshot(const http::HttpClient& client, std::string_view url, std::string_view cache_path,
                                 const PictureFiles& files);

// Receives each picture's outcome: its bytes or a one-line message.
using ScreenshotSink =
    std::function<void(std::string_view stem, tl::expected<std::vector<std::uint8_t>, std::string> result)>;

// One pass over the app's picture list, in list order, one outcome per picture. Without a
// client every picture that is not cached gets the no-secure-connections message.
void fetch_screenshots(const catalog::CatalogDetails& app, const http::HttpClient* client, std::string_view cache_folder,
                       const PictureFiles& files, const ScreenshotSink& sink);

// The backend's screenshot worker over the machine's files: runs the pass for the job's app,
// emits through emit_screenshot_result and, however it ends, removes the app from the set of
// running fetches so that a later request starts a new one.
std::function<void(backend::ScreenshotJob)> screenshot_worker(platform::Machine machine);

}  // namespace orvane::screenshots
