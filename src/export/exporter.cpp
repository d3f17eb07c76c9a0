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
  std::snprintf(name, sizeof name, "%06u.png", step);
  const std::string& dir = exporter.options.target;
  return dir + (dir.ends_with('/') ? "" : "/") + name;
}

// A writer's own state: made and freed through its row, reached through
// Exporter::writer by the writer's functions alone.
template <typename State>
void* NewState() {
  return new State();
}

template <typename State>
void FreeState(void* state) {
  delete static_cast<State*>(state);
}

template <typename State>
State& StateOf(const Exporter& exporter) {
  return *static_cast<State*>(exporter.writer);
}

// The GIF's encoder and what its size warning goes by.
struct GifExport {
  GifWriter writer;
  GifPoint mark;  // where the pace of the GIF's bytes is measured from
  bool warnedLarge = false;
  uint64_t foreseen = 0;  // the whole GIF's size, when foreseen ahead
};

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
  if (const auto abort = ExportFormatOf(exporter.format).abort) abort(exporter);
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
void NoteForSignals(const Exporter& exporter) {
  if (IsVideoFormat(exporter.format)) signalFfmpeg = StateOf<VideoWriter>(exporter).process;
}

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
  // A folder that takes no new files fails before the run, not at its
  // first frame.
  const std::string problem = OutputNameProblem(FramePath(exporter, 1));
  if (!problem.empty()) {
    Explain(problem);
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
  if (!StartGif(StateOf<GifExport>(exporter).writer, exporter.file, o.rate, o.every, error))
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
  if (!StartY4m(StateOf<Y4mWriter>(exporter), exporter.file, ExportFrameRate(exporter), error))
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
  const ExportFormatRow& format = ExportFormatOf(exporter.format);
  const std::string& written = OutputWritingName(exporter.file);
  const std::vector<std::string> arguments =
      FfmpegArguments(format.muxer, written, ExportFrameRate(exporter), o.videoWidth, o.videoHeight, o.videoQuality);
  if (int code = StartVideo(StateOf<VideoWriter>(exporter), arguments, o.target, written, error))
    return FailStart(exporter, code, error);
  Explain("'" + o.target + "': " + format.kind + " " + std::to_string(o.videoWidth) + "x" +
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
  if (StateOf<GifExport>(exporter).foreseen > 0) return;
  const double share = exporter.size > 0 ? static_cast<double>(exporter.consumed) / exporter.size : 0;
  GifExport& gif = StateOf<GifExport>(exporter);
  const GifPoint now{exporter.framesWritten, exporter.file.written, share};
  if (now.frames == 32) gif.mark = now;
  if (gif.warnedLarge || now.frames < 64) return;
  const uint64_t lastFrame = o.stepLimit > 0 ? o.stepLimit / o.every + 1 : 0;
  const uint64_t forecast = GifForecastBytes(gif.mark, now, lastFrame);
  if (now.frames >= 2 * gif.mark.frames) gif.mark = now;
  if (forecast <= kLargeGifBytes) return;
  gif.warnedLarge = true;
  ClearProgress(exporter.progress);
  Explain(LargeGifWarning(o.target, forecast, o.every, false));
}

bool WriteGifFile(Exporter& exporter, uint32_t, std::string& error) {
  if (!WriteGifFrame(StateOf<GifExport>(exporter).writer, DisplayMemory(), ColourRegisters(), error)) return false;
  WarnOfLargeGif(exporter);
  return true;
}

bool WriteY4mFile(Exporter& exporter, uint32_t, std::string& error) {
  return WriteY4mFrame(StateOf<Y4mWriter>(exporter), exporter.file, DisplayMemory(), ColourRegisters(), error);
}

bool WriteVideoFile(Exporter& exporter, uint32_t, std::string& error) {
  return WriteVideoFrame(StateOf<VideoWriter>(exporter), DisplayMemory(), ColourRegisters(), error);
}

bool FinishGifFile(Exporter& exporter, std::string& error) {
  return FinishGif(StateOf<GifExport>(exporter).writer, error);
}
bool FinishY4mFile(Exporter&, std::string&) { return true; }
bool FinishVideoFile(Exporter& exporter, std::string& error) {
  return FinishVideo(StateOf<VideoWriter>(exporter), error);
}

void AbortGifFile(Exporter& exporter) {
  std::string ignored;
  FinishGif(StateOf<GifExport>(exporter).writer, ignored);
}
void AbortVideoFile(Exporter& exporter) { AbortVideo(StateOf<VideoWriter>(exporter)); }

// In the order of the help texts: the files, the directory last.
constexpr ExportFormatRow kExportFormats[] = {
    {ExportFormat::kNone, nullptr, nullptr, nullptr, false, nullptr, nullptr, StartNothing, nullptr, nullptr, nullptr},
    {ExportFormat::kGif, "gif", "animated GIF", nullptr, false, NewState<GifExport>, FreeState<GifExport>, StartGifFile,
     WriteGifFile, FinishGifFile, AbortGifFile},
    {ExportFormat::kMp4, "mp4", "H.264", "mp4", true, NewState<VideoWriter>, FreeState<VideoWriter>, StartVideoFile,
     WriteVideoFile, FinishVideoFile, AbortVideoFile},
    {ExportFormat::kMkv, "mkv", "H.264", "matroska", true, NewState<VideoWriter>, FreeState<VideoWriter>,
     StartVideoFile, WriteVideoFile, FinishVideoFile, AbortVideoFile},
    {ExportFormat::kWebm, "webm", "VP9", "webm", true, NewState<VideoWriter>, FreeState<VideoWriter>, StartVideoFile,
     WriteVideoFile, FinishVideoFile, AbortVideoFile},
    {ExportFormat::kY4m, "y4m", "YUV4MPEG2", nullptr, true, NewState<Y4mWriter>, FreeState<Y4mWriter>, StartY4mFile,
     WriteY4mFile, FinishY4mFile, nullptr},
    {ExportFormat::kPngFrames, nullptr, "indexed PNG frames", nullptr, false, nullptr, nullptr, StartFrameDirectory,
     WritePngFrame, nullptr, nullptr},
};

void FreeWriterState(Exporter& exporter) {
  if (exporter.writer) ExportFormatOf(exporter.format).freeState(exporter.writer);
  exporter.writer = nullptr;
}

void WriteFrame(Exporter& exporter, uint32_t step) {
  const auto write = ExportFormatOf(exporter.format).writeFrame;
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
  const auto finish = ExportFormatOf(exporter.format).finish;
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
  const std::string extension = Lowercase(base.substr(dot + 1));
  for (const ExportFormatRow& row : kExportFormats) {
    if (!row.extension || extension != row.extension) continue;
    format = row.format;
    return true;
  }
  format = ExportFormat::kNone;
  error = "cannot tell the format of '" + target + "' from its name: a file ends in " +
          JoinList(ExportFileNames("."), " or ") + ", a directory of PNG frames in /";
  return false;
}

std::span<const ExportFormatRow> ExportFormats() { return kExportFormats; }

const ExportFormatRow& ExportFormatOf(ExportFormat format) {
  for (const ExportFormatRow& row : kExportFormats)
    if (row.format == format) return row;
  return kExportFormats[0];
}

std::vector<std::string> ExportFileNames(const std::string& prefix, bool videosOnly) {
  std::vector<std::string> names;
  for (const ExportFormatRow& row : kExportFormats)
    if (row.extension && (row.muxer || !videosOnly)) names.push_back(prefix + row.extension);
  return names;
}

bool IsVideoFormat(ExportFormat format) { return ExportFormatOf(format).muxer != nullptr; }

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
  const ExportFormatRow& writer = ExportFormatOf(exporter.format);
  if (writer.newState) exporter.writer = writer.newState();
  // Held back until ffmpeg is noted, so that no signal falls between its
  // start and its noting (the temporary file notes itself as it is made).
  HoldEndingSignals();
  const int code = writer.start(exporter);
  if (code == 0 && writer.finish) NoteForSignals(exporter);
  ReleaseEndingSignals();
  if (code != 0) FreeWriterState(exporter);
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

void ForeseeGifSize(Exporter& exporter, uint64_t bytes) {
  if (exporter.format != ExportFormat::kGif || bytes == 0) return;
  GifExport& gif = StateOf<GifExport>(exporter);
  gif.foreseen = bytes;
  if (gif.warnedLarge || bytes <= kLargeGifBytes) return;
  gif.warnedLarge = true;
  ClearProgress(exporter.progress);
  Explain(LargeGifWarning(exporter.options.target, bytes, exporter.options.every, true));
}

void FinishExport(Exporter& exporter, uint32_t lastStep) {
  // The run's last frame is always written, whatever --every says.
  if (lastStep != 0 && exporter.lastWrittenStep != lastStep) WriteFrame(exporter, lastStep);
  CompleteFile(exporter);
  ForgetExport();
  FreeWriterState(exporter);
  FinishProgress(exporter.progress, exporter.framesWritten);
  if (lastStep != 0 && !exporter.options.lastFrameFile.empty()) WriteOrEnd(exporter, exporter.options.lastFrameFile);
}
