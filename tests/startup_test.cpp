// The default path is kept, not computed: what is kept must be what the
// tracking computes, byte for byte over its whole length, on every platform
// the core is built for (the page's too). Recordings and the path files
// written beside them depend on these bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recorder/recorder.h"

TEST(DefaultTrackingPath, IsTheTrackingPathComputedNow) {
  const std::vector<uint8_t>& kept = DefaultTrackingPath();
  const std::vector<uint8_t> computed = TrackingPath();
  ASSERT_EQ(kept.size(), kLongestPath);
  ASSERT_EQ(computed.size(), kLongestPath);
  const auto differ = std::mismatch(kept.begin(), kept.end(), computed.begin());
  EXPECT_TRUE(differ.first == kept.end())
      << "step " << differ.first - kept.begin() + 1 << " of the kept path is " << int{*differ.first}
      << ", the tracking computes " << int{*differ.second}
      << "; the default path must not change (recordings depend on it), so the change that moved it is wrong";
}
