#include "recorder/ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "platform/background.h"
#include "platform/shutdown.h"
#include "recorder/recorder.h"

struct RecorderAhead {
  // The maker's own: the recorder and its copy of the frame, touched by
  // the maker alone once it has started.
  Recorder recorder;
  FrameBuffer frame{};
  std::vector<uint8_t> stretches;
  uint32_t ahead = 0;
  bool initialMade = false;
  // Shared with the player, under the lock.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint8_t> initial;
  bool initialReady = false;
  std::deque<std::vector<uint8_t>> ready;  // the values of the steps after the one taken
  uint32_t made = 0;
  uint32_t taken = 0;
  bool stopping = false;
  bool outOfMemory = false;
  bool threaded = false;
  BackgroundWork work;
};

namespace {

// The maker looks again this often while it waits for room in the queue or
// for the deep engine's own background work.
constexpr auto kMakerPatience = std::chrono::milliseconds(5);

// The initial frame or the next step, made and queued.
void MakeNext(RecorderAhead& ahead) {
  std::vector<uint8_t> values;
  if (!ahead.initialMade) {
    RecordInitialFrame(ahead.recorder, ahead.frame, &values);
    ahead.initialMade = true;
    std::lock_guard<std::mutex> hold(ahead.lock);
    ahead.initial = std::move(values);
    ahead.initialReady = true;
  } else {
    const uint32_t step = ahead.recorder.step;
    values.reserve(kMostValuesPerStep);
    RecordStep(ahead.recorder, ahead.frame, ahead.stretches[step], &values);
    std::lock_guard<std::mutex> hold(ahead.lock);
    ahead.ready.push_back(std::move(values));
    ++ahead.made;
  }
  ahead.changed.notify_all();
}

// Whether the next step would wait for the deep engine's background work
// (the reference, or a table taken up at a fixed step): the maker waits for
// it here instead, where it can still be stopped.
bool WaitsForEngine(const RecorderAhead& ahead) {
  const Recorder& recorder = ahead.recorder;
  const DeepZoom* deep = recorder.deep.get();
  const uint32_t next = recorder.step + 1;
  if (!deep || next < recorder.deepFrom) return false;
  if (BackgroundWorkStarted(deep->builder) && !BackgroundWorkDone(deep->builder)) return true;
  return BackgroundWorkStarted(deep->rebuilder) && next >= deep->takeUpStep && !BackgroundWorkDone(deep->rebuilder);
}

bool MakerSlice(void* context) {
  RecorderAhead& ahead = *static_cast<RecorderAhead*>(context);
  try {
    if (ahead.initialMade) {
      if (ahead.recorder.step >= ahead.stretches.size()) return true;
      std::unique_lock<std::mutex> hold(ahead.lock);
      ahead.changed.wait_for(hold, kMakerPatience,
                             [&] { return ahead.stopping || ahead.made - ahead.taken < ahead.ahead; });
      if (ahead.stopping || ahead.made - ahead.taken >= ahead.ahead) return ahead.stopping;
    }
    if (WaitsForEngine(ahead)) {
      std::unique_lock<std::mutex> hold(ahead.lock);
      ahead.changed.wait_for(hold, kMakerPatience, [&] { return ahead.stopping; });
      return ahead.stopping;
    }
    MakeNext(ahead);
    return ahead.recorder.step >= ahead.stretches.size();
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> hold(ahead.lock);
    ahead.outOfMemory = true;
    ahead.changed.notify_all();
    return true;
  }
}

// The demo's maker that is running, stopped at exit: the program may end
// (a Ctrl-Break, a fatal error) with the maker in the middle of a step,
// whose tables made on first use must outlive it.
std::atomic<RecorderAhead*> runningMaker{nullptr};

void StopMaker(RecorderAhead& ahead) {
  {
    std::lock_guard<std::mutex> hold(ahead.lock);
    ahead.stopping = true;
  }
  ahead.changed.notify_all();
  StopBackgroundWork(ahead.work);
}

void StopMakerAtExit() {
  RecorderAhead* ahead = runningMaker.exchange(nullptr);
  if (ahead && ahead->work.thread.get_id() != std::this_thread::get_id()) StopMaker(*ahead);
}

// At exit the handlers and the destructors of what was made on first use
// run in the reverse order of their making: the handler registered once
// the maker's tables are made runs before they go.
void StopMakersAtExitFromNowOn() {
  static const bool registered = [] {
    GrowthAfter(0);
    return std::atexit(StopMakerAtExit) == 0;
  }();
  (void)registered;
}

// Waits until ready() holds under the lock; without threads the work is
// done here instead, as it is asked for. Memory that ran out in the maker
// runs out here, on the player's thread, which can say so.
template <typename Ready>
void AwaitMade(RecorderAhead& ahead, std::unique_lock<std::mutex>& hold, Ready&& ready) {
  if (!ahead.threaded) {
    while (!ready()) {
      hold.unlock();
      MakeNext(ahead);
      hold.lock();
    }
    return;
  }
  ahead.changed.wait(hold, [&] { return ready() || ahead.outOfMemory; });
  if (!ready()) throw std::bad_alloc();
}

}  // namespace

