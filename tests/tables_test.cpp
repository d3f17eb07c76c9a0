#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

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
