/*
 * Feeds lists of words to the two command line readers and compares the returned fields with
 * tables of expected values. Each case takes the same path: ReadPlayer or ReadRecorder wraps its
 * words in an ArgumentVector, the reader returns a struct by value, and the test checks its flag,
 * exit code, texts and options. Expected recorder views are built with the recorder library's own
 * calls, so those cases prove that the command line leads to the same view as the calls, not that
 * the calls are right. Cases share no parsed state, so they can be added or reordered freely.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/options.h"
#include "recorder/options.h"
#include "recorder/recorder.h"

// The two command lines read in process: what the options come to (the
// player's options and display, the recorder's view) and, for a command
// line that is refused, the one message and the exit code. The programs'
// own tests run the same through the real binaries for the plain wording
// of each bad value; these take the rules of options taken together.

namespace {

// An argument vector as main is handed it.
struct ArgumentVector {
  // Owns the characters that the pointers lead to, so it must not change once the constructor is
  // done. A copy of the struct would still point into the strings of the original; the two readers
  // below keep theirs as a const local.
  std::vector<std::string> words;
  // One pointer per word and no null pointer after the last, so count() is the only mark of the
  // end.
  std::vector<const char*> pointers;
  // The program's name takes place 0, as in main's argv. The pointers are taken in a second pass,
  // after the last insertion: a growing vector moves its strings, and a short string may hold its
  // characters inside itself, so an earlier c_str() could be left dangling. For zoomplay with
  // "--scale", "3" this gives three words and a count of 3.
  ArgumentVector(const char* program, const std::vector<std::string>& arguments) : words{program} {
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (const std::string& word : words) pointers.push_back(word.c_str());
  }
  // Counts the program's name too, so an empty argument list gives 1.
  int count() const { return static_cast<int>(pointers.size()); }
};

// The argument vector is destroyed on return, so the result must not keep pointers into it: the
// tests read its fields afterwards.
PlayerCommandLine ReadPlayer(const std::vector<std::string>& arguments) {
  const ArgumentVector argv("zoomplay", arguments);
  return ReadPlayerCommandLine(argv.count(), argv.pointers.data());
}

RecorderCommandLine ReadRecorder(const std::vector<std::string>& arguments) {
  const ArgumentVector argv("zoomrec", arguments);
  return ReadRecorderCommandLine(argv.count(), argv.pointers.data());
}

std::string Words(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& word : arguments) text += "'" + word + "' ";
  return text;
}

// The second line of a parser's refusal. Messages are compared whole, so a case adds the hint
// exactly where the reader does: an unknown option has it, a broken rule between options such as
// "--every needs --export" does not. There is no newline at the end.
const std::string kPlayerHint = "\nRun 'zoomplay --help' for the options.";
const std::string kRecorderHint = "\nRun 'zoomrec --help' for the options.";

// ---------------------------------------------------------------------------
// zoomplay

TEST(PlayerCommandLine, OptionsBecomeThePlayersAndTheDisplays) {
  // The defaults are what an empty command line comes to, which the first case checks; every other
  // case names just the fields that differ. Designated initialisers must follow the order of
  // declaration, so a new field's position matters to the cases that use it.
  struct Case {
    std::vector<std::string> arguments;
    bool window = true;
    bool aspect = true;
    int scale = 0;
    bool fullscreen = false;
    double rate = 70;
    // Kept apart from the seed because 0 is a valid one: "--seed 0" and no --seed at all both
    // leave seed at 0, and this flag alone tells them apart.
    bool seeded = false;
    uint32_t seed = 0;
    std::string argument = "";
    // Filled only for several names. A single one goes to argument and leaves this empty; "a.fra",
    // "b.fra" fills this and leaves argument empty.
    std::vector<std::string> names = {};
    bool demo = false;
    std::string demoPlace = "";
    uint64_t stepLimit = 0;
    // How many key presses were read, not which: "3:up,9:esc" counts 2.
    size_t keys = 0;
    std::string exportTarget = "";
    uint32_t every = 1;
    int videoWidth = 1600, videoHeight = 1200;
  };
  // Each export here has an end, or it would be refused: a recording is named, --max-steps is
  // given, or the key script has esc or break.
  const Case cases[] = {
      {.arguments = {}},
      {.arguments = {"--headless"}, .window = false},
      {.arguments = {"--no-aspect", "--scale", "3", "--fullscreen"}, .aspect = false, .scale = 3, .fullscreen = true},
      // A seed of 0 is a seed given.
      {.arguments = {"--seed", "0"}, .seeded = true},
      {.arguments = {"--seed", "4294967295"}, .seeded = true, .seed = UINT32_MAX},
      {.arguments = {"--rate", "7e1"}, .rate = 70},
      {.arguments = {"--rate", "0"}, .rate = 0},
      // The name up to its first blank or control character.
      {.arguments = {"zoom0001.fra extra"}, .argument = "zoom0001.fra"},
      // Several names, as a shell hands over a pattern's matches.
      {.arguments = {"a.fra", "b.fra"}, .names = {"a.fra", "b.fra"}},
      // Every export plays headless, PNG frames too.
      {.arguments = {"--rate", "29.97", "--export", "z.mp4", "--video-size", "640x480", "zoom0001.fra"},
       .window = false,
       .rate = 29.97,
       .argument = "zoom0001.fra",
       .exportTarget = "z.mp4",
       .videoWidth = 640,
       .videoHeight = 480},
      {.arguments = {"--export", "frames/", "--every", "3", "--max-steps", "5"},
       .window = false,
       .stepLimit = 5,
       .exportTarget = "frames/",
       .every = 3},
      // GIF and PNG frames have a pace at rate 0: as fast as they allow.
      {.arguments = {"--export", "z.gif", "--rate", "0", "a.fra"},
       .window = false,
       .rate = 0,
       .argument = "a.fra",
       .exportTarget = "z.gif"},
      // A key script that ends the run bounds the export of endless showings.
      {.arguments = {"--export", "ex", "--keys", "3:up,9:esc"}, .window = false, .keys = 2, .exportTarget = "ex"},
      {.arguments = {"--export", "ex", "--keys", "9:break"}, .window = false, .keys = 1, .exportTarget = "ex"},
      {.arguments = {"--demo", "--place", "seahorses", "--max-steps", "100", "--export", "d.gif"},
       .window = false,
       .demo = true,
       .demoPlace = "seahorses",
       .stepLimit = 100,
       .exportTarget = "d.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Words(c.arguments));
    const PlayerCommandLine line = ReadPlayer(c.arguments);
    // A refused line ends the whole test, later cases included, as its options would say nothing
    // useful; the message shows why it was refused.
    ASSERT_TRUE(line.play) << line.message;
    EXPECT_EQ(line.exitCode, 0);
    EXPECT_EQ(line.output, "");
    EXPECT_EQ(line.message, "");
    const PlayerOptions& options = line.options;
    const DisplaySettings& display = line.display;
    EXPECT_EQ(display.window, c.window);
    EXPECT_EQ(display.aspect, c.aspect);
    EXPECT_EQ(display.scale, c.scale);
    EXPECT_EQ(display.fullscreen, c.fullscreen);
    // Compared exactly, without a tolerance: "29.97" must be read as the very double the compiler
    // makes of 29.97.
    EXPECT_EQ(display.rate, c.rate);
    EXPECT_EQ(options.seeded, c.seeded);
    EXPECT_EQ(options.seed, c.seed);
    EXPECT_EQ(options.argument, c.argument);
    EXPECT_EQ(options.names, c.names);
    // No case gives --path, so the expected value is fixed here: the player's reader leaves the
    // name empty, where the recorder's fills in a default.
    EXPECT_EQ(options.pathFile, "");
    EXPECT_EQ(options.demo, c.demo);
    EXPECT_EQ(options.demoPlace, c.demoPlace);
    EXPECT_EQ(options.stepLimit, c.stepLimit);
    EXPECT_EQ(options.keys.size(), c.keys);
    const ExportOptions& exported = options.exportOptions;
    EXPECT_EQ(exported.target, c.exportTarget);
    EXPECT_EQ(exported.every, c.every);
    EXPECT_EQ(exported.videoWidth, c.videoWidth);
    EXPECT_EQ(exported.videoHeight, c.videoHeight);
    // The export plays at the display's rate and knows the run's limit.
    EXPECT_EQ(exported.rate, c.rate);
    EXPECT_EQ(exported.stepLimit, c.stepLimit);
  }
}

// Each rule in the order the options are taken: the first that a command
// line breaks gives the one message.
TEST(PlayerCommandLine, RulesRefuseWithOneMessage) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The refusal of an endless export is put together as endless, the reason, then bound. The
  // reason depends on --demo: the live zoom goes on, or showings follow one another. A key script
  // helps only if it ends the run, so "5:enter" is still refused while "9:esc" is accepted in the
  // table above.
  const std::string endless = "--export: this run never ends by itself (";
  const std::string bound = "), so the export would grow until the disk is full; bound it with --max-steps N";
  // A line that breaks two rules pins their order. "--place nowhere" names an unknown place and
  // lacks --demo, and the missing --demo is reported; with --demo added, the unknown name is.
  const Case cases[] = {
      {{"--every", "2"}, "--every needs --export"},
      // The key script before anything else.
      {{"--every", "2", "--keys", "x"}, "--keys: bad key press 'x': expected STEP:KEY with STEP a number from 1"},
      {{"--video-size", "640x480"}, "--video-size needs --export with a .mp4, .mkv or .webm file"},
      {{"--export", "frames/", "--video-size", "640x480", "a.fra"},
       "--video-size needs --export with a .mp4, .mkv or .webm file"},
      {{"--export", "z.mp4", "--video-size", "641x480", "a.fra"},
       "--video-size: '641x480' is not WIDTHxHEIGHT with even numbers from 2 to 8192"},
      {{"--export", "z.webm", "--rate", "0", "a.fra"}, "--rate 0 has no frame rate for 'z.webm'; give one above 0"},
      {{"--export", "z.y4m", "--rate", "0", "a.fra"}, "--rate 0 has no frame rate for 'z.y4m'; give one above 0"},
      {{"--demo", "a.fra", "b.fra"}, "--demo plays no recording; leave out 'a.fra'"},
      {{"--demo", "--path", "p.dat"}, "--demo plays no recording; leave out --path"},
      {{"--place", "twins"}, "--place goes with --demo"},
      {{"--place", "nowhere"}, "--place goes with --demo"},
      // The place is checked before the export's end.
      {{"--demo", "--place", "nowhere", "--export", "d.gif"},
       "no built-in place is called 'nowhere'; the demo's places: " + DemoPlaceNames()},
      {{"--demo", "--export", "d.gif"}, endless + "the live zoom goes on until Escape" + bound},
      {{"--demo", "--export", "d.gif", "--keys", "5:enter"}, endless + "the live zoom goes on until Escape" + bound},
      {{"--export", "ex/", "--keys", "5:enter"},
       endless + "without PATTERN one showing follows another until Escape" + bound},
      // The parser's own refusals, with the pointer to --help.
      {{"--scale"}, "--scale needs a value: --scale N" + kPlayerHint},
      {{"--headless", "--bogus", "a.fra"}, "unknown option '--bogus'" + kPlayerHint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Words(c.arguments));
    const PlayerCommandLine line = ReadPlayer(c.arguments);
    EXPECT_FALSE(line.play);
    EXPECT_EQ(line.exitCode, 64);
    EXPECT_EQ(line.message, c.message);
    EXPECT_EQ(line.output, "");
  }
}

// --help wins over the options and names around it. Its text is checked at three spots only, so
// the description of an option can change without touching this test.
TEST(PlayerCommandLine, HelpAndVersionAreOutputAndPlayNothing) {
  const PlayerCommandLine help = ReadPlayer({"--headless", "--help", "zoom0001.fra"});
  EXPECT_FALSE(help.play);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.message, "");
  // rfind from position 0 can match only at the very start, so a result of 0 means the text begins
  // with these words.
  EXPECT_EQ(help.output.rfind("Plays a recorded fractal zoom", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("Usage: zoomplay [OPTIONS] [PATTERN...]"), std::string::npos) << help.output;
  EXPECT_NE(help.output.find("\nExit codes: 0 normal end;"), std::string::npos) << help.output;
  const PlayerCommandLine version = ReadPlayer({"--version"});
  // play is false for a refusal too; the exit code of 0 and the text in output instead of message
  // tell the two apart.
  EXPECT_FALSE(version.play);
  EXPECT_EQ(version.exitCode, 0);
  // Output carries its own final newline, unlike the refusal messages.
  EXPECT_EQ(version.output, std::string("zoomplay ") + ZOOMPLAY_VERSION + "\n");
}

// ---------------------------------------------------------------------------
// zoomrec

ZoomView ViewOf(const std::string& re, const std::string& im, const std::string& width) {
  // Starts from a default ZoomView, so whatever is not set here, such as the iteration limit, is
  // expected to keep its default in the parsed view as well.
  ZoomView view;
  std::string error;
  EXPECT_TRUE(SetViewCentre(view, re, im, error)) << error;
  // An empty width leaves the default one, for command lines without --width.
  if (!width.empty()) {
    EXPECT_TRUE(SetViewWidth(view, width, error)) << error;
  }
  return view;
}

// A built-in place's view with the changes that --maxiter and --width make to it; 0 and "" keep
// the place's own values. The name must be that of a built-in place.
ZoomView PlaceOf(const char* name, int maxIterations = 0, const std::string& width = "") {
  const DeepPlace* place = FindDeepPlace(name);
  EXPECT_NE(place, nullptr) << name;
  ZoomView view = PlaceView(*place);
  if (maxIterations > 0) view.maxIterations = maxIterations;
  std::string error;
  if (!width.empty()) {
    EXPECT_TRUE(SetViewWidth(view, width, error)) << error;
  }
  return view;
}

// Takes the view by value, so a shared one such as standard stays as it was. Centre and width are
// kept.
ZoomView JuliaOf(ZoomView view, double re, double im) {
  view.julia = true;
  view.juliaRe = re;
  view.juliaIm = im;
  return view;
}

// Field by field and exact. The centre is held both as doubles and as digits, and both must agree.
// The width needs its exponent as well: 4e-1086 lies far below the smallest double, so width alone
// could not tell it. A field added to ZoomView goes unchecked until it is added here.
void ExpectSameView(const ZoomView& got, const ZoomView& expected) {
  EXPECT_EQ(got.centreRe, expected.centreRe);
  EXPECT_EQ(got.centreIm, expected.centreIm);
  EXPECT_EQ(got.centreReDigits, expected.centreReDigits);
  EXPECT_EQ(got.centreImDigits, expected.centreImDigits);
  EXPECT_EQ(got.width, expected.width);
  EXPECT_EQ(got.widthExponent, expected.widthExponent);
  EXPECT_EQ(got.julia, expected.julia);
  EXPECT_EQ(got.juliaRe, expected.juliaRe);
  EXPECT_EQ(got.juliaIm, expected.juliaIm);
  EXPECT_EQ(got.maxIterations, expected.maxIterations);
}

// The steps depend on the width the view starts from, so pass the view with its --width already
// applied. The name must be that of a built-in place.
uint32_t StepsOf(const char* name, const ZoomView& view) { return StepsToPlace(view, *FindDeepPlace(name)); }

TEST(RecorderCommandLine, OptionsBecomeTheView) {
  const ZoomView standard = ViewOf("-0.743643887037151", "0.131825904205330", "");
  const ZoomView twins = PlaceOf("twins");
  const ZoomView twinsFurtherIn = PlaceOf("twins", 0, "1e-5");
  struct Case {
    std::vector<std::string> arguments;
    ZoomView view;
    // 0 when neither --steps nor --place is given. It cannot be mistaken for a request, since
    // "--steps 0" is refused.
    uint32_t steps;
    bool findMinibrot = false;
  };
  // The order of options does not matter: "--width 1e-5" before "--place twins" still replaces the
  // place's own width. The case with 2080833 steps ties the typed number to kMostSteps, so
  // changing the constant means changing the text too.
  const Case cases[] = {
      {{"x"}, standard, 0},
      // "-.5" is the centre's number, not an option.
      {{"--center", "-.5", "0.25", "--width", "0.5", "x"}, ViewOf("-.5", "0.25", "0.5"), 0},
      {{"--center", "-1.25066", "0.02012", "--width", "4e-1086", "x"}, ViewOf("-1.25066", "0.02012", "4e-1086"), 0},
      {{"--width", "2", "--steps", "2080833", "x"}, ViewOf("-0.743643887037151", "0.131825904205330", "2"), kMostSteps},
      // A place goes to its end unless --steps says otherwise; its own
      // iteration limit unless --maxiter does.
      {{"--place", "twins", "x"}, twins, StepsOf("twins", twins)},
      {{"--place", "twins", "--maxiter", "500", "--steps", "50", "x"}, PlaceOf("twins", 500), 50},
      // A width starts further in, on the way to the same end.
      {{"--width", "1e-5", "--place", "twins", "x"}, twinsFurtherIn, StepsOf("twins", twinsFurtherIn)},
      {{"--julia", "-0.8", "0.156", "x"}, JuliaOf(standard, -0.8, 0.156), 0},
      {{"--julia", "-.8", "+.156", "--width", "0.001", "--center", "0", "0", "x"},
       JuliaOf(ViewOf("0", "0", "0.001"), -0.8, 0.156),
       0},
      // The minibrot is looked for from the view as given; the search is the
      // program's.
      {{"--find-minibrot", "--center", "-1.75", "0", "--width", "0.1", "m"}, ViewOf("-1.75", "0", "0.1"), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Words(c.arguments));
    const RecorderCommandLine line = ReadRecorder(c.arguments);
    ASSERT_TRUE(line.record) << line.message;
    EXPECT_EQ(line.exitCode, 0);
    EXPECT_EQ(line.output, "");
    EXPECT_EQ(line.message, "");
    ExpectSameView(line.options.view, c.view);
    EXPECT_EQ(line.options.steps, c.steps);
    EXPECT_EQ(line.findMinibrot, c.findMinibrot);
    // Relies on the output's name being the last word of every case in the table.
    EXPECT_EQ(line.outputName, c.arguments.back());
    // The recording's own name is given by RecordingName, after the search.
    EXPECT_EQ(line.options.output, "");
  }
}

TEST(RecorderCommandLine, FilesAndChecksAsGiven) {
  // With nothing but a name, the path file gets its default and the rest stays empty or off.
  const RecorderCommandLine plain = ReadRecorder({"x"});
  ASSERT_TRUE(plain.record);
  EXPECT_EQ(plain.options.pathFile, "dijuit.dat");
  EXPECT_EQ(plain.options.lastFrame, "");
  EXPECT_FALSE(plain.options.check);
  EXPECT_FALSE(plain.options.progress);
  const RecorderCommandLine line = ReadRecorder({"--path", "p.dat", "--last-frame", "l.png", "--check", "x.fra"});
  ASSERT_TRUE(line.record) << line.message;
  EXPECT_EQ(line.options.pathFile, "p.dat");
  EXPECT_EQ(line.options.lastFrame, "l.png");
  EXPECT_TRUE(line.options.check);
  EXPECT_EQ(line.outputName, "x.fra");
}

TEST(RecorderCommandLine, RefusedWithOneMessage) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string centre = "--center takes two decimal numbers RE IM, such as -0.75 0.1";
  // "1e400" is a well-formed number too large for a double, so it is refused for lying outside the
  // plane, not for its syntax. In "--center 1 x" the option takes both words, and the bad number
  // is reported rather than the output name that is then lacking.
  const Case cases[] = {
      {{"--place", "nowhere", "x"}, "no built-in place is called 'nowhere'\n" + PlaceList()},
      {{"--place", "twins", "--center", "0", "0", "x"}, "--place sets the centre: leave out --center and --julia"},
      {{"--place", "twins", "--julia", "0", "0", "x"}, "--place sets the centre: leave out --center and --julia"},
      {{"--place", "twins", "--width", "abc", "x"},
       "--width takes a positive decimal number, such as 3 or 4e-1086: 'abc' is not a number"},
      {{"--julia", "0", "0", "--width", "1e-400", "x"},
       "Julia views stop where double precision does: --width 1e-400 is too narrow"},
      {{"--julia", "1e400", "0", "x"}, "--julia 1e400 0 lies outside the plane: both parts at most 10 from 0"},
      {{"--center", "1e400", "0", "x"},
       "--center 1e400 0 lies outside the plane the set is drawn in: both parts at most 10 from 0"},
      {{"--find-minibrot", "--place", "twins", "x"},
       "--find-minibrot looks from a --center and --width: leave out --place and --julia"},
      {{"--find-minibrot", "--julia", "0", "0", "x"},
       "--find-minibrot looks from a --center and --width: leave out --place and --julia"},
      // The parser's: the output's name taken as the centre's second number.
      {{"--center", "1", "x"}, "--center: 'x' is not a number; " + centre + kRecorderHint},
      {{"--steps", "0", "x"}, "--steps: at least 1" + kRecorderHint},
      {{"--maxiter", "0", "x"},
       "--maxiter: '0' is too small; N is a whole number of iterations from 1 to 100000000" + kRecorderHint},
      {{"--check"}, "name the recording to write, such as zoom0001.fra" + kRecorderHint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Words(c.arguments));
    const RecorderCommandLine line = ReadRecorder(c.arguments);
    EXPECT_FALSE(line.record);
    EXPECT_EQ(line.exitCode, 64);
    EXPECT_EQ(line.message, c.message);
    EXPECT_EQ(line.output, "");
  }
}

// --list-places lists as soon as it is read: no OUTPUT is needed, and what
// follows it is not read.
TEST(RecorderCommandLine, ListHelpAndVersionAreOutputAndRecordNothing) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;  // empty: the help
  };
  const Case cases[] = {
      {{"--list-places"}, PlaceList()},
      {{"--list-places", "--bogus"}, PlaceList()},
      {{"--steps", "5", "--list-places", "x"}, PlaceList()},
      {{"--version"}, std::string("zoomrec ") + ZOOMPLAY_VERSION + "\n"},
      {{"--help"}, ""},
      {{"--center", "0", "0", "--help"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Words(c.arguments));
    const RecorderCommandLine line = ReadRecorder(c.arguments);
    EXPECT_FALSE(line.record);
    EXPECT_EQ(line.exitCode, 0);
    EXPECT_EQ(line.message, "");
    // The list and the version are compared whole. For the help two phrases are enough, and the
    // newline before "Numbers" makes sure that it begins a line.
    if (!c.output.empty()) {
      EXPECT_EQ(line.output, c.output);
    } else {
      EXPECT_NE(line.output.find("Usage: zoomrec [OPTIONS] OUTPUT\n"), std::string::npos) << line.output;
      EXPECT_NE(line.output.find("\nNumbers: an optional sign"), std::string::npos) << line.output;
    }
  }
}

}  // namespace
