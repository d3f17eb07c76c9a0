// What the fuzz targets share: a reader that cuts an input into fields or
// into the words of a command line, and a file that the player's readers
// open by name.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Every field may be cut short: what is missing reads as zeros, or empty.
struct FuzzInput {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Word() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  uint32_t Long() {
    const uint32_t low = Word();
    return low | uint32_t{Word()} << 16;
  }
  std::vector<uint8_t> Take(size_t count) {
    count = std::min(count, size - at);
    std::vector<uint8_t> bytes(data + at, data + at + count);
    at += count;
    return bytes;
  }
  std::vector<uint8_t> Rest() { return Take(size - at); }
  bool Empty() const { return at >= size; }
};

// The command-line targets' input: the words of an argument vector after
// the program's name, cut at every NUL byte, as no argument can hold one.
struct ArgumentWords {
  std::vector<std::string> words;
  std::vector<char*> vector;
  int count() const { return static_cast<int>(vector.size()) - 1; }
};

inline void CutArguments(const char* program, const uint8_t* data, size_t size, ArgumentWords& arguments) {
  arguments.words.assign(1, program);
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      word += static_cast<char>(data[i]);
      continue;
    }
    arguments.words.push_back(word);
    word.clear();
  }
  if (size > 0 && data[size - 1] != 0) arguments.words.push_back(word);
  arguments.vector.clear();
  for (std::string& w : arguments.words) arguments.vector.push_back(w.data());
  arguments.vector.push_back(nullptr);
}

// A file of the target's own, in a folder of its own under TMPDIR
// (fuzz/run.sh puts that in memory), rewritten in place for each input and
// opened by name as the player opens its files. Both go when the process
// ends normally.
struct ScratchFile {
  int descriptor = -1;
  std::string name;
};

inline ScratchFile NewScratchFile() {
  static std::string folder;
  folder = (std::filesystem::temp_directory_path() / "zoomfuzz-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  ScratchFile file;
  file.name = folder + "/file";
  file.descriptor = open(file.name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file.descriptor < 0) {
    std::perror(file.name.c_str());
    std::abort();
  }
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return file;
}

// The file becomes `keep` bytes of what it held, then these bytes.
inline void RewriteScratchFile(const ScratchFile& file, size_t keep, const uint8_t* bytes, size_t count) {
  if (ftruncate(file.descriptor, static_cast<off_t>(keep)) != 0) {
    std::perror("ftruncate");
    std::abort();
  }
  off_t at = static_cast<off_t>(keep);
  while (count > 0) {
    const ssize_t put = pwrite(file.descriptor, bytes, count, at);
    if (put <= 0) {
      std::perror("pwrite");
      std::abort();
    }
    bytes += put;
    at += put;
    count -= static_cast<size_t>(put);
  }
}

// A failed check: what differs, then the fuzzer's crash report.
[[noreturn]] inline void CheckFailed(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}
