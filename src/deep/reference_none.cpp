// The reference orbit of a build without high-precision arithmetic (the
// page): there is none. Nothing starts a deep zoom there, since the demo
// offers only the places doubles reach; anything that asks is told so.
#include "deep/deep.h"

bool StartReferenceOrbit(ReferenceOrbit& reference, const std::string&, const std::string&, int64_t,
                         std::string& error) {
  reference = ReferenceOrbit{};
  error = "this build has no high-precision arithmetic for deep zooms";
  return false;
}

void FreeReferenceOrbit(ReferenceOrbit&) {}

void ExtendReferenceOrbit(ReferenceOrbit&, int64_t) {}

bool ParseExtReal(const std::string&, ExtReal&) { return false; }

bool DeepZoomAvailable() { return false; }

bool FindMinibrotFrom(const MinibrotView&, Minibrot& found, std::string& error) {
  found = Minibrot{};
  error = "this build has no high-precision arithmetic to find a minibrot with";
  return false;
}
