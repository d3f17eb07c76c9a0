// Animated GIF (giflib): one lossless 256-colour frame per written step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/output.h"
#include "platform/display.h"

// GIF counts frame delays in hundredths of a second, and browsers play
// delays under 2 as 10. The delays keep the average pace of `rate` steps
// per second with `every` steps per frame as exactly as whole hundredths
// allow, never under 2.
struct GifTiming {
  double idealDelay = 2;  // hundredths of a second per frame, before rounding
  uint64_t shownUntil = 0;  // end of the frames so far, in hundredths
  uint64_t frames = 0;
};
GifTiming NewGifTiming(double rate, uint32_t every);
uint16_t NextGifDelay(GifTiming& timing);
// Frames per second the GIF actually plays at.
double GifFrameRate(double rate, uint32_t every);
// The line that tells on standard error how fast the GIF plays.
std::string GifRateStatement(const std::string& path, double rate, uint32_t every);

struct GifFileType;
struct GifWriter {
  GifFileType* gif = nullptr;
  bool begun = false;  // screen descriptor, global colours and loop written
  uint8_t global[kColourRegisterBytes] = {};  // 8-bit global colour table: the first frame's palette
  GifTiming timing;
  std::vector<uint8_t> scratch;  // giflib masks the pixels it is given in place
};
bool StartGif(GifWriter& writer, OutputFile& out, double rate, uint32_t every, std::string& error);
bool WriteGifFrame(GifWriter& writer, const uint8_t* pixels, const uint8_t* registers, std::string& error);
// Writes the trailer and frees the encoder (also after a failure).
bool FinishGif(GifWriter& writer, std::string& error);

// A number for messages: at most two decimals, no trailing zeros.
std::string DecimalText(double value);
