// zoomplay's options, parsed by CLI11, then the rules of their combinations.
#include "player/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/commandline.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/text.h"
#include "recorder/places.h"
#include "recorder/view.h"

namespace {

// A number from lowest to highest, read as every real number of the
// programs is (ReadReal): the range check then never meets a NaN.
CLI::Validator RealNumber(double lowest, double highest, const std::string& allowed) {
  // CLI11 takes an empty result as acceptance and other text as the error. The captures are copies
  // because the option keeps the validator and runs it after this function has returned. The
  // bounds themselves pass: for the rate, 0 and 100000 are accepted and 100001 is too large.
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double value = 0;
        std::string problem;
        if (!ReadReal(text, value, problem)) return Quoted(text) + " " + problem + "; " + allowed;
        if (value > highest) return Quoted(text) + " is too large; " + allowed;
        if (value < lowest) return Quoted(text) + " is too small; " + allowed;
        return "";
      },
      "");
}

const char* kDescription =
    "Plays a recorded fractal zoom (a zoom*.fra recording with its path file dijuit.dat, from the "
    "current directory or else beside the recordings, or the one --path names). Without PATTERN it "
    "plays recordings matching zoom*.fra, chosen at random, one after another until Escape; with "
    "PATTERN ('zoom*.fra' quoted, or a name) it plays one of its matches once. Several names, as "
    "the shell expands an unquoted zoom*.fra, play one of them, chosen at random, once. A folder "
    "plays its own zoom*.fra as without PATTERN, with the folder's own path file first.\n\n"
    "Keys: Up and Down change the palette speed (negative: colour drift, positive: rotation), "
    "Enter ends the current recording, Escape ends the program, Ctrl-C is Ctrl-Break.\n";

// The key names come from the key table through KeyScriptKeys, so a new row there shows up in this
// help without a change here.
std::string KeyScriptHelp() {
  return "Key scripts: comma-separated STEP:KEY, STEP counted over the whole run from 1; KEY is " + KeyScriptKeys() +
         ". Example: --keys 5:up,5:up,40:esc";
}

// The numbers are plain text, not built from the exit code constants: a code that changes has to
// be changed here too.
const char* kExitCodeHelp =
    "Exit codes: 0 normal end; 2, 3, 4, 5, 30, 31 a file failure; 203 out of memory; "
    "255 Ctrl-Break; 64 bad command line; 69 ffmpeg cannot be run; 73 export target cannot be created; "
    "74 export write failed.";

// Every format of the table with what it is: "FILE.mp4, FILE.mkv (H.264) or
// FILE.webm (VP9) through ffmpeg" for the videos, side by side in the table;
// formats of one kind share their note.
std::string ExportFormatList() {
  // Three lists build the text from the inside out: ofOneKind gathers the names of neighbouring
  // rows with the same kind, videos gathers the finished groups that have a muxer, and items holds
  // what the last JoinList puts together.
  std::vector<std::string> items, videos, ofOneKind;
  const std::span<const ExportFormatRow> formats = ExportFormats();
  for (size_t i = 0; i < formats.size(); ++i) {
    const ExportFormatRow& row = formats[i];
    if (!row.kind) continue;
    const ExportFormatRow* next = i + 1 < formats.size() ? &formats[i + 1] : nullptr;
    ofOneKind.push_back(row.extension ? std::string("FILE.") + row.extension : "DIR/");
    // Only the next row is compared, so rows of one kind must be neighbours in the table or their
    // kind is written twice. The std::string makes this a comparison of the texts rather than of
    // two pointers.
    if (next && next->kind && std::string(next->kind) == row.kind) continue;
    std::string item = JoinList(ofOneKind, ", ") + " (" + row.kind + ")";
    ofOneKind.clear();
    if (!row.muxer) {
      items.push_back(item);
      continue;
    }
    videos.push_back(item);
    // A video group waits until the run of muxer rows ends, so that "through ffmpeg" is written
    // once, after the last of them.
    if (next && next->muxer) continue;
    items.push_back(JoinList(videos, " or ") + " through ffmpeg");
    videos.clear();
  }
  return JoinList(items, ", or ");
}

