/*
 * Allocates palettes, edits and rotates their entries, and loads them into the colour registers. A
 * Palette is only a pointer, so passing one by value shares its bytes. Edits stay in memory until
 * UploadPalette is called.
 */
#include <cstring>

#include "palette/palette.h"
#include "platform/platform.h"

Palette NewPalette() {
  void* block = TryAllocateBlock(kPaletteBytes);
  if (!block) {
    // The report comes first, since OutOfMemory ends the program.
    ReportPaletteError("PALETS", "Out of Memory");
    OutOfMemory(kSitePaletteMemory);
  }
  return Palette{static_cast<uint8_t*>(block)};
}

void FreePalette(Palette palette) { FreeBlock(palette.bytes); }

void ReportPaletteError(const std::string& module, const std::string& message) { Explain(module + ": " + message); }

void SetPaletteEntry(Palette palette, uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t* entry = palette.bytes + 3 * index;
  entry[0] = red;
  entry[1] = green;
  entry[2] = blue;
}

void CopyPalette(Palette source, Palette destination) { std::memcpy(destination.bytes, source.bytes, kPaletteBytes); }

namespace {

// Entries 1..255, the ones that rotate: entry 0 stays in place.
constexpr int kRotatedBytes = kPaletteBytes - 3;

}  // namespace

// Entry i goes to ((i - 1 + n) mod 255) + 1. The temporary lives on the
// stack: a rotation cannot fail for want of memory.
void RotatePalette(Palette palette, int16_t n) {
  uint8_t scratch[kPaletteBytes];
  std::memcpy(scratch, palette.bytes, 3);
  Palette temporary{scratch};
  const uint8_t* entries = palette.bytes;
  if (n > 0) {
    // For n = 1, entries 1..254 go to 2..255 and the second copy brings 255 round to 1. An n above
    // 255 would make this length negative.
    std::memcpy(scratch + 3 * (1 + n), entries + 3, kRotatedBytes - 3 * n);
    std::memcpy(scratch + 3, entries + 3 * (kPaletteEntries - n), 3 * n);
  } else {
    // For n = -1, entries 2..255 go to 1..254 and entry 1 goes to 255.
    const int m = -n;
    std::memcpy(scratch + 3, entries + 3 * (1 + m), kRotatedBytes - 3 * m);
    std::memcpy(scratch + 3 * (kPaletteEntries - m), entries + 3, 3 * m);
  }
  CopyPalette(temporary, palette);
  SetPaletteEntry(palette, 0, 0, 0, 0);
}

void UploadPalette(Palette palette) { LoadColourRegisters(palette.bytes); }
