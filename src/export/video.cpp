/*
 * Runs ffmpeg as a child process and feeds it raw RGB frames through a pipe, while its messages
 * collect in an in-memory file. StartVideo sets up the pipe, log and process; WriteVideoFrame
 * expands palette indices and writes one frame; FinishVideo or AbortVideo ends the run. Whichever
 * way it ends, the order is the same: close the input, wait for the process, read the log if a
 * message is needed, and only then let EndProcess release the rest. A process of -1 marks a writer
 * with nothing running.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "export/export.h"

namespace {

constexpr size_t kRgbFrameBytes = 3 * kDisplayBytes;

std::vector<std::string> CodecArguments(const std::string& muxer, int quality) {
  if (muxer == "webm") {
    // A negative quality selects the default. For VP9, -crf means constant quality only together
    // with a bit rate of 0.
    const std::string crf = std::to_string(quality >= 0 ? quality : kDefaultVp9Quality);
    return {"-c:v", "libvpx-vp9", "-b:v",     "0",         "-crf", crf,        "-row-mt",
            "1",    "-deadline",  "realtime", "-cpu-used", "6",    "-pix_fmt", "yuv420p"};
  }
  const std::string crf = std::to_string(quality >= 0 ? quality : kDefaultH264Quality);
  std::vector<std::string> codec = {"-c:v", "libx264", "-crf", crf, "-pix_fmt", "yuv420p"};
  // faststart moves the MP4 index to the front, so that playback can begin before the whole file
  // has been loaded.
  if (muxer == "mp4") codec.insert(codec.end(), {"-movflags", "+faststart"});
  return codec;
}

// ffmpeg's last lines, with the temporary name turned into the one the user
// asked for.
std::string LogTail(const VideoWriter& writer) {
  char text[4096];
  const off_t end = lseek(writer.log, 0, SEEK_END);
  // Only the last 4096 bytes are read, so the first line of the tail may be cut.
  const off_t from = end > static_cast<off_t>(sizeof text) ? end - static_cast<off_t>(sizeof text) : 0;
  const ssize_t got = pread(writer.log, text, sizeof text, from);
  std::string tail(text, got > 0 ? static_cast<size_t>(got) : 0);
  // The form with "file:" goes first so that the prefix disappears too. Each search resumes behind
  // the inserted name; otherwise a shown name that contains the written one would be replaced
  // forever.
  for (const std::string& name : {"file:" + writer.writtenName, writer.writtenName}) {
    for (size_t at = tail.find(name); at != std::string::npos; at = tail.find(name, at + writer.shownName.size()))
      tail.replace(at, name.size(), writer.shownName);
  }
  // The last few lines on one: ffmpeg's final line alone is often just
  // "Error initializing output stream 0:0 --" with the reason above it.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < tail.size()) {
    size_t end = tail.find('\n', start);
    if (end == std::string::npos) end = tail.size();
    std::string line = tail.substr(start, end - start);
    while (!line.empty() && std::strchr(" \r-", line.back())) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  std::string joined;
  // Of four lines a, b, c and d this keeps "b; c; d".
  for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
    joined += (joined.empty() ? "" : "; ") + lines[i];
  return joined;
}

// Waits for ffmpeg; one that does not end within the grace time is killed.
int WaitForFfmpeg(pid_t process, double graceSeconds) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
  for (;;) {
    const pid_t done = waitpid(process, &status, graceSeconds > 0 ? WNOHANG : 0);
    if (done == process) return status;
    if (done < 0 && errno != EINTR) return 0;
    if (graceSeconds > 0 && std::chrono::steady_clock::now() >= deadline) {
      kill(process, SIGKILL);
      // After the kill the next round blocks in waitpid, which reaps the process and returns its
      // real status.
      graceSeconds = 0;
    } else if (graceSeconds > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

void CloseInput(VideoWriter& writer) {
  if (writer.input >= 0) close(writer.input);
  writer.input = -1;
}

// Does not wait for the process, so callers reap it first. The log closes here, so Outcome has to
// run before this.
void EndProcess(VideoWriter& writer) {
  CloseInput(writer);
  if (writer.log >= 0) close(writer.log);
  writer.log = -1;
  writer.process = -1;
  if (writer.sigpipeIgnored) sigaction(SIGPIPE, &writer.previousSigpipe, nullptr);
  writer.sigpipeIgnored = false;
}

// Returns an empty string for success. The signal is tested first because an exit code only has
// meaning for a process that exited by itself. Exit code 0 still counts as a failure when ffmpeg
// closed its input while frames were being written.
std::string Outcome(const VideoWriter& writer, int status, bool inputClosedEarly) {
  std::string outcome;
  if (WIFSIGNALED(status)) {
    outcome = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    outcome = "ffmpeg failed with exit code " + std::to_string(WEXITSTATUS(status));
  } else if (inputClosedEarly) {
    outcome = "ffmpeg stopped reading its input";
  } else {
    return "";
  }
  const std::string tail = LogTail(writer);
  return tail.empty() ? outcome : outcome + ": " + tail;
}

}  // namespace

std::vector<std::string> FfmpegArguments(const std::string& muxer, const std::string& file, Fraction rate, int width,
                                         int height, int quality) {
  // Scaled in RGB first: the 4:2:0 conversion after it then averages each
  // chroma sample over whole blocks instead of smearing single pixels.
  const std::string filters = "scale=" + std::to_string(width) + ":" + std::to_string(height) +
                              ":flags=neighbor,format=rgb24,scale=out_color_matrix=bt709:out_range=tv,"
                              "format=yuv420p";
  // Options before "-i" describe the raw input, which carries no header of its own; those after it
  // apply to the output. "-y" lets ffmpeg write onto a file that already exists, such as a
  // reserved temporary. The colour options label the stream to match the BT.709 limited-range
  // conversion in the filters.
  std::vector<std::string> arguments = {"ffmpeg",
                                        "-hide_banner",
                                        "-nostdin",
                                        "-loglevel",
                                        "error",
                                        "-y",
                                        "-f",
                                        "rawvideo",
                                        "-pixel_format",
                                        "rgb24",
                                        "-video_size",
                                        std::to_string(kDisplayWidth) + "x" + std::to_string(kDisplayHeight),
                                        "-framerate",
                                        std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator),
                                        "-i",
                                        "pipe:0",
                                        "-vf",
                                        filters,
                                        "-colorspace",
                                        "bt709",
                                        "-color_primaries",
                                        "bt709",
                                        "-color_trc",
                                        "bt709",
                                        "-color_range",
                                        "tv"};
  const std::vector<std::string> codec = CodecArguments(muxer, quality);
  arguments.insert(arguments.end(), codec.begin(), codec.end());
  // "file:" keeps a name with a colon from being taken for a protocol.
  arguments.insert(arguments.end(), {"-f", muxer, "file:" + file});
  return arguments;
}

int StartVideo(VideoWriter& writer, const std::vector<std::string>& arguments, const std::string& shownName,
               const std::string& writtenName, std::string& error) {
  writer = VideoWriter{};
  writer.shownName = shownName;
  writer.writtenName = writtenName;
  writer.rgb.resize(kRgbFrameBytes);
  int pipeEnds[2];
  // A file rather than a second pipe: ffmpeg can write messages at any time without blocking on a
  // reader. Close-on-exec on both pipe ends keeps the child from holding a copy of the write end,
  // which would hide the end of input from it.
  writer.log = memfd_create("ffmpeg-log", MFD_CLOEXEC);
  if (writer.log < 0 || pipe2(pipeEnds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    EndProcess(writer);
    return kExitCannotCreate;
  }
  // Several frames in the pipe let playback and encoding overlap.
  fcntl(pipeEnds[1], F_SETPIPE_SZ, 1 << 20);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors made by dup2 do not inherit close-on-exec, so 0 and 2 survive into ffmpeg while
  // the originals close.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writer.log, 2);
#ifdef __GLIBC__
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  // The child starts with no signal blocked. The set is copied here, so it can be reused below for
  // the signals to reset.
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for ffmpeg.
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int failed = posix_spawnp(&writer.process, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its read end: while it held one, writing after ffmpeg's exit would fill
  // the pipe and block instead of failing with EPIPE.
  close(pipeEnds[0]);
  writer.input = pipeEnds[1];
  // posix_spawnp returns the error number itself. The input is already stored in the writer, so
  // EndProcess closes it along with the log.
  if (failed) {
    error = std::string("cannot run ffmpeg: ") + std::strerror(failed);
    if (failed == ENOENT) error += " (it is not on PATH; Debian has it in the package ffmpeg)";
    EndProcess(writer);
    return kExitNoEncoder;
  }
  // A write into a pipe that ffmpeg closed should fail with EPIPE and be
  // explained, not end the program silently.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  writer.sigpipeIgnored = sigaction(SIGPIPE, &ignore, &writer.previousSigpipe) == 0;
  return 0;
}

bool WriteVideoFrame(VideoWriter& writer, const uint8_t* pixels, const uint8_t* registers, std::string& error) {
  uint8_t colours[kColourRegisterBytes];
  EightBitColours(registers, colours);
  uint8_t* rgb = writer.rgb.data();
  // Each pixel is an index into the palette: index 5 copies bytes 15 to 17 of colours.
  for (int i = 0; i < kDisplayBytes; ++i) std::memcpy(rgb + 3 * i, colours + 3 * pixels[i], 3);
  // Receives the errno value of a failed write, not a byte count.
  int written = 0;
  if (WriteAll(writer.input, rgb, kRgbFrameBytes, written)) return true;
  CloseInput(writer);
  const int status = WaitForFfmpeg(writer.process, 5);
  // EPIPE means that ffmpeg went away, so its status and log explain more than the errno would.
  // Other errors are named directly.
  error = written == EPIPE ? Outcome(writer, status, true)
                           : std::string("cannot write to ffmpeg: ") + std::strerror(written);
  EndProcess(writer);
  return false;
}

bool FinishVideo(VideoWriter& writer, std::string& error) {
  // Nothing is running if StartVideo was not called or failed, or if a failed WriteVideoFrame has
  // already ended the process and given its reason.
  if (writer.process < 0) return true;
  CloseInput(writer);
  // No time limit here: after the end of input ffmpeg may still have frames to encode and the file
  // to complete.
  const int status = WaitForFfmpeg(writer.process, 0);
  error = Outcome(writer, status, false);
  EndProcess(writer);
  return error.empty();
}

void AbortVideo(VideoWriter& writer) {
  if (writer.process < 0) return;
  CloseInput(writer);
  // SIGTERM asks ffmpeg to stop; if it is still running after 5 seconds, WaitForFfmpeg kills it.
  // The status is ignored, and removing the output is left to the caller.
  kill(writer.process, SIGTERM);
  WaitForFfmpeg(writer.process, 5);
  EndProcess(writer);
}
