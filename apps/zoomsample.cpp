// zoomsample: writes a small synthetic recording and its path file, for the
// quick start and the benchmarks.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "platform/output.h"
#include "recorder/recorder.h"

// Parses the options, makes the recording and its path as one pair in memory, and only then writes
// the two files into DIR under fixed names.
int main(int argc, char** argv) {
  CLI::App app{"Writes DIR/zoom0001.fra and DIR/dijuit.dat: a synthetic Mandelbrot zoom.", "zoomsample"};
  uint32_t steps = 600;
  int maxIterations = 200;
  std::string directory;
  bool noise = false;
  app.add_flag("--noise", noise, "Random values instead of a picture: every pixel asks for a value");
  app.add_option("--steps", steps, "Playback steps the recording lasts")->check(CLI::Range(1u, 100000u));
  app.add_option("--maxiter", maxIterations, "Iteration limit")->check(CLI::Range(1, 100000));
  app.add_option("DIR", directory, "Where to write the files")->required();
  // Returns from main here on --help or a refused value, so the ranges above hold for all that
  // follows.
  CLI11_PARSE(app, argc, argv);

  SyntheticRecording sample = MakeSyntheticRecording(BitReversedPath(), steps, maxIterations, {},
                                                     noise ? SyntheticPicture::kNoise : SyntheticPicture::kMandelbrot);
  std::string error;
  // The path goes first and || stops at a failure, so no recording is written without its path; if
  // the recording fails, dijuit.dat stays behind.
  if (!WriteWholeFile(directory + "/dijuit.dat", sample.path, error) ||
      !WriteWholeFile(directory + "/zoom0001.fra", sample.recording, error)) {
    std::fprintf(stderr, "zoomsample: cannot write into '%s'\n", directory.c_str());
    return 1;
  }
  std::printf("zoomsample: %u steps, %zu bytes in %s/zoom0001.fra\n", sample.steps, sample.recording.size(),
              directory.c_str());
  return 0;
}
