/*
 * Ends the program on fatal errors, hands out aligned memory and estimates how much more there is.
 * Each ending runs the clean-up list before it prints its message, then leaves through std::exit.
 * An allocation that must not fail passes from AllocateBlock through OutOfMemory to RuntimeError
 * and does not return. The estimate takes the least of three limits, and each reader answers
 * UINT64_MAX when it finds none, which drops out of the minimum.
 */
#include "platform/runtime.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/shutdown.h"

std::string RuntimeErrorLine(int16_t number, FailureSite site) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", number, site.area, site.operation);
  return line;
}

void RuntimeError(int16_t number, FailureSite site, const std::string& explanation) {
  // The steps are idle after this, so the same list run again by std::exit does nothing twice.
  RunShutdown();
  std::fflush(stdout);
  std::printf("%s\n", RuntimeErrorLine(number, site).c_str());
  std::fflush(stdout);
  if (!explanation.empty()) Explain(explanation);
  std::exit(number);
}

// The size is rounded up because aligned_alloc wants a multiple of the alignment: 100 bytes become
// 128.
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

namespace {

#if defined(__linux__)
// A number of bytes from the first line of a file ("max" and the like are
// no limit).
uint64_t BytesInFile(const std::string& name) {
  std::ifstream in(name);
  unsigned long long bytes = 0;
  return in >> bytes ? bytes : UINT64_MAX;
}

// MemAvailable of /proc/meminfo, in bytes.
uint64_t MachineAvailableBytes() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  unsigned long long kilobytes = 0;
  std::string unit;
  // Reads name, number and unit together, which fits the lines ahead of MemAvailable; later ones
  // without a unit would put the words out of step.
  while (in >> key >> kilobytes >> unit)
    if (key == "MemAvailable:") return kilobytes * 1024;
  return UINT64_MAX;
}

// What the memory controller of this process's control group still allows
// (version 2: memory.max; version 1: memory.limit_in_bytes).
uint64_t ControlGroupLeftBytes() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    // A line such as 0::/user.slice has no controllers and the path /user.slice: that is version
    // 2.
    const size_t colon = line.find(':'), second = line.find(':', colon + 1);
    if (colon == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(colon + 1, second - colon - 1);
    const std::string path = line.substr(second + 1);
    std::string limit, usage;
    if (controllers.empty()) {
      limit = "/sys/fs/cgroup" + path + "/memory.max";
      usage = "/sys/fs/cgroup" + path + "/memory.current";
    } else if (controllers == "memory") {
      limit = "/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes";
      usage = "/sys/fs/cgroup/memory" + path + "/memory.usage_in_bytes";
    } else {
      continue;
    }
    const uint64_t most = BytesInFile(limit);
    // No limit or an unreadable file: a later line may still name one.
    if (most == UINT64_MAX) continue;
    const uint64_t used = BytesInFile(usage);
    // Unknown use counts as none, and use at or over the limit gives 0 where the subtraction would
    // wrap.
    return used == UINT64_MAX || used >= most ? (used == UINT64_MAX ? most : 0) : most - used;
  }
  return UINT64_MAX;
}

uint64_t AddressSpaceLeftBytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  // What the process maps already (its size in /proc/self/statm, in pages).
  std::ifstream in("/proc/self/statm");
  unsigned long long pages = 0;
  // An unreadable size counts as 0, leaving the whole limit.
  const uint64_t mapped = in >> pages ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
  return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}
#endif

}  // namespace

uint64_t AvailableMemoryBytes() {
#if defined(__linux__)
  return std::min({MachineAvailableBytes(), ControlGroupLeftBytes(), AddressSpaceLeftBytes()});
#else
  return UINT64_MAX;
#endif
}
