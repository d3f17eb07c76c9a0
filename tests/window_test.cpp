#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "export/export.h"
#include "recorder/recorder.h"
#include "terminal.h"
#include "testdir.h"
#include "xserver.h"

extern char** environ;

// The real zoomplay in a real window: every test starts its own Xvfb, runs
// the binary in it with DISPLAY set, drives it from outside with xdotool (as
// keys from a keyboard) and xclose (as a window manager would), and compares
// screenshots of the window, and the frame the run leaves with --last-frame,
// with the frames that the same run exports headless.

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = kDisplayWidth;
constexpr int kHeight = kDisplayHeight;

#ifdef __SANITIZE_ADDRESS__
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The test's own environment, without anything that would lead SDL or the
// X tools to another display, plus `display` (the variables that lead to
// one, XServer::Variables() for the test's own) and `extra` ("NAME=value").
//
// Under the sanitizers the leak check is off for these processes: SDL's
// video loads the GL driver and D-Bus, which keep blocks that they never
// free; the driver is unloaded before the check runs, so its blocks show as
// leaks from unknown modules that no suppression can name. Memory errors
// still end the run with a failure; the headless end-to-end tests check
// the player's own leaks.
std::vector<std::string> Environment(const std::vector<std::string>& display,
                                     const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env;
  std::string asanOptions;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("XAUTHORITY=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0)
      continue;
    if (kAddressSanitizer && entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      asanOptions = entry.substr(13) + ":";
      continue;
    }
    env.push_back(entry);
  }
  if (kAddressSanitizer) env.push_back("ASAN_OPTIONS=" + asanOptions + "detect_leaks=0");
  env.insert(env.end(), display.begin(), display.end());
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

struct ToolResult {
  bool ended = false;  // within its time
  int exitCode = -1;
  std::string out, err;
  bool Ok() const { return ended && exitCode == 0; }
};

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.width << "x" << s.height; }

// An RGB picture, 3 bytes a pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

// What `xwd -silent` writes: a header of big-endian 32-bit fields, the
// window's name, its colour map, then the pixels as the server keeps them.
// Xvfb's 24-bit screens are TrueColor or DirectColor; with DirectColor each
// component goes through the colour map (SDL loads a plain ramp there).
std::optional<Picture> ParseXwd(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  auto field = [&](size_t i) -> uint32_t {
    const unsigned char* b = data + 4 * i;
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  };
  if (bytes.size() < 100) return std::nullopt;
  const uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5);
  const uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12), visualClass = field(13);
  const uint32_t masks[3] = {field(14), field(15), field(16)};
  const uint32_t colours = field(19);
  constexpr uint32_t kZPixmap = 2, kTrueColor = 4, kDirectColor = 5;
  const size_t pixelsAt = headerSize + 12 * static_cast<size_t>(colours);
  if (format != kZPixmap || bitsPerPixel != 32 || (visualClass != kTrueColor && visualClass != kDirectColor) ||
      width == 0 || height == 0 || bytes.size() < pixelsAt + static_cast<size_t>(bytesPerLine) * height)
    return std::nullopt;
  // Component value to 8 bits: the colour map's high bytes for DirectColor.
  uint8_t levels[3][256];
  int shifts[3];
  for (int k = 0; k < 3; ++k) {
    shifts[k] = std::countr_zero(masks[k]);
    for (uint32_t v = 0; v < 256; ++v)
      levels[k][v] =
          visualClass == kDirectColor && v < colours ? data[headerSize + 12 * v + 4 + 2 * k] : static_cast<uint8_t>(v);
  }
  Picture p{static_cast<int>(width), static_cast<int>(height), std::vector<uint8_t>(3 * size_t{width} * height)};
  uint8_t* out = p.rgb.data();
  for (uint32_t y = 0; y < height; ++y) {
    const unsigned char* b = data + pixelsAt + size_t{y} * bytesPerLine;
    for (uint32_t x = 0; x < width; ++x, b += 4, out += 3) {
      const uint32_t pixel = byteOrder == 0 ? uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]
                                            : uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
      for (int k = 0; k < 3; ++k) out[k] = levels[k][((pixel & masks[k]) >> shifts[k]) & 255];
    }
  }
  return p;
}

// What one exported PNG showed.
struct Shown {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight);
  std::vector<uint8_t> palette = std::vector<uint8_t>(kColourRegisterBytes);
  bool ok = false;

  Picture Rgb() const {
    Picture p{kWidth, kHeight, std::vector<uint8_t>(3 * pixels.size())};
    for (size_t i = 0; i < pixels.size(); ++i) std::copy_n(&palette[3 * pixels[i]], 3, &p.rgb[3 * i]);
    return p;
  }
};

// The palette one rotation step later: index i holds what i - 1 held,
// index 1 what 255 held; 0 stays black.
std::vector<uint8_t> RotatedUp(std::vector<uint8_t> palette) {
  std::rotate(palette.begin() + 3, palette.begin() + 3 * 255, palette.end());
  return palette;
}

// Whether `after` is `before` after k drift steps: each moves the colours
// down one index and brings a new one in at 255.
bool DriftedBy(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int k) {
  return std::equal(before.begin() + 3 * (1 + k), before.end(), after.begin() + 3);
}

// The picture inside a window: the largest rectangle of its shape (4:3, or
// 8:5 without aspect correction), centred, black around it.
struct Rect {
  int x, y, w, h;
};

Rect PictureRect(Size window, bool aspect) {
  const int ph = aspect ? 240 : 200;
  Rect r{0, 0, window.width, window.height};
  if (static_cast<long>(window.width) * ph > static_cast<long>(window.height) * 320) r.w = window.height * 320 / ph;
  else r.h = window.width * ph / 320;
  r.x = (window.width - r.w) / 2;
  r.y = (window.height - r.h) / 2;
  return r;
}

