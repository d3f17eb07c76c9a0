#include <gtest/gtest.h>

#include <string>

#include "recorder/recorder.h"

// What the deep engine says it holds per point of its reference is what
// work is refused by before memory runs out: it must not fall short of
// what an engine really holds, nor ask for much more.

namespace {

TEST(DeepMemory, BytesPerIterationBoundWhatAnEngineHolds) {
  struct Case {
    const char* place;
    const char* zoom;
    int64_t iterations;
  };
  for (const Case& c : {Case{"leaves", "1e100", 20000}, Case{"window", "1e40", 60000}}) {
    SCOPED_TRACE(std::string(c.place) + " at " + c.zoom);
    const DeepPlace* place = FindDeepPlace(c.place);
    ASSERT_NE(place, nullptr);
    ExtReal zoom;
    ASSERT_TRUE(ParseExtReal(c.zoom, zoom));
    const ExtReal spacing = ExtFromDouble(3.0 / 320) / zoom;
    DeepEngine engine;
    std::string error;
    ASSERT_TRUE(StartDeepEngine(engine, place->re, place->im,
                                ReferencePrecisionBits(static_cast<double>(zoom.exponent)), DeepSettings{}, error))
        << error;
    PrepareDeepEngine(engine, c.iterations, spacing, spacing * ExtFromDouble(200));
    ASSERT_TRUE(engine.shallow);  // both tables made
    const double points = static_cast<double>(engine.reference.orbit.size());
    const double held = static_cast<double>(ReferenceOrbitBytes(engine.reference) + BlaTableBytes(engine.deepTable) +
                                            BlaTableBytes(engine.shallowTable));
    EXPECT_LE(held, points * static_cast<double>(DeepBytesPerIteration()));
    EXPECT_GE(held, 0.9 * points * static_cast<double>(DeepBytesPerIteration()));
    FreeDeepEngine(engine);
  }
}

}  // namespace
