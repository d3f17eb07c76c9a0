// libFuzzer target: zoomplay's command line, read by the player's own
// ReadPlayerCommandLine (player/options.h), all that the program does
// before it takes the terminal, sets up the display and plays. The input is
// the argument vector (see CutArguments).
//
// A command line comes to a run to play, with nothing to say; to --help or
// --version, with their text and 0; or to a refusal, with one message and
// 64. Anything else is a finding, as is every way out of the process
// (libFuzzer reports an exit as one).
#include <string>

#include "fuzz_input.h"
#include "platform/runtime.h"
#include "player/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ArgumentWords arguments;
  CutArguments("zoomplay", data, size, arguments);
  const PlayerCommandLine line = ReadPlayerCommandLine(arguments.count(), arguments.vector.data());
  const int code = line.exitCode;
  if (line.play && (code != 0 || !line.output.empty() || !line.message.empty()))
    CheckFailed("a run to play with exit code " + std::to_string(code) + " and '" + line.output + line.message + "'");
  if (!line.play && code == 0 && (line.output.empty() || !line.message.empty()))
    CheckFailed("an end without its text: '" + line.message + "'");
  if (!line.play && code != 0 && (code != kExitUsage || line.message.empty() || !line.output.empty()))
    CheckFailed("exit code " + std::to_string(code) + " with '" + line.message + "'");
  return 0;
}
