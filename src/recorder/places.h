// The views of the built-in places, whose table is the deep engine's
// (Places() in deep/deep.h).
#pragma once

#include <cstdint>
#include <string>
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
// The steps from the view's first width to the place's end: its zoom, or
// for a place of double depth as far as doubles reach.
uint32_t StepsToEnd(const ZoomView& view, const Place& place);

// The places this build zooms into: all of them, or without deep zoom (the
// page) those of double depth.
std::vector<const Place*> OfferedPlaces();
// The list that --list-places writes (both programs): each offered place
// with the zoom where it ends, the iteration limit there and what it shows.
std::string PlaceList();
// "no place is called 'NAME'", with the nearest name when there is one.
std::string UnknownPlace(const std::string& name);
