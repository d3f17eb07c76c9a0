// Which path file a recording plays with: a folder given as the argument
// brings its own, and the two cheap signs of the wrong one (two path files
// that differ, a recording that runs out within a step) are said, once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

#include "frame/frame.h"
#include "platform/png.h"
#include "testdir.h"

namespace {

std::vector<uint8_t> PngIndices(const std::string& file) {
  std::vector<uint8_t> pixels(kFrameBytes), palette(768);
  if (!ReadIndexedPng(file, pixels.data(), palette.data())) return {};
  return pixels;
}

bool Says(const ProgramResult& result, const std::string& text) { return result.err.find(text) != std::string::npos; }

// A path file unlike the default one: other stretches, so that a recording
// made with it plays as noise with the default.
std::vector<uint8_t> OtherPathBytes() {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(3000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(1 + random() % 12);
  return bytes;
}

// A folder with a recording made with the other path file, kept there as its
// dijuit.dat; the current folder holds the default path file and a
// recording of its own.
struct TwoFolders {
  TempDir dir;
  std::string sub = dir.File("sub");
  TwoFolders() {
    dir.Write("mine.dat", OtherPathBytes());
    EXPECT_EQ(RunZoomrec({"--steps", "60", "--path", "mine.dat", "--last-frame", "mine.png", "zoom0001.fra"}, dir.path)
                  .exitCode,
              0);
    EXPECT_EQ(RunZoomrec({"--steps", "60", "zoom0002.fra"}, dir.path).exitCode, 0);
    EXPECT_EQ(mkdir(sub.c_str(), 0755), 0);
    WriteFile(sub + "/zoom0001.fra", ReadBytes(dir.File("zoom0001.fra")));
    WriteFile(sub + "/dijuit.dat", OtherPathBytes());
  }
};

ProgramResult Play(const std::vector<std::string>& arguments, const std::string& directory) {
  std::vector<std::string> all = {"--headless", "--rate", "0"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return RunZoomplay(all, directory);
}

TEST(PathChoice, AFolderPlaysItsRecordingsWithItsOwnPathFile) {
  TwoFolders f;
  // Showings follow one another as without a pattern, until the limit.
  const ProgramResult looped = Play({"--max-steps", "150", "--export", "frames/", "sub"}, f.dir.path);
  EXPECT_EQ(looped.exitCode, 0) << looped.err;
  EXPECT_FALSE(ReadBytes(f.dir.File("frames/000150.png")).empty());
  EXPECT_TRUE(ReadBytes(f.dir.File("frames/000151.png")).empty());
  // Its one recording's 60 steps end at the limit: the picture is the
  // recorder's own last frame, which only the folder's path file gives.
  const ProgramResult played = Play({"--max-steps", "60", "--last-frame", "played.png", "sub"}, f.dir.path);
  EXPECT_EQ(played.exitCode, 0) << played.err;
  EXPECT_TRUE(
      Says(played, "'sub/dijuit.dat' and './dijuit.dat' are different path files; playing with 'sub/dijuit.dat'"))
      << played.err;
  EXPECT_FALSE(Says(played, "ran out of values")) << played.err;
  EXPECT_FALSE(PngIndices(f.dir.File("mine.png")).empty());
  EXPECT_EQ(PngIndices(f.dir.File("played.png")), PngIndices(f.dir.File("mine.png")));
}

TEST(PathChoice, AFolderWithoutRecordingsSaysSo) {
  TempDir dir;
  EXPECT_EQ(mkdir(dir.File("empty").c_str(), 0755), 0);
  WriteFile(dir.File("empty/dijuit.dat"), OtherPathBytes());
  const ProgramResult played = Play({"empty/"}, dir.path);
  EXPECT_EQ(played.exitCode, 2);
  EXPECT_TRUE(Says(played, "no recording matches 'empty/zoom*.fra'")) << played.err;
}

TEST(PathChoice, AFolderIsExportedOnlyWithAStepLimit) {
  TwoFolders f;
  const ProgramResult refused = RunZoomplay({"--export", "out.gif", "sub"}, f.dir.path);
  EXPECT_EQ(refused.exitCode, 64);
  EXPECT_TRUE(Says(refused, "the folder's recordings follow one another until Escape")) << refused.err;
}

TEST(PathChoice, TheWrongPathFileIsNamedOnceBothWays) {
  TwoFolders f;
  // Beside the recording lies the path file it was made with; the current
  // folder's default one is played, and both signs show.
  const ProgramResult wrong = Play({"sub/zoom0001.fra"}, f.dir.path);
  EXPECT_EQ(wrong.exitCode, 0) << wrong.err;
  EXPECT_TRUE(Says(wrong, "'dijuit.dat' and 'sub/dijuit.dat' are different path files; playing with 'dijuit.dat'"))
      << wrong.err;
  EXPECT_TRUE(Says(wrong, "'sub/zoom0001.fra' ran out of values in the middle of a step")) << wrong.err;
  // The same folder's recording made with the default path file: no word.
  const ProgramResult right = Play({"zoom0002.fra"}, f.dir.path);
  EXPECT_EQ(right.exitCode, 0);
  EXPECT_EQ(right.err, "");
  // A recording made with another path file, that path file nowhere in sight.
  const ProgramResult noise = Play({"zoom0001.fra"}, f.dir.path);
  EXPECT_EQ(noise.exitCode, 0);
  EXPECT_TRUE(Says(noise, "or belong to another path file than 'dijuit.dat'")) << noise.err;
  EXPECT_FALSE(Says(noise, "different path files")) << noise.err;
}

TEST(PathChoice, ARecordingEndedByTheUserOrALimitIsNoSign) {
  TwoFolders f;
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--max-steps", "5", "zoom0001.fra"},
                                                    std::vector<std::string>{"--keys", "5:esc", "zoom0001.fra"}}) {
    const ProgramResult played = Play(arguments, f.dir.path);
    EXPECT_EQ(played.exitCode, 0);
    EXPECT_FALSE(Says(played, "ran out of values")) << played.err;
  }
}

}  // namespace
