// The live demo's colouring at the deep places: the knee it takes from its
// table is the one the recorder chooses for the demo's zoom of the place,
// from the samples of its views.
#include <gtest/gtest.h>

#include <string>

#include "player/player.h"
#include "recorder/recorder.h"

namespace {

#ifdef __SANITIZE_ADDRESS__
// The samples of the deepest places take minutes under the sanitizers.
constexpr size_t kPlacesChecked = 2;
#else
constexpr size_t kPlacesChecked = SIZE_MAX;
#endif

TEST(DemoColouring, EveryDeepPlaceTakesTheKneeTheRecorderChooses) {
  if (!DeepZoomAvailable()) GTEST_SKIP() << "no deep zoom in this build";
  size_t checked = 0;
  for (const DeepPlace& place : DeepPlaces()) {
    if (checked++ == kPlacesChecked) break;
    SCOPED_TRACE(place.name);
    ZoomView view = PlaceView(place);
    view.blaTolerance = kDemoBlaTolerance;
    Recorder recorder;
    const uint32_t steps = StepsToPlace(view, place);
    StartRecorder(recorder, view, WalkedStretches(DefaultTrackingPath(), steps), steps);
    EXPECT_EQ(DemoPlaceKnee(place.name), recorder.view.colouring.knee);
  }
}

}  // namespace
