#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "datafiles/datafiles.h"
#include "frame/frame.h"
#include "blockmoves.h"
#include "player/player.h"
#include "plain_loop.h"
#include "testdir.h"

namespace {

std::vector<uint8_t> NoisePicture(uint32_t seed, int colours = 256) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> value(0, colours - 1);
  std::vector<uint8_t> picture(kFrameBytes);
  for (auto& p : picture) p = static_cast<uint8_t>(value(generator));
  return picture;
}

int Index(int x, int y) { return x + kFrameWidth * y; }

// The stretch as a mapping of the whole frame: every pixel outside the centre
// square takes its neighbour one step further out.
std::vector<uint8_t> StretchedByMapping(const std::vector<uint8_t>& old, int a) {
  std::vector<uint8_t> result(kFrameBytes);
  for (int y = 0; y < kFrameHeight; ++y) {
    int dy = 0;
    if (a <= 98) dy = y <= 99 - a ? 1 : (y >= 101 + a ? -1 : 0);
    for (int x = 0; x < kFrameWidth; ++x) {
      const int dx = x <= 159 - a ? 1 : (x >= 161 + a ? -1 : 0);
      result[Index(x, y)] = old[Index(x + dx, y + dy)];
    }
  }
  return result;
}

// "(x, y): got g, want w" for the first differing pixel, empty when equal.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  for (int i = 0; i < kFrameBytes; ++i)
    if (got[i] != want[i])
      return (testing::Message() << "(" << i % kFrameWidth << ", " << i / kFrameWidth << "): got " << int{got[i]}
                                 << ", want " << int{want[i]})
          .GetString();
  return "";
}

using Position = std::pair<int, int>;

// A value source that notes which pixels ask and leaves each pixel as it is,
// so the frame stays what the test built.
struct RequestLog {
  FrameBuffer frame;
  std::vector<Position> asked;
  uint8_t operator()(int16_t x, int16_t y) {
    asked.emplace_back(x, y);
    return PixelAt(frame, x, y);
  }
};

std::vector<Position> ScanOrder(int a) {
  std::vector<Position> order;
  if (a <= 97)
    for (int y : {99 - a, a + 101})
      for (int x = 1; x <= 318; ++x) order.emplace_back(x, y);
  for (int x : {159 - a, a + 161})
    for (int y = 1; y <= 198; ++y) order.emplace_back(x, y);
  return order;
}

// The refill as the plain loop over the scan order, with the pixels it asks
// for.
template <typename ValueSource>
std::vector<Position> PlainRefill(std::vector<uint8_t>& f, int a, ValueSource&& valueFor) {
  std::vector<Position> asked;
  PlainRefillLoop(f, a, [&](int x, int y) {
    asked.emplace_back(x, y);
    f[Index(x, y)] = valueFor(static_cast<int16_t>(x), static_cast<int16_t>(y));
  });
  return asked;
}

// Pictures on which the tests fail in many patterns: noise of many and of
// few colours, runs and stripes one pixel wide in either direction, blocks,
// and a uniform frame with a few odd pixels, where a test fails through one
// neighbour alone.
std::vector<std::vector<uint8_t>> TestPictures() {
  std::vector<std::vector<uint8_t>> pictures;
  for (int colours : {256, 3, 2}) pictures.push_back(NoisePicture(static_cast<uint32_t>(colours), colours));
  std::mt19937 generator(11);
  for (int kind = 0; kind < 4; ++kind) {
    std::vector<uint8_t> picture(kFrameBytes);
    const int size = 1 + kind * 3;
    for (int y = 0; y < kFrameHeight; ++y)
      for (int x = 0; x < kFrameWidth; ++x) {
        int v = kind == 0 ? x % 2 : kind == 1 ? y % 2 : (x / size + y / (size + 1)) % 3;
        picture[Index(x, y)] = static_cast<uint8_t>(v);
      }
    pictures.push_back(picture);
  }
  std::uniform_int_distribution<int> anyByte(0, kFrameBytes - 1);
  for (int odd : {1, 4, 40, 400}) {
    std::vector<uint8_t> picture(kFrameBytes, 7);
    for (int i = 0; i < odd; ++i) picture[anyByte(generator)] = static_cast<uint8_t>(8 + i % 2);
    pictures.push_back(picture);
  }
  pictures.emplace_back(kFrameBytes, 0);
  return pictures;
}

// ---------------------------------------------------------------------------

