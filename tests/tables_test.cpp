#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "export/export.h"
#include "player/player.h"
#include "testdir.h"

namespace {

std::string SourceFile(const std::string& name) {
  const std::vector<uint8_t> bytes = ReadBytes(std::string(ZOOMPLAY_SOURCE_DIR) + "/" + name);
  return std::string(bytes.begin(), bytes.end());
}

// The text from the first line that starts with `first` up to the first
// line after it that starts with `end` (or the end of the text).
std::string Section(const std::string& text, const std::string& first, const std::string& end) {
  const size_t from = text.find("\n" + first);
  if (from == std::string::npos) return "";
  const size_t to = text.find("\n" + end, from + 1);
  return text.substr(from + 1, to == std::string::npos ? std::string::npos : to - from);
}

// The rows of a Markdown table: the cells of each line that starts with '|'
// after the header and its rule, up to the first line that does not.
std::vector<std::vector<std::string>> MarkdownRows(const std::string& text, const std::string& header) {
  std::vector<std::vector<std::string>> rows;
  size_t at = text.find("\n" + header + "\n");
  if (at == std::string::npos) return rows;
  at = text.find('\n', text.find('\n', at + 1) + 1) + 1;  // past the header and the rule
  while (at < text.size() && text[at] == '|') {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    std::vector<std::string> cells;
    size_t cell = 1;
    // A cell ends at a '|' that is no escaped one ("\|" inside code).
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] != '|' || line[i - 1] == '\\') continue;
      std::string content = line.substr(cell, i - cell);
      content.erase(0, content.find_first_not_of(' '));
      content.erase(content.find_last_not_of(' ') + 1);
      cells.push_back(content);
      cell = i + 1;
    }
    rows.push_back(cells);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return rows;
}

std::vector<std::string> Matches(const std::string& text, const std::string& pattern, int group = 1) {
  std::vector<std::string> found;
  const std::regex expression(pattern);
  for (auto m = std::sregex_iterator(text.begin(), text.end(), expression); m != std::sregex_iterator(); ++m)
    found.push_back((*m)[group].str());
  return found;
}

std::vector<std::string> KeyNames() {
  std::vector<std::string> names;
  for (const PlayerKey& key : PlayerKeys()) names.push_back(key.name);
  return names;
}

}  // namespace

// ---------------------------------------------------------------------------
// The key table and what names the keys

TEST(KeyTable, NamesAndCodesAreUniqueAndFindTheirRow) {
  std::set<std::string> names;
  for (const PlayerKey& key : PlayerKeys()) {
    EXPECT_TRUE(names.insert(key.name).second) << key.name;
    if (key.alias) {
      EXPECT_TRUE(names.insert(key.alias).second) << key.alias;
    }
    EXPECT_EQ(PlayerKeyOfCode(key.code), &key) << key.name;
    EXPECT_EQ(Lowercase(key.name), key.name);
    EXPECT_EQ(key.label == nullptr, key.effect == nullptr) << key.name;
    std::vector<ScriptedKey> scripted;
    std::string error;
    ASSERT_TRUE(ParseKeyScript(std::string("1:") + key.name, scripted, error)) << error;
    EXPECT_EQ(scripted.at(0).code, key.code) << key.name;
    if (key.alias) {
      ASSERT_TRUE(ParseKeyScript(std::string("1:") + key.alias, scripted, error)) << error;
      EXPECT_EQ(scripted.at(0).code, key.code) << key.alias;
    }
  }
  EXPECT_EQ(PlayerKeyOfCode('a'), nullptr);
}

