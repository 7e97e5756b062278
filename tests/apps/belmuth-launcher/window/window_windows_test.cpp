// The real program on Windows, watched from outside through Win32: its window appears, a close
// leaves it in the tray, the tray's menu shows it again and quits it; later starts hand over to
// the first, however many come at once; a Japanese start finds the CJK face in the fonts
// folder. (Under Wine the stage runs this executable in a virtual desktop whose taskbar has a
// notification area: ORVANE_WINE_DESKTOP, scripts/wine-test.) At 150 % the window is drawn for
// its pixels and a click lands on the widget under the pointer.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../instance_peer.h"
#include "../known_dlls.h"
#include "toolbar_pictures.h"
#include "native/archive/pe_imports.h"
#include "platform/known_folders.h"
#include "platform/machine.h"
#include "platform/tray_windows.h"
#include "tests/support/patience.h"
#include "tests/support/test_support.h"
#include "tests/support/wide_text_windows.h"
#include "ui/app/chrome.h"
#include "ui/gui/geometry.h"
#include "ui/theme/metrics.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

using test::wide;

// Waits for `done`; a program's first window under Wine and a software renderer takes a while.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = test::kAnswerLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return done();
}

// One start of the program's test build (its test switches take a machine and a port), with the
// variables given replacing inherited ones and its standard error kept in a file. Ended at once
// if still running when the test is done.
class Program {
 public:
  Program(const std::vector<std::string>& extra_env, const fs::path& err_file, const fs::path& binary = ORVANE_BINARY) {
    std::wstring block;
    if (wchar_t* inherited = ::GetEnvironmentStringsW()) {
      for (const wchar_t* at = inherited; *at; at += std::wcslen(at) + 1) {
        const std::wstring entry(at);
        const auto name = entry.substr(0, entry.find(L'=', 1) + 1);
        bool replaced = false;
        for (const auto& e : extra_env) replaced = replaced || ::_wcsnicmp(wide(e).c_str(), name.c_str(), name.size()) == 0;
        if (!replaced) block.append(entry).push_back(L'\0');
      }
      ::FreeEnvironmentStringsW(inherited);
    }
    for (const auto& e : extra_env) block.append(wide(e)).push_back(L'\0');
    block.push_back(L'\0');
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE err = ::CreateFileW(err_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = err;
    const std::wstring program = binary.wstring();
    std::wstring line = L"\"" + program + L"\"";
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                         block.data(), nullptr, &startup, &info)) {
      ::CloseHandle(info.hThread);
      process_ = info.hProcess;
      id_ = info.dwProcessId;
    }
    if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
  }
  ~Program() {
    if (process_) {
      if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_, 99);
      ::WaitForSingleObject(process_, INFINITE);
      ::CloseHandle(process_);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  bool running() const { return process_ && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  // The exit code, or none while it still runs after `limit`.
  std::optional<DWORD> wait(std::chrono::milliseconds limit) const {
    if (!process_ || ::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

std::wstring class_name(HWND window) {
  wchar_t name[256] = {};
  const int length = ::GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::wstring title_of(HWND window) {
  wchar_t text[256] = {};
  const int length = ::GetWindowTextW(window, text, 256);
  return std::wstring(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The top-level windows that match, of one process (0: of any).
std::vector<HWND> top_level_windows(const std::function<bool(HWND)>& match, DWORD process = 0) {
  struct Search {
    const std::function<bool(HWND)>* match;
    DWORD process;
    std::vector<HWND> found;
  } search{&match, process, {}};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if ((s.process == 0 || owner == s.process) && (*s.match)(window)) s.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The program's main window (visible or not), titled "Orvane".
std::vector<HWND> orvane_windows(DWORD process = 0) {
  return top_level_windows([](HWND w) { return title_of(w) == L"Orvane"; }, process);
}

// The program's main window once it shows, else null.
HWND shown_window(DWORD process) {
  const auto found = orvane_windows(process);
  return !found.empty() && ::IsWindowVisible(found.front()) ? found.front() : nullptr;
}

HWND tray_icon_window(DWORD process) {
  const auto found = top_level_windows(
      [](HWND w) { return class_name(w) == platform::tray_windows::kIconWindowClass; }, process);
  return found.empty() ? nullptr : found.front();
}

// Opens the tray icon's menu as the shell does on a right click, and picks an entry by
// keyboard: the first (Show Orvane) with one step down, the last (Quit) with one step up.
bool choose_from_tray_menu(DWORD process, bool last) {
  HWND icon = tray_icon_window(process);
  if (!icon) return false;
  ::PostMessageW(icon, platform::tray_windows::kCallbackMessage, MAKEWPARAM(200, 200),
                 MAKELPARAM(WM_CONTEXTMENU, platform::tray_windows::kIconId));
  HWND popup = nullptr;
  if (!wait_for([&] {
        const auto menus =
            top_level_windows([](HWND w) { return class_name(w) == L"#32768" && ::IsWindowVisible(w); }, process);
        popup = menus.empty() ? nullptr : menus.front();
        return popup != nullptr;
      })) {
    return false;
  }
  ::PostMessageW(popup, WM_KEYDOWN, last ? VK_UP : VK_DOWN, 0);
  ::PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  return true;
}

// The notification area is there once the desktop's taskbar is; Wine makes its desktop when a
// program first asks for the desktop window.
bool notification_area_shown() {
  ::GetDesktopWindow();
  return wait_for([] { return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; });
}

// A machine of the test's own; the update check goes to a proxy that isn't there.
std::vector<std::string> program_env(const fs::path& root, std::uint16_t port) {
  return {"ORVANE_MACHINE_ROOT=" + root.string(), "ORVANE_INSTANCE_PORT=" + std::to_string(port),
          "HTTPS_PROXY=http://127.0.0.1:9", "ALL_PROXY=", "NO_PROXY="};
}

// The screen's pixels inside a rectangle: 32-bit BGRX rows, top row first.
std::vector<std::uint8_t> screen_pixels(int left, int top, int width, int height) {
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = -height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
              DIB_RGB_COLORS);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return pixels;
}

// The window has drawn a frame: its part of the screen holds more than its clear colour.
bool window_drawn(HWND window) {
  RECT r{};
  if (!::GetWindowRect(window, &r) || r.right <= r.left || r.bottom <= r.top) return false;
  const auto pixels = screen_pixels(r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::size_t lit = 0;
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) lit += pixels[i + 2] > 120;
  return lit > 300;
}

// A picture of the whole screen, for a look at the window (artifacts/<name>).
void keep_screen(const std::string& name) {
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  const auto pixels = screen_pixels(0, 0, width, height);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = -height;  // top row first
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(pixels.begin(), pixels.end());
  const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
  const fs::path dir = fs::path(bin ? bin : ".") / "artifacts";
  fs::create_directories(dir);
  test::write_file(dir / name, bytes);
}

class ProgramOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!notification_area_shown()) GTEST_SKIP() << "this desktop has no notification area";
  }
  test::TempDir temp;
  fs::path root = temp.path() / "machine";
  std::uint16_t port = testing_support::free_port();
};

TEST_F(ProgramOnWindows, ClosesIntoTheTrayShowsAgainFromItAndQuitsFromIt) {
  Program program(program_env(root, port), temp.path() / "program.err");
  ASSERT_TRUE(program.started());
  HWND window = nullptr;
  ASSERT_TRUE(wait_for([&] { return (window = shown_window(program.id())) != nullptr; })) << "no window";
  ASSERT_TRUE(wait_for([&] { return tray_icon_window(program.id()) != nullptr; })) << "no tray icon";
  ASSERT_TRUE(wait_for([&] { return window_drawn(window); })) << "the window never drew a frame";
  keep_screen("orvane-window-en.bmp");

  // A close leaves the program in the tray.
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(wait_for([&] { return !::IsWindowVisible(window); })) << "still shown after the close";
  std::this_thread::sleep_for(test::kStillRunningAfterClose);
  EXPECT_TRUE(program.running());

  // The menu's first entry shows it again; its last ends the program.
  ASSERT_TRUE(choose_from_tray_menu(program.id(), false)) << "no tray menu";
  EXPECT_TRUE(wait_for([&] { return ::IsWindowVisible(window) != FALSE; })) << "not shown again";
  EXPECT_EQ(orvane_windows(program.id()).size(), 1u);
  ASSERT_TRUE(choose_from_tray_menu(program.id(), true)) << "no tray menu";
  EXPECT_EQ(program.wait(test::kAnswerLimit), 0u);
}

TEST_F(ProgramOnWindows, LaterStartsHandOverToTheFirst) {
  Program first(program_env(root, port), temp.path() / "first.err");
  ASSERT_TRUE(first.started());
  HWND window = nullptr;
  ASSERT_TRUE(wait_for([&] { return (window = shown_window(first.id())) != nullptr; }));
  ASSERT_TRUE(wait_for([&] { return tray_icon_window(first.id()) != nullptr; })) << "no tray icon";
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(wait_for([&] { return !::IsWindowVisible(window); }));

  // A second start shows the first window again and ends.
  const auto second = test::run_program(ORVANE_BINARY, {}, program_env(root, port), test::kAnswerLimit);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(wait_for([&] { return ::IsWindowVisible(window) != FALSE; })) << "the first window stayed hidden";
  // Shown, then raised: the program's frame asks for the two one after the other.
  EXPECT_TRUE(wait_for([&] { return ::GetForegroundWindow() == window; }))
      << "the first window is not in front: " << ::GetForegroundWindow() << " is";

  // Several at once: each ends, and the first stays the one program with a window.
  std::vector<std::unique_ptr<Program>> later;
  for (int i = 0; i < 4; ++i) {
    later.push_back(std::make_unique<Program>(program_env(root, port), temp.path() / ("later" + std::to_string(i) + ".err")));
  }
  for (const auto& p : later) EXPECT_EQ(p->wait(test::kAnswerLimit), 0u);
  EXPECT_TRUE(first.running());
  EXPECT_EQ(orvane_windows().size(), 1u);
  ASSERT_TRUE(choose_from_tray_menu(first.id(), true));
  EXPECT_EQ(first.wait(test::kAnswerLimit), 0u);
}

TEST_F(ProgramOnWindows, QuickFirstStartsAtOnceGiveOneProgram) {
  std::vector<std::unique_ptr<Program>> starts;
  for (int i = 0; i < 4; ++i) {
    starts.push_back(std::make_unique<Program>(program_env(root, port), temp.path() / ("start" + std::to_string(i) + ".err")));
  }
  // All but one hand over and end with 0; the one left has the one window.
  ASSERT_TRUE(wait_for([&] {
    int running = 0;
    for (const auto& p : starts) running += p->running();
    return running == 1;
  }));
  Program* kept = nullptr;
  for (const auto& p : starts) {
    if (p->running()) {
      kept = p.get();
    } else {
      EXPECT_EQ(p->wait(seconds(1)), 0u);
    }
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(wait_for([&] { return orvane_windows(kept->id()).size() == 1; }));
  EXPECT_EQ(orvane_windows().size(), 1u);
  ASSERT_TRUE(wait_for([&] { return tray_icon_window(kept->id()) != nullptr; }));
  ASSERT_TRUE(choose_from_tray_menu(kept->id(), true));
  EXPECT_EQ(kept->wait(test::kAnswerLimit), 0u);
}

// A Japanese start on the running Windows finds the CJK face in its fonts folder (the prefix's
// C:\windows\Fonts under Wine, where the test places the test font when none is there).
TEST_F(ProgramOnWindows, AJapaneseStartDrawsWithTheFontsFoldersCjkFace) {
#ifndef ORVANE_JAPANESE_TEST_FONT
  GTEST_SKIP() << "no Japanese test font was made at build time: it needs fonts-ipafont-gothic and fontTools "
                  "(run scripts/setup)";
#else
  const auto machine = platform::Machine::open();
  ASSERT_TRUE(machine && machine->root().empty()) << "the running Windows, not a test machine";
  const auto fonts = platform::known_folder(*machine, platform::KnownFolder::Fonts);
  ASSERT_TRUE(fonts);
  struct Placed {
    fs::path file;
    ~Placed() {
      std::error_code ignored;
      if (!file.empty()) fs::remove(file, ignored);
    }
  } placed;
  bool present = false;
  for (const char* name : {"YuGothR.ttc", "meiryo.ttc", "msgothic.ttc"}) {
    std::error_code ec;
    present = present || fs::exists(*machine->to_host_path(*fonts + "\\" + name), ec);
  }
  if (!present) {
    const fs::path target = *machine->to_host_path(*fonts + "\\msgothic.ttc");
    std::error_code ec;
    fs::copy_file(ORVANE_JAPANESE_TEST_FONT, target, ec);
    if (ec) GTEST_SKIP() << "no Japanese face in " << *fonts << ", and none can be placed there: " << ec.message();
    placed.file = target;
  }
  // The running Windows' own folders, with the language setting asking for Japanese.
  Program program({"ORVANE_MACHINE_ROOT=", "ORVANE_INSTANCE_PORT=" + std::to_string(port),
                   "BELMUTH_LAUNCHER_LOCALE=ja", "ORVANE_LOG=info", "HTTPS_PROXY=http://127.0.0.1:9", "ALL_PROXY=",
                   "NO_PROXY="},
                  temp.path() / "program.err");
  ASSERT_TRUE(program.started());
  HWND window = nullptr;
  ASSERT_TRUE(wait_for([&] { return (window = shown_window(program.id())) != nullptr; }));
  ASSERT_TRUE(wait_for([&] { return tray_icon_window(program.id()) != nullptr; }));
  ASSERT_TRUE(wait_for([&] { return window_drawn(window); })) << "the window never drew a frame";
  keep_screen("orvane-window-ja.bmp");
  ASSERT_TRUE(choose_from_tray_menu(program.id(), true));
  EXPECT_EQ(program.wait(test::kAnswerLimit), 0u);
  const auto err = test::read_file(temp.path() / "program.err");
  EXPECT_NE(err.find("] Japanese text uses MS Gothic from " + *fonts + "\\msgothic.ttc (face 0)"), std::string::npos)
      << err;
#endif
}

COLORREF screen_pixel(POINT at);

// The pixels of a window's rectangle on the screen once it holds a drawn frame and two readings
// in a row agree.
std::vector<std::uint8_t> settled_pixels(HWND window, RECT& r) {
  std::vector<std::uint8_t> last, now;
  EXPECT_TRUE(wait_for([&] {
    if (!::GetWindowRect(window, &r) || r.right <= r.left || r.bottom <= r.top) return false;
    now = screen_pixels(r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::size_t lit = 0;
    for (std::size_t i = 0; i + 3 < now.size(); i += 4) lit += now[i + 2] > 120;
    const bool settled = lit > 300 && now == last;
    last = now;
    return settled;
  })) << "the window's picture never held a drawn frame";
  return now;
}

// The window shows one frame (then two) and keeps its picture: the toolbar of the first frame
// is that of the second, with the same faces and the gear and arrow glyphs.
TEST_F(ProgramOnWindows, ItsFirstFrameHasTheToolbarOfTheFramesAfterIt) {
  std::vector<std::vector<std::uint8_t>> pictures;
  int width = 0;
  for (const int frames : {1, 2}) {
    const auto name = std::to_string(frames);
    const auto err = temp.path() / ("program-" + name + ".err");
    auto env = program_env(temp.path() / ("machine-" + name), testing_support::free_port());
    env.push_back("ORVANE_SHOWN_FRAMES=" + name);
    env.push_back("ORVANE_LOG=info");
    Program program(env, err);
    ASSERT_TRUE(program.started());
    HWND window = nullptr;
    ASSERT_TRUE(wait_for([&] { return (window = shown_window(program.id())) != nullptr; })) << "no window";
    ASSERT_TRUE(wait_for([&] { return tray_icon_window(program.id()) != nullptr; })) << "no tray icon";
    // Its log file: the standard error reaches its file only as the program ends.
    const auto machine = temp.path() / ("machine-" + name);
    const auto log = [&] {
      std::error_code ec;
      for (const auto& user : fs::directory_iterator(machine / "drive_c" / "Users", ec)) {
        const auto file = user.path() / "AppData/Local/Orvane/logs/belmuth-launcher.log";
        if (fs::exists(file, ec)) return test::read_file(file);
      }
      return std::string();
    };
    const std::string kept = "] the window keeps the picture of its frame " + name;
    ASSERT_TRUE(wait_for([&] { return log().find(kept) != std::string::npos; })) << log();
    RECT r{};
    pictures.push_back(settled_pixels(window, r));
    width = r.right - r.left;
    keep_screen("orvane-frame-" + name + ".bmp");
    ASSERT_TRUE(choose_from_tray_menu(program.id(), true)) << "no tray menu";
    EXPECT_EQ(program.wait(test::kAnswerLimit), 0u);
  }
  ASSERT_EQ(pictures[0].size(), pictures[1].size());
  ASSERT_GE(pictures[0].size(), static_cast<std::size_t>(width) * test::kToolbarRows * 4);
  EXPECT_EQ(test::toolbar_pixels_differing(pictures[0], pictures[1], width), 0u) << "pixels of the toolbar differ between the first frame and the second "
                           "(artifacts/orvane-frame-1.bmp, orvane-frame-2.bmp)";
}

// Windows' app mode in the test machine's registry, as its settings keep it (none removes it),
// announced as Windows' settings announce it: WM_SETTINGCHANGE to every top-level window with
// "ImmersiveColorSet".
void set_app_mode(const fs::path& root, std::optional<std::uint32_t> apps_use_light_theme) {
  test::write_app_mode(root, apps_use_light_theme);
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                        SMTO_ABORTIFHUNG, 5000, &answer);
}

// "Match system" (the default) takes the app mode the machine reports, follows a change with
// no restart, and falls back to dark when the value goes.
TEST_F(ProgramOnWindows, MatchSystemFollowsTheAppModeWhileItRuns) {
  set_app_mode(root, 0);
  Program program(program_env(root, port), temp.path() / "program.err");
  ASSERT_TRUE(program.started());
  HWND window = nullptr;
  ASSERT_TRUE(wait_for([&] { return (window = shown_window(program.id())) != nullptr; })) << "no window";
  ASSERT_TRUE(wait_for([&] { return tray_icon_window(program.id()) != nullptr; })) << "no tray icon";
  // The top bar's fill, clear of its contents.
  const auto bar_fill = [&] {
    POINT at{600, 4};
    ::ClientToScreen(window, &at);
    return screen_pixel(at);
  };
  const COLORREF dark = RGB(0x12, 0x13, 0x16), light = RGB(0xF2, 0xF1, 0xEE);
  EXPECT_TRUE(wait_for([&] { return bar_fill() == dark; })) << std::hex << bar_fill();
  keep_screen("orvane-app-mode-dark.bmp");
  set_app_mode(root, 1);
  EXPECT_TRUE(wait_for([&] { return bar_fill() == light; })) << std::hex << bar_fill();
  keep_screen("orvane-app-mode-light.bmp");
  set_app_mode(root, std::nullopt);
  EXPECT_TRUE(wait_for([&] { return bar_fill() == dark; })) << std::hex << bar_fill();
  ASSERT_TRUE(choose_from_tray_menu(program.id(), true)) << "no tray menu";
  EXPECT_EQ(program.wait(test::kAnswerLimit), 0u);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Every name orvane.exe imports (its import table and the delay-loaded ones), and those its
// libraries and Windows load by name for a window drawn with OpenGL, but the KnownDLLs: Wine's
// loader takes even those from the program's folder (shcore.dll, which its shell32 imports, as
// the program starts), where Windows maps them from System32 alone; the import-table test
// (DllImports, launcher_tests) keeps the program's own imports to them.
std::vector<std::string> planted_names() {
  std::set<std::string> names = {"dwmapi.dll", "shcore.dll", "uxtheme.dll", "opengl32.dll", "imm32.dll",
                                 "comctl32.dll", "combase.dll", "d3d9.dll", "dxgi.dll", "hid.dll",
                                 "xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll", "libegl.dll",
                                 "libglesv2.dll", "iphlpapi.dll", "msctf.dll", "dbghelp.dll", "winmm.dll"};
  const std::string image = test::read_file(ORVANE_BINARY);
  const auto report = archive::inspect_pe_imports(
      {reinterpret_cast<const std::uint8_t*>(image.data()), image.size()}, "orvane.exe", [] { return false; });
  if (report) {
    for (const auto& name : report->imports) names.insert(lower(name));
  }
  std::stringstream delayed(ORVANE_DELAY_LOADED);
  for (std::string name; std::getline(delayed, name, ',');) names.insert(lower(name) + ".dll");
  std::vector<std::string> planted;
  for (const auto& name : names) {
    if (!testing_support::kKnownDlls.count(name)) planted.push_back(name);
  }
  return planted;
}

std::vector<std::string> loaded_records(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".loaded") found.push_back(entry.path().filename().string());
  }
  return found;
}

// The program unzipped into a folder beside DLLs of every name it could load: none is ever
// taken from there, not while it starts, draws its window or quits.
TEST_F(ProgramOnWindows, NoDllIsLoadedFromTheProgramsFolder) {
  const fs::path folder = temp.path() / "Downloads" / "orvane";
  fs::create_directories(folder);
  fs::copy_file(ORVANE_BINARY, folder / "orvane.exe");
  fs::copy_file(ORVANE_DLL_SEARCH_PROBE, folder / "probe.exe");
  const auto names = planted_names();
  for (const auto& name : names) fs::copy_file(ORVANE_DLL_LOAD_RECORDER, folder / name);

  // Whether this loader takes a DLL from the program's folder at all: a name the probe does not
  // import, loaded plainly, then after the program's restriction.
  const std::string probe = (folder / "probe.exe").string();
  const auto plain = test::run_program(probe, {"dwmapi.dll"}, {}, test::kAnswerLimit);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const bool loader_shows = fs::exists(folder / "dwmapi.dll.loaded");
  fs::remove(folder / "dwmapi.dll.loaded");
  const auto restricted = test::run_program(probe, {"dwmapi.dll", "restricted"}, {}, test::kAnswerLimit);
  EXPECT_EQ(restricted.exit_code, 0) << "the system's dwmapi.dll was not found: " << restricted.err;
  EXPECT_FALSE(fs::exists(folder / "dwmapi.dll.loaded")) << "taken from the program's folder after the restriction";
  fs::remove(folder / "dwmapi.dll.loaded");

  Program program(program_env(root, port), temp.path() / "program.err", folder / "orvane.exe");
  ASSERT_TRUE(program.started());
  HWND window = nullptr;
  ASSERT_TRUE(wait_for([&] { return (window = shown_window(program.id())) != nullptr || !program.running(); }))
      << "no window";
  ASSERT_TRUE(program.running()) << "ended before its window showed: " << test::read_file(temp.path() / "program.err");
  ASSERT_TRUE(wait_for([&] { return tray_icon_window(program.id()) != nullptr; })) << "no tray icon";
  ASSERT_TRUE(choose_from_tray_menu(program.id(), true)) << "no tray menu";
  EXPECT_EQ(program.wait(test::kAnswerLimit), 0u);
  EXPECT_EQ(loaded_records(folder), std::vector<std::string>{}) << names.size() << " names planted";
  if (!loader_shows) {
    GTEST_SKIP() << "this loader never takes a DLL from the program's folder (dwmapi.dll loaded plainly came "
                    "from elsewhere), so the run shows nothing; DllImports in launcher_tests reads the import table";
  }
}

// The display's scale as Windows' settings keep it ("LogPixels": 96 is 100 %, 144 is 150 %),
// read by each program as it starts; the test's own reading is put back at its end.
class DisplayScale {
 public:
  explicit DisplayScale(DWORD log_pixels) {
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = sizeof previous_;
    had_ = ::RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&previous_), &size) ==
           ERROR_SUCCESS;
    set_ = ::RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&log_pixels),
                            sizeof log_pixels) == ERROR_SUCCESS;
  }
  ~DisplayScale() {
    if (!key_) return;
    if (had_) {
      ::RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous_), sizeof previous_);
    } else {
      ::RegDeleteValueW(key_, L"LogPixels");
    }
    ::RegCloseKey(key_);
  }
  DisplayScale(const DisplayScale&) = delete;
  DisplayScale& operator=(const DisplayScale&) = delete;
  bool set() const { return set_; }

 private:
  HKEY key_ = nullptr;
  DWORD previous_ = 0;
  bool had_ = false, set_ = false;
};

