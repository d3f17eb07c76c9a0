// The reference orbit of a build without high-precision arithmetic (the
// page): there is none. Nothing starts a deep zoom there, since the demo
// offers only the places doubles reach; anything that asks is told so.
#include <cmath>
#include <cstdlib>

#include "deep/deep.h"

bool StartReferenceOrbit(ReferenceOrbit& reference, const std::string&, const std::string&, int64_t,
                         std::string& error) {
  reference = ReferenceOrbit{};
  error = "this build has no high-precision arithmetic for deep zooms";
  return false;
}

void FreeReferenceOrbit(ReferenceOrbit&) {}

void ExtendReferenceOrbit(ReferenceOrbit&, int64_t) {}

// Without high precision a number is what a double makes of it: every
// width a view of doubles can have.
bool ParseExtReal(const std::string& text, ExtReal& value) {
  char* end = nullptr;
  const double x = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(x) || x == 0) return false;
  value = ExtFromDouble(x);
  return true;
}

bool DeepZoomAvailable() { return false; }

bool FindMinibrotFrom(const MinibrotView&, Minibrot& found, std::string& error) {
  found = Minibrot{};
  error = "this build has no high-precision arithmetic to find a minibrot with";
  return false;
}