// What zoomplay says of keys comes from the table: the key-script paragraph
// of --help, the error for a key it does not know, and the keys of the
// description.
TEST(KeyTable, HelpAndErrorNameEveryKey) {
  TempDir dir;
  const ProgramResult help = RunZoomplay({"--help"}, dir.path);
  ASSERT_EQ(help.exitCode, 0);
  std::string unwrapped = help.out;
  for (char& c : unwrapped)
    if (c == '\n') c = ' ';
  EXPECT_NE(unwrapped.find("KEY is " + KeyScriptKeys() + "."), std::string::npos) << help.out;
  const std::string description = Section(help.out, "Keys:", "\n");
  for (const PlayerKey& key : PlayerKeys()) {
    EXPECT_NE(KeyScriptKeys().find(std::string(key.name) + ", "), std::string::npos) << key.name;
    if (!key.label) continue;
    const std::string firstLabel = std::string(key.label).substr(0, std::string(key.label).find(','));
    EXPECT_NE(description.find(firstLabel), std::string::npos) << firstLabel << " in " << description;
  }
  const ProgramResult bad = RunZoomplay({"--keys", "1:nokey"}, dir.path);
  EXPECT_EQ(bad.exitCode, kExitUsage);
  EXPECT_EQ(bad.err, "zoomplay: --keys: bad key 'nokey': expected " + KeyScriptKeys() + "\n");
}

// The key tables of the README and of the manual have a row for each key
// with a label, saying what the key does, and besides them only the
// window's own keys.
TEST(KeyTable, ReadmeAndManualKeyTablesAgree) {
  for (const char* document : {"README.md", "docs/manual.md"}) {
    SCOPED_TRACE(document);
    std::map<std::string, std::string> rows;
    for (const auto& cells : MarkdownRows(SourceFile(document), "| key | effect |")) {
      ASSERT_EQ(cells.size(), 2u);
      rows[cells[0]] = cells[1];
    }
    ASSERT_FALSE(rows.empty()) << "no key table";
    for (const PlayerKey& key : PlayerKeys()) {
      if (!key.label) continue;
      ASSERT_TRUE(rows.count(key.label)) << "no row for " << key.label;
      EXPECT_EQ(rows[key.label], key.effect) << key.label;
      rows.erase(key.label);
    }
    // Fullscreen belongs to the window: the program never sees those keys.
    rows.erase("Alt+Enter, F11");
    for (const auto& [label, effect] : rows) ADD_FAILURE() << "the row " << label << " has no key";
  }
}

// The manual page names the same keys for --keys, in the same order, and
// has an entry for each key of the README's table.
TEST(KeyTable, ManualPageAgrees) {
  const std::string page = SourceFile("dist/man/zoomplay.1.in");
  const std::string keysOption = Section(page, ".BI \\-\\-keys", ".TP");
  const std::string listed = keysOption.substr(0, keysOption.find("one\nprintable"));
  EXPECT_EQ(Matches(listed.substr(listed.find("is ")), R"(\\fB([a-z]+)\\fR)"), KeyNames()) << keysOption;
  const std::string keysSection = Section(page, ".SH KEYS", ".SH FILES");
  for (const PlayerKey& key : PlayerKeys()) {
    if (!key.label) continue;
    std::string label = std::string(key.label).substr(0, std::string(key.label).find(','));
    label = std::regex_replace(label, std::regex("-"), "\\-");
    EXPECT_NE(keysSection.find(label), std::string::npos) << label << " in " << keysSection;
  }
}

// The page passes on the keys of the table that have a page name, each with
// the table's code and script name (its key scripts replay a run).
TEST(KeyTable, PageKeyMapAgrees) {
  const std::string script = SourceFile("web/player.js");
  const std::regex row(R"(\['(\w+)', (0x100 \+ )?(\d+), '(\w+)'\])");
  std::map<std::string, std::pair<int, std::string>> page;
  for (auto m = std::sregex_iterator(script.begin(), script.end(), row); m != std::sregex_iterator(); ++m)
    page[(*m)[1]] = {((*m)[2].matched ? kScriptedExtended : 0) + std::stoi((*m)[3]), (*m)[4]};
  ASSERT_FALSE(page.empty()) << "no kPageKeys in web/player.js";
  for (const PlayerKey& key : PlayerKeys()) {
    if (!key.pageKey) continue;
    ASSERT_TRUE(page.count(key.pageKey)) << key.pageKey << " is not in the page's kPageKeys";
    EXPECT_EQ(page[key.pageKey].first, key.code) << key.pageKey;
    EXPECT_EQ(page[key.pageKey].second, key.name) << key.pageKey;
    page.erase(key.pageKey);
  }
  for (const auto& [name, code] : page) ADD_FAILURE() << "the page passes on " << name << ", which the table lacks";
}