// The colour of the screen's pixel (of a per-monitor aware caller: a real pixel).
COLORREF screen_pixel(POINT at) {
  HDC screen = ::GetDC(nullptr);
  const COLORREF colour = ::GetPixel(screen, at.x, at.y);
  ::ReleaseDC(nullptr, screen);
  return colour;
}

void send_pointer(POINT at, DWORD buttons) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute places run 0..65535 over the primary screen.
  input.mi.dx = static_cast<LONG>((at.x * 65535 + ::GetSystemMetrics(SM_CXSCREEN) / 2) / (::GetSystemMetrics(SM_CXSCREEN) - 1));
  input.mi.dy = static_cast<LONG>((at.y * 65535 + ::GetSystemMetrics(SM_CYSCREEN) / 2) / (::GetSystemMetrics(SM_CYSCREEN) - 1));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
  ::SendInput(1, &input, sizeof input);
}

// At 150 % the 1120 x 760-point window has 1680 x 1140 pixels, its text is drawn for them
// (the picture is kept: orvane-window-150.bmp), and a click at the close button's place in
// points times the scale hovers it and closes the window into the tray.
TEST_F(ProgramOnWindows, AtOneHundredFiftyPercentTheWindowIsDrawnForItsPixelsAndClicksLand) {
  // This thread sees real pixels, as the program does (Wine 8 knows per-monitor awareness of
  // the first version alone, which sees the same pixels).
  if (!::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    ::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  ASSERT_EQ(::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
  if (::GetSystemMetrics(SM_CXSCREEN) < 1700 || ::GetSystemMetrics(SM_CYSCREEN) < 1180)
    GTEST_SKIP() << "the desktop (" << ::GetSystemMetrics(SM_CXSCREEN) << "x" << ::GetSystemMetrics(SM_CYSCREEN)
                 << ") is smaller than the window at 150 %";
  DisplayScale scale(144);
  ASSERT_TRUE(scale.set());
  Program program(program_env(root, port), temp.path() / "program.err");
  ASSERT_TRUE(program.started());
  HWND window = nullptr;
  ASSERT_TRUE(wait_for([&] { return (window = shown_window(program.id())) != nullptr; })) << "no window";
  ASSERT_TRUE(wait_for([&] { return tray_icon_window(program.id()) != nullptr; })) << "no tray icon";
  RECT client{};
  ASSERT_TRUE(::GetClientRect(window, &client));
  EXPECT_EQ(client.right - client.left, 1680);
  EXPECT_EQ(client.bottom - client.top, 1140);
  ASSERT_TRUE(wait_for([&] { return window_drawn(window); })) << "the window never drew a frame";
  keep_screen("orvane-window-150.bmp");

  // A point of the close button (the last 46 points of the top bar) clear of its glyph, in
  // points as the window lays it out.
  const float pixels_per_point = 1.5f;
  const ImVec2 close_points(1120 - ui::theme::METRICS.window_button_width + 8, ui::theme::METRICS.top_bar_height - 12);
  const ImVec2 close_pixels = ui::gui::to_window_pixels(close_points, pixels_per_point);
  POINT at{static_cast<LONG>(close_pixels.x), static_cast<LONG>(close_pixels.y)};
  ASSERT_TRUE(::ClientToScreen(window, &at));
  const COLORREF before = screen_pixel(at);
  send_pointer(at, 0);
  // Hovered, the button turns red (#C42B1C): the pointer is over it in the window's points.
  EXPECT_TRUE(wait_for([&] { return screen_pixel(at) == RGB(0xC4, 0x2B, 0x1C); }))
      << "the close button did not light under the pointer: " << std::hex << screen_pixel(at) << " (before "
      << before << ")";
  send_pointer(at, MOUSEEVENTF_LEFTDOWN);
  send_pointer(at, MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(wait_for([&] { return !::IsWindowVisible(window); })) << "the click did not close the window";
  EXPECT_TRUE(program.running());
  ASSERT_TRUE(choose_from_tray_menu(program.id(), true)) << "no tray menu";
  EXPECT_EQ(program.wait(test::kAnswerLimit), 0u);
}

}  // namespace
}  // namespace orvane::launcher
