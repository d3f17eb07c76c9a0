// Frames out of the program: indexed PNG files of what the display shows,
// each pixel its palette index and the PNG palette the 256 colour registers.
#pragma once

#include <cstdint>
#include <string>

// 6-bit colour register value to 8 bits, rounded: 63 gives 255.
constexpr uint8_t ScaleColourComponent(uint8_t v) { return static_cast<uint8_t>((v * 255 + 31) / 63); }

// Writes 320x200 indices with their 768-byte 6-bit palette. The file appears
// under its name only once it is complete. False on failure, with the reason
// in error.
bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, const uint8_t* colourRegisters,
                     std::string& error);

// Reads such a PNG back (tests and tools): false when it is not one.
bool ReadIndexedPng(const std::string& path, uint8_t* pixels, uint8_t* palette8bit);

struct ExportOptions {
  std::string directory;      // frames DIR/NNNNNN.png, empty for none
  uint32_t every = 1;         // only steps divisible by this
  std::string lastFrameFile;  // the last presented frame, empty for none
};

// Exit code of a run that could not write its export.
constexpr int kExitCannotCreate = 73;
constexpr int kExitWriteFailed = 74;

struct Exporter {
  ExportOptions options;
  uint32_t lastWrittenStep = 0;
};

// Checks that the export can be written (creating the directory); on failure
// a message on standard error and false.
bool StartExport(Exporter& exporter, const ExportOptions& options);
// After every presented frame, with the global step number.
void ExportPresentedFrame(Exporter& exporter, uint32_t step);
// At the end of the run: the last frame of the run, and --last-frame.
void FinishExport(Exporter& exporter, uint32_t lastStep);
