#include "player/showing.h"
#include "recorder/recorder.h"

namespace {

// A showing of the live zoom: it computes every value the refill asks for
// and walks the recorder's own path.
struct LiveShowing {
  Recorder recorder;
  PathWalk walk;
  uint32_t limit = 0;
};

uint8_t NextStretch(LiveShowing& showing) { return NextWalkedStretch(showing.walk); }

void StretchAndRefill(FrameBuffer frame, uint8_t a, LiveShowing& showing) {
  RecordStep(showing.recorder, frame, a, nullptr);
}

bool UsedUp(const LiveShowing& showing) { return showing.recorder.step >= showing.limit; }

// How far the showing has come, for the export's progress bar: its steps
// against its limit.
int32_t Progress(const LiveShowing& showing) { return static_cast<int32_t>(showing.recorder.step); }
int32_t Length(const LiveShowing& showing) { return static_cast<int32_t>(showing.limit); }

}  // namespace

void RunLiveShowing(Run& run) {
  static const std::vector<uint8_t> path = TrackingPath();
  const std::vector<ZoomLocation>& places = ZoomLocations();
  const ZoomLocation& place = places[RandomInteger(static_cast<uint32_t>(places.size()))];
  run.recordingName = std::string(place.name).substr(0, kRecordingNameLength);
  LiveShowing showing;
  showing.walk.bytes = &path;
  showing.limit = PrecisionLimit(place.view);
  StartRecorder(showing.recorder, place.view, WalkedStretches(path, showing.limit), showing.limit);
  PlayShowing(
      run, showing, [&]() { RecordInitialFrame(showing.recorder, run.frame, nullptr); }, []() {});
}
