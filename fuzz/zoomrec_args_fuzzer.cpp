// libFuzzer target: zoomrec's command line, read by the program's own main
// (apps/zoomrec.cpp, compiled in here with main renamed). The work is
// caught here: the search for a minibrot reports that it found none, and
// the recording stops after the checks that RecordZoom makes of the view
// before it opens a file (its width and centre, how deep its digits and
// doubles reach), which take what the number readers made of the command
// line. The input is the argument vector (see CutArguments).
//
// Such a run ends with 0, 64 for a command line or view the program
// refuses, or 73 for an output that names a folder; anything else is a
// finding, as is every way out of the process.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/runtime.h"
#include "platform/shutdown.h"
#include "recorder/recorder.h"

namespace {

bool NoMinibrotSearched(const ZoomView&, Minibrot& found, std::string& error) {
  found = Minibrot{};
  error = "no minibrot is looked for here";
  return false;
}

RecordedZoom ViewChecked(const RecorderOptions& options) {
  RecordedZoom done;
  const ZoomView& view = options.view;
  done.error = ViewProblem(view);
  if (!done.error.empty()) {
    done.exitCode = kExitUsage;
    return done;
  }
  const uint32_t limit = DepthStepLimit(view);
  // The zooms that its messages name.
  const std::string zooms = DigitsDepthText(view) + ", " + ZoomText(view, limit);
  if (limit == 0) {
    done.exitCode = kExitUsage;
    done.error = "the view is too narrow: " + zooms;
    return done;
  }
  done.steps = options.steps ? std::min(options.steps, limit) : limit;
  done.bytes = kInitialFrameValues;
  return done;
}

}  // namespace

int ZoomrecMain(int argc, char** argv);

#define main ZoomrecMain
#define FindMinibrot NoMinibrotSearched
#define RecordZoom ViewChecked
#include "../apps/zoomrec.cpp"
#undef main
#undef FindMinibrot
#undef RecordZoom

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ArgumentWords arguments;
  CutArguments("zoomrec", data, size, arguments);
  const int code = ZoomrecMain(arguments.count(), arguments.vector.data());
  if (code != 0 && code != kExitUsage && code != kExitCannotCreate) CheckFailed("exit code " + std::to_string(code));
  return 0;
}