TEST(FrameBuffer, NewFrameIsZeroAndAligned) {
  OwnedFrame owned;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(owned.bytes()) % 64, 0u);
  EXPECT_EQ(owned.Snapshot(), std::vector<uint8_t>(kFrameBytes, 0));
}

TEST(FrameBuffer, PutPixelWritesRowMajorByte) {
  struct Case {
    int16_t x, y;
    int byte;
  };
  const Case cases[] = {{0, 0, 0}, {319, 199, 63999}, {0, 1, 320}, {1, 0, 1}, {319, 0, 319}, {160, 100, 32160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    OwnedFrame owned;
    PutPixel(owned.frame, c.x, c.y, 77);
    std::vector<uint8_t> want(kFrameBytes, 0);
    want[c.byte] = 77;
    EXPECT_EQ(owned.Snapshot(), want);
    EXPECT_EQ(PixelAt(owned.frame, c.x, c.y), 77);
  }
}

TEST(FrameBuffer, PresentCopiesExactlyTheFrame) {
  OwnedFrame owned;
  const auto picture = NoisePicture(7);
  owned.Load(picture);
  std::memset(owned.bytes() + kFrameBytes, 0xEE, kFrameBlockBytes - kFrameBytes);
  std::vector<uint8_t> screen(kFrameBlockBytes, 0x11);
  PresentFrame(owned.frame, screen.data());
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), screen.begin()));
  // The bytes behind the frame in its block never reach the screen.
  for (size_t i = kFrameBytes; i < screen.size(); ++i) ASSERT_EQ(screen[i], 0x11) << "screen byte " << i;
}

// ---------------------------------------------------------------------------

TEST(StretchFrame, EveryParameterMatchesTheMapping) {
  OwnedFrame owned;
  uint8_t* block = owned.bytes();
  for (int a = 0; a <= kLargestStretch; ++a) {
    SCOPED_TRACE("a = " + std::to_string(a));
    const auto before = NoisePicture(1000 + a);
    owned.Load(before);
    std::memset(block + kFrameBytes, 0xA5, kFrameBlockBytes - kFrameBytes);
    StretchFrame(owned.frame, static_cast<uint8_t>(a));
    EXPECT_EQ(FirstDifference(owned.Snapshot(), StretchedByMapping(before, a)), "");
    int touched = 0;
    for (int i = kFrameBytes; i < kFrameBlockBytes; ++i) touched += block[i] != 0xA5;
    EXPECT_EQ(touched, 0) << "bytes behind the frame were written";
  }
}

// A noise frame hides a move done in the wrong order only where the pixels
// it reads happen to agree; stripes one pixel wide make every column and row
// of a band differ from its neighbours.
TEST(StretchFrame, StripedFramesMatchTheMapping) {
  OwnedFrame owned;
  std::vector<uint8_t> columns(kFrameBytes), rows(kFrameBytes);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) {
      columns[Index(x, y)] = static_cast<uint8_t>(x);
      rows[Index(x, y)] = static_cast<uint8_t>(y);
    }
  for (const auto* picture : {&columns, &rows}) {
    for (int a = 0; a <= kLargestStretch; ++a) {
      SCOPED_TRACE("a = " + std::to_string(a) + (picture == &rows ? ", rows" : ", columns"));
      owned.Load(*picture);
      StretchFrame(owned.frame, static_cast<uint8_t>(a));
      EXPECT_EQ(FirstDifference(owned.Snapshot(), StretchedByMapping(*picture, a)), "");
    }
  }
}

// The stretch as the block moves in their order: the four corners and the
// four bands around the centre square for a <= 98, the two side bands
// above that.
void StretchByBlockMoves(FrameBuffer frame, int16_t a) {
  if (a <= 98) {
    ShiftBlockBackward(frame, a + 161, a + 101, 319, 199, 321);
    ShiftBlockForward(frame, 0, 0, 159 - a, 99 - a, 321);
    ShiftBlockForward(frame, a + 161, 0, 319, 99 - a, 319);
    ShiftBlockForward(frame, 160 - a, 0, 160 + a, 99 - a, 320);
    ShiftBlockBackward(frame, a + 161, 100 - a, 319, 100 + a, 1);
    ShiftBlockBackward(frame, 0, a + 101, 159 - a, 199, 319);
    ShiftBlockForward(frame, 0, 100 - a, 159 - a, 100 + a, 1);
    ShiftBlockBackward(frame, 160 - a, a + 101, 160 + a, 199, 320);
  } else {
    ShiftBlockForward(frame, 0, 0, 159 - a, 199, 1);
    ShiftBlockBackward(frame, a + 161, 0, 319, 199, 1);
  }
}

