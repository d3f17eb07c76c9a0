// The escape-time loop, eight points at a time in plain arrays so that the
// compiler turns each line into vector instructions; built for baseline
// x86-64 and for AVX2, picked at run time.
#include <algorithm>

#include "recorder/recorder.h"
#include "platform/workers.h"

namespace {

constexpr int kLanes = 8;

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define ZOOM_TARGET_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZOOM_TARGET_CLONES
#endif

// Counts, per lane, the iterations for which |z| stayed within 2, the limit
// for a lane that stays. An orbit that comes back exactly to an earlier
// value repeats itself in double arithmetic and never escapes, so such a lane
// stops there with the count of a point that stays: the count is what the
// full loop gives, while points inside the set cost a cycle's length rather
// than the limit. The orbit is kept at iterations 0, 16, 32, 64, ... and
// compared at the end of every block of 16 iterations, which finds a cycle
// of any length once it comes round to a kept value at a block's end, and
// costs the escaping points next to nothing. With kKeepEscape, each lane's
// point where it left the circle of radius 2 goes to er, ei, for the smooth
// count.
template <bool kKeepEscape>
__attribute__((always_inline)) inline void EscapeCounts(const double* cr, const double* ci, const double* zr0,
                                                        const double* zi0, int maxIterations, int* counts, double* er,
                                                        double* ei) {
  double zr[kLanes], zi[kLanes], alive[kLanes], n[kLanes], keptR[kLanes], keptI[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    if constexpr (kKeepEscape) er[l] = ei[l] = 0;
    zr[l] = keptR[l] = zr0[l];
    zi[l] = keptI[l] = zi0[l];
    alive[l] = 1.0;
    n[l] = 0.0;
  }
  int nextKept = 16;
  for (int done = 0; done < maxIterations;) {
    const int block = std::min(16, maxIterations - done);
    for (int k = 0; k < block; ++k) {
      for (int l = 0; l < kLanes; ++l) {
        const double r2 = zr[l] * zr[l];
        const double i2 = zi[l] * zi[l];
        if constexpr (kKeepEscape) {
          er[l] = alive[l] != 0 ? zr[l] : er[l];
          ei[l] = alive[l] != 0 ? zi[l] : ei[l];
        }
        alive[l] = (r2 + i2 <= 4.0) ? alive[l] : 0.0;
        n[l] += alive[l];
        const double nextImaginary = 2.0 * zr[l] * zi[l] + ci[l];
        zr[l] = r2 - i2 + cr[l];
        zi[l] = nextImaginary;
      }
    }
    done += block;
    double any = 0;
    for (int l = 0; l < kLanes; ++l) {
      // Every value of the cycle passed the test: the lane stays for good.
      if (alive[l] != 0 && zr[l] == keptR[l] && zi[l] == keptI[l]) {
        alive[l] = 0;
        n[l] = maxIterations;
      }
      any += alive[l];
    }
    if (any == 0) break;
    if (done == nextKept) {
      for (int l = 0; l < kLanes; ++l) {
        keptR[l] = zr[l];
        keptI[l] = zi[l];
      }
      nextKept *= 2;
    }
  }
  for (int l = 0; l < kLanes; ++l) counts[l] = static_cast<int>(n[l]);
}

uint8_t ValueOfCount(int count, int maxIterations) {
  return count >= maxIterations ? 0 : static_cast<uint8_t>(1 + count % 255);
}

// The orbits' parameters and starts of a group of points; a short group
// repeats its last point.
void GroupStart(const ZoomView& view, const double* re, const double* im, int count, double* cr, double* ci, double* zr,
                double* zi) {
  for (int l = 0; l < kLanes; ++l) {
    const int i = std::min(l, count - 1);  // a short group repeats its last point
    if (view.julia) {
      cr[l] = view.juliaRe;
      ci[l] = view.juliaIm;
      zr[l] = re[i];
      zi[l] = im[i];
    } else {
      cr[l] = re[i];
      ci[l] = im[i];
      zr[l] = zi[l] = 0.0;
    }
  }
}

// One loop per variant, each built for both targets: a multiversioned
// function cannot be a template, so the template is inlined into them.
ZOOM_TARGET_CLONES void EscapeCountsOnly(const double* cr, const double* ci, const double* zr0, const double* zi0,
                                         int maxIterations, int* counts) {
  EscapeCounts<false>(cr, ci, zr0, zi0, maxIterations, counts, nullptr, nullptr);
}

ZOOM_TARGET_CLONES void EscapeCountsAndPoints(const double* cr, const double* ci, const double* zr0, const double* zi0,
                                              int maxIterations, int* counts, double* er, double* ei) {
  EscapeCounts<true>(cr, ci, zr0, zi0, maxIterations, counts, er, ei);
}

void ValuesOfGroup(const ZoomView& view, const double* re, const double* im, int count, int maxIterations,
                   uint8_t* values) {
  double cr[kLanes], ci[kLanes], zr[kLanes], zi[kLanes];
  GroupStart(view, re, im, count, cr, ci, zr, zi);
  int counts[kLanes];
  if (view.colouring.transfer == ColourTransfer::kCount) {
    EscapeCountsOnly(cr, ci, zr, zi, maxIterations, counts);
    for (int l = 0; l < count; ++l) values[l] = ValueOfCount(counts[l], maxIterations);
    return;
  }
  double er[kLanes], ei[kLanes];
  EscapeCountsAndPoints(cr, ci, zr, zi, maxIterations, counts, er, ei);
  const Colouring colouring = ResolvedColouring(view.colouring);
  for (int l = 0; l < count; ++l) {
    if (counts[l] >= maxIterations) {
      values[l] = 0;
      continue;
    }
    const double smooth = SmoothEscapeCount(counts[l], {er[l], ei[l]}, {cr[l], ci[l]});
    values[l] = ColourIndex(colouring, smooth);
  }
}

}  // namespace

