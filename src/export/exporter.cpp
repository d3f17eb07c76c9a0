#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "export/export.h"
#include "platform/platform.h"

namespace {

std::string FramePath(const Exporter& exporter, uint32_t step) {
  char name[32];
  std::snprintf(name, sizeof name, "/%06u.png", step);
  return exporter.options.target + name;
}

// What each format does at each stage of the run (the table is kWriters). A
// format with a finish writes a file of its own (exporter.file), completed
// and renamed at the end.
struct ExportWriter {
  ExportFormat format;
  int (*start)(Exporter&);                                           // 0, or the exit code with the message given
  bool (*writeFrame)(Exporter&, uint32_t step, std::string& error);  // null: writes no frames
  bool (*finish)(Exporter&, std::string& error);                     // null: no file of its own
  void (*abort)(Exporter&);                                          // null: nothing to stop
};

const ExportWriter& WriterFor(ExportFormat format);

// An export under way is undone by the clean-up list (platform/shutdown.h)
// on every way out of the program: ffmpeg stopped at its step, then the
// temporary file removed at the step of the temporaries (platform/output.h
// notes them as it makes them). In a signal handler only plain system calls
// on what was noted here can do it.
volatile pid_t signalFfmpeg = -1;

void StopFfmpegOnSignal(void*) {
  if (signalFfmpeg > 0) kill(signalFfmpeg, SIGTERM);
}

// The encoder stopped: ffmpeg at its step, the GIF encoder freed; the bar
// taken off the line before the last message.
void StopEncoder(void* context) {
  Exporter& exporter = *static_cast<Exporter*>(context);
  signalFfmpeg = -1;  // about to be waited for: its number may be given to another process
  if (const auto abort = WriterFor(exporter.format).abort) abort(exporter);
  ClearProgress(exporter.progress);
}

void DiscardFile(Exporter& exporter) {
  ClearProgress(exporter.progress);
  DiscardOutputFile(exporter.file);
}

void MakeActive(Exporter& exporter) {
  RegisterShutdown(ShutdownStep::kEncoder, ShutdownEntry{StopEncoder, StopFfmpegOnSignal, &exporter});
}

// Called with the ending signals held, once ffmpeg is started.
void NoteForSignals(const Exporter& exporter) { signalFfmpeg = exporter.video.process; }

void ForgetExport() {
  CancelShutdown(ShutdownStep::kEncoder);
  signalFfmpeg = -1;
}

void AbortExport(Exporter& exporter) {
  ForgetExport();
  StopEncoder(&exporter);
  DiscardFile(exporter);
}

[[noreturn]] void FailExport(Exporter& exporter, int code, const std::string& message) {
  ClearProgress(exporter.progress);
  EndOnFailure(code, message);  // the clean-up list removes what was begun
}

// Failing before the run: undo what was begun and hand back the exit code.
int FailStart(Exporter& exporter, int code, const std::string& message) {
  AbortExport(exporter);
  Explain(message);
  return code;
}

void WriteOrEnd(Exporter& exporter, const std::string& path) {
  std::string error;
  if (!WriteIndexedPng(path, DisplayMemory(), ColourRegisters(), error))
    FailExport(exporter, kExitWriteFailed, "cannot write '" + path + "': " + error);
}

int StartFrameDirectory(Exporter& exporter) {
  const std::string& dir = exporter.options.target;
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    Explain("cannot create export directory '" + dir + "': " + std::strerror(errno));
    return kExitCannotCreate;
  }
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Explain("export target '" + dir + "' is not a directory");
    return kExitCannotCreate;
  }
  return 0;
}

Fraction ExportFrameRate(const Exporter& exporter) {
  return FrameRateFraction(exporter.options.rate, exporter.options.every);
}

std::string FramesPerSecond(const Exporter& exporter) {
  return FrameRateText(exporter.options.rate / exporter.options.every);
}

int StartGifFile(Exporter& exporter) {
  const ExportOptions& o = exporter.options;
  std::string error;
  MakeActive(exporter);
  if (!StartOutputFile(exporter.file, o.target, error))
    return FailStart(exporter, kExitCannotCreate, "cannot create '" + o.target + "': " + error);
  if (!StartGif(exporter.gif, exporter.file, o.rate, o.every, error))
    return FailStart(exporter, kExitCannotCreate, "cannot create '" + o.target + "': " + error);
  Explain(GifRateStatement(o.target, o.rate, o.every));
  return 0;
}

