// The services that the player asks of its machine, one header each. The
// rest of the program reaches the platform only through this header.
#pragma once

#include "platform/clock.h"
#include "platform/dirsearch.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/random.h"
#include "platform/runtime.h"
#include "platform/shutdown.h"
#include "platform/text.h"
#include "platform/textscreen.h"
