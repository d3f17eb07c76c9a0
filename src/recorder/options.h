// zoomrec's command line: the options read and turned into the view to
// record and the recording's options.
#pragma once

#include <string>

#include "recorder/record_zoom.h"

// What a command line comes to: a recording to make, or an end at once with
// an exit code, the text for standard output (--help, --version,
// --list-places) and the message for standard error (Explain puts the
// program's name before it).
struct RecorderCommandLine {
  bool record = false;
  RecorderOptions options;    // its output still to be named (RecordingName)
  std::string outputName;     // OUTPUT as given
  bool findMinibrot = false;  // the view is still to be aimed at the nearest minibrot
  bool resume = false;        // OUTPUT is an interrupted recording to continue with its own options
  int exitCode = 0;
  std::string output;
  std::string message;
};
// argv[0] is the program's own name, as in main.
RecorderCommandLine ReadRecorderCommandLine(int argc, const char* const* argv);