int Differs(const uint8_t* a, const uint8_t* b) {
  int d = 0;
  for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(a[k] - b[k]));
  return d;
}

// Whether a screenshot shows `frame` in `picture`. Whole-number scales are
// exact (nearest neighbour), so every screen pixel must equal its source
// pixel. Other scales are filtered; there each source pixel is looked at in
// the middle of its block, where filtering only mixes it with itself, and
// rounding may move a component by `tolerance`.
bool ShowsFrame(const Picture& shot, Rect picture, const Picture& frame, int tolerance) {
  if (picture.w % kWidth == 0 && picture.h % kHeight == 0) {
    for (int y = 0; y < picture.h; ++y)
      for (int x = 0; x < picture.w; ++x)
        if (Differs(shot.At(picture.x + x, picture.y + y), frame.At(x * kWidth / picture.w, y * kHeight / picture.h)))
          return false;
    return true;
  }
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int sx = picture.x + static_cast<int>((x + 0.5) * picture.w / kWidth);
      const int sy = picture.y + static_cast<int>((y + 0.5) * picture.h / kHeight);
      if (Differs(shot.At(sx, sy), frame.At(x, y)) > tolerance) return false;
    }
  return true;
}

// Pixels of the screenshot outside the picture that are not black.
int LitOutside(const Picture& shot, Rect picture) {
  int lit = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const bool inside = x >= picture.x && x < picture.x + picture.w && y >= picture.y && y < picture.y + picture.h;
      const uint8_t* p = shot.At(x, y);
      if (!inside && (p[0] || p[1] || p[2])) ++lit;
    }
  return lit;
}

// Long enough that no test sees it end on its own at the rates used here: a
// run that only a key can end and that ends in time was ended by the key.
const SyntheticRecording& Long() {
  static const SyntheticRecording r = MakeSyntheticRecording(BitReversedPath(), 1000);
  return r;
}

// Some dozens of steps, for the runs that play to the end.
const SyntheticRecording& Short() {
  static const SyntheticRecording r = MakeSyntheticRecording(BitReversedPath(), 40);
  return r;
}

const char* kFinalLine = "zoom0001.fra\n";
const char* kNoWindow = "zoomplay: no window, playing without a picture: ";

// Whether the screenshot shows anything but black: the window has been
// drawn, so the player is past its set-up and takes the window's events.
bool Drawn(const Picture& shot) {
  return std::any_of(shot.rgb.begin(), shot.rgb.end(), [](uint8_t c) { return c != 0; });
}

}  // namespace

class WindowTest : public ::testing::Test {
 protected:
  TempDir dir;      // the player's working directory
  TempDir scratch;  // output of the tools and of the X server
  XServer x;
  Child manager;  // xclose --fullscreen, for the tests that need one

