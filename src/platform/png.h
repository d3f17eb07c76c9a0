// The display as an indexed PNG file (libpng): its memory of palette
// indices with the 6-bit colour registers. The one picture file that both
// the export (--last-frame, PNG frames) and the recorder (its last frame)
// write, through an output file of platform/output.h.
#pragma once

#include <cstdint>
#include <string>

// Writes 320x200 indices with their 768-byte 6-bit palette. The file appears
// under its name only once it is complete. False on failure, with the reason
// in error.
bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, const uint8_t* colourRegisters,
                     std::string& error);

// Reads such a PNG back (tests and tools): false when it is not one.
bool ReadIndexedPng(const std::string& path, uint8_t* pixels, uint8_t* palette8bit);
