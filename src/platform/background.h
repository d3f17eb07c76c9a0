// Work beside the program's own. Where there are threads it has one of its
// own; in a build without them (the page's single-threaded one) it is done
// a slice at a time by the display, in the time it would otherwise spend
// waiting for the browser's next frame, so that no picture waits for it.
#pragma once

#include <atomic>
#include <thread>

// A slice does a little of the work and says whether all of it is done.
using BackgroundSlice = bool (*)(void* context);

struct BackgroundWork {
  BackgroundSlice slice = nullptr;
  void* context = nullptr;
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<bool> stopping{false};
  BackgroundWork() = default;
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;
};

// Threads exist in this build: work goes on by itself.
bool BackgroundThreads();
void StartBackgroundWork(BackgroundWork& work, BackgroundSlice slice, void* context);
// Whether the work was started and has not been finished or stopped.
bool BackgroundWorkStarted(const BackgroundWork& work);
bool BackgroundWorkDone(const BackgroundWork& work);
// Waits for the work to end, doing the slices that are left itself where
// there are no threads.
void FinishBackgroundWork(BackgroundWork& work);
// Ends the work after the slice under way, done or not.
void StopBackgroundWork(BackgroundWork& work);
// For a display back end without threads: slices of the work that is
// waiting, for about this many milliseconds.
void RunBackgroundSlices(double milliseconds);
