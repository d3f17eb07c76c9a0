// The palette animation: palettes of 256 six-bit colours, their upload to the
// colour registers, rotation with entry 0 held black, the random-walk colour
// drift, and the pacing of both by the palette speed.
#pragma once

#include <cstdint>
#include <string>

constexpr int kPaletteEntries = 256;
constexpr int kPaletteBytes = 3 * kPaletteEntries;

struct Palette {
  uint8_t* bytes;  // entry i is red, green, blue at 3i, 3i+1, 3i+2, each 0..63
};

// Contents undefined. Reports "PALETS" / "Out of Memory" and ends the program
// with error 203 when memory is short.
Palette NewPalette();
void FreePalette(Palette palette);
void SetPaletteEntry(Palette palette, uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void CopyPalette(Palette source, Palette destination);
// Rotates entries 1..255 by n places (0 < |n| <= 255) and blackens entry 0.
void RotatePalette(Palette palette, int16_t n);
void UploadPalette(Palette palette);
void ReportPaletteError(const std::string& module, const std::string& message);

enum ColourComponent { kRed = 0, kGreen = 1, kBlue = 2 };

struct ColourDrift {
  int16_t position[3];  // the walk's colour, 0..63 between steps
  int16_t velocity[3];  // never 0
  int16_t maximumSpeed[3];
  Palette palette;  // written by every step, not owned
  double wrapRenewalProbability;
  double stepRenewalProbability;
  double wrapProbability;
};

ColourDrift* NewColourDrift(Palette palette);
void FreeColourDrift(ColourDrift* drift);
void ColourDriftStep(ColourDrift* drift);
void RunColourDrift(ColourDrift* drift, uint16_t steps);

// A showing's palette and its drift, made and released together.
struct ShowingPalette {
  Palette palette;
  ColourDrift* drift;
};

ShowingPalette SetUpShowingPalette();
void FreeShowingPalette(ShowingPalette showing);

// Program-wide: the speed changes only by the keys, the accumulator only by
// the pacing. The speed saturates at the 16-bit limits and the accumulator is
// wide enough for any sum of them.
struct PaletteTempo {
  int16_t speed = 0;
  int32_t accumulator = 0;
};

// The speed is signed, so these go down and up the number line: at negative
// speeds lowering it makes the drift faster (Up lowers, Down raises).
void LowerPaletteSpeed(PaletteTempo& tempo);
void RaisePaletteSpeed(PaletteTempo& tempo);
// One step's pacing: rotates (speed > 0) or drifts (speed < 0) and uploads
// once the accumulator passes 20.
void PacePalette(PaletteTempo& tempo, ShowingPalette& showing);
