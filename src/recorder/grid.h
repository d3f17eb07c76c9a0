// The recorder's grid: the complex-plane coordinates of the frame's lines,
// carried along by the stretch, and the values computed where the refill
// asks, with doubles or past them with the deep engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "deep/deep.h"
#include "frame/frame.h"
#include "platform/background.h"
#include "recorder/tracking.h"
#include "recorder/view.h"

// The complex-plane coordinates of the frame's columns and rows, as offsets
// from the view's centre, carried along by the stretch.
struct Recorder {
  ZoomView view;
  std::shared_ptr<LinePlanner> plan;
  uint32_t deepestStep = 0;          // the recording's last step, for the iteration limits
  bool offPlan = false;              // a step came that the plan did not foresee
  double columnOffset[kFrameWidth];  // real part minus the centre's
  double rowOffset[kFrameHeight];    // the centre's imaginary part minus the row's
  uint32_t columnLine[kFrameWidth];  // the line numbers of the plan
  uint32_t rowLine[kFrameHeight];
  double spacing = 0;  // column spacing of the ideal view of this step
  uint32_t step = 0;
  int maxIterations = 0;    // the highest limit any value of the recording needs
  uint64_t valueCount = 0;  // values computed so far
  // Offsets and spacing are in units of 2^offsetExponent: deep in a zoom
  // they are rescaled by powers of two, exactly, before they could leave
  // the range of a double.
  int64_t offsetExponent = 0;
  // From this step on (0: the initial frame too) values come from the
  // deep engine, made ready in the background while the steps before play.
  uint32_t deepFrom = UINT32_MAX;
  std::shared_ptr<struct DeepZoom> deep;
};

// A pixel is computed once and keeps its value as long as it is on screen,
// so each value is computed with the limit that the last step of its life
// needs (view.maxIterations when set): the life of its line, from the plan
// of the recording's stretch parameters, up to the deepest step. A step
// that the plan does not foresee (another stretch parameter, or past its
// end) computes with the limit of the deepest step, or of its own when that
// is deeper, and from then on places inserted lines where the ideal view of
// their birth step puts them.
void StartRecorder(Recorder& recorder, const ZoomView& view, const std::vector<uint8_t>& stretches,
                   uint32_t deepestStep);
// The colouring of the recorder's view with its density and knee set. A
// logarithm given no knee takes the lowest knee (the steepest bands past
// it) under which no sampled view of the zoom, from its first to its
// deepest, turns noisy; docs/recorder.md gives the rule.
Colouring ChosenColouring(Recorder& recorder);
// The steps along this path (up to limit, the spacing's own) before two
// neighbouring lines, as a recording of target steps places them, could
// round to the same coordinates or the same first iterate: the lines'
// places for their whole lives can bring two of them far closer than one
// spacing. limit when they stay apart as far as the recording plans.
uint32_t PlacedLinesStepLimit(const ZoomView& view, const std::vector<uint8_t>& path, uint32_t limit, uint32_t target);
// The iteration limit for a value whose pixel leaves the screen after
// lastStep (the deepest step at most), computed at the recorder's step.
int LifetimeIterationLimit(const Recorder& recorder, uint32_t lastStep);

// The escape-time value of one point: 0 for a point that does not escape
// within the limit, otherwise 1 + (iterations mod 255).
uint8_t PointValue(const ZoomView& view, double re, double im, int maxIterations);
// Smooth escape counts of count points (-1 for a point that stays), on all
// cores.
void PointSmoothCounts(const ZoomView& view, const double* re, const double* im, int count, int maxIterations,
                       double* smooth);
// Values of count points at once, on all cores.
void PointValues(const ZoomView& view, const double* re, const double* im, int count, int maxIterations,
                 uint8_t* values);

