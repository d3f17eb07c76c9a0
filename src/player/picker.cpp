/*
 * Picks a file in two passes over a pattern, one to count and one to walk to the drawn entry, so
 * no list is kept; names given singly are gathered first. Nothing found means no draw and an empty
 * name.
 */
#include "player/player.h"

PickedFile PickRandomFile(const std::string& pattern, SearchRecord& search) {
  uint32_t count = 0;
  for (int16_t status = FindFirst(pattern, kAttributePlainFiles, search); status == 0; status = FindNext(search))
    ++count;
  PickedFile picked;
  if (count == 0) return picked;
  uint32_t r = RandomInteger(count);
  // The listing may change between the passes; then the last entry found
  // stands, as it would with the record left as it was.
  SearchRecord selection = search;
  // The copy must not share the directory held by search, which the second pass and EndSearch
  // below would otherwise work on.
  selection.directory = nullptr;
  if (FindFirst(pattern, kAttributePlainFiles, selection) == 0) {
    for (uint32_t i = 0; i < r; ++i)
      if (FindNext(selection) != 0) break;
    search.name = selection.name;
    search.size = selection.size;
  }
  EndSearch(selection);
  picked.name = search.name;
  picked.size = search.size;
  picked.folder = PatternFolder(pattern);
  return picked;
}

PickedFile PickRandomName(const std::vector<std::string>& names, std::vector<std::string>& skipped) {
  std::vector<SearchRecord> found;
  for (const std::string& name : names) {
    SearchRecord entry;
    if (FindEntry(name, kAttributePlainFiles, entry) == 0) {
      entry.folder = PatternFolder(name);
      // A name given twice is held twice: of a, a, b, the file a has two chances in three.
      found.push_back(entry);
    } else {
      skipped.push_back(name);
    }
  }
  PickedFile picked;
  if (found.empty()) return picked;
  const SearchRecord& chosen = found[RandomInteger(static_cast<uint32_t>(found.size()))];
  picked.name = chosen.name;
  picked.folder = chosen.folder;
  picked.size = chosen.size;
  return picked;
}
