#pragma once
// What a test needs of the X server to watch the program's windows from outside: find a
// top-level window by its name, read whether it is shown and where, hide it as a window
// manager would, ask it to close (WM_DELETE_WINDOW), and take its picture.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/patience.h"

namespace orvane::test {

class XWindows {
 public:
  // Windows of other clients can go away between two requests about them (a killed program's
  // window goes when its connection does); Xlib's default handler would end the test then.
  XWindows() : display_(XOpenDisplay(nullptr)) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XWindows() {
    if (display_) XCloseDisplay(display_);
  }
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;
  bool open() const { return display_ != nullptr; }

  // Top-level windows (children of the root) with this name and window class.
  std::vector<Window> find(const std::string& name, const std::string& app_class) {
    std::vector<Window> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
      char* window_name = nullptr;
      XClassHint hint{};
      const bool named = XFetchName(display_, children[i], &window_name) && window_name && name == window_name;
      if (window_name) XFree(window_name);
      if (named && XGetClassHint(display_, children[i], &hint)) {
        if (hint.res_class && app_class == hint.res_class) found.push_back(children[i]);
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
      }
    }
    if (children) XFree(children);
    return found;
  }
  std::optional<Window> one(const std::string& name = "Orvane", const std::string& app_class = "app.orvane.manager") {
    const auto all = find(name, app_class);
    if (all.size() != 1) return std::nullopt;
    return all[0];
  }

  bool viewable(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
  }
  struct Place {
    int x, y, width, height;
  };
  Place place(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }
  void unmap(Window w) {
    XUnmapWindow(display_, w);
    XSync(display_, False);
  }
  // The close button of a window manager: WM_DELETE_WINDOW through WM_PROTOCOLS.
  void request_close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XSync(display_, False);
  }
  // RGBA rows, top first.
  std::vector<std::uint8_t> picture(Window w, int& width, int& height) {
    const auto p = place(w);
    width = p.width, height = p.height;
    std::vector<std::uint8_t> rgba;
    // Read from the root: what the screen shows there (a GL window's own contents may be
    // kept elsewhere).
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), p.x, p.y, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height),
                              AllPlanes, ZPixmap);
    if (!image) return rgba;
    rgba.reserve(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const unsigned long px = XGetPixel(image, x, y);
        rgba.push_back(static_cast<std::uint8_t>((px >> 16) & 0xff));
        rgba.push_back(static_cast<std::uint8_t>((px >> 8) & 0xff));
        rgba.push_back(static_cast<std::uint8_t>(px & 0xff));
        rgba.push_back(255);
      }
    }
    XDestroyImage(image);
    return rgba;
  }

 private:
  Display* display_;
};

}  // namespace orvane::test
