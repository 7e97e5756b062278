/*
 * Delivers an app's pictures to a sink, from the cache folder where possible and otherwise over
 * HTTP. The worker runs fetch_screenshots for each job; for each picture that tries
 * read_cached_screenshot, then fetch_screenshot, which checks the answer and stores it for later
 * passes. File access goes through PictureFiles, so the pass itself doesn't depend on the machine.
 * The worker counts the answers sent, which lets it answer the remaining pictures when a pass is
 * broken off by an exception.
 */
#include "native/screenshots/screenshots.h"

#include <fmt/format.h>

#include <exception>

#include "native/backend/commands.h"
#include "native/core/log.h"
#include "native/http/requests.h"
#include "native/storage/atomic_write.h"
#include "native/storage/file_helpers.h"
#include "platform/files.h"
#include "platform/windows_path.h"

namespace orvane::screenshots {
namespace {

using platform::join_windows_path;

// Told to every picture that a pass stopped by an internal fault left without an answer.
constexpr std::string_view kStoppedUnexpectedly = "the picture fetch stopped unexpectedly";

// Implements PictureFiles on the machine's storage functions, turning their failures into empty
// results for reads and passing the error on for writes.
class MachinePictureFiles final : public PictureFiles {
 public:
  explicit MachinePictureFiles(platform::Machine machine) : machine_(std::move(machine)) {}

  std::optional<std::uint64_t> file_size(std::string_view path) const override {
    auto info = platform::stat_path(machine_, path, true);
    // A path that leads to something other than a file, such as a folder, counts as having no
    // size, so the cache lookup treats it as a miss.
    if (!info || info->kind != platform::FileKind::File) return std::nullopt;
    return info->size;
  }

  std::optional<std::vector<std::uint8_t>> read_file(std::string_view path, std::uint64_t max_bytes) const override {
    auto file = storage::read_file(machine_, path, static_cast<std::size_t>(max_bytes));
    // A read that was cut short is dropped, since part of a picture is of no use to the callers.
    if (!file || file->cut) return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(file->bytes.data());
    return std::vector<std::uint8_t>(data, data + file->bytes.size());
  }

