/*
 * Pins the app catalog: its row order, the exact-match lookup by id, and the details row that
 * belongs to each app. The tests walk catalog() and feed each id back into catalog_entry and
 * catalog_details, so the two tables can't drift apart. A few rows are also compared value by
 * value.
 */
#include "native/catalog/catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvane::catalog {
namespace {

std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so this counts code points.
  // For "é", bytes C3 A9, C3 counts and A9 does not, giving 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(Catalog, HasTheThirteenRowsInListingOrder) {
  const std::vector<std::string_view> expected{"lumivar", "strakel", "vantrel",  "hesperel", "quillot",
                                               "glimmet", "farrowin", "belmuth", "scrivane", "tonquin",
                                               "omberlin", "drefton", "cobbren"};
  EXPECT_EQ(catalog_ids(), expected);
  for (const auto& app : catalog()) {
    EXPECT_EQ(app.repo, "quorvale/" + std::string(app.id));
    for (char c : app.id) EXPECT_TRUE(c >= 'a' && c <= 'z') << app.id;
    // Compares addresses, not contents: a lookup must return the row inside catalog() itself and
    // not a copy.
    EXPECT_EQ(catalog_entry(app.id), &app);
  }
  const auto* lumivar = catalog_entry("lumivar");
  ASSERT_NE(lumivar, nullptr);
  EXPECT_EQ(lumivar->name, "Lumivar");
  EXPECT_EQ(lumivar->category, "Image editing");
  EXPECT_EQ(lumivar->accent, (Rgb{0x2f, 0x7b, 0xf5}));
  EXPECT_EQ(lumivar->accent_dark, (Rgb{0x1a, 0x5b, 0xc4}));
  EXPECT_EQ(lumivar->accent_light, (Rgb{0x7f, 0xb0, 0xff}));
  const auto* cobbren = catalog_entry("cobbren");
  ASSERT_NE(cobbren, nullptr);
  EXPECT_EQ(cobbren->accent_light, (Rgb{0x4f, 0xd6, 0x8a}));
  const auto* quillot = catalog_entry("quillot");
  ASSERT_NE(quillot, nullptr);
  // The ASSERT guards the [0] reads below, which would be undefined on an empty list.
  ASSERT_EQ(quillot->legacy_ids.size(), 1u);
  EXPECT_EQ(quillot->legacy_ids[0], "marlowen");
  EXPECT_EQ(quillot->legacy_names[0], "Marlowen");
  // The current id comes first, then the legacy one. parse_asset_name tries ids in the order
  // given, so this order has an effect.
  EXPECT_EQ(accepted_ids(*quillot), (std::vector<std::string_view>{"quillot", "marlowen"}));
}

TEST(Catalog, LooksUpExactIdsOnly) {
  // Case, surrounding spaces and prefixes are not forgiven, and a legacy id such as "marlowen"
  // finds nothing. Code holding an old id must go through accepted_ids.
  for (std::string_view id : {"Lumivar", " lumivar", "lumivar ", "marlowen", "belmuth-launcher", "", "lumi"}) {
    EXPECT_EQ(catalog_entry(id), nullptr) << id;
    EXPECT_EQ(catalog_details(id), nullptr) << id;
  }
  EXPECT_EQ(catalog_entry("lumivar"), &catalog()[0]);
}

TEST(Catalog, EveryAppHasItsDetailsRow) {
  std::set<std::string_view> without_pictures;
  for (const auto& app : catalog()) {
    const auto* details = catalog_details(app.id);
    ASSERT_NE(details, nullptr) << app.id;
    EXPECT_EQ(details->id, app.id);
    EXPECT_FALSE(details->tagline.empty());
    // Measured in characters so that accents or dashes in the text don't use up the 110 to 250
    // limit faster.
    const auto length = chars(details->description);
    EXPECT_GE(length, 110u) << app.id;
    EXPECT_LE(length, 250u) << app.id;
    EXPECT_FALSE(details->platforms.empty());
    for (const auto& f : details->features) {
      EXPECT_FALSE(f.title.empty());
      EXPECT_FALSE(f.body.empty()) << app.id << ": " << f.title;
    }
    if (details->screenshots.empty()) without_pictures.insert(app.id);
  }
  // Names exactly the apps allowed to have no screenshots: adding pictures to one of them, or
  // dropping them from another app, must be matched here.
  EXPECT_EQ(without_pictures, (std::set<std::string_view>{"quillot", "belmuth"}));
  const auto* lumivar = catalog_details("lumivar");
  ASSERT_EQ(lumivar->features.size(), 5u);
  EXPECT_EQ(lumivar->features[4].title, "Serious color");
  ASSERT_EQ(lumivar->screenshots.size(), 4u);
  EXPECT_EQ(lumivar->screenshots[2].stem, "layer-styles");
  EXPECT_EQ(lumivar->screenshots[2].caption, "Layer styles on live type");
  EXPECT_EQ(catalog_details("belmuth")->platforms, "Windows, macOS");
  EXPECT_EQ(catalog_details("tonquin")->features.size(), 4u);
  EXPECT_EQ(catalog_details("glimmet")->screenshots[3].stem, "3d");
}

}  // namespace
}  // namespace orvane::catalog
