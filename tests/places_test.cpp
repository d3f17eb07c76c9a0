#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "recorder/recorder.h"

// Every built-in place as the demo and zoomrec --place zoom into it: the
// centre's digits name a point all the way to the place's end, and the first
// view shows a picture rather than one colour. A place added with digits cut
// short, or with a centre mistyped off the set, fails here.

namespace {

struct BuiltInPlace {
  std::string name;
  ZoomView view;
  uint32_t steps;  // to the place's end
  bool deep;       // past double precision
};

// Every row of the table of places as the live demo takes it
// (player/live_showing.cpp): those of double depth to where doubles end,
// the deep ones to their zoom.
std::vector<BuiltInPlace> BuiltInPlaces() {
  std::vector<BuiltInPlace> places;
  for (const Place& place : Places()) {
    const ZoomView view = PlaceView(place);
    const bool deep = place.depth == PlaceDepth::kDeep;
    places.push_back({place.name, view, deep ? StepsToPlace(view, place) : PrecisionStepLimit(view), deep});
  }
  return places;
}

// The values of the first view at every tenth pixel of the frame, at the
// coordinates the recorder gives its initial frame and with its iteration
// limit, by escape count: enough to tell a picture from one colour, cheap at
// any limit.
std::set<uint8_t> FirstViewValues(ZoomView view) {
  // Escape counts: a smooth colouring gives bands to a view far off the set.
  view.colouring.transfer = ColourTransfer::kCount;
  const double spacing = view.width / kFrameWidth;
  std::vector<double> re, im;
  for (int x = 5; x < kFrameWidth; x += 10)
    for (int y = 5; y < kFrameHeight; y += 10) {
      re.push_back(view.centreRe + (x - kCentreX) * spacing);
      im.push_back(view.centreIm + (kCentreY - y) * spacing * kRowSpacing);
    }
  const int limit = view.maxIterations ? view.maxIterations : StepIterationLimit(view, 0);
  std::vector<uint8_t> values(re.size());
  PointValues(view, re.data(), im.data(), static_cast<int>(re.size()), limit, values.data());
  return std::set<uint8_t>(values.begin(), values.end());
}

TEST(BuiltInPlaces, DigitsReachTheEndOfEveryPlace) {
  const std::vector<BuiltInPlace> places = BuiltInPlaces();
  ASSERT_EQ(places.size(), ZoomLocations().size() + DeepPlaces().size());
  for (const BuiltInPlace& place : places) {
    SCOPED_TRACE(place.name + " to zoom " + ZoomText(place.view, place.steps));
    EXPECT_TRUE(ViewProblem(place.view).empty()) << ViewProblem(place.view);
    EXPECT_GT(place.steps, 0u);
    EXPECT_LE(place.steps, DepthStepLimit(place.view)) << "its digits end at zoom " << DigitsDepthText(place.view);
    // A deep place goes past doubles on the digits of its centre alone; one
    // that doubles reach is a place of double depth.
    if (place.deep) {
      EXPECT_LE(place.steps, DigitsStepLimit(place.view)) << "its digits end at zoom " << DigitsDepthText(place.view);
      EXPECT_GT(place.steps, PrecisionStepLimit(place.view));
    }
  }

  // The check bites: the deepest place with its centre cut to 100 decimals.
  const DeepPlace& deepest = DeepPlaces().back();
  DeepPlace cut = deepest;
  const std::string re = std::string(deepest.re).substr(0, 103), im = std::string(deepest.im).substr(0, 102);
  cut.re = re.c_str();
  cut.im = im.c_str();
  const ZoomView cutView = PlaceView(cut);
  EXPECT_GT(StepsToPlace(cutView, cut), DepthStepLimit(cutView));
}

TEST(BuiltInPlaces, FirstViewIsNoUniformColour) {
  for (const BuiltInPlace& place : BuiltInPlaces()) {
    SCOPED_TRACE(place.name);
    EXPECT_GT(FirstViewValues(place.view).size(), 1u);
  }

  // The check bites: a centre mistyped far off the set shows one colour.
  ZoomView off = ZoomLocations().front().view;
  off.centreRe = 7.4;
  EXPECT_EQ(FirstViewValues(off).size(), 1u);
}

}  // namespace
