/*
 * Turns the cache's entries into JSON text and keeps them in memory behind a lock. A start reads
 * the file into a map, which is handed to the cache object; lookups and stores then work on that
 * map alone, and nothing reaches the file until save is called. A save renders the whole map and
 * writes it through the file interface given at construction.
 */
#include "native/release/release_cache.h"

#include <utility>

#include "native/core/log.h"
#include "native/core/semver.h"
#include "native/json/writer.h"
#include "native/release/unicode_text.h"

namespace orvane::release {
namespace {

class Renderer {
 public:
  // Good for one call: the text is moved out and bad_text_ is never reset. Checking the flag once
  // at the end lets the nested methods append without passing errors up; on failure the partial
  // text is dropped.
  tl::expected<std::string, std::string> render(const CacheEntries& entries) {
    out_ += "{\"entries\":{";
    bool first = true;
    for (const auto& [repo, entry] : entries) {
      if (!first) out_ += ',';
      first = false;
      text(repo);
      out_ += ':';
      this->entry(entry);
    }
    out_ += "}}";
    if (bad_text_) return tl::make_unexpected(std::string("a text is not valid UTF-8"));
    return std::move(out_);
  }

 private:
  void entry(const Entry& e) {
    out_ += "{\"etag\":";
    optional_text(e.etag);
    out_ += ",\"release\":";
    if (e.release) {
      release(*e.release);
    } else {
      out_ += "null";
    }
    out_ += ",\"prereleases\":";
    boolean(e.prereleases);
    out_ += ",\"fetched_at\":";
    json::write_i64(out_, e.fetched_at);
    out_ += ",\"validated_at\":";
    optional_integer(e.validated_at);
    out_ += '}';
  }

  void release(const Release& r) {
    out_ += "{\"tag\":";
    text(r.tag);
    out_ += ",\"version\":";
    if (r.version) {
      // The version is written as text, which the reader parses again, so to_string must give a
      // form that parse_version accepts.
      text(to_string(*r.version));
    } else {
      out_ += "null";
    }
    out_ += ",\"name\":";
    text(r.name);
    out_ += ",\"published_at\":";
    optional_integer(r.published_at);
    out_ += ",\"html_url\":";
    text(r.html_url);
    out_ += ",\"notes\":";
    text(r.notes);
    out_ += ",\"prerelease\":";
    boolean(r.prerelease);
    out_ += ",\"assets\":[";
    for (std::size_t i = 0; i < r.assets.size(); ++i) {
      if (i) out_ += ',';
      asset(r.assets[i]);
    }
    out_ += "]}";
  }

  void asset(const Asset& a) {
    out_ += "{\"name\":";
    text(a.name);
    out_ += ",\"size\":";
    json::write_u64(out_, a.size);
    out_ += ",\"url\":";
    text(a.url);
    out_ += ",\"sha256\":";
    optional_text(a.sha256);
    out_ += '}';
  }

  void boolean(bool b) { out_ += b ? "true" : "false"; }

  void optional_integer(const std::optional<std::int64_t>& v) {
    if (v) {
      json::write_i64(out_, *v);
    } else {
      out_ += "null";
    }
  }

  void optional_text(const std::optional<std::string>& v) {
    if (v) {
      text(*v);
    } else {
      out_ += "null";
    }
  }

  // The writer would replace a bad sequence with U+FFFD; refuse the save instead, so that
  // a text is never silently changed.
  void text(std::string_view s) {
    // The flag is only ever set, so one bad text anywhere, a repository name included, refuses the
    // whole save.
    if (!is_valid_utf8(s)) bad_text_ = true;
    json::write_json_string(out_, s);
  }

  std::string out_;
  bool bad_text_ = false;
};

}  // namespace

tl::expected<std::string, std::string> render_release_cache(const CacheEntries& entries) {
  return Renderer().render(entries);
}

CacheEntries read_release_cache(std::string_view path, const CacheFileIo& io) {
  auto bytes = io.read_whole_file(path);
  if (!bytes) return {};
  auto entries = parse_release_cache(*bytes);
  // A file that breaks a rule gives the same empty map as a missing one, so the caller cannot tell
  // them apart.
  if (!entries) return {};
  return std::move(*entries);
}

ReleaseCache::ReleaseCache(std::string path, CacheEntries entries, std::shared_ptr<const CacheFileIo> io)
    : path_(std::move(path)), io_(std::move(io)), entries_(std::move(entries)) {}

std::optional<Entry> ReleaseCache::lookup(std::string_view repo, bool prereleases) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(repo);
  // There is one entry per repository, not one per channel. An entry stored for prereleases is a
  // miss when the stable channel is asked for, and the other way round.
  if (it == entries_.end() || it->second.prereleases != prereleases) return std::nullopt;
  return it->second;
}

void ReleaseCache::store(std::string repo, Entry entry) {
  // Declared outside the locked block so that it outlives the lock.
  Entry replaced;
  {
    std::lock_guard lock(mutex_);
    // When the key already exists, try_emplace does not move from its arguments, so `entry` is
    // still whole for the exchange below. A plain emplace gives no such promise.
    auto [it, inserted] = entries_.try_emplace(std::move(repo), std::move(entry));
    if (!inserted) {
      // The old entry is destroyed after the lock is released.
      replaced = std::exchange(it->second, std::move(entry));
    }
  }
}

CacheEntries ReleaseCache::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void ReleaseCache::save() const {
  tl::expected<std::string, std::string> bytes;
  {
    // The lock covers only the rendering. The bytes are then a snapshot, and a slow disk does not
    // hold up lookups or stores.
    std::lock_guard lock(mutex_);
    bytes = render_release_cache(entries_);
  }
  if (!bytes) {
    log::warn(kReleaseCacheLogTarget, "release cache: {}", bytes.error());
    return;
  }
  // A failed write is only logged; the entries in memory stay as they are, and a later save writes
  // them all again.
  if (auto written = io_->write_file_atomic(path_, *bytes); !written) {
    log::warn(kReleaseCacheLogTarget, "release cache: {}", storage::write_file_error_text(written.error()));
  }
}

}  // namespace orvane::release
