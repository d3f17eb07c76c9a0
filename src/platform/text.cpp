#include "platform/text.h"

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
    if (word.empty()) continue;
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
