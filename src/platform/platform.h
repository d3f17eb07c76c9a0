// The services that the player asks of its machine, one header each. This
// header gathers them; a folder that needs only one service includes that
// service's header.
#pragma once

#include "platform/clock.h"
#include "platform/dirsearch.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/output.h"
#include "platform/png.h"
#include "platform/progress.h"
#include "platform/random.h"
#include "platform/runtime.h"
#include "platform/shutdown.h"
#include "platform/text.h"
#include "platform/textscreen.h"
#include "platform/workers.h"
