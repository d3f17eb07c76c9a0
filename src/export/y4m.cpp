/*
 * Turns indexed pictures into a YUV4MPEG2 stream: a text header once, then a marker and three
 * full-size planes for each picture. StartY4m must run before WriteY4mFrame, as it sizes the
 * writer's buffer and puts the marker in front; each frame then overwrites only the planes behind
 * it. Both return false on a failed output, with the system's text in error.
 */
#include <cmath>
#include <cstring>

#include "export/export.h"

namespace {

constexpr size_t kPlaneBytes = kDisplayBytes;
constexpr char kFrameMarker[] = "FRAME\n";
// The terminating zero is left out, so the marker counts 6 bytes.
constexpr size_t kMarkerBytes = sizeof kFrameMarker - 1;

// The clamp comes before the cast, which would otherwise wrap: 256 would become 0.
uint8_t Rounded(double v) { return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0), 255.0))); }

}  // namespace

std::string Y4mHeader(Fraction rate) {
  // Untagged streams are taken as BT.601, which suits a 320x200 picture;
  // the range is stated, since readers differ in what they assume.
  return "YUV4MPEG2 W" + std::to_string(kDisplayWidth) + " H" + std::to_string(kDisplayHeight) + " F" +
         std::to_string(rate.numerator) + ":" + std::to_string(rate.denominator) +
         " Ip A5:6 C444 XCOLORRANGE=LIMITED\n";
}

void Bt601LimitedFromRgb(uint8_t r, uint8_t g, uint8_t b, uint8_t* ycbcr) {
  // The luma weights sum to 219, so white gives 16 + 219 = 235 and black 16; the weights of each
  // chroma line sum to 0, so greys stay at 128.
  ycbcr[0] = Rounded(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
  ycbcr[1] = Rounded(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
  ycbcr[2] = Rounded(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
}

bool StartY4m(Y4mWriter& writer, OutputFile& out, Fraction rate, std::string& error) {
  writer.frame.assign(kMarkerBytes + 3 * kPlaneBytes, 0);
  std::memcpy(writer.frame.data(), kFrameMarker, kMarkerBytes);
  const std::string header = Y4mHeader(rate);
  WriteOutput(out, header.data(), header.size());
  if (out.error == 0) return true;
  error = std::strerror(out.error);
  return false;
}

bool WriteY4mFrame(Y4mWriter& writer, OutputFile& out, const uint8_t* pixels, const uint8_t* registers,
                   std::string& error) {
  // 256 colours a frame: convert the palette, then look every pixel up.
  uint8_t colours[kColourRegisterBytes];
  EightBitColours(registers, colours);
  uint8_t ycbcr[kColourRegisterCount][3];
  for (int i = 0; i < kColourRegisterCount; ++i)
    Bt601LimitedFromRgb(colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], ycbcr[i]);
  uint8_t* y = writer.frame.data() + kMarkerBytes;
  uint8_t* cb = y + kPlaneBytes;
  uint8_t* cr = cb + kPlaneBytes;
  for (size_t i = 0; i < kPlaneBytes; ++i) {
    const uint8_t* c = ycbcr[pixels[i]];
    y[i] = c[0];
    cb[i] = c[1];
    cr[i] = c[2];
  }
  WriteOutput(out, writer.frame.data(), writer.frame.size());
  if (out.error == 0) return true;
  error = std::strerror(out.error);
  return false;
}
