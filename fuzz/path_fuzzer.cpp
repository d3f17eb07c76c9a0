// libFuzzer target: a path file opened by name as --path opens it, and its
// walk. Playback reads the file step by step, rewinding it by name at the
// end of each cycle; the recorder and the live zoom walk the same bytes in
// memory (PathWalk). The two must give the same stretch parameter at every
// step, or a recording would play with another path than it was made with;
// and the recorder's reading of the whole file must give its bytes.
//
// Input layout (every field may be cut short):
//   byte 0      bit 0: the file is made 65,536 bytes longer (zeros after
//               the bytes), so its size's low 16 bits are the length
//   bytes 1-2   the steps to walk, little-endian, at most a few cycles
//   the rest    the path file's bytes
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/datafiles.h"
#include "frame/frame.h"
#include "fuzz_input.h"
#include "platform/files.h"

namespace {

// Every cycle ends in a close and an open of the file.
constexpr size_t kCycles = 3;
constexpr size_t kLongestWalk = 4096;
constexpr size_t kLonger = 65536;

ScratchFile file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  file = NewScratchFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const bool longer = in.Byte() & 1;
  const size_t asked = in.Word();
  std::vector<uint8_t> bytes = in.Rest();
  RewriteScratchFile(file, 0, bytes.data(), bytes.size());
  if (longer) {
    bytes.resize(bytes.size() + kLonger);
    RewriteScratchFile(file, bytes.size(), nullptr, 0);
  }

  // As the recorder reads it.
  std::string error;
  std::vector<uint8_t> read;
  uint64_t fileSize = 0;
  if (!ReadPlayedPath(file.name, read, fileSize, error)) CheckFailed("the path file cannot be read: " + error);
  const size_t played = PathBytesPlayed(bytes.size());
  if (fileSize != bytes.size() || !std::equal(read.begin(), read.end(), bytes.begin()) || read.size() != played)
    CheckFailed("the path file reads otherwise: " + std::to_string(read.size()) + " bytes");

  ZoomPath path;
  if (!OpenNamedZoomPath(path, file.name)) CheckFailed("the path file is not found");
  if (path.length != (bytes.size() & 0xFFFF)) CheckFailed("length " + std::to_string(path.length));
  // As a showing does after its initial frame.
  RewindZoomPath(path);
  PathWalk walk{&read};
  const size_t cycle = path.length == 0 ? 65536 : path.length;
  const size_t steps = std::min({asked, kCycles * cycle + kCycles, kLongestWalk});
  for (size_t step = 1; step <= steps; ++step) {
    const uint8_t played = NextStretchParameter(path);
    const uint8_t walked = NextWalkedStretch(walk);
    if (std::min(played, kLargestStretch) != walked)
      CheckFailed("step " + std::to_string(step) + ": the file gives " + std::to_string(played) + ", the walk " +
                  std::to_string(walked));
  }
  CloseZoomPath(path);
  return 0;
}