// The row-at-a-time stretch gives every test picture what the block moves
// give it, for every parameter.
TEST(StretchFrame, MatchesTheBlockMoves) {
  OwnedFrame rows, blocks;
  for (const auto& picture : TestPictures()) {
    for (int a = 0; a <= kLargestStretch; ++a) {
      rows.Load(picture);
      blocks.Load(picture);
      StretchFrame(rows.frame, static_cast<uint8_t>(a));
      StretchByBlockMoves(blocks.frame, static_cast<int16_t>(a));
      ASSERT_EQ(FirstDifference(rows.Snapshot(), blocks.Snapshot()), "") << "a = " << a;
    }
  }
}

TEST(StretchFrame, SingleColourFrameIsUnchanged) {
  OwnedFrame owned;
  for (int a = 0; a <= kLargestStretch; ++a) {
    std::memset(owned.bytes(), 42, kFrameBytes);
    StretchFrame(owned.frame, static_cast<uint8_t>(a));
    ASSERT_EQ(owned.Snapshot(), std::vector<uint8_t>(kFrameBytes, 42)) << "a = " << a;
  }
}

TEST(StretchBlockMoves, MatchAscendingAndDescendingByteLoops) {
  struct Case {
    int16_t x1, y1, x2, y2;
    uint16_t offset;
  };
  // Offsets 1 and 319..321 overlap source and destination within a row or
  // from one row to the next; the full-width block runs each row's last
  // byte into the next row.
  const Case cases[] = {
      {0, 0, 159, 99, 321},  {161, 0, 319, 99, 319}, {160, 0, 160, 99, 320}, {0, 100, 159, 100, 1},
      {0, 0, 319, 198, 1},   {5, 3, 200, 150, 1},    {10, 10, 10, 10, 1},    {0, 0, 318, 198, 321},
      {1, 0, 319, 198, 319}, {0, 0, 319, 198, 320},  {7, 20, 300, 120, 640},
  };
  OwnedFrame owned;
  for (const Case& c : cases) {
    SCOPED_TRACE("block (" + std::to_string(c.x1) + ", " + std::to_string(c.y1) + ")-(" + std::to_string(c.x2) + ", " +
                 std::to_string(c.y2) + ") offset " + std::to_string(c.offset));
    const auto before = NoisePicture(c.offset + c.x1, 16);

    std::vector<uint8_t> forward = before;
    for (int y = c.y1; y <= c.y2; ++y)
      for (int x = c.x1; x <= c.x2; ++x) forward[Index(x, y)] = forward[Index(x, y) + c.offset];
    owned.Load(before);
    ShiftBlockForward(owned.frame, c.x1, c.y1, c.x2, c.y2, c.offset);
    EXPECT_EQ(FirstDifference(owned.Snapshot(), forward), "") << "forward";

    // The backward move reads behind the block: move the block down as far
    // as its source needs to stay inside the frame.
    const int lack = c.offset - Index(c.x1, c.y1);
    const int shift = lack > 0 ? (lack + kFrameWidth - 1) / kFrameWidth : 0;
    const int y1 = c.y1 + shift, y2 = std::min(c.y2 + shift, kFrameHeight - 1);
    std::vector<uint8_t> backward = before;
    for (int y = y2; y >= y1; --y)
      for (int x = c.x2; x >= c.x1; --x) backward[Index(x, y)] = backward[Index(x, y) - c.offset];
    owned.Load(before);
    ShiftBlockBackward(owned.frame, c.x1, static_cast<int16_t>(y1), c.x2, static_cast<int16_t>(y2), c.offset);
    EXPECT_EQ(FirstDifference(owned.Snapshot(), backward), "") << "backward";
  }
}

// ---------------------------------------------------------------------------

TEST(RefillInsertedLines, SingleColourFrameTakesNoValue) {
  OwnedFrame owned;
  for (uint8_t colour : {0, 26, 255}) {
    for (int a = 0; a <= kLargestStretch; ++a) {
      std::memset(owned.bytes(), colour, kFrameBytes);
      StretchFrame(owned.frame, static_cast<uint8_t>(a));
      int taken = 0;
      RefillInsertedLinesFrom(owned.frame, static_cast<uint8_t>(a), [&](int16_t, int16_t) {
        ++taken;
        return uint8_t{1};
      });
      ASSERT_EQ(taken, 0) << "colour " << int{colour} << ", a = " << a;
    }
  }
}

