/*
 * Keeps the player's keys in one constant table that serves look-ups by code, the parsing of key
 * scripts, and the key names in help and error texts. A row ties the names a script may use to a
 * key code, to help words and, for the palette keys, to the function that acts on a Run. The table
 * is static, so pointers and spans into it stay valid for the whole run.
 */
#include "player/showing.h"

namespace {

void LowerSpeed(Run& run) { LowerPaletteSpeed(run.tempo); }
void RaiseSpeed(Run& run) { RaisePaletteSpeed(run.tempo); }

constexpr int16_t Extended(uint8_t scanCode) { return static_cast<int16_t>(kScriptedExtended + scanCode); }

constexpr PlayerKey kPlayerKeys[] = {
    {"esc", "escape", kKeyEscape, "Escape", "Escape", "end the program", nullptr},
    {"enter", "return", kKeyEnter, "Enter", "Enter",
     "end this recording (the next one starts when no PATTERN was given)", nullptr},
    {"up", nullptr, Extended(kScanUp), "ArrowUp", "Up", "palette speed - 1 (negative speeds feed new drift colours)",
     LowerSpeed},
    {"down", nullptr, Extended(kScanDown), "ArrowDown", "Down",
     "palette speed + 1 (positive speeds rotate the palette)", RaiseSpeed},
    {"left", nullptr, Extended(kScanLeft), nullptr, nullptr, nullptr, nullptr},
    {"right", nullptr, Extended(kScanRight), nullptr, nullptr, nullptr, nullptr},
    // Taken from the keyboard's queue, it ends the program there.
    {"break", nullptr, kScriptedBreak, nullptr, "Ctrl-C, Ctrl-Break", "Ctrl-Break: `^C`, exit code 255", nullptr},
    // The code the loop holds when no key was taken (kNoKey).
    {"space", nullptr, kKeySpace, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

std::span<const PlayerKey> PlayerKeys() { return kPlayerKeys; }

// Null for a code that has no row.
const PlayerKey* PlayerKeyOfCode(int16_t code) {
  for (const PlayerKey& key : kPlayerKeys)
    if (key.code == code) return &key;
  return nullptr;
}

std::string KeyScriptKeys() {
  std::vector<std::string> keys;
  // Aliases are left out of this list, though ParseKey takes them too.
  for (const PlayerKey& key : kPlayerKeys) keys.push_back(key.name);
  keys.push_back("one printable character");
  keys.push_back("#N (0..255)");
  return JoinList(keys, " or ");
}
