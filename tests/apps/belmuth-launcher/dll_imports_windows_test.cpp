// What the loader resolves as orvane.exe starts, before main can restrict the DLL search: only
// Windows' KnownDLLs, which always come from System32. Every other library is delay-loaded,
// so it is first looked for after the restriction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "known_dlls.h"
#include "native/archive/pe_imports.h"
#include "tests/support/test_support.h"

namespace orvane::launcher {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

using testing_support::kKnownDlls;

std::vector<std::string> delay_loaded() {
  std::vector<std::string> names;
  std::stringstream list(ORVANE_DELAY_LOADED);
  for (std::string name; std::getline(list, name, ',');) names.push_back(lower(name) + ".dll");
  return names;
}

TEST(DllImports, TheLoaderResolvesOnlyKnownDllsAndTheRestIsDelayLoaded) {
  const std::string image = test::read_file(ORVANE_SHIPPED_BINARY);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
  const auto report = archive::inspect_pe_imports(bytes, "orvane.exe", [] { return false; });
  ASSERT_TRUE(report) << report.error();
  ASSERT_FALSE(report->imports.empty());
  std::set<std::string> imported;
  for (const auto& name : report->imports) {
    imported.insert(lower(name));
    EXPECT_TRUE(kKnownDlls.count(lower(name))) << name << " is resolved by the loader but is no KnownDLL";
  }
  // GNU ld leaves the header's delay-import directory empty (mingw-w64's helper finds each
  // DLL through its own descriptor), so the names are looked for in the image itself.
  const std::string lowered = lower(image);
  for (const auto& name : delay_loaded()) {
    EXPECT_FALSE(imported.count(name)) << name << " is resolved by the loader";
    EXPECT_NE(lowered.find(name + '\0'), std::string::npos) << name << " is not delay-loaded";
  }
  for (const auto& name : report->delay_imports) {
    const auto listed = delay_loaded();
    EXPECT_NE(std::find(listed.begin(), listed.end(), lower(name)), listed.end()) << name;
  }
}

// The delay-load stub loses XMM0-XMM3, which carry the first four float or double arguments:
// functions that take one there are left out of the delay-load libraries, so a direct call fails
// to link and the code asks the driver for them. The names are read from the library itself.
TEST(DllImports, NoFunctionTakingAFloatInARegisterIsDelayLoaded) {
  const std::string opengl = test::read_file(std::string(ORVANE_DELAY_IMPORTS) + "/libopengl32.a");
  const struct {
    const char* name;
    bool kept;
  } cases[] = {
      {"glClear", true},              // an integer
      {"glTexParameterfv", true},     // a pointer to floats
      {"wglUseFontOutlinesW", true},  // floats fifth and sixth, on the stack
      {"glClearColor", false},        // four floats
      {"glTexParameterf", false},     // a float third
      {"glBitmap", false},            // floats third to sixth
      {"glOrtho", false},             // doubles
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opengl.find(std::string("__imp_") + c.name + '\0') != std::string::npos, c.kept) << c.name;
  }
}

}  // namespace
}  // namespace orvane::launcher
