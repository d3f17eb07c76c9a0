// Compiled into every test program (an interface source of zoomtestsupport).
//
// The tests never reach for the user's display: a player that finds DISPLAY
// or WAYLAND_DISPLAY opens a window on the desktop of whoever runs the
// suite, and the window back end's libraries (the GL driver, D-Bus) bring
// leaks of their own into the sanitizer build. So the test programs drop
// those variables before anything runs, and every child they start inherits
// a world without a display. Tests that need one start their own X server
// and name it only to the children they run there (support/xserver.h).

#include <cstdlib>
#include <initializer_list>

namespace {

[[maybe_unused]] const bool kDisplayDropped = [] {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) unsetenv(name);
  return true;
}();

}  // namespace
