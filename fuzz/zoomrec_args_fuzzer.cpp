// libFuzzer target: zoomrec's command line, read by the recorder's own
// ReadRecorderCommandLine (recorder/options.h), then the recording's name
// (RecordingName) and the checks that RecordZoom makes of the view before
// it opens a file (its width and centre, how deep its digits and doubles
// reach), which take what the number readers made of the command line. The
// search for a minibrot is work and is left out. The input is the argument
// vector (see CutArguments).
//
// Such a run ends with 0, 64 for a command line or view the program
// refuses, or 73 for an output that names a folder, each refusal with its
// message; anything else is a finding, as is every way out of the process.
#include <string>

#include "fuzz_input.h"
#include "platform/runtime.h"
#include "recorder/options.h"
#include "recorder/recorder.h"

namespace {

// What RecordZoom refuses before its first file; the zooms that its
// messages name are made too.
int ViewChecked(const RecorderOptions& options, std::string& error) {
  const ZoomView& view = options.view;
  error = ViewProblem(view);
  if (!error.empty()) return kExitUsage;
  const uint32_t limit = DepthStepLimit(view);
  const std::string zooms = DigitsDepthText(view) + ", " + ZoomText(view, limit);
  if (limit == 0) {
    error = "the view is too narrow: " + zooms;
    return kExitUsage;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ArgumentWords arguments;
  CutArguments("zoomrec", data, size, arguments);
  const RecorderCommandLine line = ReadRecorderCommandLine(arguments.count(), arguments.vector.data());
  int code = line.exitCode;
  std::string message = line.message;
  if (line.record) {
    RecorderOptions options = line.options;
    code = RecordingName(line.outputName, options.output, message);
    if (code == 0) code = ViewChecked(options, message);
  }
  if (code != 0 && code != kExitUsage && code != kExitCannotCreate) CheckFailed("exit code " + std::to_string(code));
  if (code != 0 && message.empty()) CheckFailed("exit code " + std::to_string(code) + " without a message");
  if (!line.record && code == 0 && line.output.empty()) CheckFailed("an end without its text");
  return 0;
}
