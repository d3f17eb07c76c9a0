// The display in a window (SDL2): the display memory is shown through the
// colour registers, scaled to 4:3 by default, and steps are paced to a
// steady rate. Without a window it behaves as the headless display.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/pacing.h"
#include "platform/runtime.h"
#include "platform/shutdown.h"
#include "platform/text.h"

namespace {

struct WindowState {
  DisplaySettings settings;
  bool videoReady = false;  // SDL's video is up and there is a real display
  bool failed = false;      // a window was wanted and could not be had
  SDL_Window* sdlWindow = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame = nullptr;   // 320x200, one texel per pixel
  SDL_Texture* blocks = nullptr;  // every pixel a whole block, filtered to the window's size
  int blockWidth = 0, blockHeight = 0;
  bool softwareRenderer = false;
  bool graphicsActive = false;
  bool shownOnce = false;
  bool closeRequested = false;
  // The window destroyed from outside, or the X connection gone with it (a
  // client killed by the X server): the run ends as Escape ends it, and
  // nothing more is asked of the window.
  bool gone = false;
  bool connectionLost = false;
  unsigned long xWindow = 0;
  int (*previousErrorHandler)(Display*, XErrorEvent*) = nullptr;
  uint64_t ticksPerSecond = 0;
  Pacing pacing;
  uint32_t pacedSteps = 0;   // steps kept to the pace so far
  uint64_t lastPresent = 0;  // for --rate 0: at most one present per refresh
  uint64_t refreshTicks = 0;
};

WindowState window;

std::string EndingHint() {
  char pace[64] = "";
  if (window.settings.rate > 0) std::snprintf(pace, sizeof pace, ", at %g steps a second", window.settings.rate);
  // Keys reach the player only from a terminal on standard input.
  return std::string(pace) + (isatty(STDIN_FILENO) ? "; Escape or Ctrl-C in this terminal ends the run" : "");
}

// Without the window the run keeps the pace the window would have had (only
// --headless plays unpaced), so the way to end it is worth saying.
void NoWindow(const std::string& why) {
  if (!window.failed) Explain("no window, playing without a picture: " + why + EndingHint());
  window.failed = true;
  window.videoReady = false;
}

// The picture on 4:3: pixels 1.2 times taller than wide.
constexpr int kAspectHeight = kDisplayWidth * 3 / 4;
// Every pixel a block of 5 x 6 texels: 1600x1200, the smallest 4:3 picture
// without uneven rows (5 x 5 without the aspect).
constexpr int kBlockWidth = 5 * kDisplayWidth;
constexpr int kBlockHeight = 6 * kDisplayHeight;
constexpr int kSquareBlockHeight = 5 * kDisplayHeight;

int PictureHeight() { return window.settings.aspect ? kAspectHeight : kDisplayHeight; }

// --scale N: 320N wide. Otherwise the largest picture of the right shape
// that fits the screen with room for the window's frame, at most 1600 wide.
void InitialWindowSize(int& width, int& height) {
  const int ph = PictureHeight();
  if (window.settings.scale > 0) {
    width = kDisplayWidth * window.settings.scale;
    height = ph * window.settings.scale;
    return;
  }
  SDL_Rect usable{0, 0, kBlockWidth, kBlockHeight};
  SDL_GetDisplayUsableBounds(0, &usable);
  const int roomWide = std::max(kDisplayWidth, usable.w - 32);
  const int roomHigh = std::max(ph, usable.h - 64);
  width = std::min({kBlockWidth, roomWide, roomHigh * kDisplayWidth / ph});
  width = std::max(kDisplayWidth, width / 8 * 8);
  height = width * ph / kDisplayWidth;
}

// The window gone from under the program ends the run as closing it does.
void WindowGone() {
  if (!window.closeRequested) PressKey(kKeyEscape);
  window.closeRequested = true;
  window.gone = true;
}

// Xlib's default answers end the program with exit code 1: on an error about
// a window that no longer exists, and when the server closes the connection
// (xkill, XKillClient). Errors about our window once it is gone are expected.
int OnXError(Display* display, XErrorEvent* error) {
  if (error->resourceid == window.xWindow && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    WindowGone();
    return 0;
  }
  return window.previousErrorHandler ? window.previousErrorHandler(display, error) : 0;
}

// Xlib's default handler of a lost connection ends the program itself;
// after this one Xlib calls the connection's exit handler below.
int OnXIOError(Display*) { return 0; }

// Called instead of exit(): Xlib goes on with the connection marked broken.
void OnXConnectionLost(Display*, void*) {
  window.connectionLost = true;
  WindowGone();
}

void WatchXWindow() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window.sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return;
  window.xWindow = info.info.x11.window;
  XSetIOErrorExitHandler(info.info.x11.display, OnXConnectionLost, nullptr);
  XSetIOErrorHandler(OnXIOError);
  auto previous = XSetErrorHandler(OnXError);
  if (previous != OnXError) window.previousErrorHandler = previous;
}

