// Directory search in two calls, find-first and find-next, over the names
// that the directory lists, in its own order. Names match a pattern with the
// wildcards * and ? without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Attribute sets of a search.
constexpr uint8_t kAttributePlainFiles = 0x20;  // regular files only
constexpr uint8_t kAttributeAnyEntry = 0x3F;    // every kind, hidden ones too

// Search status: 0 when an entry was found.
constexpr int16_t kNoMoreFiles = 18;

struct SearchRecord {
  void* directory = nullptr;  // the open listing of the search under way
  std::string folder;         // where the search looks ("." for none)
  std::string pattern;        // the pattern's bare-name part
  uint8_t attributes = 0;
  // The last entry found; a search that finds nothing leaves these as they were.
  std::string name;
  int32_t size = 0;
  bool isDirectory = false;
};

// The folder part of a pattern ("" when it has none) and the bare part.
std::string PatternFolder(std::string_view pattern);
std::string PatternName(std::string_view pattern);

int16_t FindFirst(std::string_view pattern, uint8_t attributes, SearchRecord& record);
int16_t FindNext(SearchRecord& record);
// One entry by its exact name (no wildcards, the case as given), admitted
// as a search with these attributes would admit it: 0 and the record filled,
// or 2 when there is no such entry of that kind.
int16_t FindEntry(const std::string& path, uint8_t attributes, SearchRecord& record);
// Whether the name is a folder (a link to one counts).
bool IsFolder(const std::string& path);
// Releases the listing that a search left open.
void EndSearch(SearchRecord& record);

// The pattern test alone. A name without a dot also matches as if it ended
// in one, so "*.*" takes every name and "*." the names without extension.
bool NameMatchesPattern(std::string_view pattern, std::string_view name);
