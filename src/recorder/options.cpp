// zoomrec's options, parsed by CLI11, then turned into a view: a built-in
// place, a centre and width, a Julia set.
#include "recorder/options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/commandline.h"
#include "platform/runtime.h"
#include "recorder/grid.h"
#include "recorder/places.h"
#include "recorder/view.h"

namespace {

constexpr const char* kDescription =
    "Records a zoom into the Mandelbrot set (or a Julia set) as OUTPUT.fra, with its path file.";

// This text only describes the codes; Refuse and the stages of RecordZoom set them, so a code
// changed there has to be changed here too.
constexpr const char* kExitCodes =
    "Exit codes: 0 the recording is written; 64 a bad option, or a view that cannot be recorded (nothing is "
    "written); 71 memory cannot hold a deep view's reference orbit at its iteration limit (nothing is "
    "written); 73 a file cannot be created or read (a path file that is no regular file too), or a recording "
    "exists (see --force), or a kept part does not continue (see --resume); "
    "74 a file cannot be written (nothing is left under its name); 128+N ended by signal N (the unfinished "
    "recording is kept as OUTPUT.fra.part, for --resume).";

// The range is written from kLargestDecimalExponent, so the help follows that constant when it
// changes.
std::string NumbersHelp() {
  const std::string largest = std::to_string(kLargestDecimalExponent);
  return "Numbers: an optional sign, digits with an optional point, an optional exponent (e or E, an "
         "optional sign, digits), as in -0.75, .5 or 4.2E-300; exponents from -" +
         largest + " to " + largest + ".";
}

// A whole number of steps the recorder can make, for --steps.
std::string StepsProblem(const std::string& text) {
  // strtoull alone takes too much: it reads "12x" as 12 and stops at the x, gives 0 for an empty
  // text, and wraps "-1" round to a huge count without an error. The tests of the text's start and
  // of where reading stopped turn all three into the first message.
  char* end = nullptr;
  // A successful strtoull leaves errno as it was, so an old ERANGE would make a good count look
  // too large.
  errno = 0;
  const unsigned long long steps = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || text[0] == '-' || text[0] == '+')
    return "a whole number of steps, not '" + text + "'";
  if (steps == 0) return "at least 1";
  if (errno == ERANGE || steps > kMostSteps)
    return "at most " + std::to_string(kMostSteps) + ", not " + text +
           ": a recording's size is a signed 32-bit count, and a step takes up to " +
           std::to_string(kMostValuesPerStep) + " values";
  return "";
}

// One of the two numbers of --center or --julia. Both are taken as the
// option's values whatever they look like, so that "-.5" is a number there
// and not an option; the check then says which one is not a number.
CLI::Validator DecimalPart(const std::string& takes) {
  // The lambda holds its own copy of takes, because CLI11 calls it during the parse, after this
  // function has returned. An empty result means valid; other text becomes the error. The value
  // read is dropped: SetViewCentre and TakeJulia read the words again.
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double value = 0;
        std::string problem;
        return ReadReal(text, value, problem) ? "" : "'" + text + "' " + problem + "; " + takes;
      },
      "");
}

// A positive number up to most, for --density and --knee.
CLI::Validator PositiveProblem(double most) {
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double value = 0;
        std::string problem;
        if (!ReadReal(text, value, problem)) return "'" + text + "' " + problem;
        // Written as !(value > 0) so that a NaN is refused along with 0 and negative numbers. The
        // cast makes a limit of 1e6 read 1000000 in the message, without decimals.
        if (!(value > 0) || value > most)
          return "a positive number up to " + std::to_string(static_cast<int64_t>(most)) + ", not " + text;
        return "";
      },
      "");
}

// The values of the options that are turned into the view.
struct ParsedValues {
  // The words are kept as typed, so a centre does not lose the digits a double cannot hold. Empty
  // means the option was not given; centre and julia hold the real part, then the imaginary one.
  std::vector<std::string> centre;
  std::vector<std::string> julia;
  std::string width;
  std::string placeName;
};

