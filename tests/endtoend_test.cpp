#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "export/export.h"
#include "frame/frame.h"
#include "platform/random.h"
#include "recorder/recorder.h"
#include "terminal.h"
#include "testdir.h"

// These run the real zoomplay binary in a temporary directory holding real
// recordings and path files, and look at what it writes: standard output,
// standard error, the exit code and the exported frames.

namespace {

// A recording of about a minute of steps, and a short one whose showings end
// often; both are played with the bit-reversed path, whose first byte is 0.
const SyntheticRecording& Sample() {
  static const SyntheticRecording sample = MakeSyntheticRecording(BitReversedPath(), 60);
  return sample;
}

const SyntheticRecording& Short() {
  static const SyntheticRecording sample = MakeSyntheticRecording(BitReversedPath(), 12);
  return sample;
}

// What the display showed at one step: indices and the 8-bit PNG palette.
struct Shown {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kFrameBytes);
  std::vector<uint8_t> palette = std::vector<uint8_t>(kColourRegisterBytes);
  bool ok = false;
};

Shown LoadPng(const std::string& file) {
  Shown shown;
  shown.ok = ReadIndexedPng(file, shown.pixels.data(), shown.palette.data());
  return shown;
}

// Palette index i of `after` holds what index i - 1 held before (rotation by
// +1), index 1 what 255 held; 0 is black.
bool RotatedUp(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  if (after[0] || after[1] || after[2]) return false;
  if (!std::equal(before.begin() + 3 * 255, before.end(), after.begin() + 3)) return false;
  return std::equal(before.begin() + 3, before.begin() + 3 * 255, after.begin() + 6);
}

// One drift step: the colours move down one index, a new one enters at 255.
bool Drifted(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  if (after[0] || after[1] || after[2]) return false;
  return std::equal(before.begin() + 6, before.end(), after.begin() + 3);
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> steps;
  for (uint32_t s = first; s <= last; ++s) steps.push_back(s);
  return steps;
}

// The frame playback shows after its first step when a recording holds only
// `values`, the rest of what is asked for being the end-of-file byte.
std::vector<uint8_t> FirstStepOf(const std::vector<uint8_t>& values, uint8_t a) {
  std::vector<uint8_t> pixels(kFrameBlockBytes, 0);
  FrameBuffer frame{pixels.data()};
  size_t next = 0;
  auto source = [&](int16_t, int16_t) -> uint8_t { return next < values.size() ? values[next++] : 26; };
  FillInitialFrameFrom(frame, source);
  StretchFrame(frame, a);
  RefillInsertedLinesFrom(frame, a, source);
  pixels.resize(kFrameBytes);
  return pixels;
}

}  // namespace

class EndToEnd : public ::testing::Test {
 protected:
  TempDir dir;

  void Install(const SyntheticRecording& r, const std::string& name = "zoom0001.fra",
               const std::string& pathName = "dijuit.dat") {
    dir.Write(pathName, r.path);
    dir.Write(name, r.recording);
  }

  // Always seeded, so that palettes repeat from run to run.
  ProgramResult Play(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--headless", "--seed", "1"});
    return RunZoomplay(arguments, dir.path);
  }

  // Steps of the exported frames, checking their names on the way.
  std::vector<uint32_t> ExportedSteps(const std::string& folder = "ex") {
    std::vector<uint32_t> steps;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File(folder))) {
      const std::string file = entry.path().filename().string();
      EXPECT_TRUE(file.size() == 10 && file.substr(6) == ".png" &&
                  std::all_of(file.begin(), file.begin() + 6, [](char c) { return c >= '0' && c <= '9'; }))
          << file;
      steps.push_back(static_cast<uint32_t>(std::stoul(file)));
    }
    std::sort(steps.begin(), steps.end());
    return steps;
  }

  Shown Exported(uint32_t step, const std::string& folder = "ex") {
    char name[32];
    std::snprintf(name, sizeof name, "/%06u.png", step);
    Shown shown = LoadPng(dir.File(folder) + name);
    EXPECT_TRUE(shown.ok) << "frame " << step;
    return shown;
  }

  // With palette speed 0 the palette stands still within a showing and is
  // made anew by each showing, whose first frame is that of the first step
  // (the path's first byte is 0, so the border is pushed in from inside).
  void ExpectShowingsStartAt(uint32_t frames, const std::set<uint32_t>& starts) {
    Shown first = Exported(1);
    Shown previous = first;
    for (uint32_t s = 2; s <= frames; ++s) {
      Shown shown = Exported(s);
      if (starts.count(s)) {
        EXPECT_EQ(shown.pixels, first.pixels) << "step " << s << " should begin a showing";
        EXPECT_NE(shown.palette, previous.palette) << "step " << s << " should have a new palette";
      } else {
        EXPECT_EQ(shown.palette, previous.palette) << "palette changed at step " << s;
      }
      previous = std::move(shown);
    }
  }
};

// ---------------------------------------------------------------------------
// Plain playback

