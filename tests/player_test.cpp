/*
 * Checks three pieces of the player in process: the parser of scripted keys, the cut of a
 * command-line word, and the random choice of a recording. The first two run tables of inputs
 * against expected results. The picker tests fill a temporary folder, seed the generator, pick by
 * pattern, then compare name, size, folder and number of draws. Seeding has to come before the
 * picks, since the expected draw counts start from it.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "player/player.h"
#include "testdir.h"

// ---------------------------------------------------------------------------
// Key scripts

namespace {

// Codes arrive as int so that the tables can mix characters, plain numbers and sums of constants.
// The cast is spelled out because braces refuse an implicit narrowing.
std::vector<ScriptedKey> Keys(std::initializer_list<std::pair<uint32_t, int>> list) {
  std::vector<ScriptedKey> keys;
  for (auto [step, code] : list) keys.push_back(ScriptedKey{step, static_cast<int16_t>(code)});
  return keys;
}

}  // namespace

// Found by argument-dependent lookup from the vector comparisons and gtest's
// printer, so they live beside ScriptedKey.
static bool operator==(const ScriptedKey& l, const ScriptedKey& r) { return l.step == r.step && l.code == r.code; }
// Prints the code as a number, so a failed "1:esc" shows as 1:27.
static std::ostream& operator<<(std::ostream& out, const ScriptedKey& k) { return out << k.step << ":" << k.code; }

TEST(KeyScriptParse, ValidScripts) {
  constexpr int up = kScriptedExtended + kScanUp;
  constexpr int down = kScriptedExtended + kScanDown;
  struct Case {
    const char* script;
    std::vector<ScriptedKey> keys;
  };
  // A key's name is matched in either case, while a single character stands for itself and keeps
  // its case. Only the first colon separates, so "5::" is the colon key at step 5. A # introduces
  // a decimal code from 0 to 255.
  const Case cases[] = {
      {"", {}},
      {"1:esc", Keys({{1, 27}})},
      {"3:ESC", Keys({{3, 27}})},
      {"2:enter", Keys({{2, 13}})},
      {"7:up", Keys({{7, up}})},
      {"7:down", Keys({{7, down}})},
      {"9:break", Keys({{9, kScriptedBreak}})},
      {"4:space", Keys({{4, 32}})},
      {"4:a", Keys({{4, 'a'}})},
      {"4:Q", Keys({{4, 'Q'}})},
      {"5::", Keys({{5, ':'}})},
      {"5:#", Keys({{5, '#'}})},
      {"6:#0", Keys({{6, 0}})},
      {"6:#27", Keys({{6, 27}})},
      {"6:#255", Keys({{6, 255}})},
      {"4294967295:esc", Keys({{4294967295u, 27}})},
      // Same step twice, and steps out of order, stay as written.
      {"5:up,5:up", Keys({{5, up}, {5, up}})},
      {"9:esc,3:a,3:down", Keys({{9, 27}, {3, 'a'}, {3, down}})},
  };
  for (const Case& c : cases) {
    std::vector<ScriptedKey> keys{ScriptedKey{99, 99}};  // must be replaced, not appended to
    std::string error;
    EXPECT_TRUE(ParseKeyScript(c.script, keys, error)) << c.script << ": " << error;
    EXPECT_EQ(keys, c.keys) << c.script;
  }
}

TEST(KeyScriptParse, InvalidScriptsExplainWhy) {
  // Steps count from 1 and must fit 32 bits, so 0 and 4294967296 fail. An empty script is valid,
  // but an empty entry beside a comma is not.
  for (const char* script :
       {"esc", "5", "5:", ":esc", "0:esc", "-1:esc", "x:esc", "5:escape!", "5:foo", "5:#256", "5:#-1", "5:#x",
        "5: ", "5:\x01", "5:esc,", ",5:esc", "5:esc,,6:up", "4294967296:esc", "5:ab"}) {
    std::vector<ScriptedKey> keys;
    std::string error;
    EXPECT_FALSE(ParseKeyScript(script, keys, error)) << script;
    EXPECT_FALSE(error.empty()) << script;
  }
}

// ---------------------------------------------------------------------------
// The command-line word

TEST(FirstWordCut, CutsAtTheFirstBlankOrControlCharacter) {
  struct Case {
    // Strings rather than char pointers, because one input holds a zero byte in its middle.
    std::string text, word;
  };
  // The literal after \x01 is split because a hex escape takes in every hex digit that follows,
  // and "b" is one. Leading blanks are not skipped: they give an empty word.
  const Case cases[] = {
      {"zoom1.fra", "zoom1.fra"},
      {"zoom1.fra rest", "zoom1.fra"},
      {"zoom1.fra\tx", "zoom1.fra"},
      {"zoom1.fra\r\n", "zoom1.fra"},
      {"a\x01"
       "b",
       "a"},
      {" lead", ""},
      {"", ""},
      {"!~\x7f", "!~\x7f"},
      // Bytes above 127 are characters, not separators.
      {"caf\xc3\xa9.fra x", "caf\xc3\xa9.fra"},
      {std::string("ab\0cd", 5), "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstWord(c.text), c.word) << c.text;
}

// ---------------------------------------------------------------------------
// Recording picker

namespace {

// Matching names of a folder in the order the system lists them.
std::vector<std::string> ListedFra(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // The length test comes first: for a shorter name the subtraction would wrap and substr would
    // throw.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".fra") names.push_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace

class PickerChoice : public ::testing::Test {
 protected:
  TempDir dir;
  // One record serves every pick of a test, so a later pick also shows that nothing lingers from
  // the one before.
  SearchRecord search;
  // Runs even after a failed ASSERT, and before the members are destroyed.
  void TearDown() override { EndSearch(search); }

  PickedFile Pick(const std::string& pattern) { return PickRandomFile(pattern, search); }
};

TEST_F(PickerChoice, SingleMatchIsReturnedWithOneDraw) {
  dir.Write("zoom1.fra", std::vector<uint8_t>(321));
  SeedRandom(1);
  PickedFile picked = Pick(dir.path + "/zoom*.fra");
  EXPECT_EQ(picked.name, "zoom1.fra");
  EXPECT_EQ(picked.size, 321);
  // A single candidate still costs a draw; a shortcut around it would fail here.
  EXPECT_EQ(RandomDrawCount(), 1u);
}

TEST_F(PickerChoice, NoMatchGivesEmptyNameAndNoDraw) {
  dir.Write("other.fra", std::vector<uint8_t>(3));
  SeedRandom(1);
  EXPECT_TRUE(Pick(dir.path + "/zoom*.fra").name.empty());
  EXPECT_TRUE(Pick(dir.path + "/missing/zoom*.fra").name.empty());
  EXPECT_TRUE(Pick(dir.path + "/").name.empty());
  EXPECT_EQ(RandomDrawCount(), 0u);
}

TEST_F(PickerChoice, OnlyRegularVisibleFilesAreChosen) {
  dir.Write(".zoom1.fra", std::vector<uint8_t>(1));
  ASSERT_EQ(mkdir(dir.File("zoom2.fra").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.File("zoom3.fra").c_str(), 0644), 0);
  dir.Write("zoom4.fra", std::vector<uint8_t>(4));
  // Being read-only must not rule a file out.
  ASSERT_EQ(chmod(dir.File("zoom4.fra").c_str(), 0444), 0);
  SeedRandom(5);
  // "*.fra" takes the dot-name too, were it not hidden.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Pick(dir.path + "/*.fra").name, "zoom4.fra");
  // One draw per pick: the entries passed over cost none.
  EXPECT_EQ(RandomDrawCount(), 20u);
}

TEST_F(PickerChoice, DrawPicksThatPositionInListingOrder) {
  // Sizes tell the files apart, so the size must come with the name.
  dir.Write("zoomb.fra", std::vector<uint8_t>(200));
  dir.Write("zooma.fra", std::vector<uint8_t>(100));
  dir.Write("zoomc.fra", std::vector<uint8_t>(300));
  // Listed only after the last write, since a new file may change the order.
  const std::vector<std::string> listed = ListedFra(dir.path);
  ASSERT_EQ(listed.size(), 3u);
  const std::map<std::string, int32_t> sizes = {{"zooma.fra", 100}, {"zoomb.fra", 200}, {"zoomc.fra", 300}};
  std::set<uint32_t> positions;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SeedRandom(seed);
    const uint32_t r = RandomInteger(3);
    positions.insert(r);
    // Seeding again replays the draw just previewed. If r is 1, the pick must return the second
    // name listed.
    SeedRandom(seed);
    PickedFile picked = Pick(dir.path + "/zoom*.fra");
    EXPECT_EQ(picked.name, listed[r]) << "seed " << seed;
    EXPECT_EQ(picked.size, sizes.at(listed[r])) << "seed " << seed;
  }
  EXPECT_EQ(positions.size(), 3u) << "the seeds should reach every position";
}

TEST_F(PickerChoice, EveryMatchIsChosenAboutEquallyOften) {
  for (const char* name : {"zoom1.fra", "zoom2.fra", "zoom3.fra"}) dir.Write(name, std::vector<uint8_t>(1));
  // A fixed seed makes the counts repeatable. Each name expects 1000 of the 3000 picks, with a
  // standard deviation of about 26, so the bounds of 150 either way are wide.
  SeedRandom(12345);
  std::map<std::string, int> counts;
  for (int i = 0; i < 3000; ++i) ++counts[Pick(dir.path + "/zoom*.fra").name];
  // A failed pick would be counted under the empty name and show up as a fourth key.
  ASSERT_EQ(counts.size(), 3u);
  for (const auto& [name, count] : counts) {
    EXPECT_GT(count, 850) << name;
    EXPECT_LT(count, 1150) << name;
  }
}

TEST_F(PickerChoice, PatternWithFolderGivesBareNameAndTheFolder) {
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  dir.Write("sub/zoom1.fra", std::vector<uint8_t>(77));
  // The same name in both folders, so only the size tells which one was searched.
  dir.Write("zoom1.fra", std::vector<uint8_t>(5));
  WorkingDirectory here(dir.path);
  SeedRandom(1);
  PickedFile picked = Pick("sub/zoom*.fra");
  EXPECT_EQ(picked.name, "zoom1.fra");
  // The slash stays, so folder and name join directly into a path.
  EXPECT_EQ(picked.folder, "sub/");
  EXPECT_EQ(picked.size, 77);

  picked = Pick("zoom*.fra");
  EXPECT_EQ(picked.folder, "");
  EXPECT_EQ(picked.size, 5);
}
