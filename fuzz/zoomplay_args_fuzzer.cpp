// libFuzzer target: zoomplay's command line, read by the program's own main
// (apps/zoomplay.cpp, compiled in here with main renamed) up to the point
// where it would start playing: the last three calls, which would take the
// terminal, set up the display and play, are caught here instead and return
// at once. The input is the argument vector (see CutArguments).
//
// A run that stops there ends with 0, or with 64 for a command line the
// program refuses; anything else is a finding, as is every way out of the
// process (libFuzzer reports an exit as one).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "player/player.h"

namespace {
void TerminalLeftAlone() {}
void DisplayLeftAlone(const DisplaySettings&) {}
int PlayNothing(const PlayerOptions&) { return 0; }
}  // namespace

int ZoomplayMain(int argc, char** argv);

#define main ZoomplayMain
#define OpenTerminalKeyboard TerminalLeftAlone
#define ConfigureDisplay DisplayLeftAlone
#define RunPlayer PlayNothing
#include "../apps/zoomplay.cpp"
#undef main
#undef OpenTerminalKeyboard
#undef ConfigureDisplay
#undef RunPlayer

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ArgumentWords arguments;
  CutArguments("zoomplay", data, size, arguments);
  const int code = ZoomplayMain(arguments.count(), arguments.vector.data());
  if (code != 0 && code != kExitUsage) CheckFailed("exit code " + std::to_string(code));
  return 0;
}
