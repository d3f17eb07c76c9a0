/*
 * Clears standard output or adds a line to it, flushing at once so that nothing waits in stdio's
 * buffer.
 */
#include "platform/textscreen.h"

#include <unistd.h>

#include <cstdio>

void ClearTextScreen() {
  if (isatty(STDOUT_FILENO)) {
    std::fputs("\x1b[0m\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
  }
}

void WriteTextLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
