// Text for people: names compared without regard to case, and the lists and
// paragraphs that messages and help texts are made of.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A name with its letters A..Z in lower case, for names that are compared
// without regard to case (extensions, key names).
std::string Lowercase(std::string_view text);

// "a, b, c" with `last` before the last item instead of ", " (" or " gives
// "a, b or c"); one item alone, or nothing for none.
std::string JoinList(const std::vector<std::string>& items, std::string_view last);

// The words of a paragraph in lines of at most `width` characters, filled
// greedily, joined by '\n' without one at the end; a word longer than the
// width has a line of its own.
std::string WrapText(std::string_view text, size_t width);

// Of the names, the one nearest the word when it is near enough to be a
// slip of the fingers (a letter missing, extra, wrong, or two swapped, a
// few times in a long name); empty when none is.
std::string NearestName(std::string_view word, const std::vector<std::string>& names);
