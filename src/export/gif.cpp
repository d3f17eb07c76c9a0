/*
 * Encodes the display's frames as a looping animated GIF through giflib, and works out the rates,
 * delays and size forecasts shown to the user. StartGif opens the encoder on the output file; the
 * header waits for the first WriteGifFrame, because the global palette is that frame's. Each frame
 * is then a delay followed by an image, and FinishGif closes the stream. Playing time is kept in
 * hundredths of a second in GifTiming, which carries rounding from one frame to the next. The
 * forecasts take byte counts from the caller or from a trial encoding that stores nothing.
 */
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "export/export.h"

namespace {

constexpr double kShortestDelay = 2;  // hundredths of a second
// The delay field of a GIF is 16 bits wide.
constexpr uint64_t kLongestDelay = 65535;

// giflib hands over its bytes in small pieces; the output file buffers them
// and keeps the first error, whose errno is the reason users get to see.
int WriteToOutput(GifFileType* gif, const GifByteType* data, int size) {
  OutputFile& out = *static_cast<OutputFile*>(gif->UserData);
  WriteOutput(out, data, static_cast<size_t>(size));
  // A count short of the size asked for is how giflib learns that a write failed.
  return out.error ? 0 : size;
}

// The file's own errno comes first, since giflib would only report that some write failed.
std::string GifFailure(const GifWriter& writer, const OutputFile* out) {
  if (out && out->error) return std::strerror(out->error);
  const char* reason = writer.gif ? GifErrorString(writer.gif->Error) : nullptr;
  return reason ? reason : "GIF encoder failed";
}

// The caller frees the map; null means giflib could not make it. giflib copies the entries, so the
// local array may go.
ColorMapObject* NewColourMap(const uint8_t* colours) {
  GifColorType entries[kColourRegisterCount];
  for (int i = 0; i < kColourRegisterCount; ++i)
    entries[i] = GifColorType{colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]};
  return GifMakeMapObject(kColourRegisterCount, entries);
}

// The screen with the first frame's colours as the global table, and the
// loop-forever extension, which must come right after it.
bool BeginGif(GifWriter& writer, const uint8_t* colours) {
  // Kept so that PutImage can tell whether a later frame needs a table of its own.
  std::memcpy(writer.global, colours, kColourRegisterBytes);
  ColorMapObject* global = NewColourMap(colours);
  if (!global) return false;
  bool ok = EGifPutScreenDesc(writer.gif, kDisplayWidth, kDisplayHeight, 8, 0, global) == GIF_OK;
  GifFreeMapObject(global);
  // Sub-block number 1, then the loop count as two bytes, low byte first; a count of 0 means
  // forever.
  const unsigned char loopForever[3] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(writer.gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(writer.gif, 11, "NETSCAPE2.0") == GIF_OK &&
       EGifPutExtensionBlock(writer.gif, 3, loopForever) == GIF_OK && EGifPutExtensionTrailer(writer.gif) == GIF_OK;
  writer.begun = ok;
  return ok;
}

bool PutDelay(GifWriter& writer) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  // This advances the timing, so it must run exactly once for each frame written.
  control.DelayTime = NextGifDelay(writer.timing);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&control, extension);
  return EGifPutExtension(writer.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK;
}

// A local colour table only where the palette in force differs from the
// global one: the common case of a palette standing still costs nothing.
bool PutImage(GifWriter& writer, const uint8_t* pixels, const uint8_t* colours) {
  ColorMapObject* local = nullptr;
  if (std::memcmp(colours, writer.global, kColourRegisterBytes) != 0) {
    local = NewColourMap(colours);
    if (!local) return false;
  }
  bool ok = EGifPutImageDesc(writer.gif, 0, 0, kDisplayWidth, kDisplayHeight, false, local) == GIF_OK;
  if (local) GifFreeMapObject(local);
  // EGifPutLine masks the pixels in place, so it gets a copy and the display's memory stays
  // untouched.
  std::memcpy(writer.scratch.data(), pixels, writer.scratch.size());
  return ok && EGifPutLine(writer.gif, writer.scratch.data(), kDisplayBytes) == GIF_OK;
}

int CountBytes(GifFileType* gif, const GifByteType*, int size) {
  *static_cast<uint64_t*>(gif->UserData) += static_cast<uint64_t>(size);
  return size;
}

}  // namespace

