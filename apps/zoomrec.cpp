// zoomrec: makes a recording (and its path file) from a live zoom into the
// Mandelbrot set, to be played by zoomplay exactly as recorded.
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/shutdown.h"
#include "recorder/recorder.h"

namespace {

int Fail(int code, const std::string& message) {
  Explain(message);
  return code;
}

// The view aimed at the minibrot nearest it, with the steps into it.
bool AimAtNearestMinibrot(RecorderOptions& options, std::string& error) {
  Minibrot minibrot;
  if (!FindMinibrot(options.view, minibrot, error)) return false;
  const bool framed = options.steps == 0;
  AimAtMinibrot(options.view, minibrot, options.steps);
  const std::string problem = framed ? FramingProblem(options.view, options.steps) : "";
  if (!problem.empty()) {
    error = "no zoom into the period-" + std::to_string(minibrot.period) + " minibrot at " + minibrot.re + " " +
            minibrot.im + ": " + problem;
    return false;
  }
  std::printf("minibrot of period %lld at %s %s, zoom %s after %u steps\n", static_cast<long long>(minibrot.period),
              minibrot.re.c_str(), minibrot.im.c_str(), ZoomText(options.view, options.steps).c_str(), options.steps);
  std::fflush(stdout);
  return true;
}

// The command line the interrupted recording was begun with, read anew,
// its names taken from where it ran; the recording is the one named now.
bool TakeResumedLine(RecorderCommandLine& line, std::string& error) {
  const std::string given = line.outputName;
  std::string name;
  if (RecordingName(given, name, error) != 0) return false;
  ResumeRecord record;
  if (!ReadResumeFile(name, record, error)) return false;
  std::vector<const char*> argv{"zoomrec"};
  for (const std::string& argument : record.arguments) argv.push_back(argument.c_str());
  RecorderCommandLine resumed = ReadRecorderCommandLine(static_cast<int>(argv.size()), argv.data());
  if (!resumed.record || resumed.resume) {
    error = "cannot resume '" + name + "': its options are refused now: " + resumed.message;
    return false;
  }
  RecorderOptions& options = resumed.options;
  options.pathFile = FromDirectory(record.directory, options.pathFile);
  options.lastFrame = FromDirectory(record.directory, options.lastFrame);
  options.arguments = record.arguments;
  options.argumentsDirectory = record.directory;
  options.resume = true;
  options.keptPathDigest = record.pathDigest;
  resumed.outputName = given;
  line = resumed;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramName("zoomrec");
  RecorderCommandLine line = ReadRecorderCommandLine(argc, argv);
  if (!line.record) {
    std::fputs(line.output.c_str(), stdout);
    if (!line.message.empty()) Explain(line.message);
    return line.exitCode;
  }
  std::string error;
  if (line.resume && !TakeResumedLine(line, error)) return Fail(kExitCannotCreate, error);
  RecorderOptions& options = line.options;
  if (!options.resume) options.arguments.assign(argv + 1, argv + argc);
  if (line.findMinibrot && !AimAtNearestMinibrot(options, error)) return Fail(kExitUsage, error);
  if (const int code = RecordingName(line.outputName, options.output, error)) return Fail(code, error);
  options.progress = isatty(STDERR_FILENO);
  try {
    const RecordedZoom done = RecordZoom(options);
    if (done.exitCode != 0) return Fail(done.exitCode, done.error);
    std::fputs(RecordingSummary(options, done).c_str(), stdout);
  } catch (const std::bad_alloc&) {
    RunShutdown();  // the unfinished recording goes
    return Fail(kExitNoMemory,
                "memory ran out, so the recording is not written; a lower --maxiter or a shallower view needs less");
  }
  return 0;
}
