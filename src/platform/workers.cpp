#include "platform/workers.h"

#include "platform/shutdown.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Batch {
  void (*task)(void*, int) = nullptr;
  void* context = nullptr;
  int count = 0;
};

struct Workers {
  std::mutex lock;
  std::condition_variable wake;
  Batch batch;
  uint32_t generation = 0;
  std::atomic<uint32_t> published{0};  // the generation, readable without the lock
  // The next index to take, with the generation it belongs to in the high
  // half, so that a worker that wakes after its batch is over takes nothing.
  std::atomic<uint64_t> claim{0};
  std::atomic<int> completed{0};
  std::vector<std::thread> threads;
  std::atomic<int> limit{0};
};

// Takes and runs indices of one generation's batch until none is left.
void WorkOn(Workers& w, uint32_t generation, const Batch& batch) {
  for (;;) {
    uint64_t v = w.claim.load();
    if (static_cast<uint32_t>(v >> 32) != generation || static_cast<int>(v & 0xFFFFFFFFu) >= batch.count) return;
    if (!w.claim.compare_exchange_weak(v, v + 1)) continue;
    batch.task(batch.context, static_cast<int>(v & 0xFFFFFFFFu));
    w.completed.fetch_add(1);
  }
}

// A recorder's batches come one right after another, a few tens of
// microseconds apart: a worker watches for the next one for a short while
// before it goes to sleep, since waking a sleeping thread takes about as
// long as the batch itself. Between a player's steps it sleeps.
constexpr auto kWatchTime = std::chrono::microseconds(300);

void WorkerLoop(Workers& w, int index) {
  uint32_t seen = 0;
  for (;;) {
    const auto watchUntil = std::chrono::steady_clock::now() + kWatchTime;
    while (w.published.load() == seen && std::chrono::steady_clock::now() < watchUntil) std::this_thread::yield();
    Batch batch;
    {
      std::unique_lock<std::mutex> hold(w.lock);
      w.wake.wait(hold, [&] { return w.generation != seen; });
      seen = w.generation;
      batch = w.batch;
    }
    const int limit = w.limit.load();
    if (limit == 0 || index + 1 < limit) WorkOn(w, seen, batch);
  }
}

}  // namespace

int UsableCores() {
#if defined(__linux__)
  // A process kept to some cores (taskset, a container's cpuset) that
  // started a worker for every core of the machine would have them crowd
  // each other on the few it may use.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
#endif
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

namespace {

Workers& TheWorkers() {
  // Started once and left running: they sleep when there is nothing to do.
  static Workers* workers = [] {
    auto* w = new Workers;
    const int cores = UsableCores();
    // An ending signal taken by a worker would slip past the holds of the
    // thread that makes the recording file and notes it for clean-up.
    StartQuietThreads();
    for (int i = 1; i < cores; ++i) {
      w->threads.emplace_back(WorkerLoop, std::ref(*w), i - 1);
      w->threads.back().detach();
    }
    EndQuietThreads();
    return w;
  }();
  return *workers;
}

}  // namespace

void SetCoreLimit(int cores) { TheWorkers().limit.store(cores < 0 ? 0 : cores); }

int CoresInUse() {
  Workers& w = TheWorkers();
  const int all = static_cast<int>(w.threads.size()) + 1;
  const int limit = w.limit.load();
  return limit == 0 || limit > all ? all : limit;
}

void RunOnAllCores(int count, void (*task)(void*, int), void* context) {
  Workers& w = TheWorkers();
  if (count <= 1 || w.threads.empty() || w.limit.load() == 1) {
    for (int i = 0; i < count; ++i) task(context, i);
    return;
  }
  uint32_t generation;
  Batch batch{task, context, count};
  {
    std::lock_guard<std::mutex> hold(w.lock);
    generation = ++w.generation;
    w.published.store(generation);
    w.batch = batch;
    w.completed.store(0);
    w.claim.store(static_cast<uint64_t>(generation) << 32);
  }
  w.wake.notify_all();
  WorkOn(w, generation, batch);
  while (w.completed.load() < count) std::this_thread::yield();
}
