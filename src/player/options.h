// zoomplay's command line: the options read and checked against one
// another, as the player's options and the display's settings.
#pragma once

#include <string>

#include "platform/display.h"
#include "player/player.h"

// What a command line comes to: a run to play, or an end at once with an
// exit code, the text for standard output (--help, --version) and the
// message for standard error (Explain puts the program's name before it).
struct PlayerCommandLine {
  bool play = false;
  PlayerOptions options;
  DisplaySettings display;
  int exitCode = 0;
  std::string output;
  std::string message;
};
// argv[0] is the program's own name, as in main.
PlayerCommandLine ReadPlayerCommandLine(int argc, const char* const* argv);
