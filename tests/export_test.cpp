/*
 * Tests the export side of zoomplay at two levels. The first tests call its functions directly
 * with tables of inputs: format and size parsing, frame rates, GIF delays, size forecasts and
 * progress lines. The later ones run the real program through a fixture that fills a fresh
 * temporary folder with a shared synthetic recording. Helpers turn a decoded GIF, video or raw
 * stream into plain pixels and colours, and a second run with the same seed, exported as PNG
 * frames, supplies the expected picture. Failure tests judge the exit code, standard error and the
 * folder's listing before and after.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gif_lib.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/export.h"
#include "recorder/recorder.h"
#include "testdir.h"

// The export formats, read back with real decoders: giflib for the GIF,
// ffprobe and ffmpeg for the videos and the YUV4MPEG2 stream. What they
// decode is compared with the indexed PNG frames the same run exports.

namespace {

constexpr int kWidth = kDisplayWidth;
constexpr int kHeight = kDisplayHeight;
// With the 320 x 200 that the Y4M header test expects, this is 64000 pixels, one byte each when
// indexed and three when decoded to RGB.
constexpr size_t kPixels = kWidth * kHeight;

// The static is built on the first call and then shared, so the tests see identical bytes and the
// reference stays valid for the rest of the run. Its `steps` member gives the frame counts the
// exports are held to.
const SyntheticRecording& Recording() {
  static const SyntheticRecording recording = MakeSyntheticRecording(BitReversedPath(), 40);
  return recording;
}

// What the display showed at one step, as the PNG export has it.
struct Shown {
  uint32_t step = 0;
  // Both vectors get their full size here, because PngFrames hands their raw pointers to
  // ReadIndexedPng, which cannot enlarge them.
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kPixels);
  std::vector<uint8_t> colours = std::vector<uint8_t>(kColourRegisterBytes);  // 8-bit
};

// Returns the frames ordered by step, so that entry i can be set against frame i of a GIF or a
// stream. A file that cannot be read fails the test but does not stop the loop.
std::vector<Shown> PngFrames(const std::string& folder) {
  std::vector<Shown> frames;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    Shown shown;
    // The step is the number at the start of the file name; stoul stops at the first character
    // that is no digit, so the extension does not matter. A name without leading digits would
    // throw.
    shown.step = static_cast<uint32_t>(std::stoul(entry.path().filename().string()));
    EXPECT_TRUE(ReadIndexedPng(entry.path().string(), shown.pixels.data(), shown.colours.data())) << entry.path();
    frames.push_back(std::move(shown));
  }
  // A directory iterator gives entries in no defined order, so without this sort the comparisons
  // by index would pair unrelated steps.
  std::sort(frames.begin(), frames.end(), [](const Shown& l, const Shown& r) { return l.step < r.step; });
  return frames;
}

struct GifFrame {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> colours;  // the table in force: local, or else global
  bool local = false;
  // Stays -1 if the frame has no graphics control block. NextGifDelay returns an unsigned value,
  // so a missing delay can never pass as a right one.
  int delay = -1;
};

struct DecodedGif {
  bool ok = false;
  int width = 0, height = 0;
  bool loopsForever = false;
  std::vector<uint8_t> global;
  std::vector<GifFrame> frames;
};

// Flattens a giflib table to red, green, blue bytes, the layout of Shown::colours, so the two
// compare directly; a table of another length compares unequal. A null map gives an empty vector.
std::vector<uint8_t> Colours(const ColorMapObject* map) {
  std::vector<uint8_t> colours;
  for (int i = 0; map && i < map->ColorCount; ++i)
    colours.insert(colours.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  return colours;
}

// giflib keeps the application block and its data as two neighbouring entries, hence the look at i
// + 1 and the loop ending one early. The data are a 1 followed by the loop count, low byte first;
// a count of 0 means without end. Bytes 1, 5, 0 would be five loops and give false.
bool IsLoopForever(const ExtensionBlock* blocks, int count) {
  for (int i = 0; i + 1 < count; ++i) {
    const ExtensionBlock& b = blocks[i];
    const ExtensionBlock& sub = blocks[i + 1];
    if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 && std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 &&
        sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0)
      return true;
  }
  return false;
}

// Reads the whole file with giflib and copies what the tests need into plain vectors. `ok` stays
// false when the file cannot be opened or parsed, and the other fields then keep their defaults.
DecodedGif DecodeGif(const std::string& file) {
  DecodedGif decoded;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  if (!gif) return decoded;
  if (DGifSlurp(gif) == GIF_OK) {
    decoded.ok = true;
    decoded.width = gif->SWidth;
    decoded.height = gif->SHeight;
    decoded.global = Colours(gif->SColorMap);
    decoded.loopsForever = IsLoopForever(gif->ExtensionBlocks, gif->ExtensionBlockCount);
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      const GifImageDesc& d = image.ImageDesc;
      // The frames are compared pixel by pixel with whole PNG pictures, so an image that covers a
      // part of the screen, or is interlaced, counts as a failed decode even though it is legal
      // GIF.
      if (d.Left != 0 || d.Top != 0 || d.Width != kWidth || d.Height != kHeight || d.Interlace) decoded.ok = false;
      // giflib attaches extensions met before an image to that image, and leaves those after the
      // last one with the file. The loop extension normally stands before the first image, so both
      // places are searched.
      if (i == 0) decoded.loopsForever |= IsLoopForever(image.ExtensionBlocks, image.ExtensionBlockCount);
      GifFrame frame;
      frame.pixels.assign(image.RasterBits, image.RasterBits + kPixels);
      frame.local = d.ColorMap != nullptr;
      // GIF lets a local table replace the global one for a single image, so the colours stored
      // here are those a viewer would use.
      frame.colours = frame.local ? Colours(d.ColorMap) : decoded.global;
      GraphicsControlBlock control{};
      if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) frame.delay = control.DelayTime;
      decoded.frames.push_back(std::move(frame));
    }
  }
  // Closing frees the saved images and colour maps, so everything returned must have been copied
  // before this point.
  DGifCloseFile(gif, &error);
  return decoded;
}

// Takes the first executable match in the order of PATH, as a shell would, and returns an empty
// string when there is none or PATH is unset. It reads this process's PATH, so a ScopedPath in
// force changes its answer.
std::string FindOnPath(const std::string& name) {
  std::stringstream path(getenv("PATH") ? getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A real tool from PATH; a missing one fails the test that needs it.
ProgramResult RunTool(const std::string& name, const std::vector<std::string>& arguments,
                      const std::string& directory) {
  const std::string program = FindOnPath(name);
  // GoogleTest's ASSERT macros work in void functions only, so a helper with a result records a
  // failure by EXPECT and returns an empty result. Callers go on from there, and their own checks
  // may fail as well.
  EXPECT_NE(program, "") << name << " is needed (scripts/setup.sh installs it)";
  if (program.empty()) return ProgramResult{};
  return RunProgram(program, arguments, directory);
}

// ffprobe's view of the first video stream, every frame decoded.
std::map<std::string, std::string> Probe(const std::string& file, const std::string& directory) {
  // -count_frames makes ffprobe decode the stream and fill nb_read_frames, so the count comes from
  // real frames and not from the container's header. noprint_wrappers leaves bare "key=value"
  // lines for the loop below.
  ProgramResult r = RunTool("ffprobe",
                            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name,width,height,r_frame_rate,nb_read_frames,pix_fmt,color_space", "-of",
                             "default=noprint_wrappers=1", file},
                            directory);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> fields;
  std::stringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

// Frames decoded by ffmpeg as 8-bit RGB.
std::string DecodeToRgb(const std::string& file, const std::string& directory, int frames) {
  // The result has no header or padding: frame f starts at f * width * height * 3. A `frames` of 0
  // or less decodes the whole stream. A 1600 x 1200 frame takes 5,760,000 bytes, all held in
  // memory, so large videos are worth limiting.
  std::vector<std::string> arguments = {"-v", "error", "-i", file};
  if (frames > 0) arguments.insert(arguments.end(), {"-frames:v", std::to_string(frames)});
  arguments.insert(arguments.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  ProgramResult r = RunTool("ffmpeg", arguments, directory);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// The largest channel difference between a shown pixel and its decoded
// counterpart, at the centre of its block in a frame `scaleX` x `scaleY`
// times larger; sorted.
std::vector<int> ColourErrors(const Shown& shown, const std::string& rgb, size_t frameOffset, int scaleX, int scaleY) {
  std::vector<int> errors;
  const int width = kWidth * scaleX;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* expected = &shown.colours[3 * shown.pixels[y * kWidth + x]];
      // Sampling the middle of a block keeps clear of its edges, where halved chroma and lossy
      // coding mix neighbouring colours. At 5 x 6 the pixel (1, 0) is read at column 1 * 5 + 2 = 7
      // and row 3; at 1 x 1 the offsets are 0 and the pixel itself is read.
      const size_t row = static_cast<size_t>(y * scaleY + scaleY / 2);
      const size_t at = frameOffset + 3 * (row * width + x * scaleX + scaleX / 2);
      int worst = 0;
      // char may be signed, so a channel of 200 could read as -56; the cast to uint8_t comes
      // before the subtraction for that reason.
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(static_cast<uint8_t>(rgb[at + c]) - expected[c]));
      errors.push_back(worst);
    }
  }
  // Sorted so that callers can pick a percentile by index: of 64000 errors, size / 2 is the
  // median, size * 9 / 10 the ninetieth percentile and back() the worst.
  std::sort(errors.begin(), errors.end());
  return errors;
}

// Lists the entries of the folder itself, not those of its subfolders. As a set it compares
// regardless of directory order, and a failed comparison prints the names.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Frames a run of `steps` steps writes with --every K: the multiples, and
// the last step.
uint32_t FramesWritten(uint32_t steps, uint32_t every) { return steps / every + (steps % every != 0); }

// PATH as the programs started during the object's life see it.
struct ScopedPath {
  std::string previous;
  // The old value is copied before setenv runs, since the pointer from getenv may not survive the
  // change. The environment belongs to the whole process, so keep the object in the smallest scope
  // that starts the program.
  explicit ScopedPath(const std::string& path) : previous(getenv("PATH") ? getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", previous.c_str(), 1); }
};

// Runs zoomplay with standard error on a pseudo-terminal and returns what
// the terminal received.
ProgramResult RunWithTerminalStderr(const std::vector<std::string>& arguments, const std::string& directory) {
  ProgramResult result;
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  // The slave's name and the argument vector are prepared before the fork, so the child has
  // nothing to allocate between fork and execv.
  const std::string slaveName = ptsname(master);
  std::vector<char*> argv = ArgumentVector(ZOOMPLAY_BINARY, arguments);
  const pid_t child = fork();
  if (child == 0) {
    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    const int null = open("/dev/null", O_RDWR);
    // Input and output go to /dev/null and standard error alone is a terminal, so what the loop
    // below collects is standard error only. `out` stays empty in the result.
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // inherited from the test process. 126 and 127 set a failed chdir or execv apart from ordinary
    // exit codes.
    if (chdir(directory.c_str()) != 0) _exit(126);
    alarm(kHangSeconds);  // a player that never ends must not hold up the suite
    execv(ZOOMPLAY_BINARY, argv.data());
    _exit(127);
  }
  // The terminal must be drained before waitpid: its buffer is small, and a child blocked on
  // writing to it would never exit. A poll that times out or fails ends the loop too.
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, kHangSeconds * 1000) <= 0) break;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the child and its terminal are gone
    result.err.append(buffer, static_cast<size_t>(got));
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  // Death by a signal becomes 128 plus its number, the shell's convention. The alarm set in the
  // child outlives execv, so a run that hangs comes back as 128 + SIGALRM.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Names, sizes, rates and the progress line

TEST(ExportNames, FormatFollowsTheName) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder.gif"));
  struct Case {
    std::string target;
    bool ok;
    ExportFormat format;
  };
  // The extension decides, whatever its case. A trailing slash, an existing folder, a name without
  // a dot and a name whose only dot is the first character all mean PNG frames. A dot in a
  // folder's name does not count, and an extension that is unknown or empty, as in "zoom.", is
  // refused.
  const Case cases[] = {
      {"", true, ExportFormat::kNone},
      {"zoom.gif", true, ExportFormat::kGif},
      {"out/Zoom.GIF", true, ExportFormat::kGif},
      {"zoom.mp4", true, ExportFormat::kMp4},
      {"zoom.mkv", true, ExportFormat::kMkv},
      {"a.b/zoom.webm", true, ExportFormat::kWebm},
      {"zoom.y4m", true, ExportFormat::kY4m},
      {"frames", true, ExportFormat::kPngFrames},
      {"frames/", true, ExportFormat::kPngFrames},
      {"zoom.gif/", true, ExportFormat::kPngFrames},
      {dir.File("folder.gif"), true, ExportFormat::kPngFrames},
      {"a.b/frames", true, ExportFormat::kPngFrames},
      {".hidden", true, ExportFormat::kPngFrames},
      {"zoom.avi", false, ExportFormat::kNone},
      {"zoom.png", false, ExportFormat::kNone},
      {"zoom.", false, ExportFormat::kNone},
  };
  for (const Case& c : cases) {
    // Starts from a format that the empty and the refused targets must not return, so those cases
    // show that the function really writes kNone.
    ExportFormat format = ExportFormat::kGif;
    std::string error;
    EXPECT_EQ(ChooseExportFormat(c.target, format, error), c.ok) << c.target;
    EXPECT_EQ(format, c.format) << c.target;
    EXPECT_EQ(error.empty(), c.ok) << c.target << ": " << error;
  }
}

TEST(ExportNames, VideoSizes) {
  struct Case {
    const char* text;
    bool ok;
    int width, height;
  };
  // Both numbers must be even and from 2 to 8192, with nothing before, after or between them but
  // one x of either case. Even sizes matter because yuv420p video stores its colour at half the
  // width and height. 99999999999 checks that a number too large for an int is refused and does
  // not wrap.
  const Case cases[] = {
      {"1600x1200", true, 1600, 1200},
      {"640X480", true, 640, 480},
      {"2x2", true, 2, 2},
      {"8192x8192", true, 8192, 8192},
      {"641x480", false, 0, 0},
      {"640x481", false, 0, 0},
      {"0x0", false, 0, 0},
      {"8194x2", false, 0, 0},
      {"640", false, 0, 0},
      {"x480", false, 0, 0},
      {"640x", false, 0, 0},
      {"-640x480", false, 0, 0},
      {"640x480x2", false, 0, 0},
      {" 640x480", false, 0, 0},
      {"99999999999x2", false, 0, 0},
  };
  for (const Case& c : cases) {
    int width = 0, height = 0;
    std::string error;
    ASSERT_EQ(ParseVideoSize(c.text, width, height, error), c.ok) << c.text;
    // For a refused size the message must quote the text given; the two numbers are not looked at.
    if (c.ok) EXPECT_EQ(std::make_pair(width, height), std::make_pair(c.width, c.height)) << c.text;
    else EXPECT_NE(error.find(c.text), std::string::npos) << error;
  }
}

TEST(ExportTiming, FrameRatesAsFractions) {
  struct Case {
    double rate;
    uint32_t every;
    int64_t numerator, denominator;
  };
  // The result is rate / every in lowest terms: 70 / 2 becomes 35/1, 12.5 / 5 becomes 5/2, and 70
  // / 3 cannot be reduced. 29.97 is taken as the decimal it is, 2997/100.
  const Case cases[] = {{70, 1, 70, 1},  {70, 2, 35, 1}, {70, 3, 70, 3},        {29.97, 1, 2997, 100},
                        {12.5, 5, 5, 2}, {0.5, 1, 1, 2}, {100000, 7, 100000, 7}};
  for (const Case& c : cases) {
    const Fraction f = FrameRateFraction(c.rate, c.every);
    EXPECT_EQ(f.numerator, c.numerator) << c.rate << "/" << c.every;
    EXPECT_EQ(f.denominator, c.denominator) << c.rate << "/" << c.every;
  }
}

TEST(ExportTiming, GifDelaysKeepThePaceInWholeHundredths) {
  struct Case {
    double rate;
    uint32_t every;
    std::vector<uint16_t> first;  // the first delays
    double framesPerSecond;
  };
  // A step lasts 100 * every / rate hundredths, kept within 2 and 65535, and the running total is
  // what gets rounded. For 70 steps/s and every 2 the ends fall at 2.86, 5.71, 8.57 and 11.43,
  // rounded to 3, 6, 9 and 11, which gives the delays 3, 3, 3, 2.
  const Case cases[] = {
      {70, 1, {2, 2, 2, 2}, 50},  // 1.43 would be played as 10 by browsers
      {0, 1, {2, 2, 2}, 50},      // as fast as GIF goes
      {50, 1, {2, 2, 2}, 50},
      {70, 2, {3, 3, 3, 2, 3, 3, 3}, 35},  // 2.857 on average
      {30, 1, {3, 4, 3, 3, 4, 3}, 30},     // 3.333
      {40, 1, {3, 2, 3, 2}, 40},           // 2.5
      {25, 1, {4, 4, 4}, 25},
      {70, 7, {10, 10, 10}, 10},
      {0.001, 1, {65535, 65535}, 100.0 / 65535},  // the largest delay there is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " steps/s, every " + std::to_string(c.every));
    GifTiming timing = NewGifTiming(c.rate, c.every);
    std::vector<uint16_t> first;
    for (size_t i = 0; i < c.first.size(); ++i) first.push_back(NextGifDelay(timing));
    EXPECT_EQ(first, c.first);
    EXPECT_NEAR(GifFrameRate(c.rate, c.every), c.framesPerSecond, 1e-9);
    // Over a long animation the rounding does not add up.
    const double ideal = std::max(2.0, std::min(65535.0, c.rate > 0 ? 100.0 * c.every / c.rate : 2.0));
    // NextGifDelay advances the timing it is given, so the long run needs a fresh one; going on
    // with `timing` would start it part of the way through the pattern.
    GifTiming longRun = NewGifTiming(c.rate, c.every);
    uint64_t total = 0;
    for (int i = 0; i < 10000; ++i) {
      const uint16_t delay = NextGifDelay(longRun);
      EXPECT_GE(delay, 2);
      total += delay;
    }
    if (c.rate >= 0.01) {
      // Half a hundredth is the error of a single rounding, however long the run. Rounding each
      // delay of 2.857 to 3 by itself would be off by about 1429 hundredths after 10000 frames.
      EXPECT_NEAR(static_cast<double>(total), 10000 * ideal, 0.5);
    }
  }
}

TEST(ExportTiming, GifRateStatements) {
  // At 70 steps/s a frame should last 1.43 hundredths; held at 2, the GIF runs at 50 / 70 = 0.71
  // of the speed. The advice names the smallest --every that reaches 2 hundredths: 2 here (2.86),
  // and 5 for 250 steps/s (exactly 2).
  EXPECT_EQ(GifRateStatement("z.gif", 70, 1),
            "'z.gif': 50 frames/s (2/100 s a frame, the shortest that GIF players honour), 0.71 times the "
            "speed of 70 steps/s; --every 2 keeps the speed");
  EXPECT_EQ(GifRateStatement("z.gif", 70, 2),
            "'z.gif': 35 frames/s (2.86/100 s a frame on average), the speed of 70 steps/s");
  EXPECT_EQ(GifRateStatement("z.gif", 25, 1), "'z.gif': 25 frames/s (4/100 s a frame), the speed of 25 steps/s");
  EXPECT_EQ(GifRateStatement("z.gif", 250, 1),
            "'z.gif': 50 frames/s (2/100 s a frame, the shortest that GIF players honour), 0.2 times the "
            "speed of 250 steps/s; --every 5 keeps the speed");
  EXPECT_EQ(GifRateStatement("z.gif", 0, 1), "'z.gif': 50 frames/s (2/100 s a frame), as fast as GIF players go");
}

// Slow rates in words, and the longest delay GIF has (655.35 s) named
// rather than a rate of "0 frames/s".
TEST(ExportTiming, SlowRatesInPlainWords) {
  EXPECT_EQ(FrameRateText(35), "35 frames/s");
  EXPECT_EQ(FrameRateText(0.7), "0.7 frames/s");
  EXPECT_EQ(FrameRateText(0.05), "one frame every 20 s");
  // 65535 hundredths at 70 steps/s are 45874.5 steps, so 45874 is the last --every that keeps the
  // speed. The next check uses that very value, at 65534.29 hundredths.
  EXPECT_EQ(GifRateStatement("z.gif", 70, 99999),
            "'z.gif': one frame every 655.35 s, the longest delay GIF has, slower than the speed of 70 steps/s; "
            "--every 45874 or less keeps the speed");
  EXPECT_EQ(GifRateStatement("z.gif", 70, 45874),
            "'z.gif': one frame every 655.34 s (65534.29/100 s a frame on average), the speed of 70 steps/s");
}

// The forecast takes the pace of bytes since the mark: by the share of the
// run still to come, and no further than the last frame when a step limit
// bounds the run.
TEST(ExportGifSize, ForecastAndWarning) {
  struct Case {
    GifPoint mark, now;
    uint64_t lastFrame;
    uint64_t forecast;
  };
  // In the first case 1000 bytes per 0.1 of the run leave 8000 for the remaining 0.8, on top of
  // the 2000 written. In the fourth, 3200 bytes per 0.1 give 12800 for the last 0.4. A lastFrame
  // of 0 means no limit, and two equal points give no pace to divide by, so the bytes written so
  // far are the answer.
  const Case cases[] = {
      // 1,000 bytes for a tenth of the run: 9,000 more to come.
      {{10, 1000, 0.1}, {20, 2000, 0.2}, 0, 10000},
      // A limit at frame 25: 500 bytes more at 100 a frame, sooner than the share's end.
      {{10, 1000, 0.1}, {20, 2000, 0.2}, 25, 2500},
      // A limit further than the share's end: the share decides.
      {{10, 1000, 0.1}, {20, 2000, 0.2}, 1000, 10000},
      // The first frames are smaller than the later ones: only the recent pace counts.
      {{32, 100, 0.5}, {64, 3300, 0.6}, 0, 3300 + 12800},
      // The run done, or no pace yet: what there is.
      {{10, 1000, 0.1}, {20, 2000, 1.0}, 0, 2000},
      {{20, 2000, 0.2}, {20, 2000, 0.2}, 0, 2000},
  };
  for (const Case& c : cases) EXPECT_EQ(GifForecastBytes(c.mark, c.now, c.lastFrame), c.forecast);
  // The size shrinks by the present --every over the proposed one: 204 MB * 1 / 5 is about 41 MB,
  // and below 64 MB * 2 / 4 is 32 MB. The proposed value replaces the present one and is not
  // multiplied by it. With the last argument false the sizes read "or more";
  // LargeGifsAreWarnedOfOnce meets the wording "about".
  EXPECT_EQ(LargeGifWarning("z.gif", 204'000'000, 1, false),
            "'z.gif' is heading for 204 MB or more: GIF viewers hold every frame in memory, and many fail on one "
            "this large; --every 5 writes one step in 5 (41 MB or more), and a video (.mp4, .webm) is far smaller");
  EXPECT_EQ(LargeGifWarning("z.gif", 64'000'000, 2, false).find("--every 4 writes one step in 4 (32 MB or more)") !=
                std::string::npos,
            true);
}

TEST(ExportProgress, Lines) {
  struct Case {
    int32_t consumed, size;
    uint32_t frames;
    double elapsed;
    int width;
    std::string line;
  };
  // The time left is elapsed * (size - consumed) / consumed: 3 s for 250 of 1000 leaves 9 s. After
  // 0.2 s there are only dashes. Reading past the end and a size of 0 both count as 100%. The bar
  // takes the width that the text leaves and fills in whole cells, rounded down (9 of 38 at 25%);
  // at width 30 it vanishes and the text is cut.
  const Case cases[] = {
      {0, 1000, 0, 0, 80, "[......................................]   0% read  0 frames written  --:-- left"},
      {250, 1000, 12, 0.2, 80, "[#########............................]  25% read  12 frames written  --:-- left"},
      {250, 1000, 12, 3, 80, "[#########.............................]  25% read  12 frames written  0:09 left"},
      {500, 1000, 7, 3700, 80, "[##################..................]  50% read  7 frames written  1:01:40 left"},
      {1200, 1000, 99, 5, 80, "[######################################] 100% read  99 frames written  0:00 left"},
      {10, 0, 1, 5, 80, "[#######################################] 100% read  1 frames written  0:00 left"},
      {500, 1000, 7, 3, 50, "[####.....]  50% read  7 frames written  0:03 left"},
      {500, 1000, 7, 3, 30, "50% read  7 frames written  0:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressLine(c.consumed, c.size, c.frames, c.elapsed, c.width), c.line);
    // The line is redrawn after a carriage return, which goes back over one terminal row only. A
    // line wider than the terminal would wrap and leave its remains on the screen.
    EXPECT_LE(ProgressLine(c.consumed, c.size, c.frames, c.elapsed, c.width).size(), static_cast<size_t>(c.width));
  }
}

// zoomrec's lines on the same bar: steps for the share, the time left from
// the pace so far, fitted to the terminal's width.
TEST(ExportProgress, RecordingLines) {
  // 16 of 64 steps in 2 s leave 48 steps, so 6 s, and fill 10 of the 40 cells. With no step done
  // there is no pace, and this line then shows 0:00 where ProgressLine shows dashes.
  EXPECT_EQ(RecordingProgressLine(16, 64, 1.1, 2, 100),
            "[##########..............................] 16/64 steps  zoom 1.1  0:02 elapsed  0:06 left");
  EXPECT_EQ(RecordingProgressLine(64, 64, 6.64, 61, 80),
            "[##############################] 64/64 steps  zoom 6.64  1:01 elapsed  0:00 left");
  EXPECT_EQ(RecordingProgressLine(0, 4690, 1, 0, 80),
            "[................................] 0/4690 steps  zoom 1  0:00 elapsed  0:00 left");
  // Too narrow for the cells: the text alone, cut to the width.
  EXPECT_EQ(RecordingProgressLine(100, 200, 2.5, 10, 30), "100/200 steps  zoom 2.5  0:10 ");
}

// ---------------------------------------------------------------------------
// The real zoomplay, exporting in a temporary directory

class Export : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so no test sees another's files.
  TempDir dir;
  void SetUp() override {
    dir.Write("dijuit.dat", Recording().path);
    dir.Write("zoom0001.fra", Recording().recording);
  }
  // No --headless: every export plays headless by itself (one that asked
  // for a window without a display would say so on standard error).
  ProgramResult Play(std::vector<std::string> arguments) {
    // A fixed seed makes separate runs show the same thing; without it a GIF and the PNG frames of
    // a second run could not be compared. The vector is a copy, so the caller's arguments stay as
    // they were.
    arguments.insert(arguments.begin(), {"--seed", "1"});
    return RunZoomplay(arguments, dir.path);
  }
  // The same run exported as PNG frames into a fresh folder.
  std::vector<Shown> PngRun(std::vector<std::string> arguments) {
    // PngFrames reads whatever lies in the folder, so frames left by an earlier case would be
    // counted with the new ones.
    std::filesystem::remove_all(dir.File("png"));
    arguments.insert(arguments.begin(), {"--export", "png/"});
    ProgramResult r = Play(arguments);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return PngFrames(dir.File("png"));
  }
};

TEST_F(Export, GifFramesAreThePngFramesOfTheSameSteps) {
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    double rate;
    uint32_t every;
    bool localTables;  // palettes that change
  };
  const Case cases[] = {
      {"a palette standing still", {"zoom0001.fra"}, 70, 1, false},
      {"rotation and drift", {"--keys", "5:down,12:up,12:up", "zoom0001.fra"}, 70, 1, true},
      {"every third step", {"--every", "3", "--rate", "30", "--keys", "8:down", "zoom0001.fra"}, 30, 3, true},
      {"two showings, each with its palette", {"--keys", "10:enter,25:esc", "--rate", "40"}, 40, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<Shown> png = PngRun(c.arguments);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), {"--export", "z.gif"});
    ProgramResult r = Play(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "zoom0001.fra\n");
    // Equality, not a search: with standard error on a pipe the rate statement must be the only
    // output, with no progress bar and no warning.
    EXPECT_EQ(r.err, "zoomplay: " + GifRateStatement("z.gif", c.rate, c.every) + "\n");

    const DecodedGif gif = DecodeGif(dir.File("z.gif"));
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.width, kWidth);
    EXPECT_EQ(gif.height, kHeight);
    EXPECT_TRUE(gif.loopsForever);
    ASSERT_EQ(gif.frames.size(), png.size());
    ASSERT_FALSE(png.empty());
    // The global table is the palette of the first frame, so later frames need a table of their
    // own only when they differ from that one.
    EXPECT_EQ(gif.global, png.front().colours);
    GifTiming timing = NewGifTiming(c.rate, c.every);
    bool anyLocal = false;
    for (size_t i = 0; i < png.size(); ++i) {
      const GifFrame& frame = gif.frames[i];
      EXPECT_EQ(frame.pixels, png[i].pixels) << "step " << png[i].step;
      EXPECT_EQ(frame.colours, png[i].colours) << "step " << png[i].step;
      // A local table exactly where the palette is not the global one.
      EXPECT_EQ(frame.local, png[i].colours != gif.global) << "step " << png[i].step;
      // This call advances the timing, so it must run once per frame, in frame order.
      EXPECT_EQ(frame.delay, NextGifDelay(timing)) << "step " << png[i].step;
      anyLocal |= frame.local;
    }
    // Checks the case itself as well: one meant to change the palette must produce at least one
    // local table, or the comparisons above would have shown nothing about them.
    EXPECT_EQ(anyLocal, c.localTables);
  }
}

TEST_F(Export, VideosHaveTheirFramesSizeAndRate) {
  struct Case {
    std::vector<std::string> arguments;
    const char* file;
    const char* codec;
    const char* width;
    const char* height;
    const char* rate;
    uint32_t every;
  };
  // The expected rate is --rate over --every, so 30 with every second step is 15/1. In the last
  // case the folder `sub` must exist for "sub/../z.webm" to resolve, and the file lands beside it.
  const Case cases[] = {
      {{"--export", "z.mp4"}, "z.mp4", "h264", "1600", "1200", "70/1", 1},
      // No shell sees the name, and ffmpeg takes no part of it for an option or a protocol.
      {{"--export", "-z: $(touch x);'.mkv", "--video-size", "320x240", "--rate", "30", "--every", "2"},
       "-z: $(touch x);'.mkv",
       "h264",
       "320",
       "240",
       "15/1",
       2},
      {{"--export", "sub/../z.webm", "--video-size", "640x480", "--rate", "29.97"},
       "z.webm",
       "vp9",
       "640",
       "480",
       "2997/100",
       1},
  };
  std::filesystem::create_directory(dir.File("sub"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("zoom0001.fra");
    ProgramResult r = Play(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "zoom0001.fra\n");
    EXPECT_NE(r.err.find("through ffmpeg"), std::string::npos) << r.err;
    // The folder in front of the name keeps ffprobe from reading the leading dash as an option.
    std::map<std::string, std::string> probe = Probe(dir.File(c.file), dir.path);
    EXPECT_EQ(probe["codec_name"], c.codec);
    EXPECT_EQ(probe["width"], c.width);
    EXPECT_EQ(probe["height"], c.height);
    EXPECT_EQ(probe["r_frame_rate"], c.rate);
    EXPECT_EQ(probe["pix_fmt"], "yuv420p");
    EXPECT_EQ(probe["color_space"], "bt709");
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(FramesWritten(Recording().steps, c.every)));
  }
  // The exact listing shows two things: no file `x` was made by the command inside the name, and
  // no temporary file stayed behind.
  EXPECT_EQ(Names(dir.path),
            (std::set<std::string>{"dijuit.dat", "zoom0001.fra", "sub", "z.mp4", "-z: $(touch x);'.mkv", "z.webm"}));
}

TEST_F(Export, Mp4ShowsTheColoursOfTheFramesInWholeBlocks) {
  const std::vector<Shown> png = PngRun({"zoom0001.fra"});
  ASSERT_EQ(Play({"--export", "z.mp4", "zoom0001.fra"}).exitCode, 0);
  // Three frames are decoded rather than the whole video, which keeps the buffer at about 17 MB.
  constexpr int kFrames = 3;
  const std::string rgb = DecodeToRgb("z.mp4", dir.path, kFrames);
  ASSERT_EQ(rgb.size(), kFrames * 1600u * 1200u * 3u);
  for (int f = 0; f < kFrames; ++f) {
    // Lossy, but a wrong colour matrix or a smeared block is far off.
    const std::vector<int> errors = ColourErrors(png[f], rgb, f * 1600u * 1200u * 3u, 5, 6);
    // The median and the ninetieth percentile are bounded and the worst tenth is not, because
    // lossy coding may miss single pixels by far. The scale of 5 x 6 is 1600 / 320 by 1200 / 200.
    EXPECT_LE(errors[errors.size() / 2], 2) << "frame " << f;
    EXPECT_LE(errors[errors.size() * 9 / 10], 6) << "frame " << f;
  }
}

TEST_F(Export, Y4mStreamHasItsHeaderFramesAndColours) {
  struct Case {
    std::vector<std::string> arguments;
    std::string header;
    uint32_t every;
  };
  // The rate is reduced like that of the videos, 60 / 3 = 20:1. A5:6 is the shape of a pixel, by
  // which 320 x 200 is shown at 4:3: 320 * 5 to 200 * 6.
  const Case cases[] = {
      {{}, "YUV4MPEG2 W320 H200 F70:1 Ip A5:6 C444 XCOLORRANGE=LIMITED\n", 1},
      {{"--rate", "60", "--every", "3", "--keys", "5:down"},
       "YUV4MPEG2 W320 H200 F20:1 Ip A5:6 C444 XCOLORRANGE=LIMITED\n",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("zoom0001.fra");
    const std::vector<Shown> png = PngRun(arguments);
    arguments.insert(arguments.begin(), {"--export", "z.y4m"});
    ProgramResult r = Play(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> bytes = ReadBytes(dir.File("z.y4m"));
    const std::string stream(bytes.begin(), bytes.end());
    ASSERT_EQ(stream.substr(0, c.header.size()), c.header);
    // Six bytes of "FRAME\n", then three planes of full size, since C444 does not reduce the
    // colour: 6 + 3 * 64000 = 192006. The exact stream size below therefore leaves no room for a
    // cut or an extra frame.
    const size_t frameBytes = 6 + 3 * kPixels;
    const uint32_t frames = FramesWritten(Recording().steps, c.every);
    ASSERT_EQ(png.size(), frames);
    ASSERT_EQ(stream.size(), c.header.size() + frames * frameBytes);
    for (size_t f = 0; f < frames; ++f) EXPECT_EQ(stream.substr(c.header.size() + f * frameBytes, 6), "FRAME\n");

    const std::string rgb = DecodeToRgb("z.y4m", dir.path, 0);
    ASSERT_EQ(rgb.size(), frames * kPixels * 3);
    for (size_t f = 0; f < frames; ++f) {
      const std::vector<int> errors = ColourErrors(png[f], rgb, f * kPixels * 3, 1, 1);
      // The stream is not compressed, so the worst pixel is bounded here and not a percentile as
      // for MP4.
      EXPECT_LE(errors.back(), 3) << "frame " << f;  // limited range rounds a little
    }
  }
}

TEST_F(Export, ReplacesAnExistingFileAsAnOrdinaryNewFile) {
  // Temporary files are made private; what is left in the end must not be.
  const mode_t mask = umask(022);
  for (const char* target : {"z.gif", "z.mp4", "z.y4m"}) {
    SCOPED_TRACE(target);
    dir.Write(target, {'o', 'l', 'd'});
    std::vector<std::string> arguments = {"--export", target, "zoom0001.fra"};
    if (std::string(target) == "z.mp4") arguments.insert(arguments.end(), {"--video-size", "64x40"});
    ProgramResult r = Play(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(stat(dir.File(target).c_str(), &info), 0);
    // The old file held three bytes, so a size above 1000 shows that it was really replaced.
    EXPECT_GT(info.st_size, 1000);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
  }
  umask(mask);
  EXPECT_EQ(Names(dir.path), (std::set<std::string>{"dijuit.dat", "zoom0001.fra", "z.gif", "z.mp4", "z.y4m"}));
}

// ---------------------------------------------------------------------------
// Failures: a clear line on standard error, the exit code, and nothing
// broken left under the name asked for.

TEST_F(Export, FailuresExplainThemselvesAndLeaveNoFile) {
  std::filesystem::create_directory(dir.File("bin"));
  std::filesystem::create_directory(dir.File("nothing"));
  // Opening /dev/full works but writing to it fails with "No space left on device", so these cases
  // reach the failure in writing and not the one in creating.
  for (const char* name : {"full.gif", "full.mp4", "full.y4m"})
    std::filesystem::create_symlink("/dev/full", dir.File(name));
  // Stand-ins for an ffmpeg that fails at once and one that stops reading.
  const std::string fails = dir.File("bin/fails");
  const std::string stops = dir.File("bin/stops");
  std::filesystem::create_directories(fails);
  std::filesystem::create_directories(stops);
  auto script = [](const std::string& file, const std::string& text) {
    WriteBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    chmod(file.c_str(), 0755);
  };
  script(fails + "/ffmpeg", "#!/bin/sh\nexit 3\n");
  // head has to be named by its full path, because the run's PATH holds nothing but this folder.
  // It takes 100000 bytes and exits with success, so the failure lies in the closed pipe and not
  // in an exit code.
  script(stops + "/ffmpeg", "#!/bin/sh\nexec /usr/bin/head -c 100000 >/dev/null\n");
  // Taken once the links and scripts are in place; each case must bring the folder back to exactly
  // this listing.
  const std::set<std::string> before = Names(dir.path);

  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    std::string path;  // PATH for the run, empty to keep it
    int exitCode;
    std::vector<std::string> reasons;  // parts of standard error
  };
  // The exit code tells the kinds of failure apart: 73 when the target cannot be created, 74 when
  // writing fails, 69 when ffmpeg cannot be started, 255 after Ctrl-Break and 2 when no recording
  // matches.
  const Case cases[] = {
      {"a missing folder",
       {"--export", "missing/z.gif"},
       "",
       73,
       {"zoomplay: cannot create 'missing/z.gif': No such file or directory"}},
      {"a folder that is a file",
       {"--export", "dijuit.dat/z.mp4"},
       "",
       73,
       {"zoomplay: cannot create 'dijuit.dat/z.mp4': Not a directory"}},
      {"a full device (GIF)",
       {"--export", "full.gif"},
       "",
       74,
       {"zoomplay: cannot write 'full.gif': No space left on device"}},
      {"a full device (Y4M)",
       {"--export", "full.y4m"},
       "",
       74,
       {"zoomplay: cannot write 'full.y4m': No space left on device"}},
      {"a full device (ffmpeg fails)",
       {"--export", "full.mp4", "--video-size", "64x40"},
       "",
       74,
       {"zoomplay: cannot write 'full.mp4': ffmpeg failed with exit code 1", "No space left on device"}},
      {"no ffmpeg on PATH",
       {"--export", "z.mp4"},
       dir.File("nothing"),
       69,
       {"zoomplay: cannot run ffmpeg: No such file or directory (it is not on PATH"}},
      {"ffmpeg ending at once",
       {"--export", "z.mkv"},
       fails,
       74,
       {"zoomplay: cannot write 'z.mkv': ffmpeg failed with exit code 3"}},
      {"ffmpeg closing the pipe",
       {"--export", "z.webm"},
       stops,
       74,
       {"zoomplay: cannot write 'z.webm': ffmpeg stopped reading its input"}},
      {"Ctrl-Break during a GIF", {"--export", "z.gif", "--keys", "5:break"}, "", 255, {}},
      {"Ctrl-Break during a video", {"--export", "z.mp4", "--keys", "5:break", "--video-size", "64x40"}, "", 255, {}},
      {"a fatal failure during a video",
       {"--export", "z.mp4", "nothing.fra"},
       "",
       2,
       {"zoomplay: no recording matches 'nothing.fra'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> arguments = c.arguments;
    if (arguments.back() != "nothing.fra") arguments.push_back("zoom0001.fra");
    ProgramResult r;
    if (c.path.empty()) {
      r = Play(arguments);
    } else {
      // Lives for this block only, so that PATH is back before the next case, which may need the
      // real ffmpeg.
      ScopedPath path(c.path);
      r = Play(arguments);
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const std::string& reason : c.reasons) EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    // A carriage return would mean a progress bar drawn into a pipe.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\r'), 0);
    EXPECT_EQ(Names(dir.path), before);
  }
}

TEST_F(Export, BadExportOptionsExit64BeforeAnythingElse) {
  // With its data files gone, a run that looked for them before checking its options would fail in
  // another way. The empty folder also makes any file left behind visible.
  std::filesystem::remove(dir.File("dijuit.dat"));
  std::filesystem::remove(dir.File("zoom0001.fra"));
  // --video-size needs a video as its target. A rate of 0 is refused for MP4 and Y4M, while for a
  // GIF it means as fast as players go.
  const std::vector<std::vector<std::string>> cases = {
      {"--export", "z.avi"},
      {"--export", "frame.png"},
      {"--export", "z.gif", "--video-size", "640x480"},
      {"--export", "png/", "--video-size", "640x480"},
      {"--video-size", "640x480"},
      {"--export", "z.mp4", "--video-size", "641x480"},
      {"--export", "z.mp4", "--video-size", "640"},
      {"--export", "z.mp4", "--video-size", "0x0"},
      {"--export", "z.mp4", "--rate", "0"},
      {"--export", "z.y4m", "--rate", "0"},
  };
  for (const auto& arguments : cases) {
    const std::string why = arguments[0] + " " + arguments[1];
    ProgramResult r = RunZoomplay(arguments, dir.path);
    EXPECT_EQ(r.exitCode, 64) << why << ": " << r.err;
    EXPECT_EQ(r.out, "") << why;
    EXPECT_EQ(r.err.rfind("zoomplay: ", 0), 0u) << why << ": " << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << why << " left files behind";
  }
}

// ---------------------------------------------------------------------------
// Progress: on a terminal, and only there.

// A GIF of frames that do not compress (noise) heading past the size that
// viewers handle: one warning, early, with what would make it smaller; none
// when --every or --max-steps keeps it small.
TEST_F(Export, LargeGifsAreWarnedOfOnce) {
  const SyntheticRecording noise = MakeSyntheticRecording(BitReversedPath(), 900, 200, {}, SyntheticPicture::kNoise);
  dir.Write("dijuit.dat", noise.path);
  dir.Write("noise.fra", noise.recording);
  ProgramResult r = Play({"--export", "big.gif", "noise.fra"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "noise.fra\n");
  const size_t at = r.err.find("zoomplay: 'big.gif' is heading for ");
  ASSERT_NE(at, std::string::npos) << r.err;
  // The text searched for above is 35 characters long, so starting at 40 skips the first warning
  // and finds a second one only.
  EXPECT_EQ(r.err.find("heading for", at + 40), std::string::npos) << "warned twice: " << r.err;
  EXPECT_NE(r.err.find("--every "), std::string::npos) << r.err;
  const uintmax_t size = std::filesystem::file_size(dir.File("big.gif"));
  EXPECT_GT(size, kLargeGifBytes);
  // The forecast in the message is within a quarter of the size it reached.
  // One recording is foreseen whole, "about" its size.
  std::string figure = r.err.substr(at + 35);
  ASSERT_EQ(figure.rfind("about ", 0), 0u) << r.err;
  // The message counts in millions of bytes, so the figure is scaled back before it is held
  // against the real size.
  const uint64_t forecast = std::stoull(figure.substr(6)) * 1'000'000;
  EXPECT_GT(forecast, size * 3 / 4);
  EXPECT_LT(forecast, size * 5 / 4);

  for (std::vector<std::string> small : {std::vector<std::string>{"--every", "4"}, {"--max-steps", "300"}}) {
    SCOPED_TRACE(small[0]);
    small.insert(small.end(), {"--export", "small.gif", "noise.fra"});
    r = Play(small);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("heading for"), std::string::npos) << r.err;
    // Checks the premise of the case: the missing warning is right because the file did stay below
    // the limit.
    EXPECT_LT(std::filesystem::file_size(dir.File("small.gif")), kLargeGifBytes);
  }
}

TEST_F(Export, ProgressBarOnATerminal) {
  const uint32_t frames = Recording().steps;
  ProgramResult r = RunWithTerminalStderr({"--seed", "1", "--export", "z.gif", "zoom0001.fra"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The bar ends with the sequence that clears the rest of the row, so a shorter line leaves
  // nothing of a longer one. The program's newline arrives as \r\n because the terminal translates
  // it.
  const std::string finalLine = "] 100% read  " + std::to_string(frames) + " frames written  0:00 left\033[K\r\n";
  EXPECT_NE(r.err.find("\r["), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(finalLine), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(GifRateStatement("z.gif", 70, 1)), std::string::npos) << r.err;
  // The same run into a pipe: the statement alone.
  ProgramResult piped = Play({"--export", "z.gif", "zoom0001.fra"});
  EXPECT_EQ(piped.err, "zoomplay: " + GifRateStatement("z.gif", 70, 1) + "\n");
  // The file read here is the one the piped run wrote over the first; it must hold a frame for
  // every step.
  EXPECT_EQ(DecodeGif(dir.File("z.gif")).frames.size(), frames);
}
