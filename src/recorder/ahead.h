// A recorder that runs ahead of its player: a zoom whose stretch parameters
// are known from the start (the demo walks a fixed path) has its values
// computed in step order on a thread of their own, a queue of steps ahead
// of the steps shown, so that an expensive step is spread over the time of
// the cheap steps before it. The values are the recorder's own, made in the
// same order by the same code: what the player shows after a step does not
// depend on how far ahead they were made, on the cores or on the load.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/frame.h"
#include "recorder/view.h"

struct RecorderAhead;

// Steps made ahead of the step shown, at most: fifteen seconds of the
// demo's pace, a megabyte of values at most. A passage that costs more
// than the pace allows (a minibrot's black, whose points never escape)
// borrows the time of the cheaper steps before it, as long as the queue
// holds out; at window's on two cores that takes ten seconds.
constexpr uint32_t kStepsAhead = 1050;

// Starts computing the zoom of these stretch parameters (steps 1..n, the
// recording's deepest step n) ahead, at most `ahead` steps beyond the step
// taken, on a copy of the frame as it stands (its border takes part in the
// refill's tests). Without threads the values are made as they are taken.
RecorderAhead* NewRecorderAhead(const ZoomView& view, const std::vector<uint8_t>& stretches, FrameBuffer frame,
                                uint32_t ahead = kStepsAhead);
// Stops the work under way, whatever the step, and frees it.
void FreeRecorderAhead(RecorderAhead* ahead);
// The initial frame, as RecordInitialFrame makes it.
void TakeInitialFrame(RecorderAhead& ahead, FrameBuffer frame);
// The next step, stretched by a (the next of the stretch parameters), as
// RecordStep makes it, with the values made ahead; returns the number of
// values it took. Steps past the stretch parameters are made as they are
// asked for, as the recorder makes steps off its plan.
int TakeStep(RecorderAhead& ahead, FrameBuffer frame, uint8_t a);
// The steps taken so far.
uint32_t StepsTaken(const RecorderAhead& ahead);
// The steps made but not yet taken.
uint32_t StepsReady(RecorderAhead& ahead);
