// Player control: start-up, the loop over showings, a showing's sequence,
// the playback loop with its keys and end tests, and the final line; the
// random choice of a recording.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "datafiles/datafiles.h"
#include "export/export.h"
#include "frame/frame.h"
#include "platform/platform.h"

constexpr const char* kDefaultPattern = "zoom*.fra";
constexpr size_t kRecordingNameLength = 12;

// A scripted key press: before the key poll of the given playback step,
// counted over the whole run from 1.
struct ScriptedKey {
  uint32_t step;
  int16_t code;  // 0..255, or kScriptedExtended + scan code, or kScriptedBreak
};
constexpr int16_t kScriptedBreak = -1;
constexpr int16_t kScriptedExtended = 0x100;

struct Run;

// The keys the player knows by name, one row each, in the order the help
// lists them (player/keys.cpp). The key-script parser, its error text and
// the --help footer are made from the table; the tests hold the README's
// key table, the manual page, the page's key map (web/player.js) and
// fuzz/keys.dict to it.
struct PlayerKey {
  const char* name;     // for --keys
  const char* alias;    // a second name for --keys, or null
  int16_t code;         // as scripted: see ScriptedKey
  const char* pageKey;  // the page's name of it (KeyboardEvent.key) when the page passes it on, or null
  const char* label;    // its row in the README's key table, or null for none
  const char* effect;   // what that row says it does
  // What the player does on taking it, or null: the key is then only the
  // last key, which the playback loop ends on for Escape and Enter.
  void (*press)(Run&);
};
std::span<const PlayerKey> PlayerKeys();
// The row of a scripted code, or null when the key has none.
const PlayerKey* PlayerKeyOfCode(int16_t code);
// Every KEY a script may name: "esc, enter, ..., one printable character
// or #N (0..255)".
std::string KeyScriptKeys();

// Parses "STEP:KEY,STEP:KEY,..."; false with a message in error when the
// script is malformed. Keys keep the order in which they are written.
bool ParseKeyScript(const std::string& script, std::vector<ScriptedKey>& keys, std::string& error);

// The places of the live demo, by name.
bool DemoPlaceKnown(const std::string& name);
std::string DemoPlaceNames();
// The knee of the demo's colouring at a deep place, as the recorder chooses
// it for the demo's zoom of the place; 0 (chosen as the zoom starts) for
// the others.
double DemoPlaceKnee(const std::string& name);

struct PlayerOptions {
  std::string argument;  // the recording pattern or name, empty for none
  // Several names on the command line, as a shell hands over the matches of
  // an unquoted pattern: one of them is chosen as a pattern's match would be.
  std::vector<std::string> names;
  // A folder given instead of a pattern: its recordings follow one another
  // as those of the current folder do without one, with its own path file.
  std::string folder;    // ending in '/', empty for none
  std::string pathFile;  // the path file to use; empty: dijuit.dat, found
  bool seeded = false;
  uint32_t seed = 0;
  std::vector<ScriptedKey> keys;
  ExportOptions exportOptions;
  uint64_t stepLimit = 0;  // stop after this many steps, as Escape would (0: none)
  bool demo = false;       // the live zoom: no files, values computed as asked
  std::string demoPlace;   // the demo's place, by name (empty: one at random)
};

// The refill of a recorded showing's step: every pixel that the refill asks
// for takes the recording's next value.
inline void RefillInsertedLines(FrameBuffer frame, uint8_t a, RecordingStream& recording) {
  RefillInsertedLinesInBatches(
      frame, a, [&recording](RefillBatch& batch) { NextRecordedValues(recording, batch.value, batch.count); });
}

// The first word of a command-line argument: cut at its first character of
// code 32 or below.
std::string FirstWord(const std::string& text);

// Plays until the run ends and returns the exit code of the normal end (0);
// fatal failures and Ctrl-Break end the program from within.
int RunPlayer(const PlayerOptions& options);

// The picked recording: a bare name, the folder it was found in ("" for the
// current one) and the size from its directory entry.
struct PickedFile {
  std::string name;
  std::string folder;
  int32_t size = 0;
};

// Chooses one matching regular file at random, each with the same chance,
// with exactly one random draw when anything matches and none otherwise.
// An empty name when nothing matches.
PickedFile PickRandomFile(const std::string& pattern, SearchRecord& search);

// The same choice among names given one by one, in their order: those that
// name no plain file drop out (the names of "skipped"), and of the others
// each has the same chance, with exactly one random draw when any is left.
PickedFile PickRandomName(const std::vector<std::string>& names, std::vector<std::string>& skipped);
