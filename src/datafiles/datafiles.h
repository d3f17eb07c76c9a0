// The two data files: the recording, a stream of palette indices, and the
// path file, one stretch parameter per byte read in a cycle. Both are read
// only; the end of either gives 26 for ever. docs/formats.md has the formats.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

constexpr const char* kZoomPathName = "dijuit.dat";

struct RecordingStream {
  DataFile file;
  std::string path;      // as opened, for messages
  int32_t consumed = 0;  // values taken, those past the end included
  int32_t size = 0;      // from the recording's directory entry
};

void OpenRecording(RecordingStream& recording, const std::string& path, int32_t size);
void CloseRecording(RecordingStream& recording);

[[noreturn]] void DataFileFailure(FailureSite site, int16_t error, const DataFile& file, const std::string& path);

inline uint8_t NextRecordedValue(RecordingStream& recording) {
  int16_t error = 0;
  uint8_t value = ReadDataByte(recording.file, error);
  if (error) DataFileFailure(kSiteReadRecording, error, recording.file, recording.path);
  // Saturates rather than wraps: a count that turned negative would never
  // meet the end test again.
  if (recording.consumed < INT32_MAX) ++recording.consumed;
  return value;
}

// The next count values into values, as count calls of NextRecordedValue
// would give them, taken from the read buffer a run at a time.
inline void NextRecordedValues(RecordingStream& recording, uint8_t* values, int count) {
  DataFile& file = recording.file;
  int i = 0;
  while (i < count) {
    const size_t ready = file.filled - file.position;
    if (ready == 0) {
      values[i++] = NextRecordedValue(recording);  // a refill, the end or a failure
      continue;
    }
    const int n = ready < static_cast<size_t>(count - i) ? static_cast<int>(ready) : count - i;
    std::memcpy(values + i, file.buffer + file.position, static_cast<size_t>(n));
    file.position += static_cast<size_t>(n);
    recording.consumed = recording.consumed > INT32_MAX - n ? INT32_MAX : recording.consumed + n;
    i += n;
  }
}

struct ZoomPath {
  DataFile file;
  std::string name;          // the name it has on disk, whatever its case
  uint16_t length = 0;       // low 16 bits of the file's size
  uint16_t stepCounter = 0;  // parameters read since the last rewind
};

// One step of the path cycle's count: true when this step reads the file
// from its first byte again. The first pass is one byte short: the count
// meets the length after N - 1 reads.
inline bool PathCycleRewinds(uint16_t& stepCounter, uint16_t length) {
  ++stepCounter;
  if (stepCounter != length) return false;
  stepCounter = 0;
  return true;
}

// The bytes of a path file of this size that playback ever reads: the
// length is counted in 16 bits, so a larger file plays only its first
// size mod 65,536 (all 65,536 when that is 0).
inline size_t PathBytesPlayed(uint64_t size) {
  constexpr uint64_t kCycle = 1u << 16;
  if (size <= kCycle) return static_cast<size_t>(size);
  return size % kCycle == 0 ? kCycle : static_cast<size_t>(size % kCycle);
}

// The bytes of a path file that playback ever reads, opened as the player
// opens its data files (a regular file only: a FIFO or a device is refused,
// never waited for or read without end); fileSize is what the file holds.
// False with the reason in error.
bool ReadPlayedPath(const std::string& name, std::vector<uint8_t>& path, uint64_t& fileSize, std::string& error);

// Looks for the path file in a folder ("" for the current one, else ending
// in '/'), whatever the case of its name; false when there is none (nothing
// is opened then).
bool OpenZoomPath(ZoomPath& path, const std::string& folder = "");
// Opens the path file of exactly this name; false when there is no such entry.
bool OpenNamedZoomPath(ZoomPath& path, const std::string& file);
// Closes and reopens the file by name, so a file replaced on disk is read anew.
void RewindZoomPath(ZoomPath& path);
uint8_t NextStretchParameter(ZoomPath& path);
void CloseZoomPath(ZoomPath& path);

// A path held in memory, walked as playback walks the path file: the first
// pass one byte short, bytes above 157 played as 157.
struct PathWalk {
  const std::vector<uint8_t>* bytes = nullptr;
  uint16_t stepCounter = 0;
  size_t next = 0;
};
uint8_t NextWalkedStretch(PathWalk& walk);