  void SetUp() override {
    if (FindProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    if (FindProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    if (FindProgram("xwd").empty()) GTEST_SKIP() << "xwd is not installed (Debian package x11-apps)";
    ASSERT_TRUE(x.Start(scratch.path)) << "Xvfb did not start:\n" << x.Log();
  }

  void Install(const SyntheticRecording& r) {
    dir.Write("dijuit.dat", r.path);
    dir.Write("zoom0001.fra", r.recording);
  }

  // zoomplay in the background on the test's display, seeded so that
  // palettes repeat from run to run.
  Child Play(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--seed", "1"});
    return Child(ZOOMPLAY_BINARY, arguments, dir.path, Environment(x.Variables()), scratch.File("zoomplay.out"),
                 scratch.File("zoomplay.err"));
  }
  std::string PlayerOut() { return ReadText(scratch.File("zoomplay.out")); }
  std::string PlayerErr() { return ReadText(scratch.File("zoomplay.err")); }

  // The player's exit code once it ended by itself; -1 when it did not in
  // time (it is killed then).
  int Finish(Child& player, double seconds = kHangSeconds) { return player.Wait(seconds) ? player.ExitCode() : -1; }

  // The same run without a window: what the window must have shown. The
  // player's logic is the same with and without a window, and the seed and
  // the key script fix everything else.
  ProgramResult Headless(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--headless", "--seed", "1"});
    return RunZoomplay(arguments, dir.path);
  }

  ToolResult Tool(const std::string& name, const std::vector<std::string>& arguments, double seconds = kHangSeconds) {
    const std::string program = name.find('/') == std::string::npos ? FindProgram(name) : name;
    const std::string base = scratch.File("tool" + std::to_string(++tools_));
    Child child(program, arguments, scratch.path, Environment(x.Variables()), base + ".out", base + ".err");
    ToolResult r;
    r.ended = child.Wait(seconds);
    r.exitCode = child.ExitCode();
    r.out = ReadText(base + ".out");
    r.err = ReadText(base + ".err");
    return r;
  }

  // The window's pixels as xwd wrote them, to be parsed later (parsing a
  // large window in the sanitizer build takes longer than the frames last).
  // xwd, not ImageMagick's import: import now and then hung here while the
  // player drew, and the player stalled with it.
  std::optional<std::string> RawScreenshot(const std::string& window) {
    ToolResult r = Tool("xwd", {"-id", window, "-silent"});
    if (!r.Ok()) return std::nullopt;  // the window may have gone meanwhile
    return std::move(r.out);
  }

  std::optional<Picture> Screenshot(const std::string& window) {
    std::optional<std::string> raw = RawScreenshot(window);
    return raw ? ParseXwd(*raw) : std::nullopt;
  }

  // The id of the window titled exactly "zoomplay" once it shows a picture,
  // or "" when none came up while the player ran. SDL may replace the window
  // it made first while it sets up the renderer, so a window counts only
  // once something was drawn in it.
  std::string WaitForPicture(Child& player, double seconds = kHangSeconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline && player.Running()) {
      ToolResult r = Tool("xdotool", {"search", "--onlyvisible", "--name", "^zoomplay$"});
      if (r.Ok() && std::count(r.out.begin(), r.out.end(), '\n') == 1) {
        const std::string window = r.out.substr(0, r.out.find('\n'));
        std::optional<Picture> shot = Screenshot(window);
        if (shot && Drawn(*shot)) return window;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no picture in a window named zoomplay; the player's standard error:\n"
                  << PlayerErr() << "Xvfb's log:\n"
                  << x.Log();
    return "";
  }

  Size Geometry(const std::string& window) {
    ToolResult r = Tool("xdotool", {"getwindowgeometry", "--shell", window});
    EXPECT_TRUE(r.Ok()) << r.err;
    Size s;
    std::stringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("WIDTH=", 0) == 0) s.width = std::atoi(line.c_str() + 6);
      if (line.rfind("HEIGHT=", 0) == 0) s.height = std::atoi(line.c_str() + 7);
    }
    return s;
  }

  // Waits for the window to take a size (a resize is asynchronous).
  Size WaitForGeometry(const std::string& window, Size wanted, double seconds = kHangSeconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    Size s = Geometry(window);
    while (!(s == wanted) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      s = Geometry(window);
    }
    return s;
  }

  void Key(const std::string& window, const std::string& key) {
    ToolResult r = Tool("xdotool", {"key", "--window", window, key});
    ASSERT_TRUE(r.Ok()) << "xdotool key " << key << ": " << r.err;
  }

  // A key that ends the run: the window may be gone before xdotool has sent
  // the key's release, which xdotool reports as a failure. Whether the key
  // arrived shows in how the player ends.
  void EndingKey(const std::string& window, const std::string& key) {
    ToolResult r = Tool("xdotool", {"key", "--window", window, key});
    if (!r.Ok()) std::fprintf(stderr, "note: xdotool key %s: %s", key.c_str(), r.err.c_str());
  }

  // Starts the stand-in window manager that grants fullscreen.
  void StartWindowManager() {
    ASSERT_FALSE(std::string(XCLOSE_BINARY).empty()) << "xclose was not built (no Xlib)";
    manager = Child(XCLOSE_BINARY, {"--fullscreen"}, scratch.path, Environment(x.Variables()), scratch.File("wm.out"),
                    scratch.File("wm.err"));
    const auto deadline = Clock::now() + std::chrono::seconds(kHangSeconds);
    while (ReadText(scratch.File("wm.out")).find("ready") == std::string::npos && Clock::now() < deadline &&
           manager.Running())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(ReadText(scratch.File("wm.out")).find("ready"), std::string::npos) << ReadText(scratch.File("wm.err"));
  }

  std::string FrameFile(const std::string& folder, uint32_t step) {
    char name[32];
    std::snprintf(name, sizeof name, "/%06u.png", step);
    return dir.File(folder) + name;
  }

  std::vector<uint32_t> ExportedSteps(const std::string& folder) {
    std::vector<uint32_t> steps;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File(folder), ignored))
      steps.push_back(static_cast<uint32_t>(std::stoul(entry.path().filename().string())));
    std::sort(steps.begin(), steps.end());
    return steps;
  }

  Shown Load(const std::string& file) {
    Shown shown;
    shown.ok = ReadIndexedPng(file, shown.pixels.data(), shown.palette.data());
    EXPECT_TRUE(shown.ok) << file;
    return shown;
  }

 private:
  int tools_ = 0;
};

// ---------------------------------------------------------------------------
// The window's size

class WindowSize : public WindowTest {};

TEST_F(WindowSize, OpensWithThePicturesShape) {
  Install(Long());
  struct Case {
    std::vector<std::string> arguments;
    Size size;  // 0x0: the default, checked for shape and fit on the 1920x1080 screen
    bool aspect = true;
  };
  const Case cases[] = {
      {{"--scale", "2"}, {640, 480}},
      {{"--no-aspect", "--scale", "2"}, {640, 400}, false},
      {{"--scale", "1"}, {320, 240}},
      {{"--no-aspect", "--scale", "3"}, {960, 600}, false},
      {{}, {}},
      {{"--no-aspect"}, {}, false},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& a : c.arguments) what += a + " ";
    SCOPED_TRACE(what);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--rate", "20", "zoom0001.fra"});
    Child player = Play(arguments);
    const std::string window = WaitForPicture(player);
    ASSERT_FALSE(window.empty());
    const Size size = Geometry(window);
    if (c.size.width) {
      EXPECT_EQ(size, c.size);
    } else {
      // The largest that fits, up to 1600 wide; never smaller than the
      // largest whole multiple of the picture (1280x960, 1600x1000).
      EXPECT_EQ(size.width * (c.aspect ? 3 : 5), size.height * (c.aspect ? 4 : 8)) << size;
      EXPECT_LE(size.width, 1600);
      EXPECT_LE(size.height, 1080);
      EXPECT_GE(size.width, c.aspect ? 1280 : 1600);
    }
    EndingKey(window, "Escape");
    EXPECT_EQ(Finish(player), 0) << PlayerErr();
    EXPECT_EQ(PlayerOut(), kFinalLine);
  }
}

// ---------------------------------------------------------------------------
// What the window shows

class WindowPicture : public WindowTest {};

