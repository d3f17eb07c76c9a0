// Work spread over all cores. Workers sleep between batches, and the caller
// works on the batch too and never waits for a worker that has not woken:
// on a busy machine a batch costs no more than doing it alone.
#pragma once

#include <utility>

// Runs task(context, i) for every i in 0..count-1, on the caller's thread
// and the workers', and returns when all are done.
void RunOnAllCores(int count, void (*task)(void* context, int index), void* context);

// The cores this process may run on (its affinity mask), not the
// machine's: one worker is started for each but the caller's.
int UsableCores();

// How many cores a batch may use (the caller's included); 0 for all of them.
void SetCoreLimit(int cores);
int CoresInUse();

// At most `cores` cores (0: all of them) while the holder lives, as before
// once it goes: for tests and benchmarks that time or check one count.
struct CoreLimit {
  int previous = CoresInUse();
  explicit CoreLimit(int cores) {
    if (cores > 0) SetCoreLimit(cores);
  }
  ~CoreLimit() { SetCoreLimit(previous); }
  CoreLimit(const CoreLimit&) = delete;
  CoreLimit& operator=(const CoreLimit&) = delete;
};

template <typename Body>
void ParallelFor(int count, Body&& body) {
  RunOnAllCores(
      count, [](void* context, int index) { (*static_cast<Body*>(context))(index); },
      const_cast<void*>(static_cast<const void*>(&body)));
}
