#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testdir.h"
#include "xserver.h"

extern char** environ;

// Every export is headless and unpaced, PNG frames into a folder as well as
// a file: a whole recording made by zoomrec, exported without --headless,
// with and without a display to hand.

namespace {

// The test's own environment and `display` (variables that lead to one).
std::vector<std::string> Environment(const std::vector<std::string>& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.insert(env.end(), display.begin(), display.end());
  return env;
}

int PngFiles(const std::string& folder) {
  int files = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    if (entry.path().extension() == ".png") ++files;
  return files;
}

}  // namespace

// One step every 100 seconds: paced, the recording would take half a day,
// and the run is given only the limit that catches a hang. Exit code 0
// within it shows that nothing paced the run, however slow the machine.
TEST(HeadlessExport, PngFramesOfAWholeRecordingUnpacedAndWithoutAWindow) {
  TempDir dir;
  TempDir scratch;  // the X server's files and the player's output
  const ProgramResult recorded = RunZoomrec({"--steps", "400", "zoom0001.fra"}, dir.path);
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  unsigned steps = 0;
  ASSERT_EQ(std::sscanf(recorded.out.c_str(), "zoomrec: %u steps", &steps), 1) << recorded.out;

  XServer x;
  const bool server = !FindProgram("Xvfb").empty();
  if (server) {
    ASSERT_TRUE(x.Start(scratch.path)) << "Xvfb did not start:\n" << x.Log();
  }
  struct Case {
    const char* why;
    std::vector<std::string> display;
  };
  const Case cases[] = {
      {"without a display", {}},
      {"with a display", x.Variables()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (!c.display.empty() && !server) {
      std::fprintf(stderr, "note: Xvfb is not installed (Debian package xvfb): no run with a display\n");
      continue;
    }
    std::filesystem::remove_all(dir.File("frames"));
    Child player(ZOOMPLAY_BINARY, {"--seed", "1", "--rate", "0.01", "--export", "frames/", "zoom0001.fra"}, dir.path,
                 Environment(c.display), scratch.File("out"), scratch.File("err"));
    ASSERT_TRUE(player.Wait(kHangSeconds)) << "the export was paced, or hangs";
    EXPECT_EQ(player.ExitCode(), 0) << ReadText(scratch.File("err"));
    EXPECT_EQ(ReadText(scratch.File("out")), "zoom0001.fra\n");
    // Not even the line that explains a missing window: none was asked for.
    EXPECT_EQ(ReadText(scratch.File("err")), "");
    EXPECT_EQ(PngFiles(dir.File("frames")), static_cast<int>(steps));
    char last[32];
    std::snprintf(last, sizeof last, "frames/%06u.png", steps);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File(last))) << last;
  }
  if (server) {
    EXPECT_EQ(x.Connections(), 0) << "the export reached for the display:\n" << x.Log();
  }
}
