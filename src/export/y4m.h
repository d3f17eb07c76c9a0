// YUV4MPEG2: the 320x200 frames in 4:4:4, BT.601 limited range, with a 5:6
// sample aspect so that players show the 4:3 picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/rate.h"
#include "platform/output.h"

std::string Y4mHeader(Fraction rate);
// One colour as Y, Cb, Cr from 8-bit RGB.
void Bt601LimitedFromRgb(uint8_t r, uint8_t g, uint8_t b, uint8_t* ycbcr);

struct Y4mWriter {
  std::vector<uint8_t> frame;  // "FRAME\n" and the three planes
};
bool StartY4m(Y4mWriter& writer, OutputFile& out, Fraction rate, std::string& error);
bool WriteY4mFrame(Y4mWriter& writer, OutputFile& out, const uint8_t* pixels, const uint8_t* registers,
                   std::string& error);
