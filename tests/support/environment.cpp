// Compiled into every test program (an interface source of zoomtestsupport):
// the environment that every child of a test inherits.
//
// The tests never reach for the user's display: a player that finds DISPLAY
// or WAYLAND_DISPLAY opens a window on the desktop of whoever runs the
// suite, and the window back end's libraries (the GL driver, D-Bus) bring
// leaks of their own into the sanitizer build. So the test programs drop
// those variables before anything runs. Tests that need a display start
// their own X server and name it only to the children they run there
// (support/xserver.h).
//
// The recorder's workers sleep between batches: on a machine with fewer
// cores than the tests run programs, threads spinning between batches slow
// them many times over, and the OpenMP runtime reads its wait policy from
// the environment as it loads. A policy the caller chose stays.

#include <cstdlib>
#include <initializer_list>

namespace {

[[maybe_unused]] const bool kEnvironmentSet = [] {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) unsetenv(name);
  setenv("OMP_WAIT_POLICY", "passive", 0);
  return true;
}();

}  // namespace
