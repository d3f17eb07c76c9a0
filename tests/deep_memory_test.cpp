#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "recorder/recorder.h"
#include "testdir.h"

// What the deep engine says it holds per point of its reference is what
// work is refused by before memory runs out: it must not fall short of
// what an engine really holds, nor ask for much more. A deep view whose
// centre never escapes keeps a reference orbit as long as its iteration
// limit: where memory cannot hold that, zoomrec refuses before any work,
// with a plain message, instead of failing an allocation later.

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

namespace {

// The Misiurewicz point i, to 120 decimals: its orbit never escapes.
std::string PointI() { return "1." + std::string(120, '0'); }

// zoomrec with its address space limited (ulimit -v, in kilobytes).
ProgramResult RunZoomrecWithin(uint64_t kilobytes, const std::vector<std::string>& arguments,
                               const std::string& directory) {
  const std::string command = "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"";
  std::vector<std::string> shell = {"-c", command, ZOOMREC_BINARY};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  return RunProgram("/bin/sh", shell, directory);
}

}  // namespace

TEST(DeepMemory, ALimitMemoryCannotHoldIsRefusedBeforeTheWork) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit of it leaves";
#endif
  struct Case {
    const char* maxiter;
    bool refused;
  };
  // 2 GB of address space: 100 million points of a reference with its
  // tables take many times that, 20,000 a few megabytes.
  const Case cases[] = {{"100000000", true}, {"20000", false}};
  for (const Case& c : cases) {
    TempDir dir;
    const ProgramResult result = RunZoomrecWithin(
        2u << 20, {"--center", "0", PointI(), "--width", "1e-100", "--maxiter", c.maxiter, "--steps", "1", "z.fra"},
        dir.path);
    const bool written = std::filesystem::exists(dir.File("z.fra"));
    if (c.refused) {
      EXPECT_EQ(result.exitCode, kExitNoMemory) << result.err;
      EXPECT_NE(result.err.find("--maxiter of at most"), std::string::npos) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_FALSE(written);
    } else {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_TRUE(written);
    }
  }
}
