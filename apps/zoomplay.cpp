// zoomplay: plays recorded fractal zooms.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/player.h"

namespace {

constexpr int kExitUsage = 64;

const char* kDescription =
    "Plays a recorded fractal zoom (a zoom*.fra recording with its path file dijuit.dat in the\n"
    "current directory). Without PATTERN it plays recordings matching zoom*.fra, chosen at\n"
    "random, one after another until Escape; with PATTERN it plays one of its matches once.\n"
    "\n"
    "Keys: Up and Down change the palette speed (negative: colour drift, positive: rotation),\n"
    "Enter ends the current recording, Escape ends the program, Ctrl-C is Ctrl-Break.\n";

const char* kFooter =
    "\nKey scripts: comma-separated STEP:KEY, STEP counted over the whole run from 1; KEY is esc,\n"
    "enter, up, down, left, right, break, space, one printable character or #N (0..255).\n"
    "Example: --keys 5:up,5:up,40:esc\n"
    "\nExit codes: 0 normal end; 2, 3, 4, 5, 30, 31 a file failure; 203 out of memory;\n"
    "255 Ctrl-Break; 64 bad command line; 73 export target cannot be created; 74 export write failed.\n";

}  // namespace

int main(int argc, char** argv) {
  // Worker threads that sleep between the small batches of a step instead of
  // spinning: on a busy machine spinning workers starve the others.
  setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
  CLI::App app{kDescription, "zoomplay"};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("zoomplay ") + ZOOMPLAY_VERSION);

  bool headless = false;
  uint32_t seed = 0;
  std::string keyScript;
  PlayerOptions options;
  std::vector<std::string> words;

  DisplaySettings display;
  app.add_flag("--headless", headless, "No window: play without a picture and without pacing");
  bool noAspect = false;
  app.add_flag("--no-aspect", noAspect, "Square pixels instead of the 4:3 picture of the old screen");
  app.add_option("--scale", display.scale,
                 "Initial window size: 320N wide (default: the largest that fits the screen, at most 1600x1200)")
      ->type_name("N")
      ->check(CLI::Range(1, 16));
  app.add_flag("--fullscreen", display.fullscreen, "Start in desktop fullscreen (Alt+Enter and F11 toggle it)");
  app.add_option("--rate", display.rate, "Steps per second in a window (default 70; 0: as fast as possible)")
      ->type_name("HZ")
      ->check(CLI::Range(0.0, 100000.0));
  auto* seedOption = app.add_option("--seed", seed, "Seed the random generator with N instead of the time of day")
                         ->type_name("N");
  app.add_option("--keys", keyScript, "Scripted key presses, STEP:KEY,...")->type_name("SCRIPT");
  app.add_option("--export", options.exportOptions.directory,
                 "Write presented frames as indexed PNG files DIR/NNNNNN.png")
      ->type_name("DIR");
  app.add_option("--every", options.exportOptions.every, "With --export, write only steps divisible by K")
      ->type_name("K")
      ->check(CLI::Range(1u, 4294967295u));
  app.add_option("--last-frame", options.exportOptions.lastFrameFile,
                 "At the end of the run write the last presented frame as an indexed PNG")
      ->type_name("FILE");
  app.add_option("--max-steps", options.stepLimit, "End the run after N playback steps, as Escape would")
      ->type_name("N");
  app.add_flag("--demo", options.demo,
               "Play an endless live zoom into well-known places, computed as it plays: no files needed");
  app.add_option("pattern", words, "Recording name or pattern with * and ? (default zoom*.fra)")
      ->type_name("PATTERN");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "zoomplay: %s\nRun 'zoomplay --help' for the options.\n", e.what());
    return kExitUsage;
  }

  std::string error;
  if (!ParseKeyScript(keyScript, options.keys, error)) {
    std::fprintf(stderr, "zoomplay: --keys: %s\n", error.c_str());
    return kExitUsage;
  }
  if (options.exportOptions.every != 1 && options.exportOptions.directory.empty()) {
    std::fprintf(stderr, "zoomplay: --every needs --export\n");
    return kExitUsage;
  }
  if (!words.empty()) options.argument = FirstWord(words.front());
  if (options.demo && !options.argument.empty()) {
    std::fprintf(stderr, "zoomplay: --demo plays no recording; leave out '%s'\n", options.argument.c_str());
    return kExitUsage;
  }
  options.seeded = seedOption->count() > 0;
  options.seed = seed;
  display.window = !headless;
  display.aspect = !noAspect;

  OpenTerminalKeyboard();
  ConfigureDisplay(display);
  return RunPlayer(options);
}