// The fuzzer's dictionary holds every name of the table, the raw codes of
// the extended keys that do something, and the script's punctuation. On a
// mismatch the message is the file as it should be.
TEST(KeyTable, FuzzDictionaryAgrees) {
  std::vector<std::string> words;
  for (const PlayerKey& key : PlayerKeys()) {
    words.push_back(key.name);
    if (key.alias) words.push_back(key.alias);
  }
  for (const char* word : {":", ",", "#", "#0"}) words.push_back(word);
  for (const PlayerKey& key : PlayerKeys()) {
    if (key.code < kScriptedExtended || !key.press) continue;
    char raw[8];
    std::snprintf(raw, sizeof raw, "#%d", key.code - kScriptedExtended);
    words.push_back(raw);
  }
  for (const char* word : {"#255", "1:"}) words.push_back(word);
  std::string expected =
      "# Words of the key script (STEP:KEY,...), for the fuzzer's mutations.\n"
      "# tests/tables_test.cpp holds them to the key table (src/player/keys.cpp).\n";
  for (const std::string& word : words) expected.append("\"").append(word).append("\"\n");
  EXPECT_EQ(SourceFile("fuzz/keys.dict"), expected) << "fuzz/keys.dict should read:\n" << expected;
}

// ---------------------------------------------------------------------------
// The text helpers of the help texts and messages

