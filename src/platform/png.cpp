/*
 * Turns the display's indices and colour registers into a palette PNG and back through libpng.
 * Writing runs from StartOutputFile through WritePngStream to close and rename, the encoded bytes
 * passing through WriteToOutput into the output file's buffer. Libpng reports an error by jumping
 * back to a setjmp in the function that called it, so each of the two directions sets its own jump
 * target before it encodes or decodes.
 */
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/display.h"
#include "platform/output.h"
#include "platform/png.h"

namespace {

// Closes the file on each way out of ReadIndexedPng, the return after a jump included.
struct PngFile {
  FILE* file = nullptr;
  ~PngFile() {
    if (file) std::fclose(file);
  }
};

// A frame's PNG is some 10 to 30 KB; libpng hands it over in pieces of 8 KB.
constexpr size_t kPngBufferBytes = 64 * 1024;

void PngErrorToJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarningIgnored(png_structp, png_const_charp) {}

// A failed write is kept in the file's error and reported when it is closed.
void WriteToOutput(png_structp png, png_bytep data, size_t size) {
  WriteOutput(*static_cast<OutputFile*>(png_get_io_ptr(png)), data, size);
}
// Given no flush function, libpng would call fflush on the io pointer, which here is an OutputFile
// and no stdio stream.
void FlushNothing(png_structp) {}

bool WritePngStream(OutputFile& out, const uint8_t* pixels, const uint8_t* colourRegisters) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorToJump, PngWarningIgnored);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  uint8_t eightBit[kColourRegisterBytes];
  EightBitColours(colourRegisters, eightBit);
  png_color colours[kColourRegisterCount];
  for (int i = 0; i < kColourRegisterCount; ++i)
    colours[i] = png_color{eightBit[3 * i], eightBit[3 * i + 1], eightBit[3 * i + 2]};
  png_bytep rows[kDisplayHeight];
  for (int y = 0; y < kDisplayHeight; ++y) rows[y] = const_cast<png_bytep>(pixels + kDisplayWidth * y);
  // An error in the calls below comes back here with 1. Nothing made after this point has a
  // destructor, so the jump skips no clean-up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, WriteToOutput, FlushNothing);
  png_set_IHDR(png, info, kDisplayWidth, kDisplayHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, kColourRegisterCount);
  // Neighbouring palette indices are unrelated numbers, so storing differences between them rarely
  // helps compression.
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 3);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, const uint8_t* colourRegisters,
                     std::string& error) {
  OutputFile out;
  if (!StartOutputFile(out, path, error, kPngBufferBytes)) return false;
  if (!WritePngStream(out, pixels, colourRegisters)) {
    error = "cannot encode PNG";
    DiscardOutputFile(out);
    return false;
  }
  // A failed write first shows in the close, and && then keeps the rename from running.
  return CloseOutputFile(out, false, error) && CommitOutputFile(out, error);
}

bool ReadIndexedPng(const std::string& path, uint8_t* pixels, uint8_t* palette8bit) {
  PngFile in;
  in.file = std::fopen(path.c_str(), "rb");
  if (!in.file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorToJump, PngWarningIgnored);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, in.file);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  bool ok = png_get_image_width(png, info) == kDisplayWidth && png_get_image_height(png, info) == kDisplayHeight &&
            png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
  png_colorp colours = nullptr;
  int count = 0;
  // Both buffers are filled only after size, type, depth and palette length match, so a refused
  // file leaves them untouched and no row is read past its end.
  if (ok && png_get_PLTE(png, info, &colours, &count) && count == kColourRegisterCount) {
    for (int i = 0; i < kColourRegisterCount; ++i) {
      palette8bit[3 * i] = colours[i].red;
      palette8bit[3 * i + 1] = colours[i].green;
      palette8bit[3 * i + 2] = colours[i].blue;
    }
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < kDisplayHeight; ++y) std::memcpy(pixels + kDisplayWidth * y, rows[y], kDisplayWidth);
  } else {
    ok = false;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}