// The initial frame (columns 1..318, rows 1..198, column by column); the
// values also go to out when it is not null.
void RecordInitialFrame(Recorder& recorder, FrameBuffer frame, std::vector<uint8_t>* out);
// One step: stretch the frame and the grid, place the inserted lines in the
// ideal view, and refill with values computed where the refill asks.
// Returns the number of values the step took.
int RecordStep(Recorder& recorder, FrameBuffer frame, uint8_t a, std::vector<uint8_t>* out);
// The same step with the values that a recording of the view took, from
// values[next] on, in place of computing them: the frame, the grid and the
// deep engine come out as the recording left them. Moves next past the
// step's values; -1 when values ends before the step's last one.
int ReplayStep(Recorder& recorder, FrameBuffer frame, uint8_t a, const std::vector<uint8_t>& values, size_t& next,
               std::vector<uint8_t>* out);

// The tracking error of the recorder's grid at its step.
void AddTrackingError(const Recorder& recorder, TrackingError& error);
// Share of pixels of frame (0..1) that differ from a full render of the
// recorder's ideal view at its step (borders excluded).
double DifferenceFromIdealRender(const Recorder& recorder, FrameBuffer frame);

// How far a frame agrees with a full render at its grid coordinates, the
// coordinates its pixels were computed at (borders excluded): the share of
// pixels that agree, and the share shown black whose point escapes.
struct RenderAgreement {
  double agreeing = 1;
  double falseBlack = 0;
};
RenderAgreement CompareWithGridRender(const Recorder& recorder, FrameBuffer frame);

// A recording that goes deeper than doubles reach takes its values from the
// deep engine from this many steps before they run out on: there the
// rounding of a coordinate moves it by 2^-20 of a pixel (2^17 times less
// than where doubles stop), so no seam shows.
constexpr uint32_t kDeepBeforeDoublesEnd = 1868;

// The deep engine of a recording, made ready in the background.
struct DeepZoom {
  DeepEngine engine;
  BackgroundWork builder;
  bool started = false;
  std::string error;
  // What the builder makes the engine for: the centre's digits, the
  // reference's precision and length, and the offsets of its first step.
  std::string re, im;
  int64_t bits = 0;
  int64_t limit = 0;
  ExtReal spacing;
  DeepSettings settings;
  // The next table, built in the background for offsets far smaller than
  // the engine's was built for (radii for larger offsets hold, but skip
  // less); taken up at takeUpStep, fixed when it is started.
  BackgroundWork rebuilder;
  bool shallowRebuild = false;
  uint32_t takeUpStep = 0;
  std::atomic<bool> outOfMemory{false};  // in either background work
  DeepBlaTable nextTable;
  ShallowBlaTable nextShallowTable;
  ExtReal nextOffset;
  // The tables of the colouring's samples, built for their own offsets and
  // kept while the samples go deeper.
  DeepBlaTable sampleTable;
  ShallowBlaTable sampleShallowTable;
  ExtReal sampleOffset;
  int64_t sampleLength = 0;
  DeepZoom() = default;
  DeepZoom(const DeepZoom&) = delete;
  DeepZoom& operator=(const DeepZoom&) = delete;
  ~DeepZoom();
};
// Starts making the recorder's deep engine, for a recording that goes past
// double precision: the reference for the deepest step's limit, at the
// precision of its depth.
void StartDeepZoom(Recorder& recorder);
// Waits until the engine is ready and fits the offsets of this step.
void ReadyDeepZoom(Recorder& recorder);
// Smooth escape counts (SmoothEscapeCount, -1 for a point that stays) of
// count offsets from the centre at the given pixel spacing, with the deep
// engine once it is ready; false when there is none to be had.
bool DeepSampleSmoothCounts(Recorder& recorder, ExtReal spacing, const std::vector<ExtComplex>& offsets,
                            int64_t maxIterations, double* smooth);
// Values of count pixels given by their offsets (in the recorder's units),
// with the deep engine.
void DeepOffsetValues(const Recorder& recorder, const double* re, const double* im, int count, int maxIterations,
                      uint8_t* values);