TEST(Text, ListsJoinWithCommasAndTheLastSeparator) {
  struct Case {
    std::vector<std::string> items;
    const char* last;
    const char* joined;
  };
  const Case cases[] = {
      {{}, " or ", ""},
      {{"a"}, " or ", "a"},
      {{"a", "b"}, " or ", "a or b"},
      {{".gif", ".mp4", ".mkv", ".webm", ".y4m"}, " or ", ".gif, .mp4, .mkv, .webm or .y4m"},
      {{"x, y (z)", "w"}, ", or ", "x, y (z), or w"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinList(c.items, c.last), c.joined);
}

TEST(Text, ParagraphsFillLinesUpToTheWidth) {
  struct Case {
    const char* text;
    size_t width;
    const char* wrapped;
  };
  const Case cases[] = {
      {"", 10, ""},
      {"one", 10, "one"},
      {"one two three", 7, "one two\nthree"},
      {"one two three", 8, "one two\nthree"},
      {"one two three", 13, "one two three"},
      // Line breaks and runs of blanks in the text count as one blank.
      {"one\ntwo  three", 80, "one two three"},
      // A word longer than the width keeps a line of its own.
      {"a longerthanwidth b", 5, "a\nlongerthanwidth\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, c.width), c.wrapped) << c.text;
}

// ---------------------------------------------------------------------------
// The export format table and what names the formats

namespace {

std::vector<const ExportFormatRow*> FileFormats() {
  std::vector<const ExportFormatRow*> files;
  for (const ExportFormatRow& row : ExportFormats())
    if (row.extension) files.push_back(&row);
  return files;
}

}  // namespace

TEST(ExportFormatTable, EveryFormatHasOneRowAndIsChosenByItsName) {
  std::set<ExportFormat> formats;
  std::set<std::string> extensions;
  for (const ExportFormatRow& row : ExportFormats()) {
    EXPECT_TRUE(formats.insert(row.format).second) << static_cast<int>(row.format);
    EXPECT_EQ(&ExportFormatOf(row.format), &row);
    EXPECT_EQ(IsVideoFormat(row.format), row.muxer != nullptr);
    EXPECT_EQ(row.newState == nullptr, row.freeState == nullptr);
    EXPECT_NE(row.start, nullptr);
    if (!row.extension) continue;
    EXPECT_TRUE(extensions.insert(row.extension).second) << row.extension;
    EXPECT_EQ(Lowercase(row.extension), row.extension);
    for (const std::string& name : {"zoom." + std::string(row.extension), "a/ZOOM." + std::string(row.extension)}) {
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (const std::string& target : {name, upper}) {
        ExportFormat chosen = ExportFormat::kNone;
        std::string error;
        EXPECT_TRUE(ChooseExportFormat(target, chosen, error)) << target << ": " << error;
        EXPECT_EQ(chosen, row.format) << target;
      }
    }
  }
  ExportFormat chosen = ExportFormat::kGif;
  std::string error;
  EXPECT_FALSE(ChooseExportFormat("zoom.avi", chosen, error));
  for (const std::string& name : ExportFileNames(".")) EXPECT_NE(error.find(name), std::string::npos) << error;
}

// zoomplay's help names every file format in the --export line and the
// footer, and its checks follow the table: --video-size only with a video,
// --rate 0 refused where the frame rate is fixed.
TEST(ExportFormatTable, HelpAndOptionChecksFollowTheTable) {
  TempDir dir;
  const ProgramResult help = RunZoomplay({"--help"}, dir.path);
  ASSERT_EQ(help.exitCode, 0);
  const std::string exportOption = Section(help.out, "  --export", "  --every");
  const std::string footer = Section(help.out, "Export:", "\n");
  for (const ExportFormatRow* row : FileFormats()) {
    const std::string name = "FILE." + std::string(row->extension);
    EXPECT_NE(exportOption.find(name), std::string::npos) << name << " in " << exportOption;
    EXPECT_NE(footer.find(name), std::string::npos) << name << " in " << footer;
    EXPECT_NE(footer.find(std::string("(") + row->kind + ")"), std::string::npos) << row->kind;
  }
  const std::string videos = JoinList(ExportFileNames(".", true), " or ");
  for (const ExportFormatRow* row : FileFormats()) {
    const std::string target = dir.File(std::string("zoom.") + row->extension);
    const ProgramResult sized = RunZoomplay({"--export", target, "--video-size", "64x48", "--rate", "0"}, dir.path);
    EXPECT_EQ(sized.exitCode, kExitUsage) << target;
    const bool refusedSize = sized.err == "zoomplay: --video-size needs --export with a " + videos + " file\n";
    EXPECT_EQ(refusedSize, row->muxer == nullptr) << sized.err;
    const ProgramResult unpaced = RunZoomplay({"--export", target, "--rate", "0"}, dir.path);
    EXPECT_EQ(unpaced.exitCode, kExitUsage) << target;
    const bool refusedRate = unpaced.err.find("--rate 0 has no frame rate for '" + target + "'") != std::string::npos;
    EXPECT_EQ(refusedRate, row->fixedRate) << unpaced.err;
  }
}

// The export table of the manual (docs/manual.md), the manual page, the
// bash completion and the fuzzer's words of the command line name every file
// format the table has.
TEST(ExportFormatTable, FilesThatNameTheFormatsAgree) {
  std::string written;
  for (const auto& cells : MarkdownRows(SourceFile("docs/manual.md"), "| name | written |"))
    written += cells.at(0) + "\n";
  const std::string page = SourceFile("dist/man/zoomplay.1.in");
  const std::string exportOption = Section(page, ".BI \\-\\-export", ".TP");
  const std::string fuzzWords = SourceFile("fuzz/zoomplay.dict");
  std::vector<std::string> extensions;
  for (const ExportFormatRow* row : FileFormats()) {
    extensions.push_back(row->extension);
    EXPECT_NE(fuzzWords.find("\"a." + std::string(row->extension) + "\\x00\""), std::string::npos)
        << row->extension << " in fuzz/zoomplay.dict";
    EXPECT_NE(written.find("`*." + std::string(row->extension) + "`"), std::string::npos)
        << row->extension << " in the export table of docs/manual.md:\n"
        << written;
    EXPECT_NE(exportOption.find("\\fIFILE\\fB." + std::string(row->extension) + "\\fR"), std::string::npos)
        << row->extension << " in " << exportOption;
  }
  std::string pattern;
  for (const std::string& extension : extensions) pattern += (pattern.empty() ? "" : "|") + extension;
  EXPECT_NE(SourceFile("dist/completions/zoomplay").find("_filedir '@(" + pattern + ")'"), std::string::npos)
      << pattern;
}