RecorderAhead* NewRecorderAhead(const ZoomView& view, const std::vector<uint8_t>& stretches, FrameBuffer frame,
                                uint32_t ahead) {
  auto* made = new RecorderAhead;
  made->stretches = stretches;
  made->ahead = std::max<uint32_t>(1, ahead);
  made->frame = NewFrameBuffer();
  std::copy_n(frame.pixels, kFrameBytes, made->frame.pixels);
  const auto steps = static_cast<uint32_t>(stretches.size());
  StartRecorder(made->recorder, view, stretches, steps);
  made->threaded = BackgroundThreads();
  if (made->threaded) {
    StopMakersAtExitFromNowOn();
    // An ending signal goes to the player's thread, which restores the
    // terminal, never to the maker.
    StartQuietThreads();
    StartBackgroundWork(made->work, MakerSlice, made);
    EndQuietThreads();
    runningMaker = made;
  }
  return made;
}

void FreeRecorderAhead(RecorderAhead* ahead) {
  if (!ahead) return;
  RecorderAhead* running = ahead;
  runningMaker.compare_exchange_strong(running, nullptr);
  StopMaker(*ahead);
  FreeFrameBuffer(ahead->frame);
  delete ahead;
}

void TakeInitialFrame(RecorderAhead& ahead, FrameBuffer frame) {
  std::unique_lock<std::mutex> hold(ahead.lock);
  AwaitMade(ahead, hold, [&] { return ahead.initialReady; });
  const std::vector<uint8_t> values = std::move(ahead.initial);
  hold.unlock();
  size_t next = 0;
  FillInitialFrameFrom(frame, [&](int16_t, int16_t) { return values[next++]; });
}

int TakeStep(RecorderAhead& ahead, FrameBuffer frame, uint8_t a) {
  if (ahead.taken >= ahead.stretches.size()) {
    // Past the steps planned the maker has ended, its frame this one: the
    // recorder goes on here, as asked, off its plan.
    StopBackgroundWork(ahead.work);
    ++ahead.taken;
    return RecordStep(ahead.recorder, frame, a, nullptr);
  }
  std::unique_lock<std::mutex> hold(ahead.lock);
  AwaitMade(ahead, hold, [&] { return !ahead.ready.empty(); });
  const std::vector<uint8_t> values = std::move(ahead.ready.front());
  ahead.ready.pop_front();
  ++ahead.taken;
  hold.unlock();
  ahead.changed.notify_all();
  // The frame is the maker's as it was at this step, so the refill asks for
  // the same pixels in the same order.
  StretchFrame(frame, a);
  size_t next = 0;
  RefillInsertedLinesInBatches(frame, a, [&](RefillBatch& batch) {
    const size_t count = std::min(static_cast<size_t>(batch.count), values.size() - next);
    std::copy_n(values.begin() + static_cast<ptrdiff_t>(next), count, batch.value);
    next += count;
  });
  return static_cast<int>(next);
}

uint32_t StepsTaken(const RecorderAhead& ahead) { return ahead.taken; }

uint32_t StepsReady(RecorderAhead& ahead) {
  std::lock_guard<std::mutex> hold(ahead.lock);
  return static_cast<uint32_t>(ahead.ready.size());
}