std::string ExportHelp() {
  return "Export: --export " + ExportFormatList() +
         ". Every export plays headless and unpaced; --rate sets the frame rate of the file, --every K keeps only "
         "every K-th step. A run that never ends by itself (--demo, or no PATTERN) is exported only with "
         "--max-steps N.";
}

// The --export option's line: the files, then the directory.
std::string ExportOptionHelp() {
  std::vector<std::string> targets = ExportFileNames("FILE.");
  targets.push_back("DIR/ of indexed PNG files DIR/NNNNNN.png");
  return "Write the presented frames, headless and unpaced: " + JoinList(targets, ", or ");
}

// The values of the options that the rules turn into the player's options.
struct ParsedValues {
  bool headless = false;
  bool noAspect = false;
  uint32_t seed = 0;
  // Kept to ask after the parse whether --seed was given at all, since --seed 0 leaves the same
  // value in seed as no option does.
  const CLI::Option* seedOption = nullptr;
  std::string keyScript;
  std::string videoSize;
  std::vector<std::string> words;
};

// CLI11 keeps references to the variables bound here and writes them during the parse, so line and
// values must stay where they are until it is over. The checks attached here judge one value
// alone; what depends on several options waits for CheckPlayerOptions.
void AddPlayerOptions(CLI::App& app, PlayerCommandLine& line, ParsedValues& values) {
  PlayerOptions& options = line.options;
  DisplaySettings& display = line.display;
  app.add_flag("--headless", values.headless, "No window: play without a picture and without pacing");
  app.add_flag("--no-aspect", values.noAspect, "Square pixels instead of the 4:3 picture of the old screen");
  app.add_option("--scale", display.scale,
                 "Initial window size: 320N wide (default: the largest that fits the screen, at most 1600x1200)")
      ->type_name("N")
      ->check(WholeNumber(1, 16, "N is a whole number from 1 to 16 (a window 320N pixels wide)"));
  app.add_flag("--fullscreen", display.fullscreen, "Start in desktop fullscreen (Alt+Enter and F11 toggle it)");
  app.add_option("--rate", display.rate,
                 "Steps per second in a window and in an exported GIF or video (default 70; 0: as fast as "
                 "possible); a decimal such as 29.97 or 7e1")
      ->type_name("HZ")
      ->check(RealNumber(0, 100000, "the rate is steps per second from 0 to 100000 (0: as fast as possible)"));
  values.seedOption =
      app.add_option("--seed", values.seed, "Seed the random generator with N instead of the time of day")
          ->type_name("N")
          ->check(WholeNumber(0, UINT32_MAX, "a seed is a whole number from 0 to 4294967295"));
  app.add_option("--keys", values.keyScript, "Scripted key presses, STEP:KEY,...")->type_name("SCRIPT");
  app.add_option("--export", options.exportOptions.target, ExportOptionHelp())->type_name("FILE|DIR");
  app.add_option("--every", options.exportOptions.every, "With --export, write only steps divisible by K")
      ->type_name("K")
      ->check(WholeNumber(1, UINT32_MAX, "K is a whole number from 1 (every step) to 4294967295"));
  app.add_option("--video-size", values.videoSize, "Frame size of an exported video (default 1600x1200: 5x6 blocks)")
      ->type_name("WxH");
  // The check goes up to the VP9 limit because the format is not known yet: 55 passes here, and
  // CheckExportOptions then refuses it for H.264.
  app.add_option("--video-quality", options.exportOptions.videoQuality,
                 "Quality of an exported video, the encoder's CRF: lower is finer and larger (MP4 and MKV 0-51, "
                 "default 28; WebM 0-63, default 38)")
      ->type_name("CRF")
      ->check(
          WholeNumber(0, kLargestVp9Quality, "CRF is a whole number from 0 (finest) to 51 (MP4, MKV) or 63 (WebM)"));
  app.add_option("--last-frame", options.exportOptions.lastFrameFile,
                 "At the end of the run write the last presented frame as an indexed PNG")
      ->type_name("FILE");
  app.add_option("--max-steps", options.stepLimit, "End the run after N playback steps, as Escape would")
      ->type_name("N")
      ->check(WholeNumber(0, UINT64_MAX, "N is a whole number of steps, 0 for no limit"));
  app.add_flag("--demo", options.demo,
               "Play an endless live zoom into well-known places, computed as it plays: no files needed");
  app.add_option("--place", options.demoPlace, "With --demo, zoom into this place (see --list-places)")
      ->type_name("NAME");
  // The callback stops the parse by throwing, and trigger_on_parse runs it as soon as the flag is
  // read, so that a mistake later on the command line does not keep the list from being shown.
  // ReadPlayerCommandLine catches the exception and returns the output set here.
  app.add_flag_callback(
         "--list-places",
         [&line] {
           line.output = PlaceList();
           throw CLI::Success();
         },
         "List the built-in places and stop")
      ->trigger_on_parse();
  app.add_option("--path", options.pathFile, "Path file to play with (default: dijuit.dat)")->type_name("FILE");
  app.add_option("PATTERN", values.words,
                 "Recording name or pattern with * and ? (default zoom*.fra); several names: one of them")
      ->type_name("");
}

