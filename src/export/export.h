// Frames out of the program: what the display shows after each presented
// frame, written as indexed PNG files, an animated GIF, a video through the
// ffmpeg program, or a YUV4MPEG2 stream. A file appears under its name only
// once it is complete. Every writer takes the display as it is after a
// presented frame: its memory of palette indices and its 6-bit colour
// registers; a header each: gif.h, video.h, y4m.h, the rate they share in
// rate.h, and the export's progress bar in progress.h. The output files and
// the PNG writer are the platform's (platform/output.h, platform/png.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "export/gif.h"
#include "export/progress.h"
#include "export/rate.h"
#include "export/video.h"
#include "export/y4m.h"
#include "platform/display.h"
#include "platform/output.h"
#include "platform/png.h"
#include "platform/runtime.h"

enum class ExportFormat { kNone, kPngFrames, kGif, kMp4, kMkv, kWebm, kY4m };

struct Exporter;

// What each export format is and how it is written, one row each, in the
// order the help texts list them (exporter.cpp). The choice by name, the
// option checks, the help texts and the writing all read it.
struct ExportFormatRow {
  ExportFormat format;
  const char* extension;  // of a file, lower case; null for none (PNG frames go into a directory)
  const char* kind;       // what the help calls it ("animated GIF", "H.264"); null for no export
  const char* muxer;      // a video through ffmpeg in this container ("mp4", "matroska", "webm"); null: no video
  bool fixedRate;         // frames at a fixed rate: it needs a --rate above 0
  // The writer's own state (Exporter::writer), made before its start and
  // freed once the export is finished or undone; null for none.
  void* (*newState)();
  void (*freeState)(void* state);
  // The stages of the run. A format with a finish writes a file of its own
  // (Exporter::file), completed and renamed at the end.
  int (*start)(Exporter&);                                           // 0, or the exit code with the message given
  bool (*writeFrame)(Exporter&, uint32_t step, std::string& error);  // null: writes no frames
  bool (*finish)(Exporter&, std::string& error);                     // null: no file of its own
  void (*abort)(Exporter&);                                          // null: nothing to stop
};
std::span<const ExportFormatRow> ExportFormats();
const ExportFormatRow& ExportFormatOf(ExportFormat format);
// The file formats' names, each its extension after `prefix` (".gif",
// "FILE.gif"), in the table's order; only the videos' when `videosOnly`.
std::vector<std::string> ExportFileNames(const std::string& prefix, bool videosOnly = false);

// The format a --export target asks for: a name ending in '/', an existing
// directory or a name without an extension is a directory of PNG frames; a
// name with the extension of a file format (any case) is that file. False
// with a message for any other extension, so that a mistyped name does not
// quietly become a directory.
bool ChooseExportFormat(const std::string& target, ExportFormat& format, std::string& error);
// The formats written by the ffmpeg program.
bool IsVideoFormat(ExportFormat format);

// "WxH" of a video: both even (4:2:0 needs it) and 2..8192.
bool ParseVideoSize(const std::string& text, int& width, int& height, std::string& error);

struct ExportOptions {
  std::string target;         // --export: a file or a directory, empty for none
  uint32_t every = 1;         // only steps divisible by this
  std::string lastFrameFile;  // the last presented frame, empty for none
  double rate = 70;           // steps per second the export plays at (0: as fast as GIF allows)
  int videoWidth = 1600;      // every pixel a 5x6 block: 4:3 without uneven rows
  int videoHeight = 1200;
  uint64_t stepLimit = 0;  // the run's --max-steps, 0 for none (for forecasts)
  int videoQuality = -1;   // the video encoder's CRF, -1 for the codec's default
};

// The video encoders' CRF: their range and the default, which keeps the
// blocks crisp at a fraction of the size of a near-lossless encoding.
constexpr int kDefaultH264Quality = 28;
constexpr int kLargestH264Quality = 51;
constexpr int kDefaultVp9Quality = 38;
constexpr int kLargestVp9Quality = 63;

struct Exporter {
  ExportOptions options;
  ExportFormat format = ExportFormat::kNone;
  uint32_t lastWrittenStep = 0;
  uint32_t framesWritten = 0;
  OutputFile file;         // GIF and Y4M: ours to write; video: the name ffmpeg writes
  void* writer = nullptr;  // the format's own state (ExportFormatRow::newState)
  ExportProgress progress;
  int32_t consumed = 0, size = 0;  // how far the showing has come, as last reported
};

// Checks that the export can be written and starts it (creating the
// directory, the file under a temporary name, the ffmpeg process). 0 on
// success; otherwise a message on standard error and the exit code.
int StartExport(Exporter& exporter, const ExportOptions& options);
// After every presented frame, with the global step number and how much of
// the recording is used up (for the progress bar).
void ExportPresentedFrame(Exporter& exporter, uint32_t step, int32_t consumed, int32_t size);
// The size a GIF export will reach, foreseen before its first frame (0:
// not known); it takes the place of the forecast from the frames so far.
void ForeseeGifSize(Exporter& exporter, uint64_t bytes);
// At the end of the run: the last frame of the run, the file completed and
// put under its name, and --last-frame. A failure ends the program with
// kExitWriteFailed.
void FinishExport(Exporter& exporter, uint32_t lastStep);