// Whether the renderer draws through a GL that runs on the processor
// (llvmpipe and its kin, as under Xvfb or on a machine without a GPU).
// There SDL's own software renderer costs about half the processor time
// for the same picture (bench/window_rate.sh).
bool DrawsThroughSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  if (!SDL_GL_GetCurrentContext()) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  if (!name) return false;
  const std::string text = Lowercase(reinterpret_cast<const char*>(name));
  for (const char* software : {"llvmpipe", "softpipe", "software rasterizer", "swrast", "swr "})
    if (text.find(software) != std::string::npos) return true;
  return false;
}

// The default renderer, unless it draws through a GL on the processor; a
// renderer the user named (SDL_RENDER_DRIVER) stands.
SDL_Renderer* CreateCheapestRenderer(SDL_Window* sdlWindow) {
  SDL_Renderer* renderer = SDL_CreateRenderer(sdlWindow, -1, 0);
  const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (!renderer || (named && *named) || !DrawsThroughSoftwareGl(renderer)) return renderer;
  SDL_DestroyRenderer(renderer);
  renderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_SOFTWARE);
  return renderer ? renderer : SDL_CreateRenderer(sdlWindow, -1, 0);
}

bool CreateWindow() {
  int width, height;
  InitialWindowSize(width, height);
  // Hidden until the renderer is there: making the renderer may replace the
  // window, which would otherwise flash up twice.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (window.settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window.sdlWindow = SDL_CreateWindow("zoomplay", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!window.sdlWindow) return false;
  window.renderer = CreateCheapestRenderer(window.sdlWindow);
  if (!window.renderer) return false;
  window.frame = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   kDisplayWidth, kDisplayHeight);
  window.blockWidth = kBlockWidth;
  window.blockHeight = window.settings.aspect ? kBlockHeight : kSquareBlockHeight;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(window.renderer, &info);
  window.softwareRenderer = (info.flags & SDL_RENDERER_SOFTWARE) || !(info.flags & SDL_RENDERER_TARGETTEXTURE);
  window.blocks = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    window.softwareRenderer ? SDL_TEXTUREACCESS_STREAMING : SDL_TEXTUREACCESS_TARGET,
                                    window.blockWidth, window.blockHeight);
  if (!window.frame || !window.blocks) return false;
  WatchXWindow();
  SDL_ShowWindow(window.sdlWindow);
  SDL_SetTextureScaleMode(window.frame, SDL_ScaleModeNearest);
  SDL_SetTextureScaleMode(window.blocks, SDL_ScaleModeLinear);
  SDL_DisplayMode mode{};
  int hz = (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) ? mode.refresh_rate : 60;
  window.refreshTicks = window.ticksPerSecond / static_cast<uint64_t>(hz);
  return true;
}

// The largest rectangle of the picture's shape inside the window, centred.
SDL_Rect PictureRect() {
  int ww = 0, wh = 0;
  SDL_GetRendererOutputSize(window.renderer, &ww, &wh);
  const int ph = PictureHeight();
  SDL_Rect r{0, 0, ww, wh};
  if (static_cast<int64_t>(ww) * ph > static_cast<int64_t>(wh) * kDisplayWidth) {
    r.w = wh * kDisplayWidth / ph;
  } else {
    r.h = ww * ph / kDisplayWidth;
  }
  r.x = (ww - r.w) / 2;
  r.y = (wh - r.h) / 2;
  return r;
}

void ColourTable(uint32_t* colours) {
  uint8_t eightBit[kColourRegisterBytes];
  EightBitColours(ColourRegisters(), eightBit);
  for (int i = 0; i < kColourRegisterCount; ++i) {
    const uint8_t* c = eightBit + 3 * i;
    colours[i] = 0xFF000000u | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
  }
}

// Converts the display memory through the colour registers into a texture,
// every pixel a block of bw x bh texels.
void UploadTexture(SDL_Texture* texture, int bw, int bh) {
  uint32_t colours[kColourRegisterCount];
  ColourTable(colours);
  void* texels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &texels, &pitch) != 0) return;
  const uint8_t* memory = DisplayMemory();
  for (int y = 0; y < kDisplayHeight; ++y) {
    auto* first = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(texels) + y * bh * pitch);
    uint32_t* out = first;
    for (int x = 0; x < kDisplayWidth; ++x) {
      const uint32_t c = colours[memory[x + kDisplayWidth * y]];
      for (int k = 0; k < bw; ++k) *out++ = c;
    }
    for (int r = 1; r < bh; ++r)
      std::memcpy(static_cast<uint8_t*>(static_cast<void*>(first)) + r * pitch, first,
                  sizeof(uint32_t) * kDisplayWidth * bw);
  }
  SDL_UnlockTexture(texture);
}