// Goes after parse errors and stray words; the refusals made after those stand without it.
constexpr const char* kHelpHint = "\nRun 'zoomrec --help' for the options.";

// The options are bound by reference to line and values, so both must live until app.parse has
// filled them. Each option is checked by itself here; which ones go together is judged after the
// parse.
void AddRecorderOptions(CLI::App& app, RecorderCommandLine& line, ParsedValues& values) {
  RecorderOptions& options = line.options;
  // type_size(2) makes two words one value and expected(1) asks for one such value. With extra
  // arguments off, "--center -0.75 0.1 zoom.fra" leaves the last word for OUTPUT.
  app.add_option("--center", values.centre,
                 "Centre of the zoom, decimals of any length, every digit kept (default -0.743643887037151 "
                 "0.131825904205330)")
      ->type_size(2)
      ->expected(1)
      ->allow_extra_args(false)
      ->check(DecimalPart("--center takes two decimal numbers RE IM, such as -0.75 0.1"))
      ->type_name("RE IM");
  app.add_option("--width", values.width, "Width of the first view across the 320 columns, any magnitude (default 3.0)")
      ->type_name("WIDTH");
  app.add_option("--place", values.placeName,
                 "Zoom into a built-in place to its end (see --list-places); with --width, from that width on")
      ->type_name("NAME");
  // trigger_on_parse runs the callback as soon as the flag is read, before CLI11 can complain that
  // the required OUTPUT is missing.
  app.add_flag_callback(
         "--list-places",
         [&line] {
           line.output = PlaceList();
           // Ends the parse at once; ReadRecorderCommandLine catches it as a success, with the
           // list already in line.output.
           throw CLI::Success();
         },
         "List the built-in places and stop")
      ->trigger_on_parse();
  app.add_option("--julia", values.julia, "Render the Julia set of this parameter instead of the Mandelbrot set")
      ->type_size(2)
      ->expected(1)
      ->allow_extra_args(false)
      ->check(DecimalPart("--julia takes two decimal numbers RE IM, such as -0.8 0.156"))
      ->type_name("RE IM");
  // The smallest limit taken is 1, which leaves 0 free to mean that none was given; TakePlace
  // relies on that.
  app.add_option("--maxiter", options.view.maxIterations,
                 "Iteration limit of every value of the recording (default: 1000, and 250 more for every "
                 "doubling of the zoom, up to the depth where the value's pixel leaves the screen)")
      ->type_name("N")
      ->check(WholeNumber(1, kMostIterations,
                          "N is a whole number of iterations from 1 to " + std::to_string(kMostIterations)));
  // The help, the check and the callback all draw on ColouringNames(), so a colouring added there
  // is offered, accepted and named in the error without a change here.
  std::string colouringList;
  for (const ColouringName& n : ColouringNames())
    colouringList += (colouringList.empty() ? "" : ", ") + std::string(n.name);
  Colouring& colouring = options.view.colouring;
  app.add_option_function<std::string>(
         "--colours",
         [&colouring](const std::string& name) {
           // CLI11 runs the check before this callback, so the name is in the list by now and the
           // loop needs no branch for an unknown one.
           for (const ColouringName& n : ColouringNames())
             if (name == n.name) colouring.transfer = n.transfer;
         },
         "Colouring of points outside the set: " + colouringList +
             " (default log; count gives the values of older recordings)")
      ->check(CLI::Validator(
          [colouringList](std::string& name) -> std::string {
            for (const ColouringName& n : ColouringNames())
              if (name == n.name) return "";
            return "--colours takes one of " + colouringList + ", not '" + name + "'";
          },
          ""))
      ->type_name("NAME");
  app.add_option("--density", colouring.density,
                 "Colour bands per unit of the transfer (default: log 20, sqrt 4, linear 1)")
      ->check(PositiveProblem(1e6))
      ->type_name("X");
  app.add_option("--knee", colouring.knee,
                 "Smooth count past which log goes on linearly (default: the lowest that leaves sampled views of the "
                 "zoom without static)")
      ->check(PositiveProblem(1e15))
      ->type_name("COUNT");
  // StepsProblem refuses 0, so a 0 left in options.steps means the option was absent, and
  // TakePlace or PlanSteps chooses the depth.
  app.add_option("--steps", options.steps,
                 "Playback steps to record (default: as deep as the centre's digits reach; a place: to its end; "
                 "at most " +
                     std::to_string(kMostSteps) + ")")
      ->type_name("N")
      ->check(CLI::Validator(StepsProblem, ""));
  app.add_option("--path", options.pathFile, "Path file to follow; written with the tracking path when missing")
      ->type_name("FILE");
  app.add_option("--last-frame", options.lastFrame, "Write the recorder's last frame as an indexed PNG")
      ->type_name("FILE");
  app.add_flag("--check", options.check,
               "Print the tracking error over the recording and over 400,000 steps of the path, and how the "
               "frames agree with full renders");
  app.add_flag("--find-minibrot", line.findMinibrot,
               "Find the minibrot nearest the first view (its period and nucleus) and zoom into it until it "
               "fills a quarter of the view");
  app.add_flag("--force", options.replace,
               "Replace OUTPUT when it exists, or when an interrupted recording of it is kept");
  app.add_flag(
      "--resume", line.resume,
      "Continue the interrupted recording OUTPUT (kept as OUTPUT.fra.part) with the options it was begun with");
  app.add_option("OUTPUT", line.outputName,
                 "The recording to write, such as zoom0001.fra (.fra is added to a name without an extension)")
      ->required()
      ->type_name("");
}

