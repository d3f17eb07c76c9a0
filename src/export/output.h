// Output files: written under a temporary name in the same folder and renamed
// when complete, so that a failed or interrupted export never leaves a broken
// file under the name asked for. A name that is a device or a FIFO (or a link
// to one) is written in place, since it cannot be renamed onto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct OutputFile {
  std::string path;       // the name asked for, for messages and the rename
  std::string temporary;  // where the data goes until it is complete; empty when in place
  int descriptor = -1;
  std::vector<uint8_t> buffer;
  size_t used = 0;
  int error = 0;         // errno of the first failed write; later writes are dropped
  uint64_t written = 0;  // bytes handed to WriteOutput so far
};

// Creates the temporary file (or opens the device or FIFO). False with the
// reason in error.
bool StartOutputFile(OutputFile& out, const std::string& path, std::string& error);
// For a file that another program writes by name: the temporary is created
// and reserved, nothing is opened for writing in place.
bool ReserveOutputName(OutputFile& out, const std::string& path, std::string& error);
// The name the data is written to until the file is complete.
const std::string& OutputWritingName(const OutputFile& out);
void WriteOutput(OutputFile& out, const void* data, size_t size);
// Writes all of data to a descriptor, through interrupted and short writes;
// false with errno's value in error.
bool WriteAll(int fd, const uint8_t* data, size_t size, int& error);
// Flushes, syncs, closes and renames onto the name asked for.
bool FinishOutputFile(OutputFile& out, std::string& error);
// After a failure: closes and removes the temporary. Safe to call twice.
void DiscardOutputFile(OutputFile& out);

// Whole files of our own (PNG frames, recordings, path files): written to
// NAME.part and renamed onto NAME once complete.
struct PartFile {
  std::string path;
  std::string temporary;
  FILE* file = nullptr;
};

bool StartPartFile(PartFile& part, const std::string& path, std::string& error);
// Flushes, syncs when asked (a recording: the name never stands for data
// that did not reach the disk) and closes; on failure removes the part.
bool ClosePartFile(PartFile& part, bool sync, std::string& error);
// Renames the closed part onto its name; on failure removes it.
bool CommitPartFile(PartFile& part, std::string& error);
// After a failure: closes and removes the part. Safe to call twice.
void DiscardPartFile(PartFile& part);

// A whole file of bytes through its part file; false with the reason in error.
bool WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error);
// A whole file's bytes; error holds the reason when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string& name, std::string& error);

// What the writers of streams share.
// A frame rate as a fraction: `rate` steps per second, `every` steps a frame.
struct Fraction {
  int64_t numerator;
  int64_t denominator;
};
Fraction FrameRateFraction(double rate, uint32_t every);
