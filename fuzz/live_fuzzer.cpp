// libFuzzer target: the live zoom (zoomplay --demo) played through RunPlayer
// for a few steps, its place, seed, step limit and key presses of the
// input's making.
//
// The places are those of double depth: a deep place builds its reference
// orbit for seconds to minutes while a showing plays, far too long for an
// input. With no place named the showing would choose among all of them,
// so a place is always named. The values are computed on one core, so that
// parallel jobs do not compete for the others.
//
// Input layout (every field may be cut short):
//   byte 0      the place, modulo their number
//   bytes 1-4   the seed, little-endian
//   byte 5      the step limit less one, modulo kStepLimit
//   the rest    key presses, two bytes each: the step (modulo the limit,
//               from 1), then the key: below 8 an extended key, otherwise
//               that character code
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/platform.h"
#include "player/player.h"
#include "recorder/recorder.h"
#include "platform/workers.h"

namespace {

// Every showing computes its initial frame, 62,964 values of the place's
// first view, before the first step.
constexpr uint32_t kStepLimit = 8;

constexpr uint8_t kExtendedKeys[8] = {kScanUp,   kScanDown, kScanLeft, kScanRight,
                                      kScanHome, kScanEnd,  kScanF1,   kScanF12};

std::vector<std::string> places;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const ZoomLocation& location : ZoomLocations()) places.push_back(location.name);
  SetCoreLimit(1);
  // The final line of every run would flood the fuzzer's own output.
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  // What the live zoom makes once per run (its places, the tracking path),
  // made here rather than in the first input, where it would count against
  // the time limit of one input.
  PlayerOptions warmUp;
  warmUp.demo = true;
  warmUp.demoPlace = places.front();
  warmUp.seeded = true;
  warmUp.stepLimit = 1;
  if (RunPlayer(warmUp) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  PlayerOptions options;
  options.demo = true;
  options.demoPlace = places[in.Byte() % places.size()];
  options.seeded = true;
  options.seed = in.Long();
  options.stepLimit = 1 + in.Byte() % kStepLimit;
  while (!in.Empty()) {
    const uint32_t step = 1 + in.Byte() % options.stepLimit;
    const uint8_t key = in.Byte();
    options.keys.push_back(
        {step, key < 8 ? static_cast<int16_t>(kScriptedExtended + kExtendedKeys[key]) : static_cast<int16_t>(key)});
  }
  ClearKeyboard();
  if (RunPlayer(options) != 0) std::abort();  // the normal end is the only one left
  return 0;
}
