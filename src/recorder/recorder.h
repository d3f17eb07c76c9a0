// The recorder: a zoom into the Mandelbrot (or a Julia) set that answers
// the player's own refill with values computed for the pixels it asks for,
// so what it writes is exactly what playback will ask for. docs/recorder.md
// explains the method. One header per topic, all of them reached through
// this one.
#pragma once

#include "datafiles/datafiles.h"
#include "deep/deep.h"
#include "frame/frame.h"
#include "recorder/ahead.h"
#include "recorder/grid.h"
#include "recorder/options.h"
#include "recorder/places.h"
#include "recorder/record_zoom.h"
#include "recorder/synthetic.h"
#include "recorder/tracking.h"
#include "recorder/view.h"
