// zoomplay: plays recorded fractal zooms.
#include <cstdio>

#include "player/options.h"
#include "player/player.h"

// Settles the command line first, so one that asks for no playing returns its exit code before the
// keyboard or display is touched.
int main(int argc, char** argv) {
  SetProgramName("zoomplay");
  const PlayerCommandLine line = ReadPlayerCommandLine(argc, argv);
  if (!line.play) {
    std::fputs(line.output.c_str(), stdout);
    if (!line.message.empty()) Explain(line.message);
    return line.exitCode;
  }
  OpenTerminalKeyboard();
  ConfigureDisplay(line.display);
  return RunPlayer(line.options);
}