// Screenshots taken all through a slow run, each compared with the frames
// the same run exports headless: each must be exactly one of them, in the
// order of the steps, and the run ends on one of them. The test presses
// Escape once it has seen step kSteps, so a loaded machine that takes fewer
// screenshots a second sees as much; the run then ends a few steps later.
TEST_F(WindowPicture, ScreenshotsShowTheExportedFrames) {
  Install(Long());
  constexpr uint32_t kSteps = 8;
  constexpr uint32_t kFrames = 120;  // a minute at the rate used: room for a slow Escape
  const std::string keys = std::to_string(kFrames) + ":esc";
  ProgramResult reference = Headless({"--keys", keys, "--export", "ref/", "zoom0001.fra"});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  std::vector<Picture> frames;
  for (uint32_t step = 1; step <= kFrames; ++step) frames.push_back(Load(FrameFile("ref", step)).Rgb());
  ASSERT_EQ(ExportedSteps("ref").size(), kFrames);

  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    Size size;
    bool aspect;
    int tolerance;
  };
  const Case cases[] = {
      {"square pixels at twice the size: every pixel a 2x2 block",
       {"--no-aspect", "--scale", "2"},
       {640, 400},
       false,
       0},
      {"4:3: pixels 2 wide and 2.4 high, filtered", {"--scale", "2"}, {640, 480}, true, 1},
      {"fullscreen on 16:9: 4:3 at 1440x1080 between black bars", {"--fullscreen"}, {1920, 1080}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.size == Size{1920, 1080} && !manager.Started()) StartWindowManager();
    std::filesystem::remove(dir.File("last.png"));
    // Slow, so that every screenshot catches a frame that stays a while.
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--rate", "2", "--last-frame", "last.png", "zoom0001.fra"});
    Child player = Play(arguments);
    const std::string window = WaitForPicture(player);
    ASSERT_FALSE(window.empty());
    // A window made fullscreen may be drawn once at its first size; the
    // screenshots start when it shows a frame at its own.
    ASSERT_EQ(WaitForGeometry(window, c.size), c.size);
    const Rect picture = PictureRect(c.size, c.aspect);
    auto shownSteps = [&](const Picture& shot) {
      std::vector<uint32_t> steps;
      for (uint32_t step = 1; step <= kFrames; ++step)
        if (ShowsFrame(shot, picture, frames[step - 1], c.tolerance)) steps.push_back(step);
      return steps;
    };
    const auto settled = Clock::now() + std::chrono::seconds(kHangSeconds);
    bool showing = false;
    while (!showing && Clock::now() < settled) {
      std::optional<Picture> shot = Screenshot(window);
      showing = shot && Size{shot->width, shot->height} == c.size && !shownSteps(*shot).empty();
    }
    ASSERT_TRUE(showing) << "the window never showed one of the frames";
    // Up to a shot of step kSteps or later, and three at least: the run
    // ends after them, and a window leaving fullscreen on its way out is no
    // frame of the run.
    std::vector<Picture> shots;
    uint32_t seen = 0;  // the step of the latest shot that shows one
    const auto deadline = Clock::now() + std::chrono::seconds(kHangSeconds);
    while ((seen < kSteps || shots.size() < 3) && player.Running() && Clock::now() < deadline) {
      if (std::optional<Picture> shot = Screenshot(window)) {
        if (Size{shot->width, shot->height} == c.size) {
          const std::vector<uint32_t> steps = shownSteps(*shot);
          if (steps.size() == 1) seen = steps[0];
        }
        shots.push_back(std::move(*shot));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(player.Running()) << "the run ended before the test ended it: " << PlayerErr();
    EndingKey(window, "Escape");
    EXPECT_EQ(Finish(player), 0) << PlayerErr();
    EXPECT_EQ(PlayerOut(), kFinalLine);
    // The run ended on the frame of a step at or after the last shot's.
    const Picture last = Load(dir.File("last.png")).Rgb();
    uint32_t lastStep = 0;
    for (uint32_t step = std::max(seen, 1u); step <= kFrames && !lastStep; ++step)
      if (last.rgb == frames[step - 1].rgb) lastStep = step;
    EXPECT_GT(lastStep, 0u) << "the window run played other frames";

    ASSERT_GE(shots.size(), 3u);
    uint32_t previous = 0;
    for (size_t i = 0; i < shots.size(); ++i) {
      SCOPED_TRACE("screenshot " + std::to_string(i + 1) + " of " + std::to_string(shots.size()));
      ASSERT_EQ((Size{shots[i].width, shots[i].height}), c.size);
      EXPECT_EQ(LitOutside(shots[i], picture), 0);
      const std::vector<uint32_t> steps = shownSteps(shots[i]);
      ASSERT_EQ(steps.size(), 1u) << "the screenshot should show exactly one of the exported frames";
      EXPECT_GE(steps[0], previous) << "frames shown out of order";
      previous = steps[0];
    }
    EXPECT_GE(previous, kSteps) << "the last screenshot should show step " << kSteps << " or a later one";
  }
}

// One step every 1000 seconds: the window shows the first step all the time
// the test looks, so a picture seen after the change is the window's own
// redraw between steps (it takes the window's events while it waits for the
// next one), never the next step's. The first step's frame it must be.
TEST_F(WindowPicture, RedrawnBetweenSteps) {
  Install(Long());
  StartWindowManager();
  ProgramResult reference = Headless({"--keys", "1:esc", "--last-frame", "first.png", "zoom0001.fra"});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const Picture first = Load(dir.File("first.png")).Rgb();

  struct Case {
    const char* why;
    std::vector<std::vector<std::string>> actions;  // xdotool commands, WINDOW for the id
    Size size;
  };
  const Case cases[] = {
      {"resized to fullscreen", {{"key", "--window", "WINDOW", "F11"}}, {1920, 1080}},
      {"mapped again after being unmapped",
       {{"windowunmap", "--sync", "WINDOW"}, {"windowmap", "--sync", "WINDOW"}},
       {640, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Child player = Play({"--scale", "2", "--rate", "0.001", "zoom0001.fra"});
    const std::string window = WaitForPicture(player);
    ASSERT_FALSE(window.empty());
    for (std::vector<std::string> action : c.actions) {
      std::replace(action.begin(), action.end(), std::string("WINDOW"), window);
      ToolResult r = Tool("xdotool", action);
      ASSERT_TRUE(r.Ok()) << "xdotool " << action[0] << ": " << r.err;
    }
    ASSERT_EQ(WaitForGeometry(window, c.size), c.size);
    const Rect picture = PictureRect(c.size, true);
    const auto deadline = Clock::now() + std::chrono::seconds(kHangSeconds);
    bool redrawn = false;
    while (!redrawn && Clock::now() < deadline && player.Running()) {
      std::optional<Picture> shot = Screenshot(window);
      redrawn = shot && Size{shot->width, shot->height} == c.size && LitOutside(*shot, picture) == 0 &&
                ShowsFrame(*shot, picture, first, 1);
    }
    EXPECT_TRUE(redrawn) << "the window should show the picture again before the next step";
    // The next step would come in 1000 s: the run ends by a signal.
    player.Terminate(kHangSeconds);
    EXPECT_EQ(player.ExitCode(), 128 + SIGTERM) << PlayerErr();
  }
}

// ---------------------------------------------------------------------------
// Keys pressed in the window

class WindowKeys : public WindowTest {};

TEST_F(WindowKeys, EndingKeysEndTheRun) {
  Install(Long());
  ProgramResult reference = Headless({"--keys", "3:esc", "--last-frame", "ref.png"});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  struct Case {
    const char* key;  // for xdotool; empty: only the key script
    bool argument;
    int exitCode;
    const char* out;
    std::vector<std::string> script = {};
  };
  const Case cases[] = {
      {"Escape", true, 0, kFinalLine},
      {"Escape", false, 0, kFinalLine},
      {"Return", true, 0, kFinalLine},
      {"KP_Enter", true, 0, kFinalLine},
      // Ctrl-Break: at once, no final line.
      {"ctrl+c", true, 255, "^C\n"},
      {"ctrl+Pause", false, 255, "^C\n"},
      // Scripted keys still work with a window, at the same step.
      {"", false, 0, kFinalLine, {"--keys", "3:esc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(*c.key ? c.key : "--keys 3:esc") + (c.argument ? " with an argument" : ""));
    std::filesystem::remove(dir.File("last.png"));
    std::vector<std::string> arguments = {"--no-aspect", "--scale", "1", "--rate", "20", "--last-frame", "last.png"};
    arguments.insert(arguments.end(), c.script.begin(), c.script.end());
    if (c.argument) arguments.push_back("zoom0001.fra");
    Child player = Play(arguments);
    if (*c.key) {
      const std::string window = WaitForPicture(player);
      ASSERT_FALSE(window.empty());
      EndingKey(window, c.key);
    }
    // The recording would last 50 s at this rate.
    EXPECT_EQ(Finish(player), c.exitCode) << PlayerErr();
    EXPECT_EQ(PlayerOut(), c.out);
    if (!*c.key) {
      const Shown last = Load(dir.File("last.png"));
      const Shown ref = Load(dir.File("ref.png"));
      EXPECT_EQ(last.pixels, ref.pixels);
      EXPECT_EQ(last.palette, ref.palette);
    }
  }
}

TEST_F(WindowKeys, EnterWithoutAnArgumentStartsTheNextShowing) {
  Install(Long());
  // With the palette standing still, each showing has one palette, which the
  // seed fixes however long the showing before it lasted.
  ProgramResult first = Headless({"--keys", "3:esc", "--last-frame", "first.png"});
  ProgramResult second = Headless({"--keys", "3:enter,6:esc", "--last-frame", "second.png"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const Shown firstShowing = Load(dir.File("first.png"));
  const Shown secondShowing = Load(dir.File("second.png"));
  ASSERT_NE(firstShowing.palette, secondShowing.palette);

  Child player = Play({"--no-aspect", "--scale", "1", "--rate", "20", "--last-frame", "last.png"});
  const std::string window = WaitForPicture(player);
  ASSERT_FALSE(window.empty());
  Key(window, "Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(player.Running()) << "Enter without an argument should not end the run";
  EndingKey(window, "Escape");
  EXPECT_EQ(Finish(player), 0) << PlayerErr();
  EXPECT_EQ(PlayerOut(), kFinalLine);
  EXPECT_EQ(Load(dir.File("last.png")).palette, secondShowing.palette)
      << "the run should have ended in the second showing";
}

// The palette of a run's last frame, against that of the same run without
// keys: Down makes the speed 1 (a rotation every 21 steps), Up -1 (a drift
// step every 21 steps).
TEST_F(WindowKeys, UpAndDownChangeThePaletteSpeed) {
  Install(Long());
  constexpr uint32_t kSteps = 120;
  const std::string keys = std::to_string(kSteps) + ":esc";
  ProgramResult reference = Headless({"--keys", keys, "--last-frame", "ref.png", "zoom0001.fra"});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const std::vector<uint8_t> still = Load(dir.File("ref.png")).palette;

  enum Change { kNone, kRotation, kDrift };
  struct Case {
    const char* key;
    Change change;
  };
  const Case cases[] = {
      {"", kNone},
      {"Down", kRotation},
      {"Up", kDrift},
      // The keypad's cursor keys, Num Lock off as Xvfb starts.
      {"KP_Down", kRotation},
      {"KP_Up", kDrift},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.key ? c.key : "no key");
    std::filesystem::remove(dir.File("last.png"));
    Child player = Play(
        {"--no-aspect", "--scale", "1", "--rate", "60", "--keys", keys, "--last-frame", "last.png", "zoom0001.fra"});
    const std::string window = WaitForPicture(player);
    ASSERT_FALSE(window.empty());
    if (*c.key) Key(window, c.key);
    EXPECT_EQ(Finish(player), 0) << PlayerErr();
    EXPECT_EQ(PlayerOut(), kFinalLine);
    const std::vector<uint8_t> last = Load(dir.File("last.png")).palette;
    if (c.change == kNone) {
      EXPECT_EQ(last, still);
      continue;
    }
    // The key came at some step after the first, so the palette moved
    // between once and kSteps / 21 times.
    std::vector<uint8_t> rotated = still;
    int times = 0;
    for (int k = 1; k <= static_cast<int>(kSteps / 21) && times == 0; ++k) {
      rotated = RotatedUp(rotated);
      if (c.change == kRotation ? last == rotated : DriftedBy(still, last, k)) times = k;
    }
    EXPECT_GT(times, 0) << "the palette should have " << (c.change == kRotation ? "rotated" : "drifted");
    EXPECT_EQ(std::vector<uint8_t>(last.begin(), last.begin() + 3), (std::vector<uint8_t>{0, 0, 0}));
  }
}

// Fullscreen needs a window manager to grant it: xclose --fullscreen does
// that part of one's job.
TEST_F(WindowKeys, FullscreenTogglesAndTheKeysNeverReachThePlayer) {
  Install(Long());
  StartWindowManager();
  const Size screen{1920, 1080};
  const Size windowed{640, 480};
  struct Case {
    const char* key;
    bool startFullscreen;
  };
  const Case cases[] = {
      {"alt+Return", false},
      {"F11", false},
      {"alt+KP_Enter", false},
      {"alt+Return", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.startFullscreen ? " after --fullscreen" : ""));
    std::vector<std::string> arguments = {"--scale", "2", "--rate", "20", "zoom0001.fra"};
    if (c.startFullscreen) arguments.insert(arguments.begin(), "--fullscreen");
    Child player = Play(arguments);
    const std::string window = WaitForPicture(player);
    ASSERT_FALSE(window.empty());
    const Size first = c.startFullscreen ? screen : windowed;
    const Size second = c.startFullscreen ? windowed : screen;
    ASSERT_EQ(WaitForGeometry(window, first), first);

    for (Size size : {second, first}) {
      Key(window, c.key);
      EXPECT_EQ(WaitForGeometry(window, size), size);
      // With an argument, Enter would have ended the run at the next step,
      // a twentieth of a second later.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_TRUE(player.Running()) << "the toggle ended the run: " << PlayerOut();
      // Redrawn at the new size, the picture letterboxed.
      std::optional<Picture> shot = Screenshot(window);
      ASSERT_TRUE(shot);
      ASSERT_EQ((Size{shot->width, shot->height}), size);
      const Rect picture = PictureRect(size, true);
      EXPECT_EQ(LitOutside(*shot, picture), 0);
      EXPECT_TRUE(Drawn(*shot));
    }

    EndingKey(window, "Escape");
    EXPECT_EQ(Finish(player), 0) << PlayerErr();
    EXPECT_EQ(PlayerOut(), kFinalLine);
  }
}

// ---------------------------------------------------------------------------
// Closing the window

class WindowClose : public WindowTest {};

TEST_F(WindowClose, ClosingTheWindowEndsTheRunAsEscapeDoes) {
  if (std::string(XCLOSE_BINARY).empty()) GTEST_SKIP() << "xclose was not built (no Xlib)";
  Install(Long());
  for (bool argument : {true, false}) {
    SCOPED_TRACE(argument ? "with an argument" : "without an argument");
    std::vector<std::string> arguments = {"--no-aspect", "--scale", "1", "--rate", "20"};
    if (argument) arguments.push_back("zoom0001.fra");
    Child player = Play(arguments);
    const std::string window = WaitForPicture(player);
    ASSERT_FALSE(window.empty());
    ToolResult closed = Tool(XCLOSE_BINARY, {window});
    ASSERT_TRUE(closed.Ok()) << closed.err;
    // The recording would last 50 s at this rate.
    EXPECT_EQ(Finish(player), 0) << PlayerErr();
    EXPECT_EQ(PlayerOut(), kFinalLine);
    EXPECT_EQ(PlayerErr(), "");
  }
}

// Destroyed from outside rather than asked to close: xdotool windowclose
// destroys the window, windowkill has the X server close the player's
// connection as xkill does. Either ends the run as Escape does, with the
// terminal given back, rather than with Xlib's message and exit code 1.
TEST_F(WindowClose, DestroyedFromOutsideEndsTheRunAsEscapeDoes) {
  Install(Long());
  Terminal terminal;
  if (terminal.slave < 0) GTEST_SKIP() << "no pseudo-terminal here";
  for (const char* how : {"windowclose", "windowkill"}) {
    for (bool argument : {true, false}) {
      SCOPED_TRACE(std::string(how) + (argument ? " with an argument" : " without an argument"));
      std::vector<std::string> arguments = {"--seed", "1", "--no-aspect", "--scale", "1", "--rate", "20"};
      if (argument) arguments.push_back("zoom0001.fra");
      Child player(ZOOMPLAY_BINARY, arguments, dir.path, Environment(x.Variables()), scratch.File("zoomplay.out"),
                   scratch.File("zoomplay.err"), -1, terminal.slave);
      const std::string window = WaitForPicture(player);
      ASSERT_FALSE(window.empty());
      EXPECT_TRUE(terminal.Raw()) << "the player reads the terminal's keys";
      ToolResult done = Tool("xdotool", {how, window});
      ASSERT_TRUE(done.Ok()) << done.err;
      EXPECT_EQ(Finish(player), 0) << PlayerErr();
      EXPECT_EQ(PlayerOut(), kFinalLine);
      EXPECT_EQ(PlayerErr(), "");
      EXPECT_TRUE(terminal.AsBefore());
    }
  }
}

// Fullscreen is the window manager's to grant: on a bare X server the window
// keeps its normal size, and the keys that toggle it change nothing.
TEST_F(WindowSize, FullscreenWithoutAWindowManagerKeepsTheNormalSize) {
  Install(Long());
  Child player = Play({"--fullscreen", "--scale", "2", "--rate", "20", "zoom0001.fra"});
  const std::string window = WaitForPicture(player);
  ASSERT_FALSE(window.empty());
  const Size windowed{640, 480};
  EXPECT_EQ(WaitForGeometry(window, windowed), windowed);
  Key(window, "F11");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Geometry(window), windowed);
  EXPECT_TRUE(player.Running());
  EndingKey(window, "Escape");
  EXPECT_EQ(Finish(player), 0) << PlayerErr();
  EXPECT_EQ(PlayerOut(), kFinalLine);
}

// ---------------------------------------------------------------------------
// Under a real window manager from Debian (openbox), as users meet the
// window: fullscreen on and off, the close button, resizing.

class WindowManaged : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    if (FindProgram("openbox").empty()) GTEST_SKIP() << "openbox is not installed (Debian package openbox)";
    ASSERT_FALSE(std::string(XCLOSE_BINARY).empty()) << "xclose was not built (no Xlib)";
    manager = Child(FindProgram("openbox"), {"--sm-disable"}, scratch.path,
                    Environment(x.Variables(), {"HOME=" + scratch.path, "XDG_CONFIG_HOME=" + scratch.path}),
                    scratch.File("openbox.out"), scratch.File("openbox.err"));
    const auto deadline = Clock::now() + std::chrono::seconds(kHangSeconds);
    while (!Tool(XCLOSE_BINARY, {"--managed"}).Ok() && Clock::now() < deadline && manager.Running())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Tool(XCLOSE_BINARY, {"--managed"}).Ok()) << ReadText(scratch.File("openbox.err"));
  }

  // The window shows the picture letterboxed at this size.
  void ExpectPictureAt(const std::string& window, Size size) {
    ASSERT_EQ(WaitForGeometry(window, size), size);
    // Redrawn after the change (within a few frames, unless the machine is
    // loaded).
    const auto deadline = Clock::now() + std::chrono::seconds(kHangSeconds);
    bool shown = false;
    while (!shown && Clock::now() < deadline) {
      std::optional<Picture> shot = Screenshot(window);
      shown = shot && Size{shot->width, shot->height} == size && Drawn(*shot) &&
              LitOutside(*shot, PictureRect(size, true)) == 0;
    }
    EXPECT_TRUE(shown) << "no letterboxed picture at " << size;
  }
};

TEST_F(WindowManaged, FullscreenOnAndOff) {
  Install(Long());
  const Size screen{1920, 1080};
  const Size windowed{640, 480};
  for (bool startFullscreen : {false, true}) {
    SCOPED_TRACE(startFullscreen ? "started with --fullscreen" : "started in a window");
    std::vector<std::string> arguments = {"--scale", "2", "--rate", "20", "zoom0001.fra"};
    if (startFullscreen) arguments.insert(arguments.begin(), "--fullscreen");
    Child player = Play(arguments);
    const std::string window = WaitForPicture(player);
    ASSERT_FALSE(window.empty());
    const Size first = startFullscreen ? screen : windowed;
    const Size second = startFullscreen ? windowed : screen;
    ExpectPictureAt(window, first);
    Key(window, "F11");
    ExpectPictureAt(window, second);
    Key(window, "alt+Return");
    ExpectPictureAt(window, first);
    ASSERT_TRUE(player.Running()) << "the toggles ended the run: " << PlayerOut();
    EndingKey(window, "Escape");
    EXPECT_EQ(Finish(player), 0) << PlayerErr();
    EXPECT_EQ(PlayerOut(), kFinalLine);
  }
}

TEST_F(WindowManaged, CloseButtonEndsTheRunAsEscapeDoes) {
  Install(Long());
  for (bool argument : {true, false}) {
    SCOPED_TRACE(argument ? "with an argument" : "without an argument");
    std::vector<std::string> arguments = {"--scale", "1", "--rate", "20"};
    if (argument) arguments.push_back("zoom0001.fra");
    Child player = Play(arguments);
    const std::string window = WaitForPicture(player);
    ASSERT_FALSE(window.empty());
    ToolResult closed = Tool(XCLOSE_BINARY, {"--ask-manager", window});
    ASSERT_TRUE(closed.Ok()) << closed.err;
    EXPECT_EQ(Finish(player), 0) << PlayerErr();
    EXPECT_EQ(PlayerOut(), kFinalLine);
    EXPECT_EQ(PlayerErr(), "");
  }
}

TEST_F(WindowManaged, ResizedWindowsShowTheWholePictureLetterboxed) {
  Install(Long());
  Child player = Play({"--scale", "2", "--rate", "20", "zoom0001.fra"});
  const std::string window = WaitForPicture(player);
  ASSERT_FALSE(window.empty());
  for (Size size : {Size{1000, 400}, Size{500, 700}, Size{960, 720}}) {
    SCOPED_TRACE(::testing::PrintToString(size));
    ToolResult r =
        Tool("xdotool", {"windowsize", "--sync", window, std::to_string(size.width), std::to_string(size.height)});
    ASSERT_TRUE(r.Ok()) << r.err;
    ExpectPictureAt(window, size);
  }
  EndingKey(window, "Escape");
  EXPECT_EQ(Finish(player), 0) << PlayerErr();
  EXPECT_EQ(PlayerOut(), kFinalLine);
}

// ---------------------------------------------------------------------------
// No display

// Most cases need no X server, so they run without Xvfb as well.
class WindowNoDisplay : public WindowTest {
 protected:
  void SetUp() override {
    if (!FindProgram("Xvfb").empty()) {
      ASSERT_TRUE(x.Start(scratch.path)) << "Xvfb did not start:\n" << x.Log();
    }
  }
};

TEST_F(WindowNoDisplay, PlaysWithoutAPictureAndSaysWhyOnce) {
  Install(Short());
  const uint32_t s = Short().steps;
  // No X server listens there: not this test's, nor any that -displayfd
  // would hand out to tests running beside it.
  const std::string deadDisplay = ":59999";
  ASSERT_NE(access("/tmp/.X11-unix/X59999", F_OK), 0);
  enum Display { kUnset, kDead, kServer };
  // What the same runs present headless: the window back end, with or
  // without a window, plays the same steps.
  ProgramResult whole = Headless({"--last-frame", "whole.png", "zoom0001.fra"});
  ProgramResult bounded = Headless({"--last-frame", "bounded.png", "--max-steps", std::to_string(2 * s + s / 2)});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  ASSERT_EQ(bounded.exitCode, 0) << bounded.err;
  struct Case {
    const char* why;
    Display display;
    std::vector<std::string> env;  // more variables
    std::vector<std::string> flags;
    bool explains;  // the one "no window" line on standard error
  };
  const Case cases[] = {
      {"DISPLAY unset", kUnset, {}, {}, true},
      {"no X server at DISPLAY", kDead, {}, {}, true},
      {"SDL's video driver without a display", kUnset, {"SDL_VIDEODRIVER=offscreen"}, {}, true},
      {"SDL's video initialisation fails", kUnset, {"SDL_VIDEODRIVER=nosuchdriver"}, {}, true},
      {"--headless without a display", kUnset, {}, {"--headless"}, false},
      {"--headless with a display", kServer, {}, {"--headless"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.display == kServer && x.display.empty()) continue;
    const std::vector<std::string> display = c.display == kUnset  ? std::vector<std::string>{}
                                             : c.display == kDead ? std::vector<std::string>{"DISPLAY=" + deadDisplay}
                                                                  : x.Variables();
    // Each case once with an argument (one showing, to the recording's end)
    // and once without (several showings, each asking for the display anew).
    for (bool argument : {true, false}) {
      SCOPED_TRACE(argument ? "with an argument" : "without an argument");
      std::filesystem::remove(dir.File("last.png"));
      const uint32_t frames = argument ? s : 2 * s + s / 2;
      std::vector<std::string> arguments = c.flags;
      // Paced as the window would be, at a rate that keeps the test short.
      arguments.insert(arguments.end(), {"--seed", "1", "--rate", "1000", "--last-frame", "last.png"});
      if (argument) arguments.push_back("zoom0001.fra");
      else arguments.insert(arguments.end(), {"--max-steps", std::to_string(frames)});
      Child player(ZOOMPLAY_BINARY, arguments, dir.path, Environment(display, c.env), scratch.File("zoomplay.out"),
                   scratch.File("zoomplay.err"));
      EXPECT_EQ(Finish(player), 0) << PlayerErr();
      EXPECT_EQ(PlayerOut(), kFinalLine);
      const std::string err = PlayerErr();
      if (c.display == kDead) {
        EXPECT_NE(err.find("no X server answers at DISPLAY '" + deadDisplay + "'"), std::string::npos) << err;
      }
      if (c.explains) {
        EXPECT_EQ(err.rfind(kNoWindow, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_GT(err.size(), std::strlen(kNoWindow) + 1) << "the line should say why";
        // Standard input is no terminal here, so no key of one can end it.
        EXPECT_EQ(err.find("in this terminal"), std::string::npos) << err;
      } else {
        EXPECT_EQ(err, "");
      }
      // Every step played: the run ended on the headless run's last frame.
      const Shown last = Load(dir.File("last.png"));
      const Shown reference = Load(dir.File(argument ? "whole.png" : "bounded.png"));
      EXPECT_EQ(last.pixels, reference.pixels);
      EXPECT_EQ(last.palette, reference.palette);
    }
  }
  // --headless never reaches for the display it was given.
  if (!x.display.empty()) {
    EXPECT_EQ(x.Connections(), 0) << x.Log();
  }
}

// Without a display the steps keep the window's pace (a run of n steps at
// rate r cannot end before (n - 1) / r seconds); --headless is the unpaced
// choice: 20 steps at one per 100 seconds would take half an hour paced, far
// beyond the limit within which the run must end.
TEST_F(WindowNoDisplay, KeepsTheWindowsPaceUnlessHeadless) {
  Install(Long());
  struct Case {
    std::vector<std::string> arguments;
    double atLeast;  // seconds
  };
  const Case cases[] = {
      {{"--rate", "40", "--max-steps", "21"}, 0.5},
      {{"--rate", "0.01", "--max-steps", "20", "--headless"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("zoom0001.fra");
    const auto start = Clock::now();
    Child player(ZOOMPLAY_BINARY, arguments, dir.path, Environment({}), scratch.File("zoomplay.out"),
                 scratch.File("zoomplay.err"));
    EXPECT_EQ(Finish(player), 0) << PlayerErr();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(seconds, c.atLeast);
    EXPECT_EQ(PlayerOut(), kFinalLine);
  }
}
