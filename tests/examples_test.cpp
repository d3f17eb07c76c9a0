// The recordings the documents show how to make: every zoomrec command of
// the README, the manual and the manual pages, read from the documents
// themselves, is run, and the zoom it makes must still show detail at its
// last frame (a documented example that fades to one colour teaches
// nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "deep/deep.h"
#include "frame/frame.h"
#include "platform/png.h"
#include "testdir.h"

namespace {

std::string SourceFile(const std::string& name) {
  const std::vector<uint8_t> bytes = ReadBytes(std::string(ZOOMPLAY_SOURCE_DIR) + "/" + name);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& command) {
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The zoomrec commands of a line of shell ("a && b", a comment after "#"),
// each as its arguments; only those that write a recording.
void TakeCommands(std::string line, std::vector<std::vector<std::string>>& commands) {
  line = line.substr(0, line.find(" #"));
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find("&&", start);
    if (end == std::string::npos) end = line.size();
    std::vector<std::string> words = Split(line.substr(start, end - start));
    start = end + 2;
    if (words.empty() || !(words[0] == "zoomrec" || words[0].ends_with("/zoomrec"))) continue;
    words.erase(words.begin());
    // A synopsis ("[OPTION]... OUTPUT.fra") is no example.
    const bool synopsis = std::any_of(words.begin(), words.end(), [](const std::string& word) {
      return word.find('[') != std::string::npos || word.find("...") != std::string::npos;
    });
    if (!synopsis && !words.empty() && words.back().ends_with(".fra")) commands.push_back(words);
  }
}

// Markdown: the lines of code blocks (indented by four blanks). Manual
// pages: the tags of the EXAMPLES section, their "\-" made "-".
std::vector<std::vector<std::string>> DocumentedRecordings() {
  std::vector<std::vector<std::string>> commands;
  for (const char* page : {"README.md", "docs/manual.md"})
    for (const std::string& line : Lines(SourceFile(page)))
      if (line.rfind("    ", 0) == 0) TakeCommands(line, commands);
  for (const char* page : {"dist/man/zoomplay.1.in", "dist/man/zoomrec.1.in"}) {
    const std::string text = SourceFile(page);
    const size_t examples = text.find("\n.SH EXAMPLES\n");
    if (examples == std::string::npos) continue;
    const std::string section = text.substr(examples, text.find("\n.SH ", examples + 1) - examples);
    for (const std::string& line : Lines(section))
      if (line.rfind(".B ", 0) == 0)
        TakeCommands(std::regex_replace(line.substr(3), std::regex(R"(\\-)"), "-"), commands);
  }
  std::sort(commands.begin(), commands.end());
  commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
  return commands;
}

// The zoom of a deep place to its end takes hours, and --check spends its
// time on full renders of every frame: those are run over their first
// steps only. Under the sanitizers every zoom is (the default zoom alone
// takes minutes there); the release build's run sees each to its end.
constexpr const char* kShortened = "300";
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
bool TooSlowWhole(const std::vector<std::string>& arguments) {
  if (std::find(arguments.begin(), arguments.end(), "--steps") != arguments.end()) return false;
  if (kSanitized) return true;
  for (size_t i = 0; i + 1 < arguments.size(); ++i)
    if (arguments[i] == "--place" && FindDeepPlace(arguments[i + 1])) return true;
  return std::find(arguments.begin(), arguments.end(), "--check") != arguments.end();
}

TEST(DocumentedExamples, EveryRecordingShowsDetailToItsLastFrame) {
  const std::vector<std::vector<std::string>> commands = DocumentedRecordings();
  // The README's, the manual's and the manual pages' own.
  ASSERT_GE(commands.size(), 6u);
  for (std::vector<std::string> arguments : commands) {
    std::string shown = "zoomrec";
    for (const std::string& word : arguments) shown += " " + word;
    SCOPED_TRACE(shown);
    if (TooSlowWhole(arguments)) arguments.insert(arguments.begin(), {"--steps", kShortened});
    arguments.insert(arguments.end() - 1, {"--last-frame", "last.png"});
    TempDir dir;
    const ProgramResult r = RunZoomrec(arguments, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A zoom that turns uniform is cut short, with a message saying so.
    EXPECT_EQ(r.err.find("uniform"), std::string::npos) << r.err;
    std::vector<uint8_t> pixels(kFrameBytes);
    std::array<uint8_t, 768> palette{};
    ASSERT_TRUE(ReadIndexedPng(dir.File("last.png"), pixels.data(), palette.data()));
    std::array<size_t, 256> counts{};
    for (uint8_t value : pixels) ++counts[value];
    const size_t colours = static_cast<size_t>(std::count_if(counts.begin(), counts.end(), [](size_t n) { return n; }));
    const size_t commonest = *std::max_element(counts.begin(), counts.end());
    EXPECT_GE(colours, 16u);
    // Detail, not a field of one colour with a few specks.
    EXPECT_LT(commonest, pixels.size() * 9 / 10);
  }
}

}  // namespace
