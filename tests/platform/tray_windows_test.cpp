// The Windows tray against the shell of the desktop the test runs on: the icon in the
// notification area, its tooltip, its menu, the clicks the shell delivers and its removal.
// (Under Wine the stage runs this executable in a virtual desktop, whose shell has one.)
#include "platform/tray.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "platform/desktop.h"
#include "platform/tray_windows.h"
#include "tests/platform/desktop_windows_test_support.h"

namespace orvane::platform {
namespace {

using namespace tray_windows;
using test::own_windows;
using test::shell_knows;
using test::solid_picture;
using test::tray_recorder;

// As the shell calls back an icon of NOTIFYICON_VERSION_4.
void deliver(HWND window, UINT event, unsigned id = kIconId, int x = 700, int y = 760) {
  ::SendMessageW(window, kCallbackMessage, MAKEWPARAM(x, y), MAKELPARAM(event, id));
}

std::vector<TrayMenuEntry> sample_menu() {
  return {{false, "Show Orvane", true},
          {false, "Check for Updates", true},
          {true, {}, false},
          {false, "Original creative apps", false},
          {false, "Quit Orvane", true}};
}

class TrayWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::wait_for_notification_area()) GTEST_SKIP() << "this desktop has no notification area";
    tray_recorder().clear();
  }

  std::unique_ptr<TrayIcon> make_icon(std::vector<TrayMenuEntry> menu = sample_menu()) {
    auto made = system_tray()->create_icon({"Orvane", solid_picture(64, 64), std::move(menu)});
    if (!made) {
      ADD_FAILURE() << made.error();
      return nullptr;
    }
    return std::move(*made);
  }

  static HWND icon_window() {
    auto found = own_windows(kIconWindowClass, false);
    return found.size() == 1 ? found.front() : nullptr;
  }
};

TEST_F(TrayWindowsTest, TheIconIsInTheNotificationAreaUntilItIsDestroyed) {
  auto icon = make_icon();
  ASSERT_TRUE(icon);
  HWND window = icon_window();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(::IsWindowVisible(window));
  EXPECT_EQ(::GetParent(window), nullptr);  // top-level, so the shell's broadcasts reach it
  EXPECT_TRUE(shell_knows(window));

  const auto ids = icon->item_ids();
  ASSERT_EQ(ids.size(), 5u);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
  }
  // A second icon's entries have identifiers of their own.
  auto second = make_icon({{false, "Other", true}});
  ASSERT_TRUE(second);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), second->item_ids().at(0)), 0);
  second.reset();

  icon.reset();
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_FALSE(shell_knows(window));
  EXPECT_TRUE(own_windows(kIconWindowClass, false).empty());
}

TEST_F(TrayWindowsTest, APictureThatIsNotItsSizeIsRefused) {
  auto picture = solid_picture(64, 64);
  picture.rgba.pop_back();
  auto made = system_tray()->create_icon({"Orvane", picture, sample_menu()});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "the tray icon picture is not 64 x 64 RGBA pixels");
  EXPECT_TRUE(own_windows(kIconWindowClass, false).empty());

  made = system_tray()->create_icon({"Orvane", {0, 0, {}}, sample_menu()});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "the tray icon picture is not 0 x 0 RGBA pixels");
}