// On a checkerboard every test fails, so every pixel of the scan asks once:
// this is the scan order, and the largest number of values one step takes.
TEST(RefillInsertedLines, ScanOrderOnAFrameWhereEveryTestFails) {
  OwnedFrame owned;
  for (int a = 0; a <= kLargestStretch; ++a) {
    SCOPED_TRACE("a = " + std::to_string(a));
    for (int y = 0; y < kFrameHeight; ++y)
      for (int x = 0; x < kFrameWidth; ++x) owned.bytes()[Index(x, y)] = static_cast<uint8_t>((x + y) % 2 ? 9 : 4);
    RequestLog log{owned.frame, {}};
    RefillInsertedLinesFrom(owned.frame, static_cast<uint8_t>(a), log);
    EXPECT_EQ(log.asked, ScanOrder(a));
    EXPECT_EQ(log.asked.size(), a <= 97 ? 1032u : 396u);
    // The ends of the scan where the passes change: rows stop after 97, and
    // the columns move out to 2 and 318.
    if (a == 0) {
      EXPECT_EQ(log.asked.front(), Position(1, 99));
    } else if (a == 97) {
      EXPECT_EQ(log.asked[318], Position(1, 198));
    } else if (a == 98) {
      EXPECT_EQ(log.asked.front(), Position(61, 1));
      EXPECT_EQ(log.asked.back(), Position(259, 198));
    } else if (a == 157) {
      EXPECT_EQ(log.asked.front(), Position(2, 1));
      EXPECT_EQ(log.asked.back(), Position(318, 198));
    }
  }
}

// One pixel off the background in an otherwise uniform frame: exactly the
// tests that read it ask for a value. The tests at the ends of each line read
// the frame's border, and no test reads its own pixel.
TEST(RefillInsertedLines, TestsReadTheirSixNeighboursOnly) {
  struct Case {
    const char* what;
    int a;
    int x, y;  // the odd pixel
    std::vector<Position> asked;
  };
  const Case cases[] = {
      {"row test at x = 1 reads column 0", 0, 0, 98, {{1, 99}}},
      {"row test at x = 318 reads column 319", 0, 319, 102, {{318, 101}}},
      {"column test at y = 1 reads row 0", 0, 158, 0, {{159, 1}}},
      {"column test at y = 198 reads row 199", 0, 162, 199, {{161, 198}}},
      {"a = 97 top row reads row 1", 97, 5, 1, {{4, 2}, {5, 2}, {6, 2}}},
      {"a = 97 bottom row reads row 199", 97, 300, 199, {{299, 198}, {300, 198}, {301, 198}}},
      {"a = 157 left column reads column 1", 157, 1, 50, {{2, 49}, {2, 50}, {2, 51}}},
      {"a = 157 right column reads column 319", 157, 319, 120, {{318, 119}, {318, 120}, {318, 121}}},
      {"a = 98 has no row pass", 98, 30, 0, {}},
      {"a row pixel is not read by its own test", 0, 50, 99, {}},
      {"a column pixel is not read by its own test", 0, 159, 50, {}},
      {"a = 157 column pixel is not read by its own test", 157, 318, 10, {}},
  };
  OwnedFrame owned;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(owned.bytes(), 3, kFrameBytes);
    PutPixel(owned.frame, static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), 8);
    RequestLog log{owned.frame, {}};
    RefillInsertedLinesFrom(owned.frame, static_cast<uint8_t>(c.a), log);
    EXPECT_EQ(log.asked, c.asked);
  }
}

// A pixel off the background at (160, 98), beside the crossing of top row 99
// and left column 159 (a = 0). The crossing (159, 99) fails its row test and
// then its column test, taking two values. Whether the column tests at row
// 100 fail depends on what the row pass wrote into (160, 99): the column
// pass reads the frame as the row pass left it.
TEST(RefillInsertedLines, CrossingPixelsAndTheRowPassValuesSeenByColumns) {
  struct Case {
    const char* what;
    bool backgroundValues;  // the source hands out the background colour
    std::vector<Position> asked;
  };
  const Case cases[] = {
      {"new values",
       false,
       {{159, 99},
        {160, 99},
        {161, 99},
        {159, 97},
        {159, 98},
        {159, 99},
        {159, 100},
        {161, 97},
        {161, 98},
        {161, 99},
        {161, 100}}},
      {"background values",
       true,
       {{159, 99}, {160, 99}, {161, 99}, {159, 97}, {159, 98}, {159, 99}, {161, 97}, {161, 98}, {161, 99}}},
  };
  OwnedFrame owned;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(owned.bytes(), 1, kFrameBytes);
    PutPixel(owned.frame, 160, 98, 2);
    std::vector<Position> asked;
    uint8_t next = 100;
    RefillInsertedLinesFrom(owned.frame, 0, [&](int16_t x, int16_t y) {
      asked.emplace_back(x, y);
      return c.backgroundValues ? uint8_t{1} : next++;
    });
    EXPECT_EQ(asked, c.asked);
    if (!c.backgroundValues) {
      // The later of the two values stays.
      EXPECT_EQ(PixelAt(owned.frame, 159, 99), 105);
      EXPECT_EQ(PixelAt(owned.frame, 161, 99), 109);
      EXPECT_EQ(PixelAt(owned.frame, 160, 99), 101);
    }
  }
}

