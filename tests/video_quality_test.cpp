// The video export's quality: the encoder's CRF, a default that keeps the
// blocks crisp at a fraction of a near-lossless file's size, and the
// command lines that cannot take one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "export/video.h"
#include "player/options.h"
#include "testdir.h"

namespace {

// The value after "-crf" in ffmpeg's arguments, "" when there is none.
std::string CrfOf(const std::vector<std::string>& arguments) {
  // Only the first "-crf" counts, and the next element is taken as its value unchecked. The test
  // of at + 1 keeps a trailing "-crf" from reading past the end.
  auto at = std::find(arguments.begin(), arguments.end(), "-crf");
  return at != arguments.end() && at + 1 != arguments.end() ? *(at + 1) : "";
}

TEST(VideoQuality, TheCrfReachesTheEncoder) {
  struct Case {
    const char* muxer;
    int quality;
    const char* crf;
  };
  // A quality of -1 leaves the choice to the muxer's default, 28 or 38 here. 0 is a real CRF and
  // must come through as "0", not turn into the default.
  const Case cases[] = {{"mp4", -1, "28"}, {"matroska", -1, "28"}, {"webm", -1, "38"},
                        {"mp4", 0, "0"},   {"mp4", 51, "51"},      {"webm", 63, "63"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.muxer) + " " + std::to_string(c.quality));
    EXPECT_EQ(CrfOf(FfmpegArguments(c.muxer, "v", Fraction{70, 1}, 1600, 1200, c.quality)), c.crf);
  }
}

TEST(VideoQuality, CommandLines) {
  struct Case {
    std::vector<const char*> arguments;
    int exitCode;
    const char* message;  // a part of it
  };
  // The limit depends on the output: 52 is refused for v.mp4 although 63 passes for v.webm.
  const Case cases[] = {
      {{"--export", "v.mp4", "--video-quality", "35", "z.fra"}, 0, ""},
      {{"--export", "v.webm", "--video-quality", "63", "z.fra"}, 0, ""},
      {{"--export", "v.mp4", "--video-quality", "52", "z.fra"}, 64, "H.264 (v.mp4) takes a CRF from 0 to 51"},
      {{"--export", "v.webm", "--video-quality", "64", "z.fra"}, 64, "CRF is a whole number from 0"},
      {{"--export", "v.gif", "--video-quality", "20", "z.fra"}, 64, "--video-quality needs --export with a .mp4"},
      {{"--video-quality", "20", "z.fra"}, 64, "--video-quality needs --export"},
      {{"--export", "v.mp4", "--video-quality", "fine", "z.fra"}, 64, "CRF is a whole number"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"zoomplay"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // Each case therefore needs at least three arguments; the shortest has exactly three.
    SCOPED_TRACE(c.arguments[2]);
    const PlayerCommandLine line = ReadPlayerCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.exitCode, c.exitCode) << line.message;
    // An empty message is found at position 0 of any string, so the accepted cases are really
    // checked by their exit code alone.
    EXPECT_NE(line.message.find(c.message), std::string::npos) << line.message;
  }
}

TEST(VideoQuality, ALowerQualityMakesASmallerFile) {
  if (FindProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  // One recording serves both exports, so the CRF is the only setting that differs between the
  // files.
  ASSERT_EQ(RunZoomrec({"--steps", "300", "zoom0001.fra"}, dir.path).exitCode, 0);
  uintmax_t sizes[2] = {0, 0};
  const char* qualities[2] = {"18", "40"};
  for (int i = 0; i < 2; ++i) {
    const std::string name = std::string("q") + qualities[i] + ".mp4";
    const ProgramResult r = RunZoomplay(
        {"--export", name, "--video-size", "640x480", "--video-quality", qualities[i], "zoom0001.fra"}, dir.path);
    // Stop here on a failed export, since file_size throws when the file does not exist.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    sizes[i] = std::filesystem::file_size(dir.File(name));
  }
  // The CRF 40 file must be under half the other: against 100000 bytes, 49999 passes and 50000
  // fails.
  EXPECT_LT(sizes[1] * 2, sizes[0]) << sizes[1] << " against " << sizes[0];
}

}  // namespace
