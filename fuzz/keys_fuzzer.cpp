// libFuzzer target: the key script of --keys, the whole input as the text.
// A script that parses must parse again, written out in the script's own
// words, to the same presses: the parser gives only keys that a script can
// name, at steps from 1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "player/player.h"

namespace {

// A key of the key table by its name, any other code as #N.
std::string KeyName(int16_t code) {
  if (const PlayerKey* key = PlayerKeyOfCode(code)) return key->name;
  return "#" + std::to_string(code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);
  std::vector<ScriptedKey> keys;
  std::string error;
  if (!ParseKeyScript(script, keys, error)) {
    if (error.empty()) CheckFailed("a script is refused without a message");
    return 0;
  }
  std::string written;
  for (const ScriptedKey& key : keys) {
    if (key.step == 0) CheckFailed("a press at step 0");
    written += (written.empty() ? "" : ",") + std::to_string(key.step) + ":" + KeyName(key.code);
  }
  std::vector<ScriptedKey> again;
  if (!ParseKeyScript(written, again, error)) CheckFailed("'" + written + "' does not parse: " + error);
  if (again.size() != keys.size()) CheckFailed("'" + written + "' parses to another number of presses");
  for (size_t i = 0; i < keys.size(); ++i)
    if (again[i].step != keys[i].step || again[i].code != keys[i].code)
      CheckFailed("'" + written + "' parses otherwise");
  return 0;
}
