/*
 * Finds directory entries by wildcard pattern and fills a SearchRecord with each hit. FindFirst
 * splits the pattern into folder and name, opens the listing and hands over to FindNext, which
 * reads on until an entry passes both the name test and the attribute test. The open listing lives
 * in the record between calls: running out of entries closes it, but a caller that stops earlier
 * must call EndSearch. FindEntry applies the same attribute test to one path without a listing.
 */
#include "platform/dirsearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>

namespace {

// Folds ASCII letters only; other bytes must be equal.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Matches greedily and remembers only the last star: on a mismatch that star takes one more
// character and matching resumes after it. With "*.b" and "a.b.b" the first ".b" fits but leaves
// text over, so the star grows until it holds "a.b".
bool GlobMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Whether an entry of this kind belongs to the search's attribute set.
bool AdmitPath(uint8_t attributes, const std::string& path, const char* name, struct stat& info) {
  if (attributes == kAttributeAnyEntry) {
    // Every kind counts; a dangling symbolic link is still an entry.
    if (stat(path.c_str(), &info) != 0 && lstat(path.c_str(), &info) != 0) return false;
    return true;
  }
  // Attributes other than kAttributeAnyEntry all mean regular files; stat follows links, so a link
  // to a file passes.
  if (name[0] == '.') return false;  // hidden
  if (stat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode);
}

bool AdmitEntry(const SearchRecord& record, const char* name, struct stat& info) {
  return AdmitPath(record.attributes, record.folder + "/" + name, name, info);
}

void TakeEntry(SearchRecord& record, const char* name, const struct stat& info) {
  record.name = name;
  // Sizes are 32-bit and signed; a larger file counts as the largest size.
  record.size = info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
  record.isDirectory = S_ISDIR(info.st_mode);
}

}  // namespace

bool NameMatchesPattern(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  if (name.find('.') == std::string_view::npos) {
    std::string dotted(name);
    dotted += '.';
    return GlobMatch(pattern, dotted);
  }
  return false;
}

std::string PatternFolder(std::string_view pattern) {
  size_t slash = pattern.rfind('/');
  if (slash == std::string_view::npos) return "";
  return std::string(pattern.substr(0, slash + 1));
}

std::string PatternName(std::string_view pattern) {
  size_t slash = pattern.rfind('/');
  return std::string(slash == std::string_view::npos ? pattern : pattern.substr(slash + 1));
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Clearing the pointer makes a second call harmless.
void EndSearch(SearchRecord& record) {
  if (record.directory) closedir(static_cast<DIR*>(record.directory));
  record.directory = nullptr;
}

int16_t FindFirst(std::string_view pattern, uint8_t attributes, SearchRecord& record) {
  // A record used again would otherwise lose its open listing unclosed.
  EndSearch(record);
  std::string folder = PatternFolder(pattern);
  record.folder = folder.empty() ? "." : folder;
  record.pattern = PatternName(pattern);
  record.attributes = attributes;
  DIR* dir = opendir(record.folder.c_str());
  if (!dir) return 3;  // path not found
  record.directory = dir;
  int16_t status = FindNext(record);
  return status == kNoMoreFiles ? 2 : status;  // nothing at all: file not found
}

int16_t FindNext(SearchRecord& record) {
  DIR* dir = static_cast<DIR*>(record.directory);
  if (!dir) return kNoMoreFiles;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // A pattern ending in a slash has an empty name part and finds nothing, so FindFirst returns
    // 2.
    if (record.pattern.empty() || !NameMatchesPattern(record.pattern, entry->d_name)) continue;
    struct stat info {};
    if (!AdmitEntry(record, entry->d_name, info)) continue;
    TakeEntry(record, entry->d_name, info);
    return 0;
  }
  EndSearch(record);
  return kNoMoreFiles;
}

// The path is used as it stands, so * and ? are ordinary characters; a listing open in the record
// stays untouched.
int16_t FindEntry(const std::string& path, uint8_t attributes, SearchRecord& record) {
  const std::string name = PatternName(path);
  struct stat info {};
  if (name.empty() || !AdmitPath(attributes, path, name.c_str(), info)) return 2;
  TakeEntry(record, name.c_str(), info);
  return 0;
}
