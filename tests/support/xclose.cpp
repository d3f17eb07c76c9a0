// Window-manager stand-ins for the window tests under Xvfb, where no window
// manager runs.
//
//   xclose WINDOW_ID    asks the window to close as a window manager's close
//                       button does: WM_DELETE_WINDOW through WM_PROTOCOLS.
//                       (xdotool windowclose destroys the window instead,
//                       which no real desktop does to a program.)
//   xclose --ask-manager WINDOW_ID
//                       asks the window manager to close the window
//                       (_NET_CLOSE_WINDOW to the root window, as a close
//                       button or a task bar does); the manager then sends
//                       WM_DELETE_WINDOW itself.
//   xclose --managed    exits with 0 when an EWMH window manager runs (the
//                       root window has _NET_SUPPORTING_WM_CHECK), else 1.
//   xclose --fullscreen honours the EWMH fullscreen requests that programs
//                       send to the root window, as a window manager would:
//                       the window is made the size of the screen and its
//                       _NET_WM_STATE says so, and leaving restores the size
//                       it had. Prints "ready" once it listens; runs until
//                       killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// A window may go away while a request for it is under way.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

unsigned long WindowId(const char* id) {
  char* end = nullptr;
  const unsigned long window = std::strtoul(id, &end, 0);
  if (!end || *end || window == 0) std::fprintf(stderr, "xclose: not a window id: %s\n", id);
  return !end || *end ? 0 : window;
}

// A client message about the window, its two first data words given.
XEvent ClientMessageAbout(Display* display, unsigned long window, const char* type, long first, long second) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = first;
  event.xclient.data.l[1] = second;
  return event;
}

int Close(Display* display, const char* id) {
  const unsigned long window = WindowId(id);
  if (window == 0) return 2;
  XEvent event = ClientMessageAbout(display, window, "WM_PROTOCOLS",
                                    static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False)), CurrentTime);
  if (!XSendEvent(display, window, False, NoEventMask, &event)) {
    std::fprintf(stderr, "xclose: cannot send to window %s\n", id);
    return 1;
  }
  XSync(display, False);
  return 0;
}

int AskManager(Display* display, const char* id) {
  const unsigned long window = WindowId(id);
  if (window == 0) return 2;
  // Source 2: from a pager or task bar, the user's direct wish.
  XEvent event = ClientMessageAbout(display, window, "_NET_CLOSE_WINDOW", CurrentTime, 2);
  if (!XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                  &event)) {
    std::fprintf(stderr, "xclose: cannot send to the root window\n");
    return 1;
  }
  XSync(display, False);
  return 0;
}

int Managed(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return 1;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &items, &left, &data);
  const bool found = status == Success && type == XA_WINDOW && items == 1;
  if (data) XFree(data);
  return found ? 0 : 1;
}

struct Geometry {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

int Fullscreen(Display* display) {
  XSetErrorHandler(IgnoreErrors);
  const Window root = DefaultRootWindow(display);
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  // Clients send these requests to the root window with the substructure
  // masks; listening for the notify half is enough to receive them without
  // taking over the redirection a real window manager holds.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  std::puts("ready");
  std::fflush(stdout);

  std::map<Window, Geometry> windowed;  // the size to go back to
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.message_type != state || event.xclient.format != 32) continue;
    const long* l = event.xclient.data.l;
    if (static_cast<Atom>(l[1]) != full && static_cast<Atom>(l[2]) != full) continue;
    const Window window = event.xclient.window;
    const bool isFull = windowed.count(window) > 0;
    const bool wantFull = l[0] == 1 || (l[0] == 2 && !isFull);
    if (wantFull && !isFull) {
      Window ignoredRoot;
      Geometry g;
      unsigned border = 0, depth = 0;
      if (!XGetGeometry(display, window, &ignoredRoot, &g.x, &g.y, &g.width, &g.height, &border, &depth)) continue;
      windowed[window] = g;
      XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(DisplayWidth(display, DefaultScreen(display))),
                        static_cast<unsigned>(DisplayHeight(display, DefaultScreen(display))));
      XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&full), 1);
    } else if (!wantFull && isFull) {
      const Geometry g = windowed[window];
      windowed.erase(window);
      XMoveResizeWindow(display, window, g.x, g.y, g.width, g.height);
      XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace, nullptr, 0);
    }
    XFlush(display);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool ask = argc == 3 && std::strcmp(argv[1], "--ask-manager") == 0;
  if (argc != 2 && !ask) {
    std::fprintf(stderr,
                 "usage: xclose WINDOW_ID | xclose --ask-manager WINDOW_ID | xclose --fullscreen | xclose --managed\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "xclose: cannot open display\n");
    return 1;
  }
  int result = 0;
  if (ask) result = AskManager(display, argv[2]);
  else if (std::strcmp(argv[1], "--fullscreen") == 0) result = Fullscreen(display);
  else if (std::strcmp(argv[1], "--managed") == 0) result = Managed(display);
  else result = Close(display, argv[1]);
  XCloseDisplay(display);
  return result;
}
