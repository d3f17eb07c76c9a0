/*
 * Turns a key script such as "5:up,40:esc" into pairs of step and key code. ParseKeyScript splits
 * at commas and at each item's first colon, then leaves the two halves to ParseNumber and
 * ParseKey. The first bad item ends the parse with a message that quotes it; keys read before it
 * stay in the vector, so the list is complete only when the result is true.
 */
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "player/player.h"

namespace {

bool ParseNumber(const std::string& text, unsigned long long maximum, unsigned long long& value) {
  // Nineteen digits always fit in 64 bits, so strtoull cannot overflow.
  if (text.empty() || text.size() > 19) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return value <= maximum;
}

bool ParseKey(const std::string& key, int16_t& code) {
  const std::string name = Lowercase(key);
  for (const PlayerKey& named : PlayerKeys()) {
    if (name != named.name && !(named.alias && name == named.alias)) continue;
    code = named.code;
    return true;
  }
  // Case is kept here: A gives 65 and a gives 97. A comma would split the script, so it has to be
  // written #44.
  if (key.size() == 1 && key[0] > 32 && key[0] < 127) code = static_cast<unsigned char>(key[0]);
  else if (key.size() > 1 && key[0] == '#') {
    unsigned long long raw;
    if (!ParseNumber(key.substr(1), 255, raw)) return false;
    code = static_cast<int16_t>(raw);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool ParseKeyScript(const std::string& script, std::vector<ScriptedKey>& keys, std::string& error) {
  keys.clear();
  if (script.empty()) return true;
  size_t start = 0;
  // With <=, a trailing comma still yields an empty item, which is refused.
  while (start <= script.size()) {
    size_t comma = script.find(',', start);
    std::string item = script.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t colon = item.find(':');
    unsigned long long step = 0;
    int16_t code = 0;
    if (colon == std::string::npos || !ParseNumber(item.substr(0, colon), UINT32_MAX, step) || step == 0) {
      error = "bad key press '" + item + "': expected STEP:KEY with STEP a number from 1";
      return false;
    }
    if (!ParseKey(item.substr(colon + 1), code)) {
      error = "bad key '" + item.substr(colon + 1) + "': expected " + KeyScriptKeys();
      return false;
    }
    keys.push_back(ScriptedKey{static_cast<uint32_t>(step), code});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}
