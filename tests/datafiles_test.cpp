#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/datafiles.h"
#include "frame/frame.h"
#include "testdir.h"

namespace {

std::vector<int> Ints(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<uint8_t> Counting(size_t size, int period = 251) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % period);
  return bytes;
}

// Every test runs in its own empty directory, as the player runs in the
// directory that holds the path file.
struct InTempDir : ::testing::Test {
  TempDir dir;
  WorkingDirectory cwd{dir.path};
};

struct PathCycle : InTempDir {
  // The showing's order: open, initial fill (no path reads), rewind, then
  // one stretch parameter per step.
  std::vector<int> Steps(int count) {
    std::vector<int> got;
    ZoomPath path;
    if (!OpenZoomPath(path)) {
      ADD_FAILURE() << "no path file found";
      return got;
    }
    RewindZoomPath(path);
    for (int i = 0; i < count; ++i) got.push_back(NextStretchParameter(path));
    CloseZoomPath(path);
    return got;
  }
};

TEST_F(PathCycle, FirstPassIsOneByteShort) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<int> steps;
  };
  std::vector<uint8_t> beyond16Bits = Counting(65536 + 3, 157);
  beyond16Bits[0] = 11, beyond16Bits[1] = 12, beyond16Bits[2] = 13;
  const Case cases[] = {
      {"three bytes", {10, 20, 30}, {10, 20, 10, 20, 30, 10, 20, 30, 10}},
      {"five bytes", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1}},
      {"two bytes", {40, 50}, {40, 40, 50, 40, 50}},
      {"one byte", {7}, {7, 7, 7, 7, 7}},
      {"empty", {}, {26, 26, 26, 26, 26}},
      {"26, 13 and 10 are plain parameters", {26, 13, 10, 0}, {26, 13, 10, 26, 13, 10, 0, 26}},
      {"65,539 bytes: length 3", beyond16Bits, {11, 12, 11, 12, 13, 11, 12, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write(kZoomPathName, c.bytes);
    EXPECT_EQ(Steps(static_cast<int>(c.steps.size())), c.steps);
  }
}

// A size that is a multiple of 65,536 gives length 0; the counter meets it
// only when it wraps, so the cycle is 65,536 long with its first pass short.
TEST_F(PathCycle, LengthZeroCyclesAtTheWrap) {
  const auto bytes = Counting(65536, 157);
  dir.Write(kZoomPathName, bytes);
  const auto got = Steps(65536 + 65536 + 2);
  std::vector<int> want;
  for (int i = 0; i < 65535; ++i) want.push_back(bytes[i]);
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 65536 && want.size() < got.size(); ++i) want.push_back(bytes[i]);
  want.resize(got.size());
  EXPECT_EQ(got, want);

  dir.Write(kZoomPathName, {});
  for (int a : Steps(65536 + 2)) ASSERT_EQ(a, 26);
}

TEST_F(PathCycle, NameIsFoundWhateverItsCase) {
  for (const char* name : {"DIJUIT.DAT", "Dijuit.Dat"}) {
    SCOPED_TRACE(name);
    TempDir other;
    WorkingDirectory there(other.path);
    other.Write(name, {3, 4});
    ZoomPath path;
    ASSERT_TRUE(OpenZoomPath(path));
    EXPECT_EQ(path.length, 2);
    EXPECT_EQ(NextStretchParameter(path), 3);
    EXPECT_EQ(NextStretchParameter(path), 3);
    EXPECT_EQ(NextStretchParameter(path), 4);
    CloseZoomPath(path);
  }
}

TEST_F(PathCycle, NoPathFileIsNotFound) {
  ZoomPath path;
  EXPECT_FALSE(OpenZoomPath(path));
  for (const char* near : {"dijuit.dat.bak", "dijuit.da", "xdijuit.dat", "dijuit"}) dir.Write(near, {1, 2, 3});
  EXPECT_FALSE(OpenZoomPath(path));
}

// The rewind reopens the file by name: a file renamed over the path file
// during a showing is read from its own start, with the length taken when
// the showing located the old one.
TEST_F(PathCycle, RewindReadsAFileReplacedOnDisk) {
  dir.Write(kZoomPathName, {1, 2, 3});
  ZoomPath path;
  ASSERT_TRUE(OpenZoomPath(path));
  RewindZoomPath(path);
  EXPECT_EQ(NextStretchParameter(path), 1);
  dir.Write("new.dat", {40, 50, 60, 70});
  ASSERT_EQ(std::rename(dir.File("new.dat").c_str(), dir.File(kZoomPathName).c_str()), 0);
  EXPECT_EQ(NextStretchParameter(path), 2) << "the open file is still the old one";
  std::vector<int> got;
  for (int i = 0; i < 5; ++i) got.push_back(NextStretchParameter(path));
  EXPECT_EQ(got, (std::vector<int>{40, 50, 60, 40, 50}));
  CloseZoomPath(path);
}

// A rewind between steps starts the file again but leaves the counter, so
// the next rewind of the cycle comes where it would have come anyway.
TEST_F(PathCycle, RewindKeepsTheStepCounter) {
  dir.Write(kZoomPathName, {1, 2, 3, 4, 5});
  ZoomPath path;
  ASSERT_TRUE(OpenZoomPath(path));
  std::vector<int> got;
  got.push_back(NextStretchParameter(path));
  got.push_back(NextStretchParameter(path));
  RewindZoomPath(path);
  EXPECT_EQ(path.stepCounter, 2);
  for (int i = 0; i < 6; ++i) got.push_back(NextStretchParameter(path));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 1, 2, 1, 2, 3, 4}));
  CloseZoomPath(path);
}

