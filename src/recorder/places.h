// The views of the built-in places, whose table is the deep engine's
// (Places() in deep/deep.h).
#pragma once

#include <cstdint>
#include <vector>

#include "deep/deep.h"
#include "recorder/view.h"

// The places of double depth, for the live demo, which zooms into them as
// far as doubles reach.
struct ZoomLocation {
  const char* name;
  ZoomView view;
};
const std::vector<ZoomLocation>& ZoomLocations();
// The view of a built-in place: its centre, width 3, its iteration limit;
// for a place of double depth the doubles nearest its centre, and the limit
// of each step's depth.
ZoomView PlaceView(const DeepPlace& place);
// The steps from the view's first width to the place's zoom.
uint32_t StepsToPlace(const ZoomView& view, const DeepPlace& place);
