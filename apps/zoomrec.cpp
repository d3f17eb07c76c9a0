// zoomrec: makes a recording (and its path file) from a live zoom into the
// Mandelbrot set, to be played by zoomplay exactly as recorded.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/shutdown.h"
#include "recorder/recorder.h"

namespace {

constexpr const char* kFooter =
    "Exit codes: 0 the recording is written; 64 a bad option, or a view that cannot be recorded (nothing is\n"
    "written); 73 a file cannot be created or read; 74 a file cannot be written (nothing is left under its\n"
    "name); 128+N ended by signal N (the unfinished recording is removed).";

int Fail(int code, const std::string& message) {
  Explain(message);
  return code;
}

// A whole number of steps the recorder can make, for --steps.
std::string StepsProblem(const std::string& text) {
  char* end = nullptr;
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

}  // namespace

int main(int argc, char** argv) {
  SetProgramName("zoomrec");
  CLI::App app{"Records a zoom into the Mandelbrot set (or a Julia set) as OUTPUT.fra, with its path file.",
               "zoomrec"};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("zoomrec ") + ZOOMPLAY_VERSION);
  RecorderOptions options;
  ZoomView& view = options.view;
  view.centreRe = -0.743643887037151;
  view.centreIm = 0.131825904205330;
  std::vector<double> centre, julia;
  app.add_option("--center", centre, "Centre of the zoom (default -0.743643887037151 0.131825904205330)")
      ->expected(2)
      ->type_name("RE IM");
  app.add_option("--width", view.width, "Width of the first view across the 320 columns (default 3.0)");
  app.add_option("--julia", julia, "Render the Julia set of this parameter instead of the Mandelbrot set")
      ->expected(2)
      ->type_name("RE IM");
  app.add_option("--maxiter", view.maxIterations, "Iteration limit of every value of the recording (default: 1000, and 250 more for every "
                 "doubling of the zoom, up to the depth where the value's pixel leaves the screen)")
      ->check(CLI::Range(1, 100000000));
  app.add_option("--steps", options.steps, "Playback steps to record (default: as deep as double precision allows; at most "
                 + std::to_string(kMostSteps) + ")")
      ->check(CLI::Validator(StepsProblem, "STEPS"));
  app.add_option("--path", options.pathFile, "Path file to follow; written with the tracking path when missing")
      ->type_name("FILE");
  app.add_option("--last-frame", options.lastFrame, "Write the recorder's last frame as an indexed PNG")->type_name("FILE");
  app.add_flag("--check", options.check,
               "Print the tracking error over the recording and over 400,000 steps of the path, and how the "
               "frames agree with full renders");
  std::string outputName;
  app.add_option("OUTPUT", outputName, "The recording to write (.fra is added to a name without an extension)")
      ->required()
      ->type_name("OUTPUT.fra");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    Explain(e.what());
    std::fputs("Run 'zoomrec --help' for the options.\n", stderr);
    return kExitUsage;
  }
  if (centre.size() == 2) {
    view.centreRe = centre[0];
    view.centreIm = centre[1];
  }
  if (julia.size() == 2) {
    view.julia = true;
    view.juliaRe = julia[0];
    view.juliaIm = julia[1];
  }
  std::string error;
  if (const int code = RecordingName(outputName, options.output, error)) return Fail(code, error);
  options.progress = isatty(STDERR_FILENO);
  const RecordedZoom done = RecordZoom(options);
  if (done.exitCode != 0) return Fail(done.exitCode, done.error);
  std::fputs(RecordingSummary(options, done).c_str(), stdout);
  return 0;
}