  tl::expected<void, storage::WriteFileError> write_file_atomic(std::string_view path,
                                                              std::span<const std::uint8_t> bytes) const override {
    return storage::write_file_atomic(machine_, path,
                                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  platform::Machine machine_;
};

void warn_unavailable(std::string_view app, std::string_view stem, std::string_view message) {
  log::warn(kLogTarget, "picture {}/{} unavailable: {}", app, stem, message);
}

}  // namespace

std::string screenshot_base(const http::ServiceHosts& hosts) {
  return fmt::format("https://{}{}", hosts.raw_host, kAssetsRepositoryPath);
}

std::string screenshot_url(std::string_view base, std::string_view app, std::string_view stem) {
  return fmt::format("{}/{}/{}/{}.jpg", base, kLayoutVersion, app, stem);
}

std::optional<std::string> screenshot_cache_path(std::string_view cache_folder, std::string_view app,
                                                 std::string_view stem) {
  // The stem is checked together with its extension because the whole string is the file name on
  // disk. Both checks come before any joining, so a refused name never becomes part of a path.
  if (!platform::is_valid_windows_name(app) || !platform::is_valid_windows_name(fmt::format("{}.jpg", stem))) {
    return std::nullopt;
  }
  const std::string folder =
      join_windows_path(join_windows_path(join_windows_path(cache_folder, "screenshots"), kLayoutVersion), app);
  return join_windows_path(folder, fmt::format("{}.jpg", stem));
}

std::shared_ptr<const PictureFiles> machine_picture_files(platform::Machine machine) {
  return std::make_shared<MachinePictureFiles>(std::move(machine));
}

std::optional<std::vector<std::uint8_t>> read_cached_screenshot(const PictureFiles& files, std::string_view path) {
  const auto size = files.file_size(path);
  // Asking for the size first avoids reading a file that is over the limit.
  if (!size || *size > kMaxPictureBytes) return std::nullopt;
  // The limit holds again while reading, in case the file grew in between.
  auto bytes = files.read_file(path, kMaxPictureBytes);
  if (!bytes || !is_acceptable_picture(*bytes)) return std::nullopt;
  return bytes;
}

ScreenshotFetch fetch_screenshot(const http::HttpClient& client, std::string_view url, std::string_view cache_path,
                                 const PictureFiles& files) {
  auto answer = http::get_bounded(client, url, kMaxPictureBytes);
  // The answer has two layers: an error is a Failed outcome that stops further requests in the
  // pass, while a success without a body means only this picture is missing.
  if (!answer) return {ScreenshotFetch::Failed{std::move(answer.error())}};
  if (!*answer) return {ScreenshotFetch::Unavailable{std::string(kNotPublished)}};
  std::vector<std::uint8_t> bytes = std::move(**answer);
  // Both checks come before the write below, so an unacceptable answer never reaches the cache.
  if (!has_jpeg_signature(bytes)) return {ScreenshotFetch::Unavailable{std::string(kNotJpeg)}};
  if (!has_acceptable_dimensions(bytes)) return {ScreenshotFetch::Unavailable{std::string(kDimensionsTooLarge)}};
  if (cache_path.empty()) return {ScreenshotFetch::Fetched{std::move(bytes)}};
  // The bytes are written before they are moved into the result, as the move leaves the vector
  // without them. A failed write costs only the cached copy, and the picture is still returned.
  if (auto kept = files.write_file_atomic(cache_path, bytes); !kept) {
    log::warn(kLogTarget, "couldn't keep {}: {}", cache_path, storage::write_file_error_text(kept.error()));
  }
  return {ScreenshotFetch::Fetched{std::move(bytes)}};
}

// Each picture goes through the same order: cache, remembered failure, missing client, request.
// Each path through the loop calls the sink once, and the worker's count depends on that. An
// exception from the sink or a file call isn't caught here and ends the pass.
void fetch_screenshots(const catalog::CatalogDetails& app, const http::HttpClient* client, std::string_view cache_folder,
                       const PictureFiles& files, const ScreenshotSink& sink) {
  // Without a client the base stays empty and is never used, because that case leaves the loop
  // turn before an address is built.
  const std::string base = client ? screenshot_base(client->hosts()) : std::string();
  // The first connection or server failure of this pass; later uncached pictures get it too.
  std::optional<std::string> remembered;
  for (const catalog::Screenshot& shot : app.screenshots) {
    // Without a cache path the picture is fetched but not kept.
    const std::string path = screenshot_cache_path(cache_folder, app.id, shot.stem).value_or("");
    if (auto cached = path.empty() ? std::nullopt : read_cached_screenshot(files, path)) {
      sink(shot.stem, std::move(*cached));
      continue;
    }
    // This comes after the cache lookup so that stored pictures still appear when the connection
    // is down. If the second of four pictures fails and only the third is cached, the third is
    // delivered and the fourth gets the second's message without a request.
    if (remembered) {
      sink(shot.stem, tl::unexpected(*remembered));
      continue;
    }
    if (!client) {
      // Remembering the message means the warning is logged for the first uncached picture only;
      // later ones take the branch above.
      remembered = std::string(backend::sentences::kNoSecureConnectionsLookup);
      warn_unavailable(app.id, shot.stem, *remembered);
      sink(shot.stem, tl::unexpected(*remembered));
      continue;
    }
    ScreenshotFetch fetched = fetch_screenshot(*client, screenshot_url(base, app.id, shot.stem), path, files);
    if (auto* ok = std::get_if<ScreenshotFetch::Fetched>(&fetched.value)) {
      sink(shot.stem, std::move(ok->bytes));
    } else if (auto* unavailable = std::get_if<ScreenshotFetch::Unavailable>(&fetched.value)) {
      warn_unavailable(app.id, shot.stem, unavailable->message);
      // Not remembered, so the next picture still gets its own request.
      sink(shot.stem, tl::unexpected(std::move(unavailable->message)));
    } else {
      remembered = std::get<ScreenshotFetch::Failed>(fetched.value).message;
      warn_unavailable(app.id, shot.stem, *remembered);
      // The message is copied, not moved, because later pictures need it again.
      sink(shot.stem, tl::unexpected(*remembered));
    }
  }
}

std::function<void(backend::ScreenshotJob)> screenshot_worker(platform::Machine machine) {
  auto files = machine_picture_files(std::move(machine));
  // The file access is captured as a shared pointer, so copies of the worker use the same object.
  return [files](backend::ScreenshotJob job) {
    const backend::ScreenshotContext& context = job.context;
    // However the pass ends, a later request for the app must start a new one.
    struct Release {
      const backend::ScreenshotContext& context;
      // Destructors are noexcept by default, so an exception leaving this one would end the
      // process.
      ~Release() {
        try {
          if (context.shared) context.shared->screenshots_requested.lock()->erase(context.app);
        } catch (...) {
          // A lock that cannot be taken leaves the app marked; nothing else can be done here.
        }
      }
    } release{context};
    // The guard is declared above these early returns so that they clear the app's mark too. On
    // the other paths it runs last, after the leftover pictures have been answered.
    if (!context.shared) return;
    // Details that come with the job take precedence over the catalog's; without either there is
    // no picture list to answer.
    const catalog::CatalogDetails* details = job.details ? job.details : catalog::catalog_details(context.app);
    if (!details) return;
    std::size_t answered = 0;
    const ScreenshotSink sink = [&](std::string_view stem, tl::expected<std::vector<std::uint8_t>, std::string> result) {
      backend::emit_screenshot_result(context, stem, std::move(result));
      // Counted only once the emit has returned, so a picture whose emit threw still counts as
      // unanswered.
      ++answered;
    };
    try {
      // The client pointer may be null; fetch_screenshots then serves cached pictures only.
      fetch_screenshots(*details, job.http.get(), job.folders.cache_dir, *files, sink);
    } catch (const std::exception& e) {
      log::error(kLogTarget, "the picture fetch for {} stopped unexpectedly: {}", context.app, e.what());
    } catch (...) {
      log::error(kLogTarget, "the picture fetch for {} stopped unexpectedly", context.app);
    }
    // Pictures left without an answer would wait for one forever.
    for (std::size_t i = answered; i < details->screenshots.size(); ++i) {
      try {
        backend::emit_screenshot_result(context, details->screenshots[i].stem,
                                        tl::unexpected(std::string(kStoppedUnexpectedly)));
      } catch (...) {
        // If emitting fails here too, the rest is given up, and the return still clears the app's
        // mark.
        return;
      }
    }
  };
}

}  // namespace orvane::screenshots