// Draws what the display memory and the registers hold now.
void Draw() {
  if (!window.renderer || window.gone) return;
  const SDL_Rect target = PictureRect();
  SDL_SetRenderDrawColor(window.renderer, 0, 0, 0, 255);
  SDL_RenderClear(window.renderer);
  if (target.w % kDisplayWidth == 0 && target.h % kDisplayHeight == 0) {
    // Whole blocks already: nearest neighbour is exact.
    UploadTexture(window.frame, 1, 1);
    SDL_RenderCopy(window.renderer, window.frame, nullptr, &target);
  } else if (window.softwareRenderer) {
    // Blocks made while converting cost less than a second pass here.
    UploadTexture(window.blocks, window.blockWidth / kDisplayWidth, window.blockHeight / kDisplayHeight);
    SDL_RenderCopy(window.renderer, window.blocks, nullptr, &target);
  } else {
    UploadTexture(window.frame, 1, 1);
    SDL_SetRenderTarget(window.renderer, window.blocks);
    SDL_RenderCopy(window.renderer, window.frame, nullptr, nullptr);
    SDL_SetRenderTarget(window.renderer, nullptr);
    SDL_RenderCopy(window.renderer, window.blocks, nullptr, &target);
  }
  SDL_RenderPresent(window.renderer);
  window.shownOnce = true;
  window.lastPresent = SDL_GetPerformanceCounter();
}

void ToggleFullscreen() {
  const bool full = SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window.sdlWindow, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// PC scan codes of the extended keys; 0 for keys that are not extended.
uint8_t ExtendedScanCode(const SDL_Keysym& key) {
  switch (key.sym) {
    case SDLK_UP: return kScanUp;
    case SDLK_DOWN: return kScanDown;
    case SDLK_LEFT: return kScanLeft;
    case SDLK_RIGHT: return kScanRight;
    case SDLK_HOME: return kScanHome;
    case SDLK_PAGEUP: return kScanPageUp;
    case SDLK_END: return kScanEnd;
    case SDLK_PAGEDOWN: return kScanPageDown;
    case SDLK_INSERT: return kScanInsert;
    case SDLK_DELETE: return kScanDelete;
    case SDLK_F12: return kScanF12;
    default: break;
  }
  if (key.sym >= SDLK_F1 && key.sym <= SDLK_F10) return static_cast<uint8_t>(kScanF1 + (key.sym - SDLK_F1));
  if (!(key.mod & KMOD_NUM)) {
    // The keypad without Num Lock is a second set of cursor keys.
    switch (key.scancode) {
      case SDL_SCANCODE_KP_8: return kScanUp;
      case SDL_SCANCODE_KP_2: return kScanDown;
      case SDL_SCANCODE_KP_4: return kScanLeft;
      case SDL_SCANCODE_KP_6: return kScanRight;
      case SDL_SCANCODE_KP_7: return kScanHome;
      case SDL_SCANCODE_KP_9: return kScanPageUp;
      case SDL_SCANCODE_KP_1: return kScanEnd;
      case SDL_SCANCODE_KP_3: return kScanPageDown;
      case SDL_SCANCODE_KP_0: return kScanInsert;
      case SDL_SCANCODE_KP_PERIOD: return kScanDelete;
      default: break;
    }
  }
  return 0;
}

void KeyDown(const SDL_Keysym& key) {
  const bool alt = key.mod & KMOD_ALT;
  const bool ctrl = key.mod & KMOD_CTRL;
  // Window-level keys: never the program's.
  if (key.sym == SDLK_F11 || (alt && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER))) {
    ToggleFullscreen();
    return;
  }
  if (ctrl && (key.sym == SDLK_c || key.sym == SDLK_PAUSE || key.sym == SDLK_CANCEL)) {
    PressBreak();
    return;
  }
  switch (key.sym) {
    case SDLK_ESCAPE: PressKey(kKeyEscape); return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: PressKey(kKeyEnter); return;
    case SDLK_BACKSPACE: PressKey(kKeyBackspace); return;
    case SDLK_TAB: PressKey(kKeyTab); return;
    default: break;
  }
  if (uint8_t scan = ExtendedScanCode(key)) {
    PressExtendedKey(scan);
    return;
  }
  if (ctrl && key.sym >= SDLK_a && key.sym <= SDLK_z) PressKey(static_cast<uint8_t>(key.sym - SDLK_a + 1));
  // Printable keys arrive as text input, with their shift state applied.
}

void TextInput(const char* text) {
  for (const char* c = text; *c; ++c)
    if (*c >= 32 && *c < 127) PressKey(static_cast<uint8_t>(*c));
}

double NowMs() { return static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 / window.ticksPerSecond; }

