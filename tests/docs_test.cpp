#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testdir.h"

// The README, HACKING.md and the pages of docs/ link to one another and to
// the pictures: every such link leads to a file of the tree, and a link to a
// section to one of that page's headings.

namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadBytes(file.string());
  return std::string(bytes.begin(), bytes.end());
}

// A heading's anchor as the page's renderer makes it: lower case, spaces
// to hyphens, punctuation other than hyphens and underscores dropped.
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == ' ') anchor += '-';
    else if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80) anchor += static_cast<char>(std::tolower(u));
  }
  return anchor;
}

std::set<std::string> Anchors(const std::string& text) {
  std::set<std::string> anchors;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t hashes = line.find_first_not_of('#');
    if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
    anchors.insert(Anchor(line.substr(hashes + 1)));
  }
  return anchors;
}

TEST(Documents, EveryLinkLeadsToAFileAndASection) {
  const fs::path top = ZOOMPLAY_SOURCE_DIR;
  std::vector<fs::path> pages = {top / "README.md", top / "HACKING.md"};
  for (const auto& entry : fs::directory_iterator(top / "docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  int links = 0;
  for (const fs::path& page : pages) {
    SCOPED_TRACE(page.string());
    const std::string text = Text(page);
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      const std::string link = text.substr(at + 2, text.find(')', at + 2) - at - 2);
      if (link.find("://") != std::string::npos) continue;
      const size_t hash = link.find('#');
      const std::string file = link.substr(0, hash), section = hash == std::string::npos ? "" : link.substr(hash + 1);
      const fs::path target = file.empty() ? page : page.parent_path() / file;
      ++links;
      ASSERT_TRUE(fs::is_regular_file(target)) << link;
      if (!section.empty()) {
        EXPECT_EQ(Anchors(Text(target)).count(section), 1u) << link;
      }
    }
  }
  EXPECT_GE(links, 30);
}

}  // namespace
