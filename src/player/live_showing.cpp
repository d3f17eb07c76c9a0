#include "player/showing.h"
#include "platform/text.h"
#include "recorder/recorder.h"

namespace {

// A showing of the live zoom: it takes every value the refill asks for from
// a recorder that walks the same path ahead of it.
struct LiveShowing {
  RecorderAhead* recorder = nullptr;
  PathWalk walk;
  uint32_t limit = 0;
  LiveShowing() = default;
  LiveShowing(const LiveShowing&) = delete;
  LiveShowing& operator=(const LiveShowing&) = delete;
  ~LiveShowing() { FreeRecorderAhead(recorder); }
};

uint8_t NextStretch(LiveShowing& showing) { return NextWalkedStretch(showing.walk); }

void StretchAndRefill(FrameBuffer frame, uint8_t a, LiveShowing& showing) { TakeStep(*showing.recorder, frame, a); }

bool PathRewound(const LiveShowing& showing) { return showing.walk.stepCounter == 0; }

bool UsedUp(const LiveShowing& showing) { return StepsTaken(*showing.recorder) >= showing.limit; }

// How far the showing has come, for the export's progress bar: its steps
// against its limit.
int32_t Progress(const LiveShowing& showing) { return static_cast<int32_t>(StepsTaken(*showing.recorder)); }
int32_t Length(const LiveShowing& showing) { return static_cast<int32_t>(showing.limit); }

// The demo's places: the views doubles reach the end of, then the deep
// places, zoomed into to their ends (past double precision the values come
// from the deep engine, its reference made while the first steps play).
struct LivePlace {
  std::string name;
  ZoomView view;
  uint32_t steps = 0;
};

// The recorder chooses a knee from samples of the whole zoom, the deepest
// view's among them, which needs the reference orbit of the place's end
// before the first value; the demo starts at once and makes the reference
// while its first steps play, so it takes the knee chosen beforehand
// (tests/demo_colouring_test.cpp holds each to the recorder's choice).
struct DemoKnee {
  const char* place;
  double knee;
};
constexpr DemoKnee kDemoKnees[] = {
    {"twins", 53},  {"window", 1728}, {"leaves", 277}, {"dust", 13258},
    {"flakes", 70}, {"waves", 117},   {"rings", 174},  {"star", 104},
};

std::vector<LivePlace> LivePlaces() {
  std::vector<LivePlace> places;
  for (const ZoomLocation& location : ZoomLocations())
    places.push_back({location.name, location.view, PrecisionStepLimit(location.view)});
  if (!DeepZoomAvailable()) return places;
  for (const DeepPlace& place : DeepPlaces()) {
    ZoomView view = PlaceView(place);
    view.blaTolerance = kDemoBlaTolerance;
    view.colouring.knee = DemoPlaceKnee(place.name);
    places.push_back({place.name, view, StepsToPlace(view, place)});
  }
  return places;
}

const std::vector<LivePlace>& TheLivePlaces() {
  static const std::vector<LivePlace> places = LivePlaces();
  return places;
}

}  // namespace

double DemoPlaceKnee(const std::string& name) {
  for (const DemoKnee& k : kDemoKnees)
    if (name == k.place) return k.knee;
  return 0;
}

bool DemoPlaceKnown(const std::string& name) {
  for (const LivePlace& place : TheLivePlaces())
    if (place.name == Lowercase(name)) return true;
  return false;
}

std::string DemoPlaceNames() {
  std::string names;
  for (const LivePlace& place : TheLivePlaces()) names += (names.empty() ? "" : ", ") + place.name;
  return names;
}

void RunLiveShowing(Run& run) {
  const std::vector<uint8_t>& path = DefaultTrackingPath();
  const std::vector<LivePlace>& places = TheLivePlaces();
  const LivePlace* chosen = nullptr;
  for (const LivePlace& place : places)
    if (place.name == run.options->demoPlace) chosen = &place;
  const LivePlace& place = chosen ? *chosen : places[RandomInteger(static_cast<uint32_t>(places.size()))];
  run.recordingName = place.name.substr(0, kRecordingNameLength);
  LiveShowing showing;
  showing.walk.bytes = &path;
  showing.limit = place.steps;
  PlayShowing(
      run, showing,
      [&]() {
        showing.recorder = NewRecorderAhead(place.view, WalkedStretches(path, showing.limit), run.frame);
        TakeInitialFrame(*showing.recorder, run.frame);
      },
      []() {});
}
