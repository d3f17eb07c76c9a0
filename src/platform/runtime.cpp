#include "platform/runtime.h"

#include <cstdio>
#include <cstdlib>

#include "platform/shutdown.h"

std::string RuntimeErrorLine(int16_t number, FailureSite site) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", number, site.area, site.operation);
  return line;
}

void RuntimeError(int16_t number, FailureSite site, const std::string& explanation) {
  RunShutdown();
  std::fflush(stdout);
  std::printf("%s\n", RuntimeErrorLine(number, site).c_str());
  std::fflush(stdout);
  if (!explanation.empty()) Explain(explanation);
  std::exit(number);
}

void* TryAllocateBlock(size_t size) { return std::aligned_alloc(64, (size + 63) / 64 * 64); }

void* AllocateBlock(size_t size, FailureSite site) {
  void* block = TryAllocateBlock(size);
  if (!block) OutOfMemory(site);
  return block;
}

void OutOfMemory(FailureSite site) { RuntimeError(kErrorOutOfMemory, site, "out of memory"); }

void FreeBlock(void* block) { std::free(block); }

void Explain(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", ProgramName(), text.c_str());
  std::fflush(stderr);
}

void EndOnBreak() {
  RunShutdown();
  std::fflush(stdout);
  std::fputs("^C\n", stdout);
  std::fflush(stdout);
  std::exit(255);
}

void EndOnFailure(int code, const std::string& explanation) {
  RunShutdown();
  Explain(explanation);
  std::exit(code);
}
