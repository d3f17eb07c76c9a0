// Animated GIF (giflib): one lossless 256-colour frame per written step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/output.h"
#include "platform/display.h"

// GIF counts frame delays in hundredths of a second, and browsers play
// delays under 2 as 10. The delays keep the average pace of `rate` steps
// per second with `every` steps per frame as exactly as whole hundredths
// allow, never under 2.
struct GifTiming {
  double idealDelay = 2;    // hundredths of a second per frame, before rounding
  uint64_t shownUntil = 0;  // end of the frames so far, in hundredths
  uint64_t frames = 0;
};
GifTiming NewGifTiming(double rate, uint32_t every);
uint16_t NextGifDelay(GifTiming& timing);
// Frames per second the GIF actually plays at.
double GifFrameRate(double rate, uint32_t every);
// A frame rate for messages: "N frames/s", or "one frame every N s" when slow.
std::string FrameRateText(double framesPerSecond);
// The line that tells on standard error how fast the GIF plays.
std::string GifRateStatement(const std::string& path, double rate, uint32_t every);

// Viewers decode every frame of a GIF into memory; one past this size
// (about a thousand frames of a detailed zoom) fails in many of them.
constexpr uint64_t kLargeGifBytes = 50'000'000;
// A point of an export on its way: frames and bytes written, and the share
// (0..1) of the run done.
struct GifPoint {
  uint32_t frames = 0;
  uint64_t bytes = 0;
  double share = 0;
};
// The size a GIF is heading for: the rest of the run at the pace of bytes
// since `mark`, and no further than `lastFrame` frames (0 for no such bound).
// Later frames of a zoom hold more detail than the first, so only the
// recent pace tells.
uint64_t GifForecastBytes(GifPoint mark, GifPoint now, uint64_t lastFrame);
// The bytes of one frame of these display pixels in the GIF, as the writer
// encodes it (image, delay and a local colour table); the image alone in
// EncodedGifImageBytes.
uint64_t EncodedGifImageBytes(const uint8_t* pixels);
uint64_t GifFrameBytes(const uint8_t* pixels);
// The warning for a GIF heading for `forecast` bytes, written every `every`
// steps: how large (a forecast that more detail deeper in the zoom only
// raises), why that matters, and what makes it smaller.
// A forecast `foreseen` from the whole run is "about" that size; one from
// the frames so far is a least ("or more").
std::string LargeGifWarning(const std::string& path, uint64_t forecast, uint32_t every, bool foreseen);

struct GifFileType;
struct GifWriter {
  GifFileType* gif = nullptr;
  bool begun = false;                         // screen descriptor, global colours and loop written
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