// The icon's colour pixels (BGRA, rows top first) and mask bits (1: transparent), as the
// system keeps them.
struct IconPixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
  std::vector<bool> transparent;
  const std::uint8_t* at(int x, int y) const { return &bgra[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

IconPixels read_icon(HICON icon) {
  IconPixels pixels;
  ICONINFO info{};
  if (!::GetIconInfo(icon, &info)) return pixels;
  BITMAP color{};
  ::GetObjectW(info.hbmColor, sizeof(color), &color);
  pixels.width = color.bmWidth;
  pixels.height = color.bmHeight;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = pixels.width;
  format.bmiHeader.biHeight = -pixels.height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  pixels.bgra.resize(static_cast<std::size_t>(pixels.width) * pixels.height * 4);
  HDC screen = ::GetDC(nullptr);
  ::GetDIBits(screen, info.hbmColor, 0, pixels.height, pixels.bgra.data(), &format, DIB_RGB_COLORS);
  // The mask, one 32-bit pixel per bit: white where transparent.
  std::vector<std::uint8_t> mask(pixels.bgra.size());
  ::GetDIBits(screen, info.hbmMask, 0, pixels.height, mask.data(), &format, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  for (std::size_t i = 0; i < mask.size(); i += 4) pixels.transparent.push_back(mask[i] != 0);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  return pixels;
}

TEST(TrayWindowsPictureTest, TheIconHasThePicturesColoursAndAlphaAtTheSizeAsked) {
  // Four quarters: opaque red, opaque green, half-transparent blue, transparent (with a colour
  // that must lend nothing to its neighbours).
  TrayIconPicture picture{64, 64, {}};
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool right = x >= 32, bottom = y >= 32;
      const std::uint8_t rgba[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}, {255, 255, 255, 0}};
      const auto& p = rgba[(bottom ? 2 : 0) + (right ? 1 : 0)];
      picture.rgba.insert(picture.rgba.end(), p, p + 4);
    }
  }
  HICON icon = icon_from_picture(picture, 16, 16);
  ASSERT_NE(icon, nullptr);
  const auto pixels = read_icon(icon);
  ::DestroyIcon(icon);
  ASSERT_EQ(pixels.width, 16);
  ASSERT_EQ(pixels.height, 16);
  struct Case {
    int x, y;
    std::uint8_t b, g, r, a;
    bool transparent;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 255, 255, false},     {7, 7, 0, 0, 255, 255, false},   {8, 0, 0, 255, 0, 255, false},
      {15, 7, 0, 255, 0, 255, false},    {0, 8, 255, 0, 0, 128, false},   {7, 15, 255, 0, 0, 128, false},
      {8, 8, 0, 0, 0, 0, true},          {15, 15, 0, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    const std::uint8_t* p = pixels.at(c.x, c.y);
    EXPECT_EQ(p[0], c.b) << c.x << "," << c.y;
    EXPECT_EQ(p[1], c.g) << c.x << "," << c.y;
    EXPECT_EQ(p[2], c.r) << c.x << "," << c.y;
    EXPECT_EQ(p[3], c.a) << c.x << "," << c.y;
    EXPECT_EQ(pixels.transparent[static_cast<std::size_t>(c.y) * 16 + c.x], c.transparent) << c.x << "," << c.y;
  }

  // Scaled up and to sizes that do not divide the picture: still whole, still its colour.
  for (int size : {20, 24, 32, 48, 96}) {
    HICON scaled = icon_from_picture(test::solid_picture(64, 64), size, size);
    ASSERT_NE(scaled, nullptr) << size;
    const auto solid = read_icon(scaled);
    ::DestroyIcon(scaled);
    ASSERT_EQ(solid.width, size);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const std::uint8_t* p = solid.at(x, y);
        ASSERT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0xE0, 0x80, 0x20, 255}))
            << size << ": " << x << "," << y;
      }
    }
  }

  // What no icon can be made of.
  auto short_picture = test::solid_picture(4, 4);
  short_picture.rgba.pop_back();
  EXPECT_EQ(icon_from_picture(short_picture, 16, 16), nullptr);
  EXPECT_EQ(icon_from_picture(test::solid_picture(4, 4), 0, 16), nullptr);
  EXPECT_EQ(icon_from_picture({0, 0, {}}, 16, 16), nullptr);
}

TEST_F(TrayWindowsTest, TooltipsAreSetWhateverTheirLength) {
  auto icon = make_icon();
  ASSERT_TRUE(icon);
  EXPECT_TRUE(icon->set_tooltip("Orvane \u00b7 3 updates available"));
  EXPECT_TRUE(icon->set_tooltip(std::string(400, 'x')));
  EXPECT_TRUE(icon->set_tooltip(""));
  auto refused = icon->set_tooltip("\xff\xfe");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the tooltip is not valid UTF-8");
  EXPECT_TRUE(shell_knows(icon_window()));
}

TEST(TrayWindowsFieldTest, TextsAreCutToTheFieldWithoutSplittingASurrogatePair) {
  const std::wstring pair = L"\U0001F600";  // two UTF-16 units
  struct Case {
    std::wstring text;
    std::size_t units;
    std::wstring kept;
  };
  const Case cases[] = {
      {L"", kTipUnits, L""},
      {L"Orvane", kTipUnits, L"Orvane"},
      {std::wstring(127, L'a'), kTipUnits, std::wstring(127, L'a')},
      {std::wstring(128, L'a'), kTipUnits, std::wstring(127, L'a')},
      {std::wstring(126, L'a') + pair, kTipUnits, std::wstring(126, L'a')},
      {std::wstring(125, L'a') + pair + L"b", kTipUnits, std::wstring(125, L'a') + pair},
      {std::wstring(62, L'a') + pair, kInfoTitleUnits, std::wstring(62, L'a')},
      {std::wstring(300, L'a'), kInfoUnits, std::wstring(255, L'a')},
      {L"abc", 1, L""},
      {L"abc", 0, L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_field(c.text, c.units), c.kept) << c.text.size() << " units into " << c.units;
  }
}