TEST_F(EndToEnd, PlaysToTheEndAndLeavesTheExactFinalFrame) {
  Install(Sample());
  ProgramResult r = Play({"--last-frame", "f.png", "zoom0001.fra"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Standard output is a pipe: no clearing sequence, just the name.
  EXPECT_EQ(r.out, "zoom0001.fra\n");
  EXPECT_EQ(r.err, "");
  Shown last = LoadPng(dir.File("f.png"));
  ASSERT_TRUE(last.ok);
  EXPECT_EQ(last.pixels, Sample().finalFrame);
  EXPECT_EQ(std::vector<uint8_t>(last.palette.begin(), last.palette.begin() + 3), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(EndToEnd, ExportsEveryPresentedFrameUntilTheRecordingIsUsedUp) {
  Install(Sample());
  ProgramResult r = Play({"--export", "ex", "--last-frame", "f.png", "zoom0001.fra"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ExportedSteps(), Range(1, Sample().steps));
  Shown last = Exported(Sample().steps);
  EXPECT_EQ(last.pixels, Sample().finalFrame);
  Shown file = LoadPng(dir.File("f.png"));
  EXPECT_EQ(file.pixels, last.pixels);
  EXPECT_EQ(file.palette, last.palette);
  // Nothing pressed: one showing, one palette.
  ExpectShowingsStartAt(Sample().steps, {});
}

TEST_F(EndToEnd, ExportEveryKWritesMultiplesAndTheLastStep) {
  Install(Sample());
  struct Case {
    std::vector<std::string> arguments;
    std::vector<uint32_t> steps;
  };
  const Case cases[] = {
      {{"--every", "4", "--max-steps", "10"}, {4, 8, 10}},
      {{"--every", "4", "--max-steps", "8"}, {4, 8}},
      {{"--every", "5", "--max-steps", "3"}, {3}},
      {{"--every", "2", "--keys", "5:esc"}, {2, 4, 5}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir.File("ex"));
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--export", "ex", "zoom0001.fra"});
    ProgramResult r = Play(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "zoom0001.fra\n");
    EXPECT_EQ(ExportedSteps(), c.steps) << c.arguments[1] << " " << c.arguments[3];
  }
}

// ---------------------------------------------------------------------------
// Keys

class EndToEndKeys : public EndToEnd {};

TEST_F(EndToEndKeys, EscapeAndEnterEndShowingsAndRuns) {
  Install(Sample());
  struct Case {
    const char* why;
    const char* keys;
    bool argument;
    uint32_t frames;  // steps played in all; --max-steps bounds the runs without an end
    std::set<uint32_t> showingStarts;
  };
  const Case cases[] = {
      {"Escape with an argument", "3:esc", true, 3, {}},
      {"Escape without an argument", "3:esc", false, 3, {}},
      {"Enter with an argument ends the run", "3:enter", true, 3, {}},
      {"Enter without an argument starts a new showing", "3:enter", false, 8, {4}},
      {"a key behind Escape replaces it after the loop", "3:esc,3:a", false, 8, {4}},
      {"Escape behind Enter is taken after the loop and ends the run", "3:enter,3:esc", false, 3, {}},
      {"one key per step: Escape waits for the next step", "3:a,3:esc", false, 4, {}},
      {"an extended key behind Enter starts a new showing; its scan code is then an ordinary key",
       "3:enter,3:up",
       false,
       30,
       {4}},
      {"other extended keys change nothing", "2:left,2:right", true, 6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(dir.File("ex"));
    std::vector<std::string> arguments = {"--keys", c.keys, "--export", "ex", "--max-steps", std::to_string(c.frames)};
    if (c.argument) arguments.push_back("zoom0001.fra");
    ProgramResult r = Play(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "zoom0001.fra\n");
    EXPECT_EQ(ExportedSteps(), Range(1, c.frames));
    // Up taken as a scan code would have changed the palette by step 25.
    ExpectShowingsStartAt(c.frames, c.showingStarts);
  }
}

TEST_F(EndToEndKeys, KeyPressedInTheLastStepIsTakenAfterTheLoop) {
  Install(Short());
  const uint32_t s = Short().steps;
  ASSERT_GE(s, 5u);
  const std::string last = std::to_string(s);
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    uint32_t frames;
    std::set<uint32_t> showingStarts;
  };
  const Case cases[] = {
      {"used up with an argument: the run ends", {"zoom0001.fra"}, s, {}},
      {"used up without an argument: the next showing starts at once", {}, 2 * s + 2, {s + 1, 2 * s + 1}},
      {"Escape taken after the loop ends the run although the recording ended the showing",
       {"--keys", last + ":a," + last + ":esc"},
       s,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(dir.File("ex"));
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--export", "ex", "--max-steps", std::to_string(2 * s + 2)});
    ProgramResult r = Play(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "zoom0001.fra\n");
    EXPECT_EQ(ExportedSteps(), Range(1, c.frames));
    ExpectShowingsStartAt(c.frames, c.showingStarts);
  }
}

// The limit must hold also when its step ends the showing by itself: without
// an argument a new showing would otherwise play one step more.
TEST_F(EndToEndKeys, MaxStepsEndsTheRunAtThatStep) {
  Install(Short());
  const uint32_t s = Short().steps;
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    uint32_t frames;
  };
  const Case cases[] = {
      {"in the middle of a showing", {"--max-steps", "3"}, 3},
      {"in the middle, with an argument", {"--max-steps", "3", "zoom0001.fra"}, 3},
      {"at the step that uses the recording up", {"--max-steps", std::to_string(s)}, s},
      {"at the step that takes Enter", {"--max-steps", "5", "--keys", "5:enter"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(dir.File("ex"));
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--export", "ex"});
    ProgramResult r = Play(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "zoom0001.fra\n");
    EXPECT_EQ(ExportedSteps(), Range(1, c.frames));
  }
}

TEST_F(EndToEndKeys, BreakEndsAtOnceWithCaretC) {
  Install(Sample());
  for (bool argument : {true, false}) {
    std::vector<std::string> arguments = {"--keys", "2:break", "--last-frame", "f.png"};
    if (argument) arguments.push_back("zoom0001.fra");
    ProgramResult r = Play(arguments);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "^C\n") << "no final line after a break";
  }
}

// ---------------------------------------------------------------------------
// Palette speed, seen in the exported palettes

class EndToEndPalette : public EndToEnd {};

TEST_F(EndToEndPalette, SpeedKeysPaceRotationAndDrift) {
  Install(Sample());
  enum Change { kRotation, kDrift };
  struct Case {
    const char* keys;
    Change change;
    std::set<uint32_t> changeSteps;
  };
  const Case cases[] = {
      // Speed 1 from step 2 on: the accumulator passes 20 at step 22.
      {"1:down", kRotation, {22, 43}},
      {"1:up", kDrift, {22, 43}},
      // One key per step: speed 1 at step 2, 2 from step 3.
      {"1:down,1:down", kRotation, {12, 23, 34, 45}},
      {"1:up,1:up,1:up", kDrift, {9, 16, 23, 30, 37, 44}},
      // Up back to 0 keeps the accumulator's 9; then -1 carries on from it.
      {"1:down,10:up,10:up", kDrift, {23, 44}},
  };
  constexpr uint32_t kSteps = 50;
  ASSERT_GE(Sample().steps, kSteps);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::filesystem::remove_all(dir.File("ex"));
    ProgramResult r = Play({"--keys", c.keys, "--export", "ex", "--max-steps", std::to_string(kSteps), "zoom0001.fra"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(ExportedSteps(), Range(1, kSteps));
    Shown previous = Exported(1);
    for (uint32_t s = 2; s <= kSteps; ++s) {
      Shown shown = Exported(s);
      if (!c.changeSteps.count(s)) EXPECT_EQ(shown.palette, previous.palette) << "palette changed at step " << s;
      else if (c.change == kRotation)
        EXPECT_TRUE(RotatedUp(previous.palette, shown.palette)) << "no rotation at step " << s;
      else EXPECT_TRUE(Drifted(previous.palette, shown.palette)) << "no drift step at step " << s;
      previous = std::move(shown);
    }
  }
}

TEST_F(EndToEndPalette, SpeedAndAccumulatorCarryIntoTheNextShowing) {
  Install(Short());
  const uint32_t s = Short().steps;
  constexpr uint32_t kSteps = 45;
  ProgramResult r = Play({"--keys", "1:down", "--export", "ex", "--max-steps", std::to_string(kSteps)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(ExportedSteps(), Range(1, kSteps));
  const std::set<uint32_t> rotations = {22, 43};
  Shown first = Exported(1);
  Shown previous = first;
  for (uint32_t step = 2; step <= kSteps; ++step) {
    Shown shown = Exported(step);
    if ((step - 1) % s == 0) {
      EXPECT_EQ(shown.pixels, first.pixels) << "step " << step << " should begin a showing";
      EXPECT_NE(shown.palette, previous.palette) << "step " << step;
    } else if (rotations.count(step)) {
      EXPECT_TRUE(RotatedUp(previous.palette, shown.palette)) << "no rotation at step " << step;
    } else {
      EXPECT_EQ(shown.palette, previous.palette) << "palette changed at step " << step;
    }
    previous = std::move(shown);
  }
}

// ---------------------------------------------------------------------------
// The final line and the argument

class EndToEndNames : public EndToEnd {};

TEST_F(EndToEndNames, FinalLineShowsTheFirstTwelveCharacters) {
  struct Case {
    const char* file;
    std::vector<std::string> arguments;
    const char* out;
  };
  const Case cases[] = {
      {"zoom_long_recording.fra", {"zoom_long_recording.fra"}, "zoom_long_re\n"},
      {"zoom_long_recording.fra", {}, "zoom_long_re\n"},
      {"ZOOM1.FRA", {}, "ZOOM1.FRA\n"},
      {"zoom1.fra", {"ZOOM1.FRA"}, "ZOOM1.FRA\n"},
      {"zoom0001.fra", {"zoom?001.fra"}, "zoom?001.fra\n"},
      {"zoom0001.fra", {"zoom0001.fra trailing words"}, "zoom0001.fra\n"},
      {"zoom0001.fra", {"zoom0001.fra", "zoom9.fra"}, "zoom0001.fra\n"},
  };
  // Escape in the last step ends the runs without an argument there too.
  const std::string escape = std::to_string(Sample().steps) + ":esc";
  for (const Case& c : cases) {
    TempDir here;
    here.Write("dijuit.dat", Sample().path);
    here.Write(c.file, Sample().recording);
    std::vector<std::string> arguments = {"--headless", "--seed", "1", "--last-frame", "f.png", "--keys", escape};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ProgramResult r = RunZoomplay(arguments, here.path);
    EXPECT_EQ(r.exitCode, 0) << c.file << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.file;
    EXPECT_EQ(LoadPng(here.File("f.png")).pixels, Sample().finalFrame) << c.file;
  }
}

// ---------------------------------------------------------------------------
// Finding the files: the path file beside the recordings or named by --path,
// and several names on the command line

class EndToEndFinding : public EndToEnd {};

TEST_F(EndToEndFinding, PathFileBesideTheRecordingsWhenTheCurrentFolderHasNone) {
  std::filesystem::create_directory(dir.File("zp"));
  dir.Write("zp/dijuit.dat", Sample().path);
  dir.Write("zp/zoom1.fra", Sample().recording);
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"zp/zoom1.fra"}, {"zp/zoom*.fra"}, {"zp/zoom1.fra", "zp/zoom1.fra"}}) {
    SCOPED_TRACE(arguments.front());
    arguments.insert(arguments.begin(), {"--last-frame", "f.png"});
    ProgramResult r = Play(arguments);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err,
              "zoomplay: no path file in the current directory; playing with 'zp/dijuit.dat' beside the "
              "recordings\n");
    EXPECT_EQ(LoadPng(dir.File("f.png")).pixels, Sample().finalFrame);
  }
}

TEST_F(EndToEndFinding, PathOptionNamesThePathFile) {
  // A decoy in the current folder and one beside the recording: --path wins.
  std::filesystem::create_directory(dir.File("zp"));
  std::filesystem::create_directory(dir.File("paths"));
  dir.Write("dijuit.dat", {120, 60});
  dir.Write("zp/dijuit.dat", {120, 60});
  dir.Write("zp/zoom1.fra", Sample().recording);
  dir.Write("paths/Sample.Path", Sample().path);
  ProgramResult r = Play({"--last-frame", "f.png", "--path", "paths/Sample.Path", "zp/zoom1.fra"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(LoadPng(dir.File("f.png")).pixels, Sample().finalFrame);

  struct Case {
    const char* path;
    const char* out;
    int exitCode;
  };
  const Case cases[] = {
      {"paths/sample.path", "Runtime error 002 at 0002:0000.\n", 2},  // the name is taken as it is written
      {"nofolder/dijuit.dat", "Runtime error 002 at 0002:0000.\n", 2},
      {"paths", "Runtime error 005 at 0002:0001.\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    r = Play({"--path", c.path, "zp/zoom1.fra"});
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A shell hands over the matches of an unquoted zoom*.fra one by one: the
// player chooses among them with the one draw that its own search of the
// pattern makes, so the palette that follows is the same as when the chosen
// file is named alone.
TEST_F(EndToEndFinding, SeveralNamesPlayOneChosenAtRandom) {
  const SyntheticRecording recordings[] = {MakeSyntheticRecording(BitReversedPath(), 5),
                                           MakeSyntheticRecording(BitReversedPath(), 9),
                                           MakeSyntheticRecording(BitReversedPath(), 14)};
  const std::vector<std::string> names = {"zoom0001.fra", "zoom0002.fra", "zoom0003.fra"};
  dir.Write("dijuit.dat", BitReversedPath());
  for (size_t i = 0; i < names.size(); ++i) dir.Write(names[i], recordings[i].recording);
  std::set<size_t> chosen;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SeedRandom(seed);
    const size_t expected = RandomInteger(static_cast<uint32_t>(names.size()));
    chosen.insert(expected);
    std::vector<std::string> arguments = {"--headless", "--seed", std::to_string(seed), "--last-frame", "f.png"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    ProgramResult r = RunZoomplay(arguments, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, names[expected] + "\n");
    EXPECT_EQ(r.err, "");
    const Shown several = LoadPng(dir.File("f.png"));
    EXPECT_EQ(several.pixels, recordings[expected].finalFrame);

    r = RunZoomplay({"--headless", "--seed", std::to_string(seed), "--last-frame", "g.png", names[expected]}, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(LoadPng(dir.File("g.png")).palette, several.palette) << "not the draws of a pattern's search";
  }
  EXPECT_GT(chosen.size(), 1u) << "eight seeds should not all choose the same file";
}

TEST_F(EndToEndFinding, NamesThatAreNoRecordingFilesAreLeftOut) {
  Install(Sample());
  std::filesystem::create_directory(dir.File("zoomdir.fra"));
  ProgramResult r = Play({"--last-frame", "f.png", "zoom0001.fra", "zoom9.fra", "zoomdir.fra"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "zoom0001.fra\n");
  EXPECT_EQ(r.err,
            "zoomplay: 'zoom9.fra' is no recording file; it is left out\n"
            "zoomplay: 'zoomdir.fra' is no recording file; it is left out\n");
  EXPECT_EQ(LoadPng(dir.File("f.png")).pixels, Sample().finalFrame);

  r = Play({"zoom9.fra", "zoomdir.fra"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "Runtime error 002 at 0001:0000.\n");
  EXPECT_EQ(r.err, "zoomplay: none of the 2 names given is a recording file\n");
}

// ---------------------------------------------------------------------------
// Command line

class EndToEndCommandLine : public EndToEnd {};

TEST_F(EndToEndCommandLine, BadOptionsExit64BeforeAnythingElse) {
  // The directory has no path file and no recording: a run that got past the
  // command line would end with error 2 instead.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--seed", "abc"},
      {"--seed"},
      {"--every", "0", "--export", "ex"},
      {"--every", "x", "--export", "ex"},
      {"--every", "2"},
      {"--keys", "bad", "--export", "ex"},
      {"--keys", "0:esc"},
      {"--keys", "5:#256"},
      {"--max-steps", "many"},
      // Exports of runs that never end by themselves.
      {"--demo", "--export", "demo.gif"},
      {"--export", "ex"},
      {"--export", "zoom.y4m", "--keys", "5:enter"},
  };
  for (const auto& arguments : cases) {
    ProgramResult r = RunZoomplay(arguments, dir.path);
    EXPECT_EQ(r.exitCode, 64) << arguments[0] << ": " << r.out << r.err;
    EXPECT_EQ(r.out, "") << arguments[0];
    EXPECT_NE(r.err.find("zoomplay"), std::string::npos) << arguments[0] << ": " << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << arguments[0] << " left files behind";
  }
}

// Each bad value is named with what was wrong and what is allowed; the
// second line points to --help.
TEST_F(EndToEndCommandLine, BadValuesAreExplainedInPlainWords) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;  // the first line, after "zoomplay: "
  };
  const std::string seed = "a seed is a whole number from 0 to 4294967295";
  const std::string rate = "the rate is steps per second from 0 to 100000 (0: as fast as possible)";
  const std::string every = "K is a whole number from 1 (every step) to 4294967295";
  const std::string scale = "N is a whole number from 1 to 16 (a window 320N pixels wide)";
  const std::string steps = "N is a whole number of steps, 0 for no limit";
  const Case cases[] = {
      {{"--seed", "abc"}, "--seed: 'abc' is not a whole number; "},
      {{"--seed", "1.5"}, "--seed: '1.5' is not a whole number; "},
      {{"--seed", "-1"}, "--seed: '-1' is below 0; "},
      {{"--seed", "4294967296"}, "--seed: '4294967296' is too large; "},
      {{"--seed"}, "--seed needs a value: --seed N"},
      {{"--rate", "-5"}, "--rate: '-5' is too small; "},
      {{"--rate", "abc"}, "--rate: 'abc' is not a number; "},
      {{"--rate", "nan"}, "--rate: 'nan' is not a number; "},
      {{"--rate", "inf"}, "--rate: 'inf' is not a number; "},
      {{"--rate", "2e5"}, "--rate: '2e5' is too large; "},
      {{"--rate", ""}, "--rate: '' is not a number; "},
      {{"--every", "0", "--export", "ex"}, "--every: '0' is too small; "},
      {{"--every", "x", "--export", "ex"}, "--every: 'x' is not a whole number; "},
      {{"--scale", "0"}, "--scale: '0' is too small; "},
      {{"--scale", "17"}, "--scale: '17' is too large; "},
      {{"--max-steps", "-1"}, "--max-steps: '-1' is below 0; "},
      {{"--max-steps", "18446744073709551616"}, "--max-steps: '18446744073709551616' is too large; "},
      {{"--max-steps", ""}, "--max-steps: '' is not a whole number; "},
      {{"--export"}, "--export needs a value: --export FILE|DIR"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus", "-x"}, "unknown options '--bogus' and '-x'"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& a : c.arguments) what += a + " ";
    SCOPED_TRACE(what);
    ProgramResult r = RunZoomplay(c.arguments, dir.path);
    EXPECT_EQ(r.exitCode, 64);
    std::string expected = std::string("zoomplay: ") + c.message;
    if (expected.back() == ' ') {
      const std::string& option = c.arguments[0];
      expected += option == "--seed"    ? seed
                  : option == "--rate"  ? rate
                  : option == "--every" ? every
                  : option == "--scale" ? scale
                                        : steps;
    }
    EXPECT_EQ(r.err, expected + "\nRun 'zoomplay --help' for the options.\n");
  }
}

// An export of a run that never ends would fill the disk: refused, unless a
// step limit or a scripted Escape bounds it.
TEST_F(EndToEndCommandLine, ExportOfARunWithoutAnEndNeedsABound) {
  Install(Short());
  struct Case {
    std::vector<std::string> arguments;
    bool refused;
  };
  const Case cases[] = {
      {{"--demo", "--export", "demo.gif"}, true},
      {{"--export", "ex/"}, true},
      {{"--export", "ex/", "--keys", "3:enter"}, true},
      {{"--demo", "--export", "demo.gif", "--max-steps", "3"}, false},
      {{"--export", "ex/", "--max-steps", "3"}, false},
      {{"--export", "ex/", "--keys", "3:esc"}, false},
      {{"--export", "ex/", "--keys", "3:break"}, false},
      {{"--export", "ex/", "zoom0001.fra"}, false},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& a : c.arguments) what += a + " ";
    SCOPED_TRACE(what);
    std::filesystem::remove_all(dir.File("ex"));
    ProgramResult r = Play(c.arguments);
    if (c.refused) {
      EXPECT_EQ(r.exitCode, 64);
      EXPECT_NE(r.err.find("never ends by itself"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("--max-steps N"), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir.File("ex")));
      EXPECT_FALSE(std::filesystem::exists(dir.File("demo.gif")));
    } else {
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 255) << r.exitCode << ": " << r.err;
    }
  }
}

TEST_F(EndToEndCommandLine, HelpAndVersion) {
  ProgramResult help = RunZoomplay({"--help"}, dir.path);
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--headless", "--seed", "--keys", "--export", "--every", "--last-frame"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  // The usage line, the README's and the manual's agree, and the help and
  // the manual say that several names (a shell's expansion of a pattern)
  // are taken.
  const std::string usage = "zoomplay [OPTIONS] [PATTERN...]";
  EXPECT_NE(help.out.find("Usage: " + usage), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Several names"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--path"), std::string::npos) << help.out;
  const auto page = [](const char* file) {
    const std::vector<uint8_t> bytes = ReadBytes(std::string(ZOOMPLAY_SOURCE_DIR) + "/" + file);
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_NE(page("README.md").find("    " + usage + "\n"), std::string::npos);
  const std::string manual = page("docs/manual.md");
  EXPECT_NE(manual.find("    " + usage + "\n"), std::string::npos);
  EXPECT_NE(manual.find("Several names"), std::string::npos);
  ProgramResult version = RunZoomplay({"--version"}, dir.path);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("zoomplay"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Fatal failures: the report on standard output, one plain line on standard
// error, the error number as exit code.

class EndToEndFailures : public EndToEnd {};

TEST_F(EndToEndFailures, ReportAndExitCode) {
  using Setup = void (*)(const TempDir&);
  struct Case {
    const char* why;
    Setup setup;
    std::vector<std::string> arguments;
    const char* out;
    int exitCode;
    const char* reason;  // part of the line on standard error
  };
  const Case cases[] = {
      {"an empty folder: the message names a next step",
       [](const TempDir&) {},
       {},
       "Runtime error 002 at 0002:0000.\n",
       2,
       "run 'zoomrec zoom0001.fra', or play the live zoom: 'zoomplay --demo'"},
      {"a recording without its path file: --path names one",
       [](const TempDir& d) { d.Write("zoom0001.fra", Short().recording); },
       {},
       "Runtime error 002 at 0002:0000.\n",
       2,
       "--path FILE"},
      {"no path file, with an argument",
       [](const TempDir& d) { d.Write("zoom0001.fra", Short().recording); },
       {"zoom0001.fra"},
       "Runtime error 002 at 0002:0000.\n",
       2,
       "dijuit.dat"},
      {"no path file, without an argument",
       [](const TempDir& d) { d.Write("zoom0001.fra", Short().recording); },
       {},
       "Runtime error 002 at 0002:0000.\n",
       2,
       "dijuit.dat"},
      {"no recording matches the argument",
       [](const TempDir& d) {
         d.Write("dijuit.dat", Short().path);
         d.Write("zoom0001.fra", Short().recording);
       },
       {"nothing*.fra"},
       "Runtime error 002 at 0001:0000.\n",
       2,
       "nothing*.fra"},
      {"no recording matches the default pattern",
       [](const TempDir& d) {
         d.Write("dijuit.dat", Short().path);
         d.Write("other.fra", Short().recording);
         std::filesystem::create_directory(d.File("zoomdir.fra"));
       },
       {},
       "Runtime error 002 at 0001:0000.\n",
       2,
       "zoom*.fra"},
      {"the argument's folder does not exist",
       [](const TempDir& d) {
         d.Write("dijuit.dat", Short().path);
         d.Write("zoom0001.fra", Short().recording);
       },
       {"nofolder/zoom0001.fra"},
       "Runtime error 002 at 0001:0000.\n",
       2,
       "nofolder/zoom0001.fra"},
      {"the path file is a directory",
       [](const TempDir& d) {
         std::filesystem::create_directory(d.File("dijuit.dat"));
         d.Write("zoom0001.fra", Short().recording);
       },
       {"zoom0001.fra"},
       "Runtime error 005 at 0002:0001.\n",
       5,
       "Is a directory"},
      {"the path file is a FIFO",
       [](const TempDir& d) {
         mkfifo(d.File("dijuit.dat").c_str(), 0644);
         d.Write("zoom0001.fra", Short().recording);
       },
       {"zoom0001.fra"},
       "Runtime error 005 at 0002:0001.\n",
       5,
       "dijuit.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir here;
    c.setup(here);
    std::vector<std::string> arguments = {"--headless", "--seed", "1"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ProgramResult r = RunZoomplay(arguments, here.path);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.rfind("zoomplay: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

TEST_F(EndToEndFailures, UnreadableRecordingIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  Install(Short());
  ASSERT_EQ(chmod(dir.File("zoom0001.fra").c_str(), 0), 0);
  ProgramResult r = Play({"zoom0001.fra"});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out, "Runtime error 005 at 0001:0001.\n");
  EXPECT_NE(r.err.find("zoomplay: cannot open 'zoom0001.fra'"), std::string::npos) << r.err;
}

// Without read permission the open fails (error 5 there); a file that opens
// but cannot be read is a read fault (error 30, in faults_test.cpp).
TEST_F(EndToEndFailures, PathFileWithoutReadPermissionIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  Install(Short());
  ASSERT_EQ(chmod(dir.File("dijuit.dat").c_str(), 0), 0);
  ProgramResult r = Play({"zoom0001.fra"});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out, "Runtime error 005 at 0002:0001.\n");
  EXPECT_NE(r.err.find("zoomplay: cannot open 'dijuit.dat'"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------
// Faults of the old player, mended

class EndToEndMended : public EndToEnd {};

TEST_F(EndToEndMended, FreshFrameIsBlack) {
  // Stretch parameters from 99 on move nothing up or down, so the top and
  // bottom rows keep what the fresh frame held; the initial fill never
  // writes them.
  const SyntheticRecording sideways = MakeSyntheticRecording({150}, 3);
  Install(sideways);
  ProgramResult r = Play({"--export", "ex", "--last-frame", "f.png", "zoom0001.fra"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Shown first = Exported(1);
  for (int x = 0; x < kFrameWidth; ++x) {
    ASSERT_EQ(first.pixels[x], 0) << "top row, x " << x;
    ASSERT_EQ(first.pixels[x + kFrameWidth * 199], 0) << "bottom row, x " << x;
  }
  EXPECT_EQ(LoadPng(dir.File("f.png")).pixels, sideways.finalFrame);
}

TEST_F(EndToEndMended, PathBytesAbove157PlayAs157WithOneWarning) {
  const SyntheticRecording large = MakeSyntheticRecording({200, 158, 10, 255}, 20);
  Install(large);
  ProgramResult r = Play({"--last-frame", "f.png", "zoom0001.fra"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "zoom0001.fra\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("zoomplay: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("157"), std::string::npos) << r.err;
  const Shown played = LoadPng(dir.File("f.png"));
  EXPECT_EQ(played.pixels, large.finalFrame);

  // The same recording with 157 written out plays the same, silently.
  dir.Write("dijuit.dat", {157, 157, 10, 157});
  r = Play({"--last-frame", "g.png", "zoom0001.fra"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(LoadPng(dir.File("g.png")).pixels, played.pixels);
}

TEST_F(EndToEndMended, ArgumentWithFolderOpensTheFileThere) {
  // A decoy of the same bare name in the current directory, and a path file
  // beside the recording that must not be used.
  std::filesystem::create_directory(dir.File("sub"));
  dir.Write("dijuit.dat", Sample().path);
  dir.Write("sub/zoom1.fra", Sample().recording);
  dir.Write("sub/dijuit.dat", {120, 60});
  dir.Write("zoom1.fra", Short().recording);
  for (const char* argument : {"sub/zoom1.fra", "sub/zoom*.fra"}) {
    ProgramResult r = Play({"--last-frame", "f.png", argument});
    EXPECT_EQ(r.exitCode, 0) << argument << ": " << r.err;
    EXPECT_EQ(r.out, std::string(argument).substr(0, 12) + "\n");
    EXPECT_EQ(LoadPng(dir.File("f.png")).pixels, Sample().finalFrame) << argument;
  }
}

TEST_F(EndToEndMended, PathFileInCapitalsIsUsed) {
  Install(Sample(), "zoom0001.fra", "DIJUIT.DAT");
  ProgramResult r = Play({"--last-frame", "f.png", "zoom0001.fra"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "zoom0001.fra\n");
  EXPECT_EQ(LoadPng(dir.File("f.png")).pixels, Sample().finalFrame);
}

TEST_F(EndToEndMended, ShortRecordingsEndAfterOneStep) {
  const std::vector<uint8_t>& full = Sample().recording;
  ASSERT_GT(full.size(), static_cast<size_t>(kInitialFrameValues));
  const uint8_t firstStretch = Sample().path[0];
  for (size_t size : {static_cast<size_t>(kInitialFrameValues), size_t{1000}, size_t{0}}) {
    SCOPED_TRACE("recording of " + std::to_string(size) + " bytes");
    std::filesystem::remove_all(dir.File("ex"));
    const std::vector<uint8_t> values(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    dir.Write("dijuit.dat", Sample().path);
    dir.Write("zoom0001.fra", values);
    ProgramResult r = Play({"--export", "ex", "zoom0001.fra"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "zoom0001.fra\n");
    EXPECT_EQ(ExportedSteps(), std::vector<uint32_t>{1});
    EXPECT_EQ(Exported(1).pixels, FirstStepOf(values, firstStretch));
  }
}

TEST_F(EndToEndMended, EmptyRecordingsFollowOneAnotherUntilEscape) {
  dir.Write("dijuit.dat", Sample().path);
  dir.Write("zoom0001.fra", {});
  ProgramResult r = Play({"--keys", "4:esc", "--export", "ex"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "zoom0001.fra\n");
  EXPECT_EQ(ExportedSteps(), Range(1, 4));
}

// ---------------------------------------------------------------------------
// The terminal: with standard input a terminal the player reads keys from it
// in raw mode and must give it back as it found it on every way out.

namespace {

// Starts zoomplay in a directory with the terminal as standard input and
// standard output going to the file "out" there.
pid_t StartOnTerminal(const Terminal& terminal, const std::string& directory,
                      const std::vector<std::string>& arguments) {
  std::vector<char*> argv = ArgumentVector(ZOOMPLAY_BINARY, arguments);
  pid_t child = fork();
  if (child != 0) return child;
  if (chdir(directory.c_str()) != 0) _exit(126);
  int out = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int null = open("/dev/null", O_WRONLY);
  dup2(terminal.slave, 0);
  dup2(out, 1);
  dup2(null, 2);
  alarm(kHangSeconds);  // a player that never ends must not hold up the suite
  execv(ZOOMPLAY_BINARY, argv.data());
  _exit(127);
}

int WaitForExit(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits until the player has put the terminal into raw mode; false if it
// ended first.
bool WaitUntilRaw(const Terminal& terminal, pid_t child) {
  while (!terminal.Raw()) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return false;
    usleep(1000);
  }
  return true;
}

}  // namespace

class EndToEndTerminal : public EndToEnd {
 protected:
  Terminal terminal;
  void SetUp() override {
    if (terminal.slave < 0) GTEST_SKIP() << "no pseudo-terminal here";
    Install(Short());
  }
  std::string Out() {
    std::vector<uint8_t> bytes = ReadBytes(dir.File("out"));
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(EndToEndTerminal, RestoredAfterTheNormalEndAndAFatalFailure) {
  pid_t child = StartOnTerminal(terminal, dir.path, {"--headless", "zoom0001.fra"});
  EXPECT_EQ(WaitForExit(child), 0);
  EXPECT_TRUE(terminal.AsBefore());

  child = StartOnTerminal(terminal, dir.path, {"--headless", "nothing.fra"});
  EXPECT_EQ(WaitForExit(child), 2);
  EXPECT_TRUE(terminal.AsBefore());
  EXPECT_EQ(Out(), "Runtime error 002 at 0001:0000.\n");

  child = StartOnTerminal(terminal, dir.path, {"--headless", "--keys", "3:break"});
  EXPECT_EQ(WaitForExit(child), 255);
  EXPECT_TRUE(terminal.AsBefore());
  EXPECT_EQ(Out(), "^C\n");
}

TEST_F(EndToEndTerminal, KeysTypedOnTheTerminalReachThePlayer) {
  // Without an argument the player would go on for ever; only the typed key
  // ends it.
  struct Case {
    const char* typed;
    int exitCode;
    const char* out;
  };
  const Case cases[] = {
      {"\x1b", 0, "zoom0001.fra\n"},  // a lone Escape
      {"\x03", 255, "^C\n"},          // Ctrl-C is Ctrl-Break
  };
  for (const Case& c : cases) {
    pid_t child = StartOnTerminal(terminal, dir.path, {"--headless"});
    ASSERT_TRUE(WaitUntilRaw(terminal, child));
    // Start-up drains the keyboard after raw mode is on, so a key typed in
    // between is rightly dropped: type it again until the player ends.
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      ASSERT_EQ(write(terminal.master, c.typed, std::strlen(c.typed)), static_cast<ssize_t>(std::strlen(c.typed)));
      usleep(2000);
    }
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), c.exitCode);
    EXPECT_TRUE(terminal.AsBefore());
    EXPECT_EQ(Out(), c.out);
    tcflush(terminal.slave, TCIFLUSH);  // keys typed after the end
  }
}

TEST_F(EndToEndTerminal, RestoredWhenEndedBySignal) {
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    pid_t child = StartOnTerminal(terminal, dir.path, {"--headless"});
    ASSERT_TRUE(WaitUntilRaw(terminal, child));
    kill(child, signalNumber);
    EXPECT_EQ(WaitForExit(child), 128 + signalNumber);
    EXPECT_TRUE(terminal.AsBefore()) << "signal " << signalNumber;
  }
}
