#pragma once
// Release metadata as the whole system holds it: what the release source returns, the
// cache stores and the user interface shows. Plain values that own their texts.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "native/core/semver.h"

namespace orvane::release {

struct Asset {
  std::string name;
  std::uint64_t size = 0;
  std::string url;
  std::optional<std::string> sha256;  // 64 lowercase hex digits when the service advertises one

  friend bool operator==(const Asset&, const Asset&) = default;
};

struct Release {
  std::string tag;
  std::optional<Version> version;       // from the tag, when it names a version
  std::string name;
  std::optional<std::int64_t> published_at;  // seconds since 1970-01-01 00:00 UTC
  std::string html_url;
  std::string notes;  // Markdown, possibly empty
  bool prerelease = false;
  std::vector<Asset> assets;

  friend bool operator==(const Release&, const Release&) = default;
};

// Which release a request means.
struct ReleaseSelection {
  struct Latest {
    friend bool operator==(const Latest&, const Latest&) = default;
  };
  struct Prereleases {
    friend bool operator==(const Prereleases&, const Prereleases&) = default;
  };
  struct Tag {
    std::string tag;
    friend bool operator==(const Tag&, const Tag&) = default;
  };
  std::variant<Latest, Prereleases, Tag> value;

  static ReleaseSelection latest() { return {Latest{}}; }
  static ReleaseSelection prereleases() { return {Prereleases{}}; }
  static ReleaseSelection tag(std::string t) { return {Tag{std::move(t)}}; }
  friend bool operator==(const ReleaseSelection&, const ReleaseSelection&) = default;
};

}  // namespace orvane::release
