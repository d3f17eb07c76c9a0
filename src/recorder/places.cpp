/*
 * Works out where the zoom into a built-in place ends and writes the texts that name the places.
 * OfferedPlaces filters the table for both the list and the suggestion after a mistyped name, so
 * neither names a place this build cannot zoom into. PlaceList takes its step counts from
 * StepsToEnd, as the command line does for --place.
 */
#include "recorder/places.h"

#include <cstdio>

#include "platform/text.h"

uint32_t StepsToEnd(const ZoomView& view, const Place& place) {
  return place.depth == PlaceDepth::kDoubles ? PrecisionStepLimit(view) : StepsToPlace(view, place);
}

std::vector<const Place*> OfferedPlaces() {
  std::vector<const Place*> offered;
  for (const Place& place : Places())
    if (place.depth == PlaceDepth::kDoubles || DeepZoomAvailable()) offered.push_back(&place);
  return offered;
}

std::string PlaceList() {
  // The description goes on the row while the row fits a terminal's width,
  // else on a line of its own below it.
  constexpr size_t kWidth = 80;
  std::string list = "Built-in places (zoomrec --place NAME, zoomplay --demo --place NAME):\n";
  for (const Place* place : OfferedPlaces()) {
    const ZoomView view = PlaceView(*place);
    const uint32_t steps = StepsToEnd(view, *place);
    const std::string zoom = place->depth == PlaceDepth::kDoubles ? ZoomText(view, steps) : place->zoom;
    // A view without a limit of its own shows the limit of its last step, the highest it reaches.
    const long long iterations = view.maxIterations > 0 ? view.maxIterations : StepIterationLimit(view, steps);
    char row[128];
    std::snprintf(row, sizeof row, "  %-10s zoom %-8s %8lld iterations", place->name, zoom.c_str(), iterations);
    const std::string description = place->description;
    // With no field overflowing, the row takes 46 characters, so a description of up to 32 stays
    // on it.
    const bool fits = std::string(row).size() + 2 + description.size() <= kWidth;
    list += row + std::string(fits ? "  " : "\n             ") + description + "\n";
  }
  return list;
}

std::string UnknownPlace(const std::string& name) {
  std::vector<std::string> names;
  for (const Place* place : OfferedPlaces()) names.push_back(place->name);
  const std::string nearest = NearestName(name, names);
  return "no built-in place is called '" + name + "'" + (nearest.empty() ? "" : " (did you mean " + nearest + "?)");
}
