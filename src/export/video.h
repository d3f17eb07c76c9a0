// Video through the ffmpeg program: raw RGB frames of 320x200 on its
// standard input, scaled with nearest neighbour and converted by ffmpeg.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "export/rate.h"
#include "platform/output.h"

// The ffmpeg command for a format ("mp4", "matroska", "webm") writing to
// `file`. The file name is one argument; no shell ever sees it.
std::vector<std::string> FfmpegArguments(const std::string& muxer, const std::string& file, Fraction rate, int width,
                                         int height, int quality);

struct VideoWriter {
  pid_t process = -1;
  int input = -1;                      // the pipe into ffmpeg's standard input
  int log = -1;                        // an unlinked file that holds ffmpeg's standard error
  std::string shownName, writtenName;  // ffmpeg's messages name the temporary; users see their name
  std::vector<uint8_t> rgb;
  bool sigpipeIgnored = false;
  struct sigaction previousSigpipe {};  // given back when ffmpeg is done
};
// 0 on success, or the exit code (kExitNoEncoder when ffmpeg cannot be run)
// with the reason in error.
int StartVideo(VideoWriter& writer, const std::vector<std::string>& arguments, const std::string& shownName,
               const std::string& writtenName, std::string& error);
bool WriteVideoFrame(VideoWriter& writer, const uint8_t* pixels, const uint8_t* registers, std::string& error);
// Closes ffmpeg's input and waits for it: true when it wrote the file.
bool FinishVideo(VideoWriter& writer, std::string& error);
// After a failure elsewhere: ffmpeg is stopped and waited for.
void AbortVideo(VideoWriter& writer);