// Export options that do not fit together; false with the message.
bool CheckExportOptions(ExportOptions& exportOptions, const std::string& videoSize, ExportFormat& format,
                        std::string& message) {
  // The format is chosen first, since the rules below read its row. The caller must have copied
  // the rate into exportOptions beforehand; the video's width and height are filled in here from
  // the text.
  std::string error;
  if (!ChooseExportFormat(exportOptions.target, format, error)) {
    message = "--export: " + error;
    return false;
  }
  const ExportFormatRow& row = ExportFormatOf(format);
  if (!videoSize.empty() && !row.muxer) {
    message = "--video-size needs --export with a " + JoinList(ExportFileNames(".", true), " or ") + " file";
    return false;
  }
  // The option's own check lets nothing below 0 through, so a negative quality can only mean that
  // none was given.
  if (exportOptions.videoQuality >= 0 && !row.muxer) {
    message = "--video-quality needs --export with a " + JoinList(ExportFileNames(".", true), " or ") + " file";
    return false;
  }
  // Of the formats with a muxer, all but webm are held to the H.264 limit.
  if (exportOptions.videoQuality > kLargestH264Quality && row.muxer && std::string(row.muxer) != "webm") {
    message = "--video-quality: H.264 (" + exportOptions.target + ") takes a CRF from 0 to 51";
    return false;
  }
  if (!videoSize.empty() && !ParseVideoSize(videoSize, exportOptions.videoWidth, exportOptions.videoHeight, error)) {
    message = "--video-size: " + error;
    return false;
  }
  // Rate 0 means as fast as possible, which gives no duration for a frame in such a file.
  if (row.fixedRate && exportOptions.rate <= 0) {
    message = "--rate 0 has no frame rate for '" + exportOptions.target + "'; give one above 0";
    return false;
  }
  return true;
}

// Whether the run ends without a user: one showing of a recording, a step
// limit, or a key script that presses Escape or Ctrl-Break. The live zoom and
// the showings without PATTERN follow one another until Escape.
bool RunEndsByItself(const PlayerOptions& options, bool recordingGiven) {
  if (options.stepLimit > 0 || (recordingGiven && !options.demo)) return true;
  return std::any_of(options.keys.begin(), options.keys.end(),
                     [](const ScriptedKey& key) { return key.code == kKeyEscape || key.code == kScriptedBreak; });
}

// Returns false so that a rule can note its refusal and leave in one statement; the first rule
// broken is the one reported.
bool Refuse(PlayerCommandLine& line, const std::string& message) {
  line.exitCode = kExitUsage;
  line.message = message;
  return false;
}