// Encodes one picture into a byte counter and returns the size of its image block alone; 0 if the
// encoding failed.
uint64_t EncodedGifImageBytes(const uint8_t* pixels) {
  uint64_t bytes = 0;
  int code = 0;
  GifFileType* gif = EGifOpen(&bytes, CountBytes, &code);
  if (!gif) return 0;
  EGifSetGifVersion(gif, true);
  uint8_t grey[kColourRegisterBytes];
  // Any palette would do, as colours do not change the size of the compressed indices; here entry
  // 5 is (5, 5, 5).
  for (size_t i = 0; i < kColourRegisterBytes; ++i) grey[i] = static_cast<uint8_t>(i / 3);
  ColorMapObject* global = NewColourMap(grey);
  bool ok = global && EGifPutScreenDesc(gif, kDisplayWidth, kDisplayHeight, 8, 0, global) == GIF_OK;
  if (global) GifFreeMapObject(global);
  // What came before the image, taken off again below.
  const uint64_t header = bytes;
  std::vector<GifByteType> line(pixels, pixels + kDisplayBytes);
  ok = ok && EGifPutImageDesc(gif, 0, 0, kDisplayWidth, kDisplayHeight, false, nullptr) == GIF_OK &&
       EGifPutLine(gif, line.data(), kDisplayBytes) == GIF_OK;
  EGifCloseFile(gif, &code);
  // The close flushes the last code block and adds the one-byte trailer.
  return ok && bytes > header ? bytes - header - 1 : 0;
}

uint64_t GifFrameBytes(const uint8_t* pixels) {
  // The delay extension (8 bytes) and, while the palette moves, a local
  // colour table: a forecast has no palette to tell, so it counts one.
  return EncodedGifImageBytes(pixels) + 8 + kColourRegisterBytes;
}

// At most two decimals without trailing zeros: 70 gives "70", 17.5 gives "17.5". The "%.2f" form
// has a point, which stops the stripping before whole digits.
std::string DecimalText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

GifTiming NewGifTiming(double rate, uint32_t every) {
  GifTiming timing;
  // At 70 steps/s, every 1 gives 1.43 hundredths and every 2 gives 2.86.
  timing.idealDelay = rate > 0 ? 100.0 * every / rate : kShortestDelay;
  return timing;
}

uint16_t NextGifDelay(GifTiming& timing) {
  ++timing.frames;
  // Too fast for GIF: a constant delay, with no lost time to catch up on.
  if (timing.idealDelay <= kShortestDelay) return static_cast<uint16_t>(kShortestDelay);
  // Each frame ends at the hundredth nearest to its ideal end, so rounding
  // never adds up over a long animation.
  const auto end = static_cast<uint64_t>(std::llround(static_cast<double>(timing.frames) * timing.idealDelay));
  // With an ideal of 2.86 the ends fall at 3, 6, 9, 11 and 14, so the delays are 3, 3, 3, 2 and 3.
  // An end cut off at the longest delay is not made up later, since shownUntil moves on to the
  // ideal end.
  const uint64_t delay = std::clamp<uint64_t>(end - timing.shownUntil, 2, kLongestDelay);
  timing.shownUntil = end;
  return static_cast<uint16_t>(delay);
}

// The rate after both limits: 70 steps/s with every 1 asks for 1.43 hundredths, gets 2, and so
// plays at 50 frames/s.
double GifFrameRate(double rate, uint32_t every) {
  const double delay = NewGifTiming(rate, every).idealDelay;
  return 100.0 / std::min(std::max(delay, kShortestDelay), static_cast<double>(kLongestDelay));
}

std::string FrameRateText(double framesPerSecond) {
  if (framesPerSecond >= 0.1) return DecimalText(framesPerSecond) + " frames/s";
  // Two decimals would say too little of slow rates: 0.05 becomes "one frame every 20 s". The rate
  // must be above 0.
  return "one frame every " + DecimalText(1 / framesPerSecond) + " s";
}

std::string GifRateStatement(const std::string& path, double rate, uint32_t every) {
  const double delay = NewGifTiming(rate, every).idealDelay;
  std::string text = "'" + path + "': " + FrameRateText(GifFrameRate(rate, every));
  if (rate <= 0) return text + " (2/100 s a frame), as fast as GIF players go";
  if (delay > static_cast<double>(kLongestDelay)) {
    // Rounded down so that the delay still fits: 70 steps/s gives 45874.
    const auto keepsSpeed = static_cast<uint64_t>(std::floor(static_cast<double>(kLongestDelay) * rate / 100.0));
    return text + ", the longest delay GIF has, slower than the speed of " + DecimalText(rate) + " steps/s; --every " +
           std::to_string(keepsSpeed) + " or less keeps the speed";
  }
  if (delay < kShortestDelay) {
    // Rounded up to the first whole step count that reaches the shortest delay: 70 steps/s gives
    // 1.4, so 2. The tiny subtraction keeps floating-point noise just above a whole number from
    // adding one.
    const auto keepsSpeed = static_cast<uint32_t>(std::ceil(kShortestDelay * rate / 100.0 - 1e-9));
    return text + " (2/100 s a frame, the shortest that GIF players honour), " + DecimalText(delay / kShortestDelay) +
           " times the speed of " + DecimalText(rate) + " steps/s; --every " + std::to_string(keepsSpeed) +
           " keeps the speed";
  }
  const bool whole = delay == std::floor(delay);
  return text + " (" + DecimalText(delay) + "/100 s a frame" + (whole ? "" : " on average") + "), the speed of " +
         DecimalText(rate) + " steps/s";
}