int StartY4mFile(Exporter& exporter) {
  const ExportOptions& o = exporter.options;
  std::string error;
  MakeActive(exporter);
  if (o.rate <= 0) return FailStart(exporter, kExitCannotCreate, "a YUV4MPEG2 stream needs a --rate above 0");
  if (!StartOutputFile(exporter.file, o.target, error))
    return FailStart(exporter, kExitCannotCreate, "cannot create '" + o.target + "': " + error);
  if (!StartY4m(exporter.y4m, exporter.file, ExportFrameRate(exporter), error))
    return FailStart(exporter, kExitWriteFailed, "cannot write '" + o.target + "': " + error);
  Explain("'" + o.target + "': YUV4MPEG2 320x200 4:4:4 at " + FramesPerSecond(exporter));
  return 0;
}

int StartVideoFile(Exporter& exporter) {
  const ExportOptions& o = exporter.options;
  std::string error;
  MakeActive(exporter);
  if (o.rate <= 0) return FailStart(exporter, kExitCannotCreate, "a video needs a --rate above 0");
  if (!ReserveOutputName(exporter.file, o.target, error))
    return FailStart(exporter, kExitCannotCreate, "cannot create '" + o.target + "': " + error);
  const bool webm = exporter.format == ExportFormat::kWebm;
  const std::string muxer = webm ? "webm" : exporter.format == ExportFormat::kMkv ? "matroska" : "mp4";
  const std::string& written = OutputWritingName(exporter.file);
  const std::vector<std::string> arguments =
      FfmpegArguments(muxer, written, ExportFrameRate(exporter), o.videoWidth, o.videoHeight);
  if (int code = StartVideo(exporter.video, arguments, o.target, written, error))
    return FailStart(exporter, code, error);
  Explain("'" + o.target + "': " + (webm ? "VP9 " : "H.264 ") + std::to_string(o.videoWidth) + "x" +
          std::to_string(o.videoHeight) + " at " + FramesPerSecond(exporter) + " through ffmpeg");
  return 0;
}

int StartNothing(Exporter&) { return 0; }

// A frame that cannot be written ends the program from here: its message
// names the frame's own file.
bool WritePngFrame(Exporter& exporter, uint32_t step, std::string&) {
  WriteOrEnd(exporter, FramePath(exporter, step));
  return true;
}

// Said once, as soon as the frames so far show that the GIF will be large.
// The pace is taken over the later half of the frames so far.
void WarnOfLargeGif(Exporter& exporter) {
  const ExportOptions& o = exporter.options;
  const double share = exporter.size > 0 ? static_cast<double>(exporter.consumed) / exporter.size : 0;
  const GifPoint now{exporter.framesWritten, exporter.file.written, share};
  if (now.frames == 32) exporter.gifMark = now;
  if (exporter.warnedLargeGif || now.frames < 64) return;
  const uint64_t lastFrame = o.stepLimit > 0 ? o.stepLimit / o.every + 1 : 0;
  const uint64_t forecast = GifForecastBytes(exporter.gifMark, now, lastFrame);
  if (now.frames >= 2 * exporter.gifMark.frames) exporter.gifMark = now;
  if (forecast <= kLargeGifBytes) return;
  exporter.warnedLargeGif = true;
  ClearProgress(exporter.progress);
  Explain(LargeGifWarning(o.target, forecast, o.every));
}

bool WriteGifFile(Exporter& exporter, uint32_t, std::string& error) {
  if (!WriteGifFrame(exporter.gif, DisplayMemory(), ColourRegisters(), error)) return false;
  WarnOfLargeGif(exporter);
  return true;
}

bool WriteY4mFile(Exporter& exporter, uint32_t, std::string& error) {
  return WriteY4mFrame(exporter.y4m, exporter.file, DisplayMemory(), ColourRegisters(), error);
}

bool WriteVideoFile(Exporter& exporter, uint32_t, std::string& error) {
  return WriteVideoFrame(exporter.video, DisplayMemory(), ColourRegisters(), error);
}

bool FinishGifFile(Exporter& exporter, std::string& error) { return FinishGif(exporter.gif, error); }
bool FinishY4mFile(Exporter&, std::string&) { return true; }
bool FinishVideoFile(Exporter& exporter, std::string& error) { return FinishVideo(exporter.video, error); }

void AbortGifFile(Exporter& exporter) {
  std::string ignored;
  FinishGif(exporter.gif, ignored);
}
void AbortVideoFile(Exporter& exporter) { AbortVideo(exporter.video); }

constexpr ExportWriter kWriters[] = {
    {ExportFormat::kNone, StartNothing, nullptr, nullptr, nullptr},
    {ExportFormat::kPngFrames, StartFrameDirectory, WritePngFrame, nullptr, nullptr},
    {ExportFormat::kGif, StartGifFile, WriteGifFile, FinishGifFile, AbortGifFile},
    {ExportFormat::kY4m, StartY4mFile, WriteY4mFile, FinishY4mFile, nullptr},
    {ExportFormat::kMp4, StartVideoFile, WriteVideoFile, FinishVideoFile, AbortVideoFile},
    {ExportFormat::kMkv, StartVideoFile, WriteVideoFile, FinishVideoFile, AbortVideoFile},
    {ExportFormat::kWebm, StartVideoFile, WriteVideoFile, FinishVideoFile, AbortVideoFile},
};

