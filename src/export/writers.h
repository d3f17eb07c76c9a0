// The writers behind the exporter, one group per kind of output, and the
// pieces of them that tests look at directly. Every writer takes the display
// as it is after a presented frame: 64,000 palette indices and the 768 bytes
// of 6-bit colour registers.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"

// A number for messages: at most two decimals, no trailing zeros.
std::string DecimalText(double value);

// ---------------------------------------------------------------------------
// Output files: written under a temporary name in the same folder and renamed
// when complete, so that a failed or interrupted export never leaves a broken
// file under the name asked for. A name that is a device or a FIFO (or a link
// to one) is written in place, since it cannot be renamed onto.

struct OutputFile {
  std::string path;       // the name asked for, for messages and the rename
  std::string temporary;  // where the data goes until it is complete; empty when in place
  int descriptor = -1;
  std::vector<uint8_t> buffer;
  size_t used = 0;
  int error = 0;  // errno of the first failed write; later writes are dropped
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

// ---------------------------------------------------------------------------
// Animated GIF (giflib): one lossless 256-colour frame per written step.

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

// ---------------------------------------------------------------------------
// Video through the ffmpeg program: raw RGB frames of 320x200 on its
// standard input, scaled with nearest neighbour and converted by ffmpeg.

// A frame rate as a fraction: `rate` steps per second, `every` steps a frame.
struct Fraction {
  int64_t numerator;
  int64_t denominator;
};
Fraction FrameRateFraction(double rate, uint32_t every);

// The ffmpeg command for a format ("mp4", "matroska", "webm") writing to
// `file`. The file name is one argument; no shell ever sees it.
std::vector<std::string> FfmpegArguments(const std::string& muxer, const std::string& file, Fraction rate,
                                         int width, int height);

struct VideoWriter {
  pid_t process = -1;
  int input = -1;      // the pipe into ffmpeg's standard input
  int log = -1;        // an unlinked file that holds ffmpeg's standard error
  std::string shownName, writtenName;  // ffmpeg's messages name the temporary; users see their name
  std::vector<uint8_t> rgb;
  bool sigpipeIgnored = false;
  struct sigaction previousSigpipe {};  // given back when ffmpeg is done
};
// 0 on success, or the exit code (kExitNoEncoder when ffmpeg cannot be run)
// with the reason in error.
int StartVideo(VideoWriter& writer, const std::vector<std::string>& arguments, const std::string& shownName,
               const std::string& writtenName, std::string& error);
bool WriteVideoFrame(VideoWriter& writer, const uint8_t* pixels, const uint8_t* registers, std::string& error);
// Closes ffmpeg's input and waits for it: true when it wrote the file.
bool FinishVideo(VideoWriter& writer, std::string& error);
// After a failure elsewhere: ffmpeg is stopped and waited for.
void AbortVideo(VideoWriter& writer);

// ---------------------------------------------------------------------------
// YUV4MPEG2: the 320x200 frames in 4:4:4, BT.601 limited range, with a 5:6
// sample aspect so that players show the 4:3 picture.

std::string Y4mHeader(Fraction rate);
// One colour as Y, Cb, Cr from 8-bit RGB.
void Bt601LimitedFromRgb(uint8_t r, uint8_t g, uint8_t b, uint8_t* ycbcr);

struct Y4mWriter {
  std::vector<uint8_t> frame;  // "FRAME\n" and the three planes
};
bool StartY4m(Y4mWriter& writer, OutputFile& out, Fraction rate, std::string& error);
bool WriteY4mFrame(Y4mWriter& writer, OutputFile& out, const uint8_t* pixels, const uint8_t* registers,
                   std::string& error);

// ---------------------------------------------------------------------------
// The progress bar on standard error, drawn only when that is a terminal.

struct ProgressBar {
  bool shown = false;
  int columns = 80;
  std::chrono::steady_clock::time_point start, lastDrawn;
  std::string lastLine;  // what the terminal shows, empty once taken off
  int32_t consumed = 0, size = 0;  // as last reported
  bool updated = false;
};
void StartProgress(ProgressBar& bar);
void UpdateProgress(ProgressBar& bar, int32_t consumed, int32_t size, uint32_t frames);
// Leaves the final state, with all frames written, on its own line.
void FinishProgress(ProgressBar& bar, uint32_t frames);
// Takes the bar off the line, before a message.
void ClearProgress(ProgressBar& bar);
// The bar's text for a share of the recording, frames written and the time
// so far, at most `width` characters.
std::string ProgressLine(int32_t consumed, int32_t size, uint32_t frames, double elapsedSeconds, int width);