void PointSmoothCounts(const ZoomView& view, const double* re, const double* im, int count, int maxIterations,
                       double* smooth) {
  const int groups = (count + kLanes - 1) / kLanes;
  ParallelFor(groups, [&](int g) {
    const int first = g * kLanes;
    const int n = std::min(kLanes, count - first);
    double cr[kLanes], ci[kLanes], zr[kLanes], zi[kLanes], er[kLanes], ei[kLanes];
    int counts[kLanes];
    GroupStart(view, re + first, im + first, n, cr, ci, zr, zi);
    EscapeCountsAndPoints(cr, ci, zr, zi, maxIterations, counts, er, ei);
    for (int l = 0; l < n; ++l)
      smooth[first + l] =
          counts[l] >= maxIterations ? -1 : SmoothEscapeCount(counts[l], {er[l], ei[l]}, {cr[l], ci[l]});
  });
}

uint8_t PointValue(const ZoomView& view, double re, double im, int maxIterations) {
  uint8_t value = 0;
  ValuesOfGroup(view, &re, &im, 1, maxIterations, &value);
  return value;
}

void PointValues(const ZoomView& view, const double* re, const double* im, int count, int maxIterations,
                 uint8_t* values) {
  // Tasks of a few groups each: enough to share out, few enough that
  // taking one costs little beside its work.
  constexpr int kGroupsPerTask = 2;
  const int groups = (count + kLanes - 1) / kLanes;
  const int tasks = (groups + kGroupsPerTask - 1) / kGroupsPerTask;
  ParallelFor(tasks, [&](int t) {
    for (int g = t * kGroupsPerTask; g < std::min(groups, (t + 1) * kGroupsPerTask); ++g) {
      const int first = g * kLanes;
      ValuesOfGroup(view, re + first, im + first, std::min(kLanes, count - first), maxIterations, values + first);
    }
  });
}