TEST_F(TrayWindowsTest, ClicksAsTheShellDeliversThemReachTheIconHandler) {
  auto icon = make_icon();
  ASSERT_TRUE(icon);
  HWND window = icon_window();
  ASSERT_NE(window, nullptr);
  using Kind = TrayIconEvent::Kind;
  using B = TrayMouseButton;
  using S = TrayButtonState;
  struct Case {
    UINT event;
    std::optional<TrayIconEvent> reported;
  };
  const Case cases[] = {
      {WM_LBUTTONDOWN, TrayIconEvent{Kind::Click, B::Left, S::Down}},
      {WM_LBUTTONUP, TrayIconEvent{Kind::Click, B::Left, S::Up}},
      {WM_RBUTTONDOWN, TrayIconEvent{Kind::Click, B::Right, S::Down}},
      {WM_RBUTTONUP, TrayIconEvent{Kind::Click, B::Right, S::Up}},
      {WM_MBUTTONDOWN, TrayIconEvent{Kind::Click, B::Middle, S::Down}},
      {WM_MBUTTONUP, TrayIconEvent{Kind::Click, B::Middle, S::Up}},
      {WM_LBUTTONDBLCLK, TrayIconEvent{Kind::DoubleClick, B::Left, S::Down}},
      {WM_RBUTTONDBLCLK, TrayIconEvent{Kind::DoubleClick, B::Right, S::Down}},
      {WM_MBUTTONDBLCLK, TrayIconEvent{Kind::DoubleClick, B::Middle, S::Down}},
      {WM_MOUSEMOVE, TrayIconEvent{Kind::Move, B::Left, S::Up}},
      {NIN_POPUPOPEN, TrayIconEvent{Kind::Enter, B::Left, S::Up}},
      {NIN_POPUPCLOSE, TrayIconEvent{Kind::Leave, B::Left, S::Up}},
      // The selection that follows every left button's release, the keyboard's, the
      // balloon's notices: no icon event.
      {NIN_SELECT, std::nullopt},
      {NIN_KEYSELECT, std::nullopt},
      {NIN_BALLOONSHOW, std::nullopt},
      {NIN_BALLOONTIMEOUT, std::nullopt},
  };
  for (const auto& c : cases) {
    tray_recorder().clear();
    deliver(window, c.event);
    const auto events = tray_recorder().events();
    if (!c.reported) {
      EXPECT_TRUE(events.empty()) << "event 0x" << std::hex << c.event;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << "event 0x" << std::hex << c.event;
    EXPECT_EQ(events[0].kind, c.reported->kind) << "event 0x" << std::hex << c.event;
    EXPECT_EQ(events[0].button, c.reported->button) << "event 0x" << std::hex << c.event;
    EXPECT_EQ(events[0].state, c.reported->state) << "event 0x" << std::hex << c.event;
  }
  // Another icon id of the same window, and the packing of the old versions (the id in
  // wParam, the event in lParam), are not this icon's.
  tray_recorder().clear();
  deliver(window, WM_LBUTTONUP, kIconId + 1);
  ::SendMessageW(window, kCallbackMessage, kIconId, WM_LBUTTONUP);
  EXPECT_TRUE(tray_recorder().events().empty());
}

TEST_F(TrayWindowsTest, HandlersAreInstalledOnce) {
  tray_recorder();
  EXPECT_FALSE(system_tray()->set_menu_handler([](TrayItemId) {}));
  EXPECT_FALSE(system_tray()->set_icon_handler([](const TrayIconEvent&) {}));
}

struct MenuItem {
  std::wstring text;
  bool separator = false;
  bool grayed = false;
  TrayItemId id = 0;
};

std::vector<MenuItem> read_menu(HMENU menu) {
  std::vector<MenuItem> items;
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 256;
    ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    items.push_back({text, (info.fType & MFT_SEPARATOR) != 0, (info.fState & MFS_GRAYED) != 0, info.wID});
  }
  return items;
}

