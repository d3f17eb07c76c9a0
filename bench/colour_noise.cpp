// How noisy the recorder's pictures are under a colouring: records the
// default zoom and the built-in places and prints, every so many steps, the
// share of neighbouring pixels outside the set whose bands differ by more
// than 2 (around the cycle of 255), and how many bands the frame shows.
// Places of double depth are recorded step by step; a deep place's frames
// are first frames of recordings that start at that depth (a deep zoom to
// its end takes hours), every so many steps where it is shallow enough,
// spread over its depth where not.
//
//   colournoise [--colours NAME] [--density X] [--knee COUNT] [--every STEPS]
//               [--deep-frames N] [--frames DIR] [PLACE...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/png.h"
#include "recorder/recorder.h"

namespace {

struct Settings {
  Colouring colouring;
  uint32_t every = 500;
  int deepFrames = 12;
  std::string frames;  // folder for PNGs of the measured frames, or none
  std::vector<std::string> places;
};

struct FrameMeasure {
  double noise = 0;  // share of neighbouring pairs outside whose bands differ by more than 2
  int bands = 0;     // distinct bands among the pixels outside
};

FrameMeasure Measure(const uint8_t* pixels) {
  FrameMeasure m;
  long pairs = 0, noisy = 0;
  bool seen[256] = {};
  for (int y = 1; y < kFrameHeight - 1; ++y)
    for (int x = 1; x < kFrameWidth - 2; ++x) {
      const int a = pixels[y * kFrameWidth + x], b = pixels[y * kFrameWidth + x + 1];
      if (a != 0) seen[a] = true;
      if (a == 0 || b == 0) continue;
      const int d = std::abs(a - b);
      ++pairs;
      if (std::min(d, 255 - d) > 2) ++noisy;
    }
  m.noise = pairs ? static_cast<double>(noisy) / static_cast<double>(pairs) : 0;
  m.bands = static_cast<int>(std::count(seen, seen + 256, true));
  return m;
}

void Palette(uint8_t* registers) {
  registers[0] = registers[1] = registers[2] = 0;
  for (int i = 1; i < 256; ++i) {
    const double t = (i - 1) / 255.0 * 6.283185307179586;
    for (int k = 0; k < 3; ++k) registers[3 * i + k] = static_cast<uint8_t>(31.5 + 31.5 * std::sin(t + 2.0943951 * k));
  }
}

void Report(const Settings& s, const std::string& place, uint32_t step, const std::string& zoom,
            const uint8_t* pixels) {
  const FrameMeasure m = Measure(pixels);
  std::printf("%-10s %7u %10s %6.1f%% %4d\n", place.c_str(), step, zoom.c_str(), 100 * m.noise, m.bands);
  std::fflush(stdout);
  if (s.frames.empty()) return;
  uint8_t registers[kColourRegisterBytes];
  Palette(registers);
  char name[64];
  std::snprintf(name, sizeof name, "/%s-%07u.png", place.c_str(), step);
  std::string error;
  if (!WriteIndexedPng(s.frames + name, pixels, registers, error))
    std::fprintf(stderr, "%s%s: %s\n", s.frames.c_str(), name, error.c_str());
}

// A zoom recorded step by step, measured every s.every steps and at its end.
void MeasureRecorded(const Settings& s, const std::string& name, ZoomView view, uint32_t steps) {
  view.colouring = s.colouring;
  const std::vector<uint8_t> stretches = WalkedStretches(DefaultTrackingPath(), steps);
  Recorder recorder;
  StartRecorder(recorder, view, stretches, steps);
  std::vector<uint8_t> pixels(kFrameBytes);
  FrameBuffer frame{pixels.data()};
  RecordInitialFrame(recorder, frame, nullptr);
  for (uint32_t step = 1; step <= steps; ++step) {
    RecordStep(recorder, frame, stretches[step - 1], nullptr);
    if (step % s.every == 0 || step == steps) Report(s, name, step, ZoomText(view, step), pixels.data());
  }
}

// The first frame of a recording of the place from the depth of each step,
// with the colouring a recording of the whole place takes.
void MeasureDeep(const Settings& s, const DeepPlace& place) {
  ZoomView whole = PlaceView(place);
  whole.colouring = s.colouring;
  const uint32_t steps = StepsToPlace(whole, place);
  std::vector<uint32_t> at;
  if (steps / s.every <= static_cast<uint32_t>(s.deepFrames)) {
    for (uint32_t step = s.every; step < steps; step += s.every) at.push_back(step);
  } else {
    for (int i = 1; i < s.deepFrames; ++i)
      at.push_back(static_cast<uint32_t>(static_cast<uint64_t>(steps) * i / s.deepFrames));
  }
  at.push_back(steps);
  Recorder probe;
  StartRecorder(probe, whole, WalkedStretches(DefaultTrackingPath(), 1), steps);
  const Colouring colouring = probe.view.colouring;
  for (uint32_t step : at) {
    ZoomView view = whole;
    view.colouring = colouring;
    char width[64];
    // Whole digits: 3e-12.5 is 3 x 10^-12 x 10^-0.5.
    const double log10Width = std::log10(3.0) - Log2ZoomAt(whole, step) * std::log10(2.0);
    const double exponent = std::floor(log10Width);
    std::snprintf(width, sizeof width, "%.9fe%.0f", std::pow(10.0, log10Width - exponent), exponent);
    std::string error;
    if (!SetViewWidth(view, width, error)) {
      std::fprintf(stderr, "%s: %s\n", width, error.c_str());
      continue;
    }
    Recorder recorder;
    StartRecorder(recorder, view, WalkedStretches(DefaultTrackingPath(), 1), 1);
    std::vector<uint8_t> pixels(kFrameBytes);
    FrameBuffer frame{pixels.data()};
    RecordInitialFrame(recorder, frame, nullptr);
    Report(s, place.name, step, ZoomText(whole, step), pixels.data());
  }
}

bool ReadColours(const char* name, Colouring& colouring) {
  for (const ColouringName& n : ColouringNames())
    if (std::strcmp(n.name, name) == 0) {
      colouring.transfer = n.transfer;
      return true;
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--colours" && hasValue) {
      if (!ReadColours(argv[++i], s.colouring)) return std::fprintf(stderr, "no colouring '%s'\n", argv[i]), 64;
    } else if (arg == "--density" && hasValue) {
      s.colouring.density = std::atof(argv[++i]);
    } else if (arg == "--knee" && hasValue) {
      s.colouring.knee = std::atof(argv[++i]);
    } else if (arg == "--every" && hasValue) {
      s.every = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
    } else if (arg == "--deep-frames" && hasValue) {
      s.deepFrames = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--frames" && hasValue) {
      s.frames = argv[++i];
      std::error_code made;
      std::filesystem::create_directories(s.frames, made);
      if (made) return std::fprintf(stderr, "cannot make '%s': %s\n", s.frames.c_str(), made.message().c_str()), 73;
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr,
                   "usage: colournoise [--colours NAME] [--density X] [--knee COUNT] [--every STEPS] [--deep-frames N] "
                   "[--frames DIR] [PLACE...]\n");
      return 64;
    } else {
      s.places.push_back(arg);
    }
  }
  if (s.places.empty()) {
    s.places.push_back("default");
    for (const Place& place : Places()) s.places.push_back(place.name);
  }
  std::printf("%-10s %7s %10s %7s %4s\n", "place", "step", "zoom", "noise", "bands");
  for (const std::string& name : s.places) {
    if (name == "default") {
      ZoomView view;
      std::string error;
      SetViewCentre(view, "-0.743643887037151", "0.131825904205330", error);
      MeasureRecorded(s, name, view, PrecisionStepLimit(view));
      continue;
    }
    const Place* place = nullptr;
    for (const Place& p : Places())
      if (name == p.name) place = &p;
    if (!place) return std::fprintf(stderr, "no place '%s'\n", name.c_str()), 64;
    if (place->depth == PlaceDepth::kDoubles) {
      const ZoomView view = PlaceView(*place);
      MeasureRecorded(s, name, view, PrecisionStepLimit(view));
    } else {
      MeasureDeep(s, *place);
    }
  }
  return 0;
}
