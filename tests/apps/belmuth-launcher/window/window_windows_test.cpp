// The real program on Windows, watched from outside through Win32: its window appears, a close
// leaves it in the tray, the tray's menu shows it again and quits it; later starts hand over to
// the first, however many come at once; a Japanese start finds the CJK face in the fonts
// folder. (Under Wine the stage runs this executable in a virtual desktop whose taskbar has a
// notification area: ORVANE_WINE_DESKTOP, scripts/wine-test.)
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../instance_peer.h"
#include "platform/known_folders.h"
#include "platform/machine.h"
#include "platform/tray_windows.h"
#include "tests/support/patience.h"
#include "tests/support/test_support.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Waits for `done`; a program's first window under Wine and a software renderer takes a while.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = test::kAnswerLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return done();
}

// One orvane.exe beside the test, with the variables given replacing inherited ones and its
// standard error kept in a file. Ended at once if still running when the test is done.
class Program {
 public:
  Program(const std::vector<std::string>& extra_env, const fs::path& err_file) {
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
    const std::wstring program = wide(ORVANE_BINARY);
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
  ASSERT_TRUE(wait_for([&] {
    const auto found = orvane_windows(program.id());
    window = found.empty() ? nullptr : found.front();
    return window && ::IsWindowVisible(window);
  })) << "no window";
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
  ASSERT_TRUE(wait_for([&] {
    const auto found = orvane_windows(first.id());
    window = found.empty() ? nullptr : found.front();
    return window && ::IsWindowVisible(window);
  }));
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
  ASSERT_TRUE(wait_for([&] {
    const auto found = orvane_windows(program.id());
    window = found.empty() ? nullptr : found.front();
    return window && ::IsWindowVisible(window);
  }));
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

}  // namespace
}  // namespace orvane::launcher