TEST_F(TrayWindowsTest, ARightClickOpensTheMenuWhoseChoiceReachesTheMenuHandler) {
  auto icon = make_icon();
  ASSERT_TRUE(icon);
  const auto ids = icon->item_ids();
  icon->set_item_label(ids[1], "Nach Updates suchen");
  icon->set_item_label(ids[4], "Tom & Jerry");
  icon->set_item_label(ids[2], "a separator keeps no label");
  icon->set_item_label(9999999, "no such entry");
  HWND window = icon_window();
  ASSERT_NE(window, nullptr);

  // The shell sends the release, then the menu request, with the anchor in wParam.
  deliver(window, WM_RBUTTONUP);
  deliver(window, WM_CONTEXTMENU);
  HWND popup = test::wait_for_own_window(L"#32768");
  ASSERT_NE(popup, nullptr) << "the menu did not open";
  auto* menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
  ASSERT_NE(menu, nullptr);
  const auto items = read_menu(menu);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].text, L"Show Orvane");
  EXPECT_EQ(items[1].text, L"Nach Updates suchen");
  EXPECT_TRUE(items[2].separator);
  EXPECT_EQ(items[3].text, L"Original creative apps");
  EXPECT_TRUE(items[3].grayed);
  EXPECT_EQ(items[4].text, L"Tom && Jerry");  // shown as "Tom & Jerry"
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].id, ids[i]);
    // A separator is grayed by the system itself.
    if (!items[i].separator && i != 3) {
      EXPECT_FALSE(items[i].grayed) << i;
    }
  }

  // The second entry, by keyboard.
  ::PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  ::PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  ::PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  const auto chosen = tray_recorder().wait_for_items(1);
  ASSERT_EQ(chosen.size(), 1u) << "no entry was chosen";
  EXPECT_EQ(chosen[0], ids[1]);
  EXPECT_TRUE(test::wait_until([] { return test::own_windows(L"#32768", true).empty(); }));
  // The release of the right button was an icon event; the menu request was not.
  const auto events = tray_recorder().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].button, TrayMouseButton::Right);
}

TEST_F(TrayWindowsTest, AnIconDestroyedWhileItsMenuIsOpenLeavesTheAreaAtOnce) {
  auto icon = make_icon();
  ASSERT_TRUE(icon);
  HWND window = icon_window();
  ASSERT_NE(window, nullptr);
  deliver(window, WM_CONTEXTMENU);
  ASSERT_NE(test::wait_for_own_window(L"#32768"), nullptr) << "the menu did not open";
  icon.reset();
  EXPECT_FALSE(shell_knows(window));
  EXPECT_TRUE(test::wait_until([&] { return !::IsWindow(window); }));
  EXPECT_TRUE(test::own_windows(L"#32768", true).empty());
  EXPECT_TRUE(tray_recorder().items().empty());
}

// The end of a process that cannot wait for the tray's thread: every icon leaves the area at
// once, the program's and a balloon's short-lived one, from the calling thread.
TEST_F(TrayWindowsTest, IconsRemovedNowLeaveTheAreaAtOnce) {
  // Without a program icon a balloon brings its own.
  ASSERT_TRUE(system_notifications()->show({"Orvane", "Ilmarin 2.1 is available", "Orvane", ""}));
  const auto balloons = own_windows(kNotificationWindowClass, false);
  ASSERT_EQ(balloons.size(), 1u);
  HWND balloon = balloons.front();
  auto icon = make_icon();
  ASSERT_TRUE(icon);
  HWND window = icon_window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(shell_knows(window));
  ASSERT_TRUE(shell_knows(balloon));

  system_tray()->remove_icons_now();
  EXPECT_FALSE(shell_knows(window));
  EXPECT_FALSE(shell_knows(balloon));
  // The icons' own ends afterwards are quiet.
  icon.reset();
  EXPECT_FALSE(::IsWindow(window));
  ::SendMessageW(balloon, kCallbackMessage, 0, MAKELPARAM(NIN_BALLOONHIDE, kIconId));
  EXPECT_FALSE(::IsWindow(balloon));
}

TEST_F(TrayWindowsTest, ANewShellGetsTheIconAgain) {
  auto icon = make_icon();
  ASSERT_TRUE(icon);
  HWND window = icon_window();
  ASSERT_NE(window, nullptr);
  // What a restarted Explorer knows: nothing, until its TaskbarCreated broadcast is answered.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = kIconId;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_FALSE(shell_knows(window));
  ::SendMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(shell_knows(window));
  // Still the same icon: its tooltip and clicks work, and it goes when destroyed.
  EXPECT_TRUE(icon->set_tooltip("Orvane"));
  deliver(window, WM_LBUTTONUP);
  EXPECT_EQ(tray_recorder().events().size(), 1u);
  icon.reset();
  EXPECT_FALSE(shell_knows(window));
}

}  // namespace
}  // namespace orvane::platform
