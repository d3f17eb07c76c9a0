// A GIF's size is foreseen before its first frame by playing the recording
// ahead: the warning's figure holds for the file that is then written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "testdir.h"

namespace {

// The "about N MB" of a warning, in bytes; 0 when there is none.
uint64_t ForeseenBytes(const std::string& err, const std::string& target) {
  std::smatch m;
  const std::regex about("'" + target + "' is heading for about ([0-9]+) MB");
  if (!std::regex_search(err, m, about)) return 0;
  return std::strtoull(m[1].str().c_str(), nullptr, 10) * 1'000'000;
}

TEST(GifForecast, TheForeseenSizeHoldsForTheFileWritten) {
  TempDir dir;
  // The default zoom grows from ~10 KB a frame to ~60 KB deep down: a
  // forecast from its first frames would be far too low. Coloured by escape
  // count, whose deep frames are the least compressible.
  ASSERT_EQ(RunZoomrec({"--colours", "count", "zoom0001.fra"}, dir.path).exitCode, 0);
  struct Case {
    std::vector<std::string> arguments;
    const char* target;
  };
  const Case cases[] = {
      {{"--export", "e3.gif", "--every", "3", "zoom0001.fra"}, "e3.gif"},
      {{"--export", "limit.gif", "--max-steps", "4200", "--every", "2", "zoom0001.fra"}, "limit.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const ProgramResult r = RunZoomplay(c.arguments, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const uint64_t foreseen = ForeseenBytes(r.err, c.target);
    ASSERT_GT(foreseen, 0u) << r.err;
    const auto written = static_cast<double>(std::filesystem::file_size(dir.File(c.target)));
    EXPECT_NEAR(static_cast<double>(foreseen), written, 0.1 * written) << r.err;
    // The advice's figure is the same forecast for fewer frames.
    EXPECT_NE(r.err.find("writes one step in"), std::string::npos);
    std::filesystem::remove(dir.File(c.target));
  }
}

TEST(GifForecast, AScriptedEndBoundsTheForecast) {
  TempDir dir;
  ASSERT_EQ(RunZoomrec({"zoom0001.fra"}, dir.path).exitCode, 0);
  // Escape at step 600 leaves a GIF far below the size of the whole zoom:
  // no warning at all.
  const ProgramResult r = RunZoomplay({"--export", "short.gif", "--keys", "600:esc", "zoom0001.fra"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("heading for"), std::string::npos) << r.err;
}

}  // namespace