bool StartGif(GifWriter& writer, OutputFile& out, double rate, uint32_t every, std::string& error) {
  writer = GifWriter{};
  writer.timing = NewGifTiming(rate, every);
  writer.scratch.resize(kDisplayBytes);
  int code = 0;
  // giflib keeps the pointer to the output file as UserData, so the file must outlive the encoder.
  writer.gif = EGifOpen(&out, WriteToOutput, &code);
  if (!writer.gif) {
    const char* reason = GifErrorString(code);
    error = reason ? reason : "GIF encoder failed";
    return false;
  }
  // Version 89a: the delays and the loop are extensions.
  EGifSetGifVersion(writer.gif, true);
  return true;
}

bool WriteGifFrame(GifWriter& writer, const uint8_t* pixels, const uint8_t* registers, std::string& error) {
  uint8_t colours[kColourRegisterBytes];
  EightBitColours(registers, colours);
  OutputFile* out = static_cast<OutputFile*>(writer.gif->UserData);
  const bool ok = (writer.begun || BeginGif(writer, colours)) && PutDelay(writer) && PutImage(writer, pixels, colours);
  // giflib does not pass on the result of every write, so the file's own error is checked as well.
  if (ok && out->error == 0) return true;
  error = GifFailure(writer, out);
  return false;
}

bool FinishGif(GifWriter& writer, std::string& error) {
  // Nothing open, or closed before: a repeated call is harmless.
  if (!writer.gif) return true;
  // Fetched before the close, which frees the encoder.
  OutputFile* out = static_cast<OutputFile*>(writer.gif->UserData);
  int code = 0;
  const bool closed = EGifCloseFile(writer.gif, &code) == GIF_OK;
  writer.gif = nullptr;
  // A GIF without a single frame would be no picture at all.
  if (closed && writer.begun && out->error == 0) return true;
  if (out->error) error = std::strerror(out->error);
  else if (!writer.begun) error = "no frame to write";
  else error = GifErrorString(code) ? GifErrorString(code) : "GIF encoder failed";
  return false;
}

uint64_t GifForecastBytes(GifPoint mark, GifPoint now, uint64_t lastFrame) {
  // Without progress since the mark there is no pace to measure; this also keeps the division from
  // zero and the unsigned difference from wrapping.
  if (now.frames <= mark.frames || now.bytes < mark.bytes) return now.bytes;
  const double perFrame = static_cast<double>(now.bytes - mark.bytes) / (now.frames - mark.frames);
  double rest = lastFrame > now.frames ? perFrame * static_cast<double>(lastFrame - now.frames) : 0;
  // A second estimate from the share of the recording used. From 1 MB at share 0.1 to 2 MB at 0.2,
  // the remaining 0.8 adds 8 MB. The run ends at whichever comes first, the step limit or the
  // recording's end, so the smaller estimate counts; a lastFrame of 0 means no limit.
  if (now.share > mark.share && now.share < 1) {
    const double byShare = static_cast<double>(now.bytes - mark.bytes) / (now.share - mark.share) * (1 - now.share);
    rest = lastFrame > 0 ? std::min(rest, byShare) : byShare;
  }
  return now.bytes + static_cast<uint64_t>(rest);
}

std::string LargeGifWarning(const std::string& path, uint64_t forecast, uint32_t every, bool foreseen) {
  // Rounded up: a forecast of 2.5 times the limit gives 3, so with every 2 the advice is --every
  // 6, and the size quoted for it is a third of the forecast.
  const uint64_t times = (forecast + kLargeGifBytes - 1) / kLargeGifBytes;
  const uint64_t fewer = std::min<uint64_t>(static_cast<uint64_t>(every) * times, UINT32_MAX);
  const char* how = foreseen ? "about " : "";
  const char* more = foreseen ? "" : " or more";
  auto megabytes = [](uint64_t bytes) { return std::to_string((bytes + 500000) / 1000000) + " MB"; };
  return "'" + path + "' is heading for " + how + megabytes(forecast) + more +
         ": GIF viewers hold every frame in memory, and many fail on one this large; --every " + std::to_string(fewer) +
         " writes one step in " + std::to_string(fewer) + " (" + how + megabytes(forecast * every / fewer) + more +
         "), and a video (.mp4, .webm) is far smaller";
}