// Inserted rows and columns for the whole-line tests: the lines tested,
// their length, the tests of a line at once and the definition at pixel i.
struct LineKind {
  const char* name;
  int first, last, length;
  void (*tests)(FrameBuffer, int, uint8_t*);
  bool (*fails)(const std::vector<uint8_t>&, int line, int i);
};
const LineKind kLineKinds[] = {
    {"row", 1, 198, kFrameWidth, RowTests,
     [](const std::vector<uint8_t>& f, int y, int x) { return RowTestFails(f, x, y); }},
    {"column", 2, 318, kFrameHeight, ColumnTests,
     [](const std::vector<uint8_t>& f, int x, int y) { return ColumnTestFails(f, x, y); }},
};

// The tests of whole lines at once against the definition, for every line
// any supported stretch parameter inserts: rows 1..198 (a <= 97 uses
// 2..99 and 101..198) and columns 2..318 (159 - a and a + 161).
TEST(NeighbourTests, WholeLinesMatchTheSixPixelDefinition) {
  OwnedFrame owned;
  const auto pictures = TestPictures();
  for (size_t p = 0; p < pictures.size(); ++p) {
    SCOPED_TRACE("picture " + std::to_string(p));
    owned.Load(pictures[p]);
    for (const LineKind& kind : kLineKinds) {
      for (int line = kind.first; line <= kind.last; ++line) {
        uint8_t differs[kFrameWidth + kOutcomeSlack];
        std::memset(differs, 0xCC, sizeof differs);
        kind.tests(owned.frame, line, differs);
        int wrong = 0;
        for (int i = 1; i <= kind.length - 2; ++i) wrong += differs[i] != kind.fails(pictures[p], line, i);
        ASSERT_EQ(wrong, 0) << kind.name << " " << line;
        ASSERT_EQ(differs[0], 0);
        for (int i = kind.length - 1; i < kind.length - 1 + kOutcomeSlack; ++i) ASSERT_EQ(differs[i], 0) << i;
      }
    }
    EXPECT_EQ(owned.Snapshot(), pictures[p]) << "the tests wrote into the frame";
  }
}

// The whole refill against the plain loop, for every parameter, on every
// test picture and on its stretch: the same pixels ask, in the same order,
// and the frames end the same. The values differ from their neighbours and
// among themselves, so a row value that a column test reads changes its
// outcome.
TEST(RefillInsertedLines, MatchesThePlainLoopOnManyFrames) {
  OwnedFrame owned;
  for (const auto& picture : TestPictures()) {
    for (int a = 0; a <= kLargestStretch; ++a) {
      SCOPED_TRACE("a = " + std::to_string(a));
      for (bool stretched : {false, true}) {
        owned.Load(picture);
        if (stretched) StretchFrame(owned.frame, static_cast<uint8_t>(a));
        std::vector<uint8_t> plain = owned.Snapshot();
        int counter = 0;
        auto valueFor = [&counter](int16_t x, int16_t y) {
          return static_cast<uint8_t>((++counter * 7 + x + 3 * y) % 5);
        };
        const auto want = PlainRefill(plain, a, valueFor);
        counter = 0;
        std::vector<Position> asked;
        RefillInsertedLinesFrom(owned.frame, static_cast<uint8_t>(a), [&](int16_t x, int16_t y) {
          asked.emplace_back(x, y);
          return valueFor(x, y);
        });
        ASSERT_EQ(asked, want);
        ASSERT_EQ(FirstDifference(owned.Snapshot(), plain), "");
      }
    }
  }
}

