#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/workers.h"
#include "testdir.h"

// The same options and path file give the same recording whatever the cores
// and the load (the deep engine's background work is taken up at steps
// fixed in advance), and the worker pool follows the cores the process may
// run on, not the machine's count.

namespace {

// The cores this process may run on, in order.
std::vector<int> AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) cores.push_back(i);
  return cores;
}

cpu_set_t FirstCores(int count) {
  const std::vector<int> allowed = AllowedCores();
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < count && i < static_cast<int>(allowed.size()); ++i) CPU_SET(allowed[i], &set);
  return set;
}

// Keeps the calling thread, and so every child it starts, to the first
// `count` cores while the holder lives.
struct CoresOfChildren {
  cpu_set_t previous;
  explicit CoresOfChildren(int count) {
    CPU_ZERO(&previous);
    sched_getaffinity(0, sizeof previous, &previous);
    const cpu_set_t set = FirstCores(count);
    EXPECT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
  }
  ~CoresOfChildren() { sched_setaffinity(0, sizeof previous, &previous); }
  CoresOfChildren(const CoresOfChildren&) = delete;
  CoresOfChildren& operator=(const CoresOfChildren&) = delete;
};

int ThreadsOfThisProcess() {
  int threads = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  return threads;
}

constexpr const char* kChildCores = "ZOOMPLAY_TEST_CHILD_CORES";

}  // namespace

// Run again by itself in a child under a mask of N cores (N in the
// environment): there the pool must use N cores and start N - 1 workers.
TEST(Workers, FollowTheCoresTheProcessMayRunOn) {
  if (const char* told = std::getenv(kChildCores)) {
    const int expected = std::atoi(told);
    const bool usable = UsableCores() == expected;
    const bool inUse = CoresInUse() == expected;  // starts the pool
    const bool threads = ThreadsOfThisProcess() == expected;
    std::_Exit(usable && inUse && threads ? 0 : 1);
  }
  const int allowed = static_cast<int>(AllowedCores().size());
  ASSERT_GT(allowed, 0);
  std::vector<int> counts = {1};
  if (allowed >= 2) counts.push_back(2);
  if (allowed >= 4) counts.push_back(3);
  for (const int count : counts) {
    const std::string value = std::to_string(count);
    const std::vector<std::string> arguments = {"--gtest_filter=Workers.FollowTheCoresTheProcessMayRunOn"};
    const std::vector<char*> argv = ArgumentVector("/proc/self/exe", arguments);
    const cpu_set_t set = FirstCores(count);
    setenv(kChildCores, value.c_str(), 1);
    const pid_t child = fork();
    if (child == 0) {
      if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(2);
      execv("/proc/self/exe", argv.data());
      _exit(3);
    }
    unsetenv(kChildCores);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "under a mask of " << count << " cores: status " << status;
  }
}

// A view well past double precision from its first step, recorded far
// enough that the deep engine builds its approximation table again in the
// background and takes it up (32 octaves of zoom, and more), at a place
// where that table changes values: on one core the background table is
// late, on several early, and --check adds its own work beside it.
TEST(DeepRecordings, SameBytesOnAnyNumberOfCoresWithAndWithoutCheck) {
#if defined(__SANITIZE_ADDRESS__)
  // Thousands of deep steps are needed before a table is built again; the
  // sanitizer build takes the better part of an hour for them.
  GTEST_SKIP() << "too slow under the address sanitizer";
#endif
  struct Case {
    int cores;
    bool check;
  };
  const Case cases[] = {{1, false}, {1, true}, {4, false}, {4, true}};
  TempDir dir;
  std::vector<uint8_t> first;
  for (const Case& c : cases) {
    const std::string name = "zoom" + std::to_string(c.cores) + (c.check ? "c" : "p") + ".fra";
    std::vector<std::string> arguments = {"--place", "leaves", "--width", "1e-20", "--steps", "4000"};
    if (c.check) arguments.push_back("--check");
    arguments.push_back(name);
    ProgramResult result;
    {
      CoresOfChildren cores(c.cores);
      // A minute and a half on four idle cores; one busy core takes many times that.
      result = RunZoomrec(arguments, dir.path, 4 * kHangSeconds);
    }
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<uint8_t> bytes = ReadBytes(dir.File(name));
    ASSERT_FALSE(bytes.empty());
    if (first.empty()) {
      first = bytes;
      continue;
    }
    EXPECT_TRUE(bytes == first) << c.cores << " cores" << (c.check ? " with --check" : "")
                                << " differ from one core without it";
  }
}