// Returns false whatever the message, so that a caller can refuse in one return statement. It
// leaves line.record alone, which is still false wherever this is called.
bool Refuse(RecorderCommandLine& line, const std::string& message) {
  line.exitCode = kExitUsage;
  line.message = message;
  return false;
}

// A built-in place: its view, from --width on when given, to its end
// unless --steps says otherwise.
bool TakePlace(RecorderCommandLine& line, const ParsedValues& values) {
  ZoomView& view = line.options.view;
  std::string error;
  const Place* place = FindPlace(values.placeName);
  if (!place) return Refuse(line, UnknownPlace(values.placeName) + "\n" + PlaceList());
  if (!values.centre.empty() || !values.julia.empty())
    return Refuse(line, "--place sets the centre: leave out --center and --julia");
  // PlaceView returns a whole new view, which would wipe out the --maxiter and colouring options
  // already parsed into the old one. The colouring is always put back, the iteration limit only
  // when one was given, so that the place's own stands otherwise.
  const int maxIterations = view.maxIterations;
  const Colouring colouring = view.colouring;
  view = PlaceView(*place);
  view.colouring = colouring;
  if (maxIterations > 0) view.maxIterations = maxIterations;
  // A width starts the zoom further in, on its way to the same end.
  if (!values.width.empty() && !SetViewWidth(view, values.width, error)) return Refuse(line, error);
  // Comes after the width is set, because the steps are counted from the view's first width: a
  // narrower start has fewer steps to the same end.
  if (line.options.steps == 0) line.options.steps = StepsToEnd(view, *place);
  return true;
}

// The Julia set's parameter, within the plane; Julia views stop where
// doubles do.
bool TakeJulia(RecorderCommandLine& line, const ParsedValues& values) {
  ZoomView& view = line.options.view;
  const std::vector<std::string>& julia = values.julia;
  std::string error;
  // The view's width is its double times 2 to the power widthExponent, and a Julia view has only
  // doubles to work with. TakeView must therefore have applied --width before this test.
  if (view.widthExponent != 0)
    return Refuse(line, "Julia views stop where double precision does: --width " + values.width + " is too narrow");
  view.julia = true;
  // DecimalPart has passed both words already; this reading is the one that stores their values in
  // the view.
  for (auto [text, part] : {std::pair{&julia[0], &view.juliaRe}, std::pair{&julia[1], &view.juliaIm}})
    if (!ReadReal(*text, *part, error))
      return Refuse(line, "--julia takes two decimal numbers, such as -0.8 0.156: '" + *text + "' " + error);
  // Stops only parts that are not finite. A finite part that lies too far out is refused later, by
  // ViewProblem.
  if (!std::isfinite(view.juliaRe) || !std::isfinite(view.juliaIm))
    return Refuse(line, "--julia " + julia[0] + " " + julia[1] + " lies outside the plane: both parts at most " +
                            std::to_string(static_cast<int>(kFarthestCoordinate)) + " from 0");
  return true;
}