// Death tests need a process of their own (none under WebAssembly).
#if GTEST_HAS_DEATH_TEST
using PathDeathTest = InTempDir;

TEST_F(PathDeathTest, PathFileThatIsADirectoryIsFatal) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.File(kZoomPathName)));
  ZoomPath path;
  EXPECT_EXIT(OpenZoomPath(path), ::testing::ExitedWithCode(kErrorAccessDenied), "dijuit.dat");
}
#endif

// ---------------------------------------------------------------------------

struct Recording : InTempDir {};

// Values come back unchanged and in order, across the reader's buffer
// refills; then 26 for ever, each read still counted.
TEST_F(Recording, BytesThenEndOfFileForever) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> large = Counting(3 * 65536 + 7);
  large[65535] = 200, large[65536] = 201;
  const Case cases[] = {
      {"26, 13 and 10 in the middle are plain values", {5, 26, 13, 10, 13, 0, 255, 26, 9}},
      {"empty", {}},
      {"several buffers long", large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("zoom1.fra", c.bytes);
    RecordingStream recording;
    OpenRecording(recording, "zoom1.fra", 12345);
    EXPECT_EQ(recording.consumed, 0);
    EXPECT_EQ(recording.size, 12345);
    std::vector<uint8_t> got;
    for (size_t i = 0; i < c.bytes.size() + 4; ++i) got.push_back(NextRecordedValue(recording));
    std::vector<uint8_t> want = c.bytes;
    want.insert(want.end(), 4, kEndOfFileByte);
    EXPECT_TRUE(got == want) << "values differ";
    if (c.bytes.size() < 100) {
      EXPECT_EQ(Ints(got), Ints(want));
    }
    EXPECT_EQ(recording.consumed, static_cast<int32_t>(c.bytes.size() + 4));
    CloseRecording(recording);
  }
}

// Values taken a run at a time are the values taken one by one: across the
// reader's buffer refills, between single reads, and past the end, where
// they are 26 and still counted; the count stops at its largest value.
TEST_F(Recording, RunsOfValuesAreTheValuesOneByOne) {
  const auto bytes = Counting(2 * 65536 + 100, 241);
  dir.Write("zoom1.fra", bytes);
  RecordingStream single, runs;
  OpenRecording(single, "zoom1.fra", 1);
  OpenRecording(runs, "zoom1.fra", 1);
  const int counts[] = {0, 1, 636, 65536 - 637 - 3, 7, 65536, 200, 1032, 65000, 396};
  for (int count : counts) {
    SCOPED_TRACE("a run of " + std::to_string(count) + " after " + std::to_string(runs.consumed));
    std::vector<uint8_t> got(static_cast<size_t>(count) + 1, 99), want;
    NextRecordedValues(runs, got.data(), count);
    got[static_cast<size_t>(count)] = NextRecordedValue(runs);
    for (int i = 0; i <= count; ++i) want.push_back(NextRecordedValue(single));
    ASSERT_TRUE(got == want);
    ASSERT_EQ(runs.consumed, single.consumed);
  }
  EXPECT_GT(runs.consumed, static_cast<int32_t>(bytes.size())) << "the runs should go past the end";
  runs.consumed = INT32_MAX - 3;
  uint8_t values[10];
  NextRecordedValues(runs, values, 10);
  EXPECT_EQ(runs.consumed, INT32_MAX);
  CloseRecording(single);
  CloseRecording(runs);
}

// The initial frame goes in column by column: byte k is pixel
// (1 + k / 198, 1 + k % 198). A short recording completes it with 26 and
// still counts every value.
TEST_F(Recording, ShortRecordingCompletesTheInitialFrame) {
  const auto bytes = Counting(1000, 250);
  dir.Write("zoom1.fra", bytes);
  RecordingStream recording;
  OpenRecording(recording, "zoom1.fra", 1000);
  FrameBuffer frame = NewFrameBuffer();
  FillInitialFrameFrom(frame, [&](int16_t, int16_t) { return NextRecordedValue(recording); });
  EXPECT_EQ(recording.consumed, kInitialFrameValues);
  int wrong = 0;
  for (int k = 0; k < kInitialFrameValues; ++k) {
    const uint8_t want = k < 1000 ? bytes[k] : kEndOfFileByte;
    wrong += PixelAt(frame, 1 + k / 198, 1 + k % 198) != want;
  }
  EXPECT_EQ(wrong, 0);
  for (int x = 0; x < kFrameWidth; ++x) {
    EXPECT_EQ(PixelAt(frame, x, 0), 0);
    EXPECT_EQ(PixelAt(frame, x, 199), 0);
  }
  for (int y = 0; y < kFrameHeight; ++y) {
    EXPECT_EQ(PixelAt(frame, 0, y), 0);
    EXPECT_EQ(PixelAt(frame, 319, y), 0);
  }
  FreeFrameBuffer(frame);
  CloseRecording(recording);
}

#if GTEST_HAS_DEATH_TEST
using RecordingDeathTest = InTempDir;

TEST_F(RecordingDeathTest, MissingRecordingIsFatal) {
  RecordingStream recording;
  EXPECT_EXIT(OpenRecording(recording, "zoom9.fra", 10), ::testing::ExitedWithCode(kErrorFileNotFound), "zoom9.fra");
}
#endif

}  // namespace
