#pragma once
// The code-hosting service's REST answers about releases, read into `Release` records. An
// answer is outside input: every asset name and address is checked before it is kept, names
// and notes are bounded, and a key whose value has the wrong kind counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/expected.h"

#include "native/json/value.h"
#include "native/release/release.h"

namespace orvane::release {

// One release object (or an error object carrying "message"). Errors: "no releases yet",
// "GitHub says: {}", "no release found".
tl::expected<Release, std::string> read_release_answer(const json::Value& value, std::string_view repo);

// The answer for one release (latest or by tag).
tl::expected<Release, std::string> parse_latest_release_answer(std::string_view body, std::string_view repo);

// A release list: the usable release with the highest version (first listed on a tie), or
// nothing when none is usable. Drafts, error elements and tags without a version are skipped.
tl::expected<std::optional<Release>, std::string> parse_release_list_answer(std::string_view body,
                                                                            std::string_view repo);

// One element of an "assets" array, kept only when its name is safe and its download address
// is one release file under `download_base`. A malformed digest or size does not drop it.
std::optional<Asset> convert_github_asset(const json::Value& element, std::string_view download_base);

// An asset as the release-info feed lists it, not yet checked.
struct FeedAsset {
  std::string name;
  std::string url;
  std::uint64_t size = 0;
  std::optional<std::string> sha256;

  friend bool operator==(const FeedAsset&, const FeedAsset&) = default;
};

// The feed's assets that pass, in input order: a safe name, and a release download address of
// `repo` or, when the feed has a `base`, an address under it.
std::vector<Asset> check_release_assets(const std::vector<FeedAsset>& assets, std::string_view repo,
                                        const std::optional<std::string>& base);

}  // namespace orvane::release
