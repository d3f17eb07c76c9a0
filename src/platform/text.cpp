/*
 * Builds message text from lists and paragraphs, and finds the name that a mistyped word comes
 * closest to. The functions share no state and return new strings. NearestName folds both sides
 * with Lowercase before Edits compares them, but gives the name back in its own spelling.
 */
#include "platform/text.h"

#include <algorithm>

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string JoinList(const std::vector<std::string>& items, std::string_view last) {
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) list += i + 1 == items.size() ? std::string(last) : std::string(", ");
    list += items[i];
  }
  return list;
}

std::string WrapText(std::string_view text, size_t width) {
  std::string wrapped;
  size_t lineLength = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t blank = text.find_first_of(" \n", start);
    const size_t end = blank == std::string_view::npos ? text.size() : blank;
    const std::string_view word = text.substr(start, end - start);
    start = end + 1;
    // Blanks in a row give empty words, so they collapse into one, and a newline in the text is
    // just another blank.
    if (word.empty()) continue;
    // The 1 is the blank before the word: at width 10, a line of 4 takes a word of 5 but not one
    // of 6.
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      wrapped += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      wrapped += ' ';
      ++lineLength;
    }
    wrapped += word;
    lineLength += word.size();
  }
  return wrapped;
}

namespace {

// Letters missing, extra or wrong, and neighbours swapped: the edits that
// turn one text into the other.
size_t Edits(std::string_view a, std::string_view b) {
  // d[i][j] holds the edits between the first i letters of a and the first j of b.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string NearestName(std::string_view word, const std::vector<std::string>& names) {
  const std::string folded = Lowercase(word);
  std::string nearest;
  // One above the most edits accepted: 2 up to 11 letters, 3 from 12 to 15. The first of equally
  // near names wins.
  size_t fewest = std::max<size_t>(2, folded.size() / 4) + 1;
  for (const std::string& name : names) {
    const size_t edits = Edits(folded, Lowercase(name));
    if (edits < fewest) {
      fewest = edits;
      nearest = name;
    }
  }
  return nearest;
}
