// Work beside the program's own: on a thread natively, in slices between
// the page's frames in the single-threaded web build (these tests run in
// both, the second under node).
#include <gtest/gtest.h>

#include <atomic>

#include "platform/background.h"

namespace {

struct Counted {
  std::atomic<int> slices{0};
  int needed = 0;  // 0: never done
};

bool CountedSlice(void* context) {
  auto& c = *static_cast<Counted*>(context);
  const int done = ++c.slices;
  return c.needed > 0 && done >= c.needed;
}

TEST(BackgroundWork, FinishingWaitsForEverySlice) {
  Counted counted;
  counted.needed = 1000;
  BackgroundWork work;
  StartBackgroundWork(work, CountedSlice, &counted);
  EXPECT_TRUE(BackgroundWorkStarted(work));
  FinishBackgroundWork(work);
  EXPECT_TRUE(BackgroundWorkDone(work));
  EXPECT_FALSE(BackgroundWorkStarted(work));
  EXPECT_EQ(counted.slices.load(), 1000);
}

// A run ended early (Escape at a deep place) must not wait for a reference
// orbit that takes minutes.
TEST(BackgroundWork, StoppingEndsWorkThatWouldNeverBeDone) {
  Counted counted;
  BackgroundWork work;
  StartBackgroundWork(work, CountedSlice, &counted);
  RunBackgroundSlices(1);
  StopBackgroundWork(work);
  EXPECT_FALSE(BackgroundWorkDone(work));
  const int stopped = counted.slices.load();
  RunBackgroundSlices(1);
  EXPECT_EQ(counted.slices.load(), stopped);
}

TEST(BackgroundWork, SlicesBetweenFramesFinishWorkInTheOrderItCame) {
  Counted first, second;
  first.needed = 50;
  second.needed = 70;
  BackgroundWork a, b;
  StartBackgroundWork(a, CountedSlice, &first);
  StartBackgroundWork(b, CountedSlice, &second);
  if (!BackgroundThreads()) {
    // Without threads nothing happens until the display gives it time.
    EXPECT_EQ(first.slices.load() + second.slices.load(), 0);
    while (!BackgroundWorkDone(a)) {
      RunBackgroundSlices(0.01);
      if (!BackgroundWorkDone(a)) {
        EXPECT_EQ(second.slices.load(), 0);
      }
    }
  }
  FinishBackgroundWork(a);
  FinishBackgroundWork(b);
  EXPECT_EQ(first.slices.load(), 50);
  EXPECT_EQ(second.slices.load(), 70);
}

}  // namespace