const ExportWriter& WriterFor(ExportFormat format) {
  for (const ExportWriter& writer : kWriters)
    if (writer.format == format) return writer;
  return kWriters[0];
}

void WriteFrame(Exporter& exporter, uint32_t step) {
  const auto write = WriterFor(exporter.format).writeFrame;
  if (!write) return;
  std::string error;
  if (!write(exporter, step, error)) {
    signalFfmpeg = -1;  // waited for already: its number may be given to another process
    FailExport(exporter, kExitWriteFailed, "cannot write '" + exporter.options.target + "': " + error);
  }
  exporter.lastWrittenStep = step;
  ++exporter.framesWritten;
}

// The file complete and under its name.
void CompleteFile(Exporter& exporter) {
  const auto finish = WriterFor(exporter.format).finish;
  if (!finish) return;
  std::string error;
  bool ok = finish(exporter, error);
  signalFfmpeg = -1;
  ok = ok && FinishOutputFile(exporter.file, error);
  if (!ok) FailExport(exporter, kExitWriteFailed, "cannot write '" + exporter.options.target + "': " + error);
}

}  // namespace

bool ChooseExportFormat(const std::string& target, ExportFormat& format, std::string& error) {
  format = ExportFormat::kNone;
  if (target.empty()) return true;
  format = ExportFormat::kPngFrames;
  struct stat info {};
  if (target.back() == '/' || (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) return true;
  const size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return true;
  static const struct {
    const char* extension;
    ExportFormat format;
  } kFiles[] = {{"gif", ExportFormat::kGif},
                {"mp4", ExportFormat::kMp4},
                {"mkv", ExportFormat::kMkv},
                {"webm", ExportFormat::kWebm},
                {"y4m", ExportFormat::kY4m}};
  const std::string extension = Lowercase(base.substr(dot + 1));
  for (const auto& f : kFiles) {
    if (extension != f.extension) continue;
    format = f.format;
    return true;
  }
  format = ExportFormat::kNone;
  error = "cannot tell the format of '" + target +
          "' from its name: a file ends in .gif, .mp4, .mkv, .webm or .y4m, a directory of PNG frames in /";
  return false;
}

bool IsVideoFormat(ExportFormat format) {
  return format == ExportFormat::kMp4 || format == ExportFormat::kMkv || format == ExportFormat::kWebm;
}

bool ParseVideoSize(const std::string& text, int& width, int& height, std::string& error) {
  const size_t x = text.find_first_of("xX");
  auto number = [](const std::string& digits, int& value) {
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
    value = std::stoi(digits);
    return value >= 2 && value <= 8192 && value % 2 == 0;
  };
  if (x != std::string::npos && number(text.substr(0, x), width) && number(text.substr(x + 1), height)) return true;
  error = "'" + text + "' is not WIDTHxHEIGHT with even numbers from 2 to 8192";
  return false;
}

int StartExport(Exporter& exporter, const ExportOptions& options) {
  exporter.options = options;
  exporter.lastWrittenStep = 0;
  exporter.framesWritten = 0;
  std::string error;
  if (!ChooseExportFormat(options.target, exporter.format, error)) {
    Explain(error);
    return kExitCannotCreate;
  }
  // Held back until ffmpeg is noted, so that no signal falls between its
  // start and its noting (the temporary file notes itself as it is made).
  HoldEndingSignals();
  const ExportWriter& writer = WriterFor(exporter.format);
  const int code = writer.start(exporter);
  if (code == 0 && writer.finish) NoteForSignals(exporter);
  ReleaseEndingSignals();
  if (code == 0 && exporter.format != ExportFormat::kNone) StartProgress(exporter.progress);
  return code;
}

void ExportPresentedFrame(Exporter& exporter, uint32_t step, int32_t consumed, int32_t size) {
  if (exporter.format == ExportFormat::kNone) return;
  exporter.consumed = consumed;
  exporter.size = size;
  if (step % exporter.options.every == 0) WriteFrame(exporter, step);
  UpdateProgress(exporter.progress, consumed, size, exporter.framesWritten);
}

void FinishExport(Exporter& exporter, uint32_t lastStep) {
  // The run's last frame is always written, whatever --every says.
  if (lastStep != 0 && exporter.lastWrittenStep != lastStep) WriteFrame(exporter, lastStep);
  CompleteFile(exporter);
  ForgetExport();
  FinishProgress(exporter.progress, exporter.framesWritten);
  if (lastStep != 0 && !exporter.options.lastFrameFile.empty()) WriteOrEnd(exporter, exporter.options.lastFrameFile);
}
