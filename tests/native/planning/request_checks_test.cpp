/*
 * Checks the gate that release and maintenance requests pass as whole lists, where a single bad
 * item refuses the list. Items need a known app id, no repeats and, for releases, a well-formed
 * tag, and the list itself must be neither empty nor longer than 32. Accepted lists are built from
 * the catalog, so they follow it as it changes.
 */
#include "native/planning/request_checks.h"

#include <gtest/gtest.h>

#include "native/catalog/catalog.h"

namespace orvane::planning {
namespace {

// The first request asks for the latest release and is valid, so the tag alone decides the
// outcome. The two ids must differ, or the repeat rule would refuse the list.
std::vector<ReleaseRequest> tagged(std::string tag) {
  return {{std::string(catalog::catalog()[0].id), release::ReleaseSelection::latest(), false},
          {std::string(catalog::catalog()[1].id), release::ReleaseSelection::tag(std::move(tag)), false}};
}

TEST(ReleaseRequestChecks, TagsByBytesAndCharacters) {
  struct Case {
    std::string tag;
    bool valid;
  };
  // Length is limited to 64 bytes, not characters: 31 + 2 + 31 is 64 and passes, and one more byte
  // fails. One or two dots are refused only as the whole tag.
  const Case cases[] = {
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {std::string(31, 'a') + "\u00e9" + std::string(31, 'a'), true},  // 64 bytes, 63 characters
      {std::string(32, 'a') + "\u00e9" + std::string(31, 'a'), false},  // 65 bytes
      {"", false},
      {".", false},
      {"..", false},
      {"...", true},
      {".x", true},
      {"v1\t2", false},
      {"v1\x1f", false},
      {"v1\x7f", false},
      {"v1\u0085", false},
      {"v1\u009f", false},
      {"v1\u00a0", true},
      {"v1 2", true},
      {"v1\xc3", false},  // cut UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_release_requests(tagged(c.tag)).has_value(), c.valid) << c.tag;
  }
}

TEST(ReleaseRequestChecks, CountsIdsAndRepeats) {
  std::vector<ReleaseRequest> all;
  std::vector<MaintenanceRequest> apps;
  for (const auto& app : catalog::catalog()) {
    all.push_back({std::string(app.id), release::ReleaseSelection::latest(), false});
    apps.push_back({std::string(app.id), false});
  }
  EXPECT_TRUE(validate_release_requests(all));
  EXPECT_TRUE(validate_app_requests(apps));

  EXPECT_EQ(validate_release_requests({}).error(), errors::RequestError::invalid_request());
  EXPECT_FALSE(validate_app_requests({}));

  auto repeated = all;
  repeated.push_back({all[0].app, release::ReleaseSelection::tag("v2"), true});  // another tag still repeats
  EXPECT_FALSE(validate_release_requests(repeated));
  auto repeated_apps = apps;
  // Changing the second field does not make the item distinct, since repeats are found by app id
  // alone.
  repeated_apps.push_back({apps[3].app, true});
  EXPECT_FALSE(validate_app_requests(repeated_apps));

  EXPECT_FALSE(validate_release_requests({{"notanapp", release::ReleaseSelection::latest(), false}}));
  EXPECT_FALSE(validate_app_requests({{"Lumivar", false}}));  // ids are exact bytes
}

TEST(ReleaseRequestChecks, BoundOfThirtyTwoItems) {
  // The catalog has fewer apps than the bound, so 33 items must repeat; the count is
  // refused whatever the items.
  std::vector<MaintenanceRequest> many(33, MaintenanceRequest{"lumivar", false});
  EXPECT_FALSE(validate_app_requests(many));
  std::vector<ReleaseRequest> many_releases(33, ReleaseRequest{"lumivar", release::ReleaseSelection::latest(), false});
  EXPECT_FALSE(validate_release_requests(many_releases));
}

}  // namespace
}  // namespace orvane::planning