// The rules of the options taken together; false with the message.
bool CheckPlayerOptions(PlayerCommandLine& line, const ParsedValues& values) {
  PlayerOptions& options = line.options;
  DisplaySettings& display = line.display;
  const std::vector<std::string>& words = values.words;
  std::string error;
  // Has to come before RunEndsByItself below, which searches the parsed keys for one that ends the
  // run.
  if (!ParseKeyScript(values.keyScript, options.keys, error)) return Refuse(line, "--keys: " + error);
  if (options.exportOptions.every != 1 && options.exportOptions.target.empty())
    return Refuse(line, "--every needs --export");
  options.exportOptions.rate = display.rate;
  options.exportOptions.stepLimit = options.stepLimit;
  ExportFormat exportFormat = ExportFormat::kNone;
  if (!CheckExportOptions(options.exportOptions, values.videoSize, exportFormat, error)) return Refuse(line, error);
  // The folder is stored with a slash at its end: zooms and zooms/ both give zooms/. It is looked
  // for only when there is a single word; several words are taken as names.
  if (words.size() == 1 && IsFolder(words.front()))
    options.folder = words.front().back() == '/' ? words.front() : words.front() + "/";
  else if (words.size() == 1) options.argument = FirstWord(words.front());
  if (words.size() > 1) options.names = words;
  if (options.demo && !words.empty())
    return Refuse(line, "--demo plays no recording; leave out '" + words.front() + "'");
  if (options.demo && !options.pathFile.empty()) return Refuse(line, "--demo plays no recording; leave out --path");
  if (!options.demoPlace.empty() && !options.demo) return Refuse(line, "--place goes with --demo");
  // DemoPlaceKnown ignores case while RunLiveShowing compares exactly, so Twins is accepted here
  // and then replaced by the table's spelling. The dereference of FindPlace's result below relies
  // on unknown names having been refused here.
  if (!options.demoPlace.empty() && !DemoPlaceKnown(options.demoPlace))
    return Refuse(line, UnknownPlace(options.demoPlace) + "; the demo's places: " + DemoPlaceNames());
  // The name as the table spells it, for the showing to find.
  if (!options.demoPlace.empty()) options.demoPlace = FindPlace(options.demoPlace)->name;
  // A folder is passed as no recording given, because its recordings follow one another. Its
  // export therefore needs --max-steps, or a script such as 40:esc that ends the run.
  if (exportFormat != ExportFormat::kNone && !RunEndsByItself(options, !words.empty() && options.folder.empty()))
    return Refuse(line, std::string("--export: this run never ends by itself (") +
                            (options.demo             ? "the live zoom goes on until Escape"
                             : options.folder.empty() ? "without PATTERN one showing follows another until Escape"
                                                      : "the folder's recordings follow one another until Escape") +
                            "), so the export would grow until the disk is full; bound it with --max-steps N");
  options.seeded = values.seedOption->count() > 0;
  options.seed = values.seed;
  // Every export is made as fast as the machine goes and never shown: a
  // window would only slow it to the window's pace and put a picture on a
  // screen that nobody asked for.
  const bool exporting = exportFormat != ExportFormat::kNone;
  display.window = !values.headless && !exporting;
  display.aspect = !values.noAspect;
  return true;
}

}  // namespace

// Builds the parser, runs it, and turns the outcome into fields of the result instead of printing
// or exiting: output for help, version and places, exitCode and message for a refusal. play takes
// the verdict of CheckPlayerOptions, which runs only after a parse that left no words over.
PlayerCommandLine ReadPlayerCommandLine(int argc, const char* const* argv) {
  PlayerCommandLine line;
  CLI::App app{HelpParagraphs(kDescription) + "\n", "zoomplay"};
  app.footer(HelpParagraphs(KeyScriptHelp() + "\n\n" + kExitCodeHelp + "\n\n" + ExportHelp()) + "\n");
  app.set_version_flag("--version", std::string("zoomplay ") + ZOOMPLAY_VERSION);
  ParsedValues values;
  AddPlayerOptions(app, line, values);
  FitHelp(app);
  // Without this CLI11 would throw on arguments it cannot place; they are collected instead, and
  // UnplacedWords turns them into a message after the parse.
  app.allow_extras();
  const std::string hint = "\nRun 'zoomplay --help' for the options.";
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version, --list-places
    // CLI::Success derives from CLI::ParseError, so this handler must stay ahead of the other, or
    // a call for help would be refused as an error. The text is appended because --list-places has
    // already put its list in output.
    std::ostringstream output;
    line.exitCode = app.exit(e, output);
    line.output += output.str();
    return line;
  } catch (const CLI::ParseError& e) {
    Refuse(line, PlainParseError(app, e) + hint);
    return line;
  }
  const std::string unplaced = UnplacedWords(app, "");
  if (!unplaced.empty()) Refuse(line, unplaced + hint);
  else line.play = CheckPlayerOptions(line, values);
  return line;
}
