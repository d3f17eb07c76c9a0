#include "platform/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <deque>

#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/shutdown.h"

namespace {

constexpr int16_t kBreakEntry = -1;

std::deque<int16_t> queue;
// Read by the signal handler, hence the type.
volatile sig_atomic_t terminalRaw = 0;
termios savedTerminal{};

// Turns what the terminal sent into key codes. An escape sequence of a
// cursor or function key becomes 0 and its scan code; an Escape with nothing
// behind it is the Escape key.
void TranslateTerminalBytes(const uint8_t* bytes, size_t count) {
  size_t i = 0;
  while (i < count) {
    uint8_t b = bytes[i++];
    if (b == kKeyBreak) {
      PressBreak();
    } else if (b == '\r' || b == '\n') {
      PressKey(kKeyEnter);
    } else if (b == kKeyEscape && i < count && (bytes[i] == '[' || bytes[i] == 'O')) {
      ++i;
      uint8_t number = 0;
      while (i < count && bytes[i] >= '0' && bytes[i] <= '9')
        number = static_cast<uint8_t>(number * 10 + (bytes[i++] - '0'));
      while (i < count && bytes[i] == ';') {
        ++i;
        while (i < count && bytes[i] >= '0' && bytes[i] <= '9') ++i;
      }
      if (i >= count) break;
      uint8_t final = bytes[i++];
      uint8_t scan = 0;
      switch (final) {
        case 'A': scan = kScanUp; break;
        case 'B': scan = kScanDown; break;
        case 'C': scan = kScanRight; break;
        case 'D': scan = kScanLeft; break;
        case 'H': scan = kScanHome; break;
        case 'F': scan = kScanEnd; break;
        case 'P': scan = kScanF1; break;
        case 'Q': scan = kScanF1 + 1; break;
        case 'R': scan = kScanF1 + 2; break;
        case 'S': scan = kScanF1 + 3; break;
        case '~':
          switch (number) {
            case 1:
            case 7: scan = kScanHome; break;
            case 2: scan = kScanInsert; break;
            case 3: scan = kScanDelete; break;
            case 4:
            case 8: scan = kScanEnd; break;
            case 5: scan = kScanPageUp; break;
            case 6: scan = kScanPageDown; break;
            case 15:
              scan = kScanF1 + 4;
              break;  // F5
            // F6..F10
            case 17:
            case 18:
            case 19:
            case 20:
            case 21: scan = static_cast<uint8_t>(kScanF1 + 5 + number - 17); break;
            default: break;
          }
          break;
        default: break;
      }
      if (scan) PressExtendedKey(scan);
    } else {
      PressKey(b);
    }
  }
}

void PumpTerminal(bool wait) {
  if (!terminalRaw) return;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, wait ? -1 : 0) <= 0 || !(p.revents & POLLIN)) return;
  uint8_t bytes[256];
  ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
  if (got > 0) TranslateTerminalBytes(bytes, static_cast<size_t>(got));
}

}  // namespace

void PressKey(uint8_t code) { queue.push_back(code); }

void PressExtendedKey(uint8_t scanCode) {
  queue.push_back(0);
  queue.push_back(scanCode);
}

void PressBreak() { queue.push_back(kBreakEntry); }

void ClearKeyboard() { queue.clear(); }

bool KeyWaiting() {
  if (queue.empty()) {
    PumpDisplayEvents();
    PumpTerminal(false);
  }
  return !queue.empty();
}

uint8_t NextKeyCode() {
  while (queue.empty()) {
    PumpDisplayEvents();
    if (!queue.empty()) break;
    if (!terminalRaw) return kKeyEscape;  // nothing can ever arrive
    PumpTerminal(true);
  }
  int16_t code = queue.front();
  queue.pop_front();
  if (code == kBreakEntry) EndOnBreak();
  return static_cast<uint8_t>(code);
}

// Only async-signal-safe calls: it also runs in the signal handler.
void RestoreTerminal() {
  if (terminalRaw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalRaw = 0;
  }
}

namespace {
void RestoreTerminalStep(void*) { RestoreTerminal(); }
}  // namespace

void OpenTerminalKeyboard() {
  // Registered even without a terminal: the run then still ends on a
  // signal through the clean-up list, with its exit code.
  RegisterShutdown(ShutdownStep::kTerminal, ShutdownEntry{RestoreTerminalStep, RestoreTerminalStep, nullptr});
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  termios raw = savedTerminal;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON | INLCR | IGNCR);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Marked before the change: a signal that comes in between then gives
  // back the saved state instead of leaving the raw one in place.
  terminalRaw = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) terminalRaw = 0;
}