// Waits for the step's end, taking the window's events meanwhile, so that a
// window uncovered, resized or closed between steps is answered at once.
void WaitUntil(double when) {
  for (;;) {
    PumpDisplayEvents();
    const double now = NowMs();
    if (now >= when) return;
    const uint64_t left = static_cast<uint64_t>(when - now);
    if (left > 2) SDL_Delay(static_cast<Uint32>(std::min<uint64_t>(left - 1, 5)));
    else if (left >= 1) SDL_Delay(0);
  }
}

// The step just shown has begun; the next may begin when it is due.
void KeepPace() {
  const uint32_t step = ++window.pacedSteps;
  StepStartsAt(window.pacing, step, NowMs());
  WaitUntil(StepDue(window.pacing, step + 1));
}

}  // namespace

void ConfigureDisplay(const DisplaySettings& settings) {
  window.settings = settings;
  if (!settings.window) return;
  window.ticksPerSecond = SDL_GetPerformanceFrequency();
  if (settings.rate > 0) window.pacing = PacingAt(settings.rate);
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (!std::getenv("SDL_VIDEODRIVER")) {
    // The compositor's socket lies in XDG_RUNTIME_DIR: without it the
    // Wayland library only prints its own complaint, and X11 is the way left.
    if (wayland && *wayland && (!runtimeDir || !*runtimeDir)) {
      if (!x11 || !*x11) {
        NoWindow(std::string("WAYLAND_DISPLAY is '") + wayland +
                 "' but XDG_RUNTIME_DIR, where its socket lies, is not set");
        return;
      }
      wayland = nullptr;
    }
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
      NoWindow("no display (DISPLAY is not set)");
      return;
    }
    // Probing for a compositor that is not there only prints noise.
    if (!wayland || !*wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    // SDL says only that its driver is not available.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked) NoWindow(std::string("SDL_VIDEODRIVER names the video driver '") + asked + "', which is not available");
    else if (!wayland || !*wayland) NoWindow(std::string("no X server answers at DISPLAY '") + x11 + "'");
    else NoWindow(SDL_GetError());
    return;
  }
  // Without a display SDL quietly picks a driver that shows nothing.
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string name = driver ? driver : "";
  if (name == "offscreen" || name == "dummy" || name.empty()) {
    SDL_Quit();
    NoWindow(name.empty() ? "no video driver" : "no display (video driver '" + name + "')");
    return;
  }
  window.videoReady = true;
  // The last step of the clean-up list, and not one for a signal handler:
  // nothing of SDL may be called there, and the window goes with the process.
  RegisterShutdown(ShutdownStep::kWindow, ShutdownEntry{[](void*) { ShutdownDisplay(); }, nullptr, nullptr});
}

void ShutdownDisplay() {
  CancelShutdown(ShutdownStep::kWindow);
  // A window destroyed from outside cannot be destroyed again, and without
  // the connection every call would fail anew; the process ends next.
  if (window.gone) return;
  if (window.renderer) SDL_DestroyRenderer(window.renderer);
  if (window.sdlWindow) SDL_DestroyWindow(window.sdlWindow);
  window.renderer = nullptr;
  window.sdlWindow = nullptr;
  window.frame = window.blocks = nullptr;
  if (window.videoReady) SDL_Quit();
  window.videoReady = false;
}

bool EnterGraphicsMode() {
  if (window.videoReady && !window.sdlWindow && !CreateWindow()) {
    const std::string why = SDL_GetError();
    ShutdownDisplay();
    NoWindow(why);
  }
  window.graphicsActive = true;
  RestartPacing(window.pacing);
  return true;
}

// The window stays up between showings, showing the last picture, so one
// showing follows another without flicker; it goes at the end of the run.
void LeaveGraphicsMode() { window.graphicsActive = false; }

bool GraphicsModeActive() { return window.graphicsActive; }

void DisplayMemoryWritten() {
  if (!window.sdlWindow) {
    if (window.failed && window.settings.rate > 0) KeepPace();
    return;
  }
  if (window.settings.rate > 0) {
    Draw();
    KeepPace();  // takes the window's events while it waits
  } else {
    if (SDL_GetPerformanceCounter() - window.lastPresent >= window.refreshTicks) Draw();
    PumpDisplayEvents();
  }
}

void PumpDisplayEvents() {
  if (!window.sdlWindow || window.connectionLost) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        if (!window.closeRequested) PressKey(kKeyEscape);  // closing ends the run as Escape does
        window.closeRequested = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          if (!window.closeRequested) PressKey(kKeyEscape);
          window.closeRequested = true;
        } else if (window.shownOnce && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
          Draw();
        }
        break;
      case SDL_KEYDOWN: KeyDown(event.key.keysym); break;
      case SDL_TEXTINPUT: TextInput(event.text.text); break;
      default: break;
    }
  }
}