// The options turned into the view; false with the message.
bool TakeView(RecorderCommandLine& line, const ParsedValues& values) {
  // The order matters: a place replaces the whole view, so it goes first; TakeJulia looks at the
  // width, so it follows it; and the test for --find-minibrot reads view.julia, which TakeJulia
  // sets.
  ZoomView& view = line.options.view;
  std::string error;
  if (!values.placeName.empty() && !TakePlace(line, values)) return false;
  if (values.centre.size() == 2 && !SetViewCentre(view, values.centre[0], values.centre[1], error))
    return Refuse(line, error);
  // With a place the width is skipped here, as TakePlace has applied it before counting the steps.
  if (values.placeName.empty() && !values.width.empty() && !SetViewWidth(view, values.width, error))
    return Refuse(line, error);
  if (values.julia.size() == 2 && !TakeJulia(line, values)) return false;
  if (line.findMinibrot && (!values.placeName.empty() || view.julia))
    return Refuse(line, "--find-minibrot looks from a --center and --width: leave out --place and --julia");
  return true;
}

}  // namespace

RecorderCommandLine ReadRecorderCommandLine(int argc, const char* const* argv) {
  RecorderCommandLine line;
  CLI::App app{HelpParagraphs(kDescription), "zoomrec"};
  app.footer(HelpParagraphs(std::string(kExitCodes) + "\n\n" + NumbersHelp()));
  // Without this CLI11 would throw its own error at a second recording name. The spare words are
  // kept instead, and UnplacedWords turns them into the refusal below.
  app.allow_extras();
  app.set_version_flag("--version", std::string("zoomrec ") + ZOOMPLAY_VERSION);
  std::string error;
  // The default centre is set as text before the parse and stays unless --center or --place
  // replaces it.
  SetViewCentre(line.options.view, "-0.743643887037151", "0.131825904205330", error);
  ParsedValues values;
  AddRecorderOptions(app, line, values);
  FitHelp(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version, --list-places
    // Success is a kind of ParseError, so its handler has to stand first, or --help would end as a
    // bad option. The stream catches what CLI11 would print, and the text is appended because
    // --list-places has filled line.output by then.
    std::ostringstream output;
    line.exitCode = app.exit(e, output);
    line.output += output.str();
    return line;
  } catch (const CLI::ParseError& e) {
    Refuse(line, PlainParseError(app, e, "name the recording to write, such as zoom0001.fra") + kHelpHint);
    return line;
  }
  const std::string unplaced = UnplacedWords(app, "one recording at a time: leave out ");
  if (!unplaced.empty()) {
    Refuse(line, unplaced + kHelpHint);
    return line;
  }
  if (line.resume) {
    // Going through the options by their count catches those added later as well: whatever was
    // given besides --resume and OUTPUT is refused, and the first one found is named.
    for (const CLI::Option* option : app.get_options())
      if (option->count() > 0 && option->get_name() != "--resume" && option->get_name() != "OUTPUT") {
        Refuse(line,
               "--resume continues with the options the recording was begun with: leave out " + option->get_name());
        return line;
      }
    // TakeView is not called, so line.options still holds the default view; the interrupted run's
    // own options have to take its place before recording.
    line.record = true;
    return line;
  }
  // When this is false, Refuse has already set the exit code and the message.
  line.record = TakeView(line, values);
  return line;
}
