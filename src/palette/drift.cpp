/*
 * Walks a colour at random and feeds it into a palette, one entry a step. ColourDriftStep moves
 * the three components, shifts the palette down by one and writes the new colour at entry 255, so
 * the entries hold the walk's recent path. PacePalette decides on each call whether to drift, to
 * turn the existing colours the other way, or to wait.
 */
#include <cstdlib>

#include "palette/palette.h"
#include "platform/platform.h"

namespace {

// The sign is drawn before the magnitude.
int16_t DrawVelocity(int16_t maximumSpeed) {
  // Draws of 0 and 5 give -1 * 6 = -6; the 1 added to the magnitude keeps the velocity from being
  // 0.
  const int sign = 2 * static_cast<int>(RandomInteger(2)) - 1;
  const int magnitude = static_cast<int>(RandomInteger(static_cast<uint32_t>(maximumSpeed))) + 1;
  return static_cast<int16_t>(sign * magnitude);
}

void StepComponent(ColourDrift* drift, int c) {
  int16_t& p = drift->position[c];
  int16_t& v = drift->velocity[c];
  p = static_cast<int16_t>(p + v);
  if (p < 0 || p > 63) {
    if (RandomReal() < drift->wrapProbability) {
      // Adding 64 first keeps the remainder from being negative: -3 becomes 61, and 65 becomes 1.
      p = static_cast<int16_t>((p + 64) % 64);
      if (RandomReal() < drift->wrapRenewalProbability) v = DrawVelocity(drift->maximumSpeed[c]);
    } else {
      v = static_cast<int16_t>(-v);
      // This undoes the step just taken: from 60 at velocity 5, 65 goes back to 60.
      p = static_cast<int16_t>(p + v);
    }
  }
  if (RandomReal() < drift->stepRenewalProbability) v = DrawVelocity(drift->maximumSpeed[c]);
}

}  // namespace

ColourDrift* NewColourDrift(Palette palette) {
  auto* drift = static_cast<ColourDrift*>(AllocateBlock(sizeof(ColourDrift), kSiteDriftMemory));
  drift->palette = palette;
  for (int c = 0; c < 3; ++c) drift->maximumSpeed[c] = 6;
  for (int c = 0; c < 3; ++c) drift->position[c] = static_cast<int16_t>(RandomInteger(64));
  for (int c = 0; c < 3; ++c) drift->velocity[c] = DrawVelocity(drift->maximumSpeed[c]);
  drift->wrapRenewalProbability = 0.2;
  drift->stepRenewalProbability = 0.01;
  drift->wrapProbability = 0.1;
  return drift;
}

void FreeColourDrift(ColourDrift* drift) { FreeBlock(drift); }

void ColourDriftStep(ColourDrift* drift) {
  for (int c = 0; c < 3; ++c) StepComponent(drift, c);
  // Entry 1 comes round to 255, where the new colour replaces it.
  RotatePalette(drift->palette, -1);
  SetPaletteEntry(drift->palette, 255, static_cast<uint8_t>(drift->position[kRed]),
                  static_cast<uint8_t>(drift->position[kGreen]), static_cast<uint8_t>(drift->position[kBlue]));
  SetPaletteEntry(drift->palette, 0, 0, 0, 0);
}

void RunColourDrift(ColourDrift* drift, uint16_t steps) {
  for (uint16_t i = 0; i < steps; ++i) ColourDriftStep(drift);
  UploadPalette(drift->palette);
}

ShowingPalette SetUpShowingPalette() {
  ShowingPalette showing;
  showing.palette = NewPalette();
  showing.drift = NewColourDrift(showing.palette);
  for (int c = 0; c < 3; ++c) showing.drift->maximumSpeed[c] = 16;
  // A new palette's contents are undefined; 255 steps put a walked colour into each of entries
  // 1..255.
  RunColourDrift(showing.drift, 255);
  UploadPalette(showing.palette);
  return showing;
}

// The drift goes first: it does not own the palette it writes.
void FreeShowingPalette(ShowingPalette showing) {
  FreeColourDrift(showing.drift);
  FreePalette(showing.palette);
}

void LowerPaletteSpeed(PaletteTempo& tempo) {
  if (tempo.speed > INT16_MIN) --tempo.speed;
}

void RaisePaletteSpeed(PaletteTempo& tempo) {
  if (tempo.speed < INT16_MAX) ++tempo.speed;
}

void PacePalette(PaletteTempo& tempo, ShowingPalette& showing) {
  tempo.accumulator += std::abs(static_cast<int32_t>(tempo.speed));
  if (tempo.accumulator <= 20) return;
  // The excess is dropped: at speed 6 the sums run 6, 12, 18, 24, so every fourth call acts. At
  // speed 0 the sum never passes 20.
  tempo.accumulator = 0;
  if (tempo.speed > 0) RotatePalette(showing.palette, +1);
  else ColourDriftStep(showing.drift);
  UploadPalette(showing.palette);
}
