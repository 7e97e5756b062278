/*
 * Runs the CJK font search against a temporary folder tree that stands in for a Windows machine,
 * and checks the face it picks, the lines it logs and what it remembers. A test puts fake font
 * files into the fixture's fonts folder, builds a CjkFontCache from places(), calls find() and
 * compares logged() with the exact messages. The files have to be in place before the first find()
 * for a language, because the cache keeps its answer, found or not. The recording logger is
 * installed globally for the length of one test.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>

#include "fake_fonts.h"
#include "native/core/log.h"
#include "platform/machine.h"
#include "tests/support/test_support.h"
#include "ui/theme/cjk_font.h"
#include "ui/theme/fonts.h"

namespace orvane::ui::theme {
namespace {

namespace fs = std::filesystem;
using testing::FakeFace;
using testing::font_file;
using testing::named;

// A symbolic link at `link`; empty when made, else why not. (Windows makes one without
// privileges in developer mode; Wine 8 reports success and makes none.)
std::string make_symlink(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return "this system made no symbolic link (CreateSymbolicLinkW: error " + std::to_string(::GetLastError()) + ")";
  }
#else
  std::error_code made;
  fs::create_symlink(target, link, made);
  if (made) return "this system made no symbolic link (" + made.message() + ")";
#endif
  // symlink_status looks at the link itself and does not follow it, so this holds even when the
  // target is missing.
  if (!fs::is_symlink(fs::symlink_status(link))) return "this system reported a symbolic link it did not make";
  return {};
}

// A machine root whose C:\Windows\Fonts holds what each test puts there.
struct CjkSearch : ::testing::Test {
  // Declared before `fonts`, whose initializer reads root.path(); members are initialized in the
  // order of declaration.
  orvane::test::TempDir root;
  fs::path fonts = root.path() / "drive_c" / "Windows" / "Fonts";
  // Shared with the log module through set_logger, and kept here so that logged() can read the
  // records back.
  std::shared_ptr<log::RecordingLogger> logger = std::make_shared<log::RecordingLogger>();

  void SetUp() override {
    fs::create_directories(fonts);
    log::set_logger(logger);
  }
  // The logger is global, so it is taken out again; otherwise later tests would go on recording
  // into this one.
  void TearDown() override { log::set_logger(nullptr); }

  // The folder is given as the machine sees it, with a drive letter, while `fonts` is the same
  // folder as a host path under the root. Log lines and CjkFont::path use the first form.
  CjkSearchPlaces places(std::string fonts_folder = "C:\\Windows\\Fonts") {
    CjkSearchPlaces p;
    p.fonts_folder = std::move(fonts_folder);
    p.machine = *platform::Machine::open({.root = root.path(), .user_name = std::string("tester")});
    return p;
  }
  // The string is built from an iterator range, so the many zero bytes of a font file are kept.
  void put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    orvane::test::write_file(fonts / name, std::string(bytes.begin(), bytes.end()));
  }
  // Gives the records as "LEVEL message", oldest first. It also checks the log target of each
  // record, so a call to it can fail a test by itself.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    for (const auto& r : logger->records()) {
      EXPECT_EQ(r.target, "belmuth_launcher_ui::cjk_font");
      out.push_back(std::string(log::level_name(r.level)) + " " + r.message);
    }
    return out;
  }
};

// Face 0 has a longer family name and face 1 is bold, so face 2 wins: the family must match as a
// whole but its case does not matter. The reported name is the spelling the search uses, "Yu
// Gothic", not the file's "yu gothic". With the fake face's metrics the offset is 0.16875 -
// 0.10498, about 0.0638 of the font size.
TEST_F(CjkSearch, JapaneseChoosesTheRegularFaceOfTheFamily) {
  put("YuGothR.ttc", font_file({named("Yu Gothic UI", "Regular"), named("Yu Gothic", "Bold"), named("yu gothic", "Regular")}));
  CjkFontCache cache(places());
  const auto font = cache.find("ja", CjkScript::Japanese);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->face_index, 2);
  EXPECT_EQ(font->face_name, "Yu Gothic");
  EXPECT_EQ(font->path, "C:\\Windows\\Fonts\\YuGothR.ttc");
  EXPECT_EQ(font->variations, (std::vector<std::pair<std::string, float>>{{"wght", 400}}));
  // Centred on Inter's line box: (a1 - a2) + (h2 - h1) / 2 with this face's 0.8 and 1.0.
  EXPECT_NEAR(font->y_offset, (0.96875f - 0.8f) + 0.5f * (1.0f - 1.2099609375f), 1e-5);
  EXPECT_EQ(logged(), (std::vector<std::string>{"INFO Japanese text uses Yu Gothic from C:\\Windows\\Fonts\\YuGothR.ttc (face 2)"}));
  // Cached: the same data, no second search.
  EXPECT_EQ(cache.find("ja", CjkScript::Japanese), font);
  EXPECT_EQ(logged().size(), 1u);
}

// Light is face 0 and Bold is face 1. Neither is Regular, so the order in the file decides and the
// light face is taken.
TEST_F(CjkSearch, WithoutARegularFaceTheFirstMatchingFaceIsChosen) {
  put("YuGothR.ttc", font_file({named("Yu Gothic", "Light"), named("Yu Gothic", "Bold")}));
  CjkFontCache cache(places());
  ASSERT_TRUE(cache.find("ja", CjkScript::Japanese));
  EXPECT_EQ(cache.find("ja", CjkScript::Japanese)->face_index, 0);
}

TEST_F(CjkSearch, FoldersAndLinksAreSkippedSilently) {
  // A folder under the name of a font that is looked for before SimSun: the search has to pass
  // over it and go on.
  fs::create_directory(fonts / "msyh.ttc");
  put("simsun.ttc", font_file({named("SimSun", "Regular")}));
  CjkFontCache cache(places());
  auto font = cache.find("zh-CN", CjkScript::Chinese);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->face_name, "SimSun");
  EXPECT_EQ(logged(), (std::vector<std::string>{"INFO Chinese text uses SimSun from C:\\Windows\\Fonts\\simsun.ttc (face 0)"}));

  // The folder has to go first, since a link cannot be made under a name that is in use.
  fs::remove(fonts / "msyh.ttc");
  put("real.ttc", font_file({named("Microsoft YaHei", "Regular")}));
  // Where no link can be made the rest is skipped; the folder half above has been checked by then.
  if (const std::string failed = make_symlink(fonts / "real.ttc", fonts / "msyh.ttc"); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  // A new cache is needed, because the first one has already stored its answer for zh-CN.
  CjkFontCache again(places());
  // The link's target does hold a Microsoft YaHei face, so getting SimSun shows that the link was
  // passed over, not that the face was missing.
  EXPECT_EQ(again.find("zh-CN", CjkScript::Chinese)->face_name, "SimSun");
}

TEST_F(CjkSearch, AnOversizedFileIsRefusedWithAWarning) {
  {
    // The temporary stream is closed at the end of this statement, so the file exists and is no
    // longer open when it is resized.
    std::ofstream(fonts / "msyh.ttc").put('x');
    fs::resize_file(fonts / "msyh.ttc", 150'000'000);  // sparse: costs no disk
  }
  put("simsun.ttc", font_file({named("SimSun", "Regular")}));
  CjkFontCache cache(places());
  ASSERT_TRUE(cache.find("zh-CN", CjkScript::Chinese));
  const auto lines = logged();
  // The warning comes first, then the line for SimSun: a refused file does not end the search.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "WARN C:\\Windows\\Fonts\\msyh.ttc is too large to load as a font (150000000 bytes)");
}

// The file exists but holds another family, which gives the DEBUG line; the WARN line follows once
// the candidates run out. The second find() adds nothing, so a failure is cached too. Japanese is
// a separate entry and adds one line, which makes three.
TEST_F(CjkSearch, NothingFoundLogsOneWarningPerLanguageAndIsCached) {
  put("msyh.ttc", font_file({named("Something Else", "Regular")}));
  CjkFontCache cache(places());
  EXPECT_FALSE(cache.find("zh-CN", CjkScript::Chinese));
  EXPECT_FALSE(cache.find("zh-CN", CjkScript::Chinese));
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "DEBUG no Microsoft YaHei face in C:\\Windows\\Fonts\\msyh.ttc",
                          "WARN no Chinese font found on this system (looked for PingFang SC, Hiragino Sans GB, Heiti SC, "
                          "Microsoft YaHei, SimSun, Noto Sans CJK SC and WenQuanYi)"}));
  EXPECT_FALSE(cache.find("ja", CjkScript::Japanese));
  EXPECT_EQ(logged().back(),
            "WARN no Japanese font found on this system (looked for Hiragino Sans, Yu Gothic, Meiryo, MS Gothic, "
            "Noto Sans CJK JP, Noto Sans JP, IPAGothic and TakaoGothic)");
  EXPECT_EQ(logged().size(), 3u);
}

TEST_F(CjkSearch, ACollectionIsGivenUpAfterSixtyFourFaces) {
  // Faces 0 to 63 are of another family, so the search uses up its limit just before the one that
  // would match.
  std::vector<FakeFace> faces(64, named("Other", "Regular"));
  faces.push_back(named("Meiryo", "Regular"));  // face 64: never looked at
  put("meiryo.ttc", font_file(faces));
  CjkFontCache cache(places());
  EXPECT_FALSE(cache.find("ja", CjkScript::Japanese));
  EXPECT_EQ(logged().front(), "DEBUG no Meiryo face in C:\\Windows\\Fonts\\meiryo.ttc");
}

TEST_F(CjkSearch, OtherScriptsNeedNoSearchAndTheFontsFolderIsTheOneGiven) {
  CjkFontCache cache(places());
  // For these scripts find() returns nothing and logs nothing, not even the warning that no font
  // was found.
  for (const char* code : {"de", "ru", "th"}) EXPECT_FALSE(cache.find(code, CjkScript::Other));
  EXPECT_TRUE(logged().empty());

  // Another fonts folder: the candidates are looked up there.
  fs::create_directories(root.path() / "drive_c" / "WinNT" / "Fonts");
  // put() writes to Windows\Fonts, so this file is written directly; the lambda turns the bytes
  // into the string that write_file takes.
  orvane::test::write_file(root.path() / "drive_c" / "WinNT" / "Fonts" / "msgothic.ttc",
                           [] { auto b = font_file({named("MS Gothic", "Regular")}); return std::string(b.begin(), b.end()); }());
  CjkFontCache other(places("C:\\WinNT\\Fonts"));
  auto font = other.find("ja", CjkScript::Japanese);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->path, "C:\\WinNT\\Fonts\\msgothic.ttc");
  // An empty fonts folder is used as it is: a relative path that names nothing here.
  CjkFontCache empty(places(""));
  EXPECT_FALSE(empty.find("ja", CjkScript::Japanese));
}

// The machine's fonts known folder, whatever its environment says the Windows folder is.
TEST_F(CjkSearch, ThePlacesOfAMachineAreItsFontsFolder) {
  put("simsun.ttc", font_file({named("SimSun", "Regular")}));
  platform::MachineOptions options;
  options.root = root.path();
  // Points away from C:\Windows on purpose: the folder found below must not follow this variable.
  options.environment["SystemRoot"] = "C:\\Elsewhere";
  auto machine = platform::Machine::open(options);
  ASSERT_TRUE(machine);
  const CjkSearchPlaces found = cjk_search_places(*machine);
  EXPECT_EQ(found.fonts_folder, "C:\\Windows\\Fonts");
  CjkFontCache cache(found);
  auto font = cache.find("zh-CN", CjkScript::Chinese);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->path, "C:\\Windows\\Fonts\\simsun.ttc");

  // Without the folder there is nothing to search.
  fs::remove_all(fonts);
  // The places are asked for again after the folder is gone. They then carry no machine, and a
  // cache built from them must answer with nothing instead of using the null pointer.
  const CjkSearchPlaces none = cjk_search_places(*machine);
  EXPECT_FALSE(none.machine);
  EXPECT_FALSE(CjkFontCache(none).find("zh-CN", CjkScript::Chinese));
}

TEST_F(CjkSearch, InstallFontsAppendsTheFoundFaceToEveryFamily) {
  put("YuGothR.ttc", font_file({named("Yu Gothic", "Regular")}));
  CjkFontCache cache(places());
  gui::Context ctx;
  install_fonts(ctx, FontLanguage{"ja", CjkScript::Japanese}, &cache);
  // The CJK face comes last in each family, so the faces before it are asked first.
  for (const auto& [family, faces] : ctx.fonts().definitions().families) EXPECT_EQ(faces.back(), "CJK") << family;
  // Installing again on the same context replaces the definitions, so the Japanese face must not
  // linger after a switch to German.
  install_fonts(ctx, FontLanguage{"de", CjkScript::Other}, &cache);
  EXPECT_FALSE(ctx.fonts().definitions().faces.count("CJK"));
}

}  // namespace
}  // namespace orvane::ui::theme
