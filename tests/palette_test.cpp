/*
 * Checks the 256-entry colour palette: how it rotates, when it reaches the colour registers, how a
 * random drift feeds it new colours, and how a tempo spaces those changes out. The random parts
 * are tested by replay: a test seeds the generator, makes the draws the code should make, seeds it
 * again the same way, runs the code, and compares values and often the draw count. The generator
 * and the registers are shared by the tests, so a test seeds the one and clears the other before
 * the step it measures. Palettes are handles to bytes, so expected results are worked out on
 * copies before the real palette changes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "palette/palette.h"
#include "platform/display.h"
#include "platform/random.h"

namespace {

using Colour = std::array<int, 3>;

// Frees its palette at the end of a scope, even when an ASSERT leaves the test early. Copying is
// barred because Palette is a handle: two owners would free the same bytes.
struct OwnedPalette {
  Palette palette = NewPalette();
  OwnedPalette() = default;
  OwnedPalette(const OwnedPalette&) = delete;
  OwnedPalette& operator=(const OwnedPalette&) = delete;
  ~OwnedPalette() { FreePalette(palette); }
};

// An entry is three bytes in a row, red first, so entry 2 starts at byte 6. The components become
// int, which lets tests subtract them and get a negative difference.
Colour EntryOf(const uint8_t* bytes, int i) { return {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]}; }
Colour EntryOf(Palette palette, int i) { return EntryOf(palette.bytes, i); }
// Takes a snapshot, not a view, so a test can keep the state from before a change and compare it
// afterwards.
std::vector<uint8_t> BytesOf(Palette palette) { return {palette.bytes, palette.bytes + kPaletteBytes}; }
std::vector<uint8_t> BytesOf(const uint8_t* table) { return {table, table + kColourRegisterBytes}; }

const Colour kBlack = {0, 0, 0};

// A different colour in every entry, entry 0 included, so that any entry
// that lands in the wrong place shows.
Colour Distinct(int i) { return {i & 63, i >> 6, 63 - (i & 63)}; }

// Entry 0 gets {0, 0, 63}, which is not black, so a rotation that fails to blacken it is noticed.
void FillDistinct(Palette palette) {
  for (int i = 0; i < kPaletteEntries; ++i) {
    const Colour c = Distinct(i);
    SetPaletteEntry(palette, static_cast<uint8_t>(i), static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]),
                    static_cast<uint8_t>(c[2]));
  }
}

// The registers outlive a test, so what an earlier one uploaded would still be there. After this,
// the upload of a palette that is not all black shows as a change.
void ClearColourRegisters() {
  const std::vector<uint8_t> zeros(kColourRegisterBytes, 0);
  LoadColourRegisters(zeros.data());
}

// The velocity draw as the drift makes it: the sign first, then the size.
int16_t DrawnVelocity(uint32_t maximumSpeed) {
  // The sign has a statement of its own because C++ does not fix the order of two calls within one
  // product, and the replay depends on the order. Draws of 0 and 1 become -1 and +1.
  const int sign = 2 * static_cast<int>(RandomInteger(2)) - 1;
  // The + 1 keeps the size from being zero: a maximum of 6 gives sizes 1 to 6.
  return static_cast<int16_t>(sign * (static_cast<int>(RandomInteger(maximumSpeed)) + 1));
}

// The first seed for which the draws of `script` come out as it wants;
// script returns nothing when they do not.
template <typename Result>
uint32_t SeedFor(const std::function<std::optional<Result>()>& script) {
  // The script runs afresh from each seed. The generator is left advanced past the script's draws,
  // so the caller must seed it again with the result before using it.
  for (uint32_t seed = 1; seed < 200000; ++seed) {
    SeedRandom(seed);
    if (script()) return seed;
  }
  // ADD_FAILURE and not FAIL, since FAIL returns without a value and this function must return
  // one.
  ADD_FAILURE() << "no seed gives the wanted draws";
  return 0;
}

// ---------------------------------------------------------------------------

TEST(PaletteRotation, ColoursOfEntriesOneTwoAndLast) {
  const Colour a = {1, 2, 3}, b = {4, 5, 6}, z = {61, 62, 63};
  for (int n : {+1, -1}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    OwnedPalette p;
    FillDistinct(p.palette);
    // Entry 0 is given a colour so that the check for black proves the rotation writes it. It
    // takes no part in the turn: by +1, entry 255 goes to 1, not to 0.
    SetPaletteEntry(p.palette, 0, 9, 9, 9);
    SetPaletteEntry(p.palette, 1, 1, 2, 3);
    SetPaletteEntry(p.palette, 2, 4, 5, 6);
    SetPaletteEntry(p.palette, 255, 61, 62, 63);
    RotatePalette(p.palette, static_cast<int16_t>(n));
    EXPECT_EQ(EntryOf(p.palette, 0), kBlack);
    if (n > 0) {
      EXPECT_EQ(EntryOf(p.palette, 1), z);
      EXPECT_EQ(EntryOf(p.palette, 2), a);
      EXPECT_EQ(EntryOf(p.palette, 3), b);
    } else {
      EXPECT_EQ(EntryOf(p.palette, 1), b);
      EXPECT_EQ(EntryOf(p.palette, 254), z);
      EXPECT_EQ(EntryOf(p.palette, 255), a);
    }
  }
}

// Entry i goes to ((i - 1 + n) mod 255) + 1 for every allowed n, and the
// rotation back by -n restores entries 1..255.
TEST(PaletteRotation, EveryCountMovesEachEntryAndTurnsBack) {
  OwnedPalette p;
  for (int n = -255; n <= 255; ++n) {
    if (n == 0) continue;
    SCOPED_TRACE("n = " + std::to_string(n));
    // Filled again for each count, because the rotation before has blackened entry 0 and the check
    // below would otherwise pass without any work done.
    FillDistinct(p.palette);
    RotatePalette(p.palette, static_cast<int16_t>(n));
    ASSERT_EQ(EntryOf(p.palette, 0), kBlack);
    for (int i = 1; i <= 255; ++i) {
      // The remainder of a negative number is negative or zero in C++, hence the added 255. For i
      // = 1 and n = -1: -1 % 255 is -1, plus 255 is 254, and plus 1 is entry 255.
      const int to = (((i - 1 + n) % 255) + 255) % 255 + 1;
      ASSERT_EQ(EntryOf(p.palette, to), Distinct(i)) << "entry " << i;
    }
    RotatePalette(p.palette, static_cast<int16_t>(-n));
    for (int i = 1; i <= 255; ++i) ASSERT_EQ(EntryOf(p.palette, i), Distinct(i)) << "entry " << i << " after -n";
  }
}

TEST(PaletteRotation, FullTurnOfSingleStepsRestores) {
  for (int n : {+1, -1}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    OwnedPalette p;
    FillDistinct(p.palette);
    // A full turn is 255 steps, not 256, because entry 0 stands outside the ring.
    for (int k = 0; k < 255; ++k) RotatePalette(p.palette, static_cast<int16_t>(n));
    EXPECT_EQ(EntryOf(p.palette, 0), kBlack);
    for (int i = 1; i <= 255; ++i) ASSERT_EQ(EntryOf(p.palette, i), Distinct(i)) << "entry " << i;
  }
}

TEST(PaletteStore, SetEntryWritesItsThreeBytesUnchanged) {
  OwnedPalette p;
  // The filler makes a write outside the entry's own three bytes show: the whole table is
  // compared, and entry 255 starts at byte 3 * 255 = 765.
  std::memset(p.palette.bytes, 0x55, kPaletteBytes);
  SetPaletteEntry(p.palette, 255, 63, 0, 17);
  std::vector<uint8_t> want(kPaletteBytes, 0x55);
  want[765] = 63, want[766] = 0, want[767] = 17;
  EXPECT_EQ(BytesOf(p.palette), want);
  SetPaletteEntry(p.palette, 0, 1, 2, 3);
  want[0] = 1, want[1] = 2, want[2] = 3;
  EXPECT_EQ(BytesOf(p.palette), want);
}

TEST(PaletteStore, CopyIncludesEntryZero) {
  OwnedPalette source, destination;
  FillDistinct(source.palette);
  // A colour other than black in entry 0 tells a true copy from one that skips or blackens that
  // entry, as a rotation does.
  SetPaletteEntry(source.palette, 0, 40, 41, 42);
  std::memset(destination.palette.bytes, 0, kPaletteBytes);
  CopyPalette(source.palette, destination.palette);
  EXPECT_EQ(BytesOf(destination.palette), BytesOf(source.palette));
}

TEST(PaletteStore, ChangesReachTheRegistersOnlyByUpload) {
  OwnedPalette p;
  FillDistinct(p.palette);
  UploadPalette(p.palette);
  const auto shown = BytesOf(ColourRegisters());
  EXPECT_EQ(shown, BytesOf(p.palette));
  RotatePalette(p.palette, 1);
  SetPaletteEntry(p.palette, 7, 1, 1, 1);
  EXPECT_EQ(BytesOf(ColourRegisters()), shown);
  UploadPalette(p.palette);
  EXPECT_EQ(BytesOf(ColourRegisters()), BytesOf(p.palette));
}

// ---------------------------------------------------------------------------

TEST(DriftCreation, NineDrawsInTheirOrder) {
  for (uint32_t seed : {1u, 2u, 77u, 123456u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    OwnedPalette p;
    FillDistinct(p.palette);
    SeedRandom(seed);
    ColourDrift* drift = NewColourDrift(p.palette);
    // Three positions take one draw each and three velocities two each, sign and size: 3 + 3 * 2 =
    // 9. The count starts from zero at SeedRandom.
    EXPECT_EQ(RandomDrawCount(), 9u);
    SeedRandom(seed);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(drift->position[c], static_cast<int16_t>(RandomInteger(64))) << c;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(drift->velocity[c], DrawnVelocity(6)) << c;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(drift->maximumSpeed[c], 6);
    EXPECT_EQ(drift->wrapRenewalProbability, 0.2);
    EXPECT_EQ(drift->stepRenewalProbability, 0.01);
    EXPECT_EQ(drift->wrapProbability, 0.1);
    // Compares addresses, not colours: the drift writes into the caller's palette, so that palette
    // must outlive the drift's use of it.
    EXPECT_EQ(drift->palette.bytes, p.palette.bytes);
    OwnedPalette untouched;
    FillDistinct(untouched.palette);
    EXPECT_EQ(BytesOf(p.palette), BytesOf(untouched.palette)) << "creation writes no colour";
    FreeColourDrift(drift);
  }
}

// One step with the red component placed by hand; green and blue sit where
// they cannot leave the range, so they draw only their renewal chance.
// Each case finds a seed whose draws take the branch it is about.
TEST(DriftStep, WrapBounceAndRenewal) {
  struct Case {
    const char* what;
    int16_t position, velocity;
    // The draws the step should make for red, given the seed; the red
    // velocity afterwards, or nothing when the seed takes another branch.
    std::function<std::optional<int16_t>()> redDraws;
    int16_t wantPosition;
  };
  // Makes the draw that ends a component's step, the chance of a new velocity. The given velocity
  // comes back if it survives; otherwise the seed is turned down. In the cases below && fixes the
  // order before it: the chance to wrap, then the chance of renewal on a wrap.
  auto kept = [](int16_t v) { return RandomReal() >= 0.01 ? std::optional<int16_t>(v) : std::nullopt; };
  const Case cases[] = {
      {"63 + 3 wraps to 2", 63, 3, [&] { return RandomReal() < 0.1 && RandomReal() >= 0.2 ? kept(3) : std::nullopt; },
       2},
      {"63 + 3 bounces", 63, 3, [&] { return RandomReal() >= 0.1 ? kept(-3) : std::nullopt; }, 63},
      {"0 - 5 wraps to 59", 0, -5, [&] { return RandomReal() < 0.1 && RandomReal() >= 0.2 ? kept(-5) : std::nullopt; },
       59},
      {"0 - 5 bounces", 0, -5, [&] { return RandomReal() >= 0.1 ? kept(5) : std::nullopt; }, 0},
      {"60 + 16 wraps to 12", 60, 16,
       [&] { return RandomReal() < 0.1 && RandomReal() >= 0.2 ? kept(16) : std::nullopt; }, 12},
      {"a wrap may draw a new velocity", 63, 3,
       [&]() -> std::optional<int16_t> {
         // Both chances must come out low. The two draws of the new velocity then come before the
         // draw in kept, since an argument is evaluated before the call. The position is still 66
         // - 64 = 2, because the old velocity made the move.
         if (RandomReal() >= 0.1 || RandomReal() >= 0.2) return std::nullopt;
         return kept(DrawnVelocity(16));
       },
       2},
      {"inside the range only the renewal chance is drawn", 20, 4, [&] { return kept(4); }, 24},
      {"any step may draw a new velocity", 20, 4,
       [&]() -> std::optional<int16_t> {
         // The new velocity is drawn after the move, so the position is 20 + 4 = 24 whatever comes
         // out.
         if (RandomReal() >= 0.01) return std::nullopt;
         return DrawnVelocity(16);
       },
       24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Green and blue must keep their velocities too.
    std::function<std::optional<int16_t>()> allDraws = [&]() -> std::optional<int16_t> {
      // The components are drawn in the order red, green, blue. Green goes from 30 to 31 and blue
      // from 40 to 39, both inside 0..63, so neither draws a chance to wrap.
      auto red = c.redDraws();
      if (!red || RandomReal() < 0.01 || RandomReal() < 0.01) return std::nullopt;
      return red;
    };
    const uint32_t seed = SeedFor(allDraws);
    SeedRandom(seed);
    // Replays the accepted seed to record the velocity and the number of draws expected of the
    // step. Creating the drift draws as well, which is why the seed is set once more just before
    // the step.
    const int16_t wantVelocity = *allDraws();
    const uint64_t wantDraws = RandomDrawCount();

    OwnedPalette p;
    FillDistinct(p.palette);
    ColourDrift* drift = NewColourDrift(p.palette);
    // Creation sets a limit of 6; the cases draw their new velocities with 16, so the limit must
    // match or the replay gives other values.
    for (int k = 0; k < 3; ++k) drift->maximumSpeed[k] = 16;
    drift->position[kRed] = c.position, drift->velocity[kRed] = c.velocity;
    drift->position[kGreen] = 30, drift->velocity[kGreen] = 1;
    drift->position[kBlue] = 40, drift->velocity[kBlue] = -1;
    ClearColourRegisters();

    SeedRandom(seed);
    ColourDriftStep(drift);
    EXPECT_EQ(RandomDrawCount(), wantDraws);
    EXPECT_EQ(drift->position[kRed], c.wantPosition);
    EXPECT_EQ(drift->velocity[kRed], wantVelocity);
    EXPECT_EQ(drift->position[kGreen], 31);
    EXPECT_EQ(drift->velocity[kGreen], 1);
    EXPECT_EQ(drift->position[kBlue], 39);
    EXPECT_EQ(drift->velocity[kBlue], -1);
    // The palette moves one entry down and takes the new colour last.
    EXPECT_EQ(EntryOf(p.palette, 0), kBlack);
    // The colour that was in entry 1 is gone: entry 255, where a plain rotation would put it,
    // holds the new colour.
    for (int i = 1; i <= 254; ++i) ASSERT_EQ(EntryOf(p.palette, i), Distinct(i + 1)) << "entry " << i;
    EXPECT_EQ(EntryOf(p.palette, 255), (Colour{c.wantPosition, 31, 39}));
    EXPECT_EQ(BytesOf(ColourRegisters()), std::vector<uint8_t>(kColourRegisterBytes, 0)) << "a step uploads nothing";
    FreeColourDrift(drift);
  }
}

TEST(DriftRun, ZeroStepsStillUpload) {
  OwnedPalette p;
  FillDistinct(p.palette);
  SeedRandom(3);
  ColourDrift* drift = NewColourDrift(p.palette);
  // Counted after creation, whose own draws would otherwise hide whether a run of no steps draws
  // anything.
  const uint64_t draws = RandomDrawCount();
  ClearColourRegisters();
  RunColourDrift(drift, 0);
  EXPECT_EQ(RandomDrawCount(), draws);
  OwnedPalette untouched;
  FillDistinct(untouched.palette);
  EXPECT_EQ(BytesOf(p.palette), BytesOf(untouched.palette));
  EXPECT_EQ(BytesOf(ColourRegisters()), BytesOf(p.palette));
  FreeColourDrift(drift);
}

// The showing's palette is the walk itself: entry 1 the first step's colour,
// entry 255 the last one's, and from one entry to the next a component moves
// by at most 16 unless it wrapped, which moves it by at least 48.
TEST(DriftShowingPalette, EntriesAreSuccessiveColoursOfTheWalk) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SeedRandom(seed);
    int start[3], firstVelocity[3];
    // Repeats the draws of the drift's creation to learn where the walk begins. The first velocity
    // is drawn with the limit 6, although the finished showing has 16.
    for (int& s : start) s = static_cast<int>(RandomInteger(64));
    for (int& v : firstVelocity) v = DrawnVelocity(6);

    ClearColourRegisters();
    SeedRandom(seed);
    ShowingPalette showing = SetUpShowingPalette();
    const Palette palette = showing.palette;
    EXPECT_EQ(showing.drift->palette.bytes, palette.bytes);
    EXPECT_EQ(EntryOf(palette, 0), kBlack);
    EXPECT_EQ(BytesOf(ColourRegisters()), BytesOf(palette));
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(showing.drift->maximumSpeed[c], 16);
      EXPECT_EQ(EntryOf(palette, 255)[c], showing.drift->position[c]);
      // The first step moves from the start by its first velocity, bounces
      // back to the start, or wraps.
      const int moved = start[c] + firstVelocity[c];
      const int first = EntryOf(palette, 1)[c];
      if (moved >= 0 && moved <= 63) {
        EXPECT_EQ(first, moved) << "component " << c;
      } else {
        // A bounce leaves the start in place. The + 64 serves moves below zero: -3 gives 61, while
        // 66 gives 130 % 64 = 2.
        EXPECT_TRUE(first == start[c] || first == (moved + 64) % 64) << "component " << c << ": " << first;
      }
    }
    for (int i = 1; i <= 255; ++i)
      for (int c = 0; c < 3; ++c) ASSERT_LE(EntryOf(palette, i)[c], 63) << "entry " << i;
    for (int i = 1; i < 255; ++i)
      for (int c = 0; c < 3; ++c) {
        const int step = std::abs(EntryOf(palette, i + 1)[c] - EntryOf(palette, i)[c]);
        // A wrap by velocity v moves the component 64 - |v| the other way, so at least 64 - 16 =
        // 48; a bounce moves it 0. Entries 255 and 1 are not compared, since they are the two ends
        // of the walk and not neighbours in it.
        ASSERT_TRUE(step <= 16 || step >= 48) << "entries " << i << " and " << i + 1 << ", component " << c;
      }
    FreeShowingPalette(showing);
  }
}

// ---------------------------------------------------------------------------

// A fresh showing palette with the registers cleared, so that an upload
// shows.
struct PaceShowing {
  ShowingPalette showing;
  explicit PaceShowing(uint32_t seed) {
    SeedRandom(seed);
    // Set up in the body and not in an initialiser, because the seed must be set before the
    // palette makes its draws.
    showing = SetUpShowingPalette();
    ClearColourRegisters();
  }
  ~PaceShowing() { FreeShowingPalette(showing); }
  PaceShowing(const PaceShowing&) = delete;
  PaceShowing& operator=(const PaceShowing&) = delete;
};

// What one drift step makes of the showing's palette and drift, worked out
// on copies with the same draws.
std::vector<uint8_t> AfterOneDriftStep(const ShowingPalette& showing, uint32_t seed) {
  OwnedPalette copy;
  CopyPalette(showing.palette, copy.palette);
  ColourDrift drift = *showing.drift;
  // The copied drift still points at the showing's palette. Without this line the trial step would
  // change the very palette the caller is about to test.
  drift.palette = copy.palette;
  // The caller must set the same seed again before the real step, because the trial uses up the
  // draws.
  SeedRandom(seed);
  ColourDriftStep(&drift);
  return BytesOf(copy.palette);
}

std::vector<uint8_t> AfterRotation(Palette palette) {
  OwnedPalette copy;
  CopyPalette(palette, copy.palette);
  RotatePalette(copy.palette, 1);
  return BytesOf(copy.palette);
}

TEST(PacePalette, SpeedZeroNeverChangesOrUploads) {
  PaceShowing s(11);
  const auto before = BytesOf(s.showing.palette);
  const uint64_t draws = RandomDrawCount();
  // Starts at 7 and not 0, so that a reset of the accumulator would show as well as an addition to
  // it.
  PaletteTempo tempo{0, 7};
  for (int i = 0; i < 1000; ++i) PacePalette(tempo, s.showing);
  EXPECT_EQ(tempo.accumulator, 7);
  EXPECT_EQ(BytesOf(s.showing.palette), before);
  EXPECT_EQ(BytesOf(ColourRegisters()), std::vector<uint8_t>(kColourRegisterBytes, 0));
  EXPECT_EQ(RandomDrawCount(), draws);
}

// From accumulator 0 the palette changes first on call ceil(21 / |speed|):
// a rotation by +1 for a positive speed, one drift step for a negative one,
// and then the upload.
TEST(PacePalette, FirstChangeComesOnceTheAccumulatorPassesTwenty) {
  struct Case {
    int16_t speed;
    int firstChange;
  };
  // The size of the speed is added per call, and the change comes when the sum is above 20, not at
  // 20. Speed 2 reaches 20 on call 10 and changes on call 11; speed 20 needs two calls; -3 stands
  // at 18 after six calls and changes on the seventh.
  const Case cases[] = {{1, 21},  {-1, 21}, {2, 11},        {-3, 7},       {20, 2},
                        {-21, 1}, {21, 1},  {INT16_MAX, 1}, {INT16_MIN, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed));
    // The offset keeps the seed positive for negative speeds: INT16_MIN gives 67232.
    PaceShowing s(c.speed + 100000);
    const auto before = BytesOf(s.showing.palette);
    PaletteTempo tempo{c.speed, 0};
    for (int call = 1; call < c.firstChange; ++call) {
      PacePalette(tempo, s.showing);
      ASSERT_EQ(BytesOf(s.showing.palette), before) << "call " << call;
      ASSERT_EQ(BytesOf(ColourRegisters()), std::vector<uint8_t>(kColourRegisterBytes, 0)) << "call " << call;
    }
    // std::abs works on int here, so the size of INT16_MIN, 32768, is representable although
    // int16_t cannot hold it.
    EXPECT_EQ(tempo.accumulator, (c.firstChange - 1) * std::abs(c.speed));
    // Must be worked out before the call below, which changes the palette and the drift it starts
    // from.
    const auto want = c.speed > 0 ? AfterRotation(s.showing.palette) : AfterOneDriftStep(s.showing, 99);
    // Gives the drift step the same draws as the trial, and sets the draw count to zero for the
    // check on rotations.
    SeedRandom(99);
    PacePalette(tempo, s.showing);
    EXPECT_EQ(BytesOf(s.showing.palette), want);
    EXPECT_EQ(BytesOf(ColourRegisters()), want);
    EXPECT_EQ(tempo.accumulator, 0);
    if (c.speed > 0) {
      EXPECT_EQ(RandomDrawCount(), 0u) << "a rotation draws nothing";
    }
  }
}

TEST(PacePalette, RemainderCarriesOverASpeedChange) {
  PaceShowing s(5);
  const auto before = BytesOf(s.showing.palette);
  PaletteTempo tempo{5, 0};
  // Four calls of 5 make exactly 20, which is not yet enough for a change.
  for (int i = 0; i < 4; ++i) PacePalette(tempo, s.showing);
  EXPECT_EQ(tempo.accumulator, 20);
  EXPECT_EQ(BytesOf(s.showing.palette), before);
  // The fifth call adds the size 5 and reaches 25, so the change comes at once, and the sign at
  // that moment makes it a drift step. Adding the signed speed would go back to 15 and change
  // nothing.
  tempo.speed = -5;
  const auto want = AfterOneDriftStep(s.showing, 42);
  SeedRandom(42);
  PacePalette(tempo, s.showing);
  EXPECT_EQ(BytesOf(s.showing.palette), want);
  EXPECT_EQ(BytesOf(ColourRegisters()), want);
  EXPECT_EQ(tempo.accumulator, 0);
}

TEST(PacePalette, KeysStepTheSpeedAndStopAtTheLimits) {
  struct Case {
    int16_t from;
    void (*key)(PaletteTempo&);
    int16_t to;
  };
  const Case cases[] = {
      {0, LowerPaletteSpeed, -1},
      {0, RaisePaletteSpeed, 1},
      {INT16_MIN, LowerPaletteSpeed, INT16_MIN},
      {INT16_MIN, RaisePaletteSpeed, INT16_MIN + 1},
      {INT16_MAX, RaisePaletteSpeed, INT16_MAX},
      {INT16_MAX, LowerPaletteSpeed, INT16_MAX - 1},
  };
  for (const Case& c : cases) {
    // At the ends of int16_t a key must leave the speed as it is; wrapping round would turn the
    // fastest rotation into the fastest drift. The 13 shows that keys leave the progress towards
    // the next change alone.
    PaletteTempo tempo{c.from, 13};
    c.key(tempo);
    EXPECT_EQ(tempo.speed, c.to) << "from " << c.from;
    EXPECT_EQ(tempo.accumulator, 13);
  }
}

}  // namespace
