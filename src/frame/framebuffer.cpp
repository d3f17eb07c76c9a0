#include <cstring>

#include "frame/frame.h"
#include "platform/display.h"
#include "platform/runtime.h"

FrameBuffer NewFrameBuffer() {
  auto* block = static_cast<uint8_t*>(AllocateBlock(kFrameBlockBytes, kSiteFrameMemory));
  // Zeros rather than whatever memory held: the border of the first
  // showing is otherwise undefined until the stretch pushes it out.
  std::memset(block, 0, kFrameBlockBytes);
  return FrameBuffer{block};
}

void FreeFrameBuffer(FrameBuffer frame) { FreeBlock(frame.pixels); }

void OpenDisplay() {
  // There is only the one mode; a display that cannot be opened is not the
  // showing's concern, it plays on.
  EnterGraphicsMode();
}

void CloseDisplay() {
  if (GraphicsModeActive()) LeaveGraphicsMode();
}

void PresentFrame(FrameBuffer frame, uint8_t* screen) {
  std::memcpy(screen, frame.pixels, kFrameBytes);
  DisplayMemoryWritten();
}