// The player's refill from a real recording file against the plain loop
// with the same bytes, over many steps: across the reader's buffer of 64 KiB
// and past the end of the file, where every value is 26.
TEST(RefillInsertedLines, FromARecordingMatchesThePlainLoop) {
  std::mt19937 generator(23);
  // Runs of one colour, so that areas grow uniform and many tests pass.
  std::uniform_int_distribution<int> fewColours(0, 2), change(0, 9), anyParameter(0, kLargestStretch);
  std::vector<uint8_t> bytes(200000);
  uint8_t colour = 0;
  for (auto& b : bytes) b = colour = change(generator) ? colour : static_cast<uint8_t>(fewColours(generator));
  TempDir dir;
  dir.Write("zoom1.fra", bytes);
  RecordingStream recording;
  OpenRecording(recording, dir.File("zoom1.fra"), static_cast<int32_t>(bytes.size()));

  OwnedFrame owned;
  owned.Load(NoisePicture(3, 3));
  std::vector<uint8_t> plain = owned.Snapshot();
  size_t next = 0;
  auto plainValue = [&](int16_t, int16_t) { return next < bytes.size() ? bytes[next++] : (++next, kEndOfFileByte); };
  const uint8_t edges[] = {0, 97, 98, 99, 157, 1, 96, 156};
  for (int step = 0; next <= bytes.size() + 5000; ++step) {
    const uint8_t a = step < 8 ? edges[step] : static_cast<uint8_t>(anyParameter(generator));
    SCOPED_TRACE("step " + std::to_string(step) + ", a = " + std::to_string(a));
    StretchFrame(owned.frame, a);
    plain = StretchedByMapping(plain, a);
    RefillInsertedLines(owned.frame, a, recording);
    PlainRefill(plain, a, plainValue);
    ASSERT_EQ(static_cast<size_t>(recording.consumed), next);
    ASSERT_EQ(FirstDifference(owned.Snapshot(), plain), "");
  }
  CloseRecording(recording);
}

// A recording made by running the refill itself, with a source that works
// out each asked-for pixel from a known picture and writes it down, must
// play back from a real file to exactly the recorder's frame.
TEST(RefillInsertedLines, SelfMadeRecordingPlaysBackToTheSamePicture) {
  // Blocks of a few colours that drift with the step, so that most tests
  // pass and a good number fail.
  int step = 0;
  auto picture = [&step](int x, int y) { return static_cast<uint8_t>(1 + ((x + 3 * step) / 9 + (y + step) / 7) % 5); };
  std::vector<uint8_t> parameters = {0, 97, 98, 99, 157, 1, 26, 60, 156, 2};
  std::mt19937 generator(5);
  std::uniform_int_distribution<int> anyParameter(0, kLargestStretch);
  while (parameters.size() < 80) parameters.push_back(static_cast<uint8_t>(anyParameter(generator)));

  OwnedFrame recorder;
  std::vector<uint8_t> values;
  std::vector<size_t> valuesAfterStep;
  auto record = [&](int16_t x, int16_t y) {
    values.push_back(picture(x, y));
    return values.back();
  };
  FillInitialFrameFrom(recorder.frame, record);
  ASSERT_EQ(values.size(), static_cast<size_t>(kInitialFrameValues));
  for (uint8_t a : parameters) {
    ++step;
    StretchFrame(recorder.frame, a);
    RefillInsertedLinesFrom(recorder.frame, a, record);
    valuesAfterStep.push_back(values.size());
  }
  const size_t refilled = values.size() - kInitialFrameValues;
  ASSERT_GT(refilled, 2000u) << "the picture should make many tests fail";
  ASSERT_LT(refilled, parameters.size() * 700) << "and many pass";

  TempDir dir;
  dir.Write("zoom1.fra", values);
  OwnedFrame player;
  RecordingStream recording;
  OpenRecording(recording, dir.File("zoom1.fra"), static_cast<int32_t>(values.size()));
  FillInitialFrameFrom(player.frame, [&](int16_t, int16_t) { return NextRecordedValue(recording); });
  for (size_t i = 0; i < parameters.size(); ++i) {
    StretchFrame(player.frame, parameters[i]);
    RefillInsertedLines(player.frame, parameters[i], recording);
    ASSERT_EQ(static_cast<size_t>(recording.consumed), valuesAfterStep[i]) << "step " << i + 1;
  }
  EXPECT_EQ(FirstDifference(player.Snapshot(), recorder.Snapshot()), "");
  EXPECT_EQ(player.Snapshot(), recorder.Snapshot());
  EXPECT_EQ(NextRecordedValue(recording), kEndOfFileByte) << "every recorded value was used";
  CloseRecording(recording);
}

}  // namespace
