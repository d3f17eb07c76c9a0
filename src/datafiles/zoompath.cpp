/*
 * Finds the path file, opens it and hands out its bytes in an endless cycle, from disk or from
 * memory. Both walks take their rewinds from PathCycleRewinds, so they stay in step. A disk
 * failure ends in DataFileFailure, except in ReadPlayedPath, which reports it to its caller.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "datafiles/datafiles.h"
#include "frame/frame.h"

namespace {

void OpenFound(ZoomPath& path, const std::string& name, const SearchRecord& search) {
  path.name = name;
  // A file of 70,000 bytes gets length 4,464, one of 65,536 gets 0, which the 16-bit counter meets
  // when it wraps.
  path.length = static_cast<uint16_t>(static_cast<uint32_t>(search.size) & 0xFFFFu);
  int16_t error = OpenDataFile(path.file, path.name);
  if (error) DataFileFailure(kSiteOpenZoomPath, error, path.file, path.name);
  path.stepCounter = 0;
}

}  // namespace

bool OpenZoomPath(ZoomPath& path, const std::string& folder) {
  SearchRecord search;
  int16_t status = FindFirst(folder + kZoomPathName, kAttributeAnyEntry, search);
  EndSearch(search);
  if (status != 0) return false;
  OpenFound(path, folder + search.name, search);
  return true;
}

bool OpenNamedZoomPath(ZoomPath& path, const std::string& file) {
  SearchRecord search;
  if (FindEntry(file, kAttributeAnyEntry, search) != 0) return false;
  OpenFound(path, file, search);
  return true;
}

// The length stays as first opened, even if the file now has another size; the caller's count is
// already back at 0.
void RewindZoomPath(ZoomPath& path) {
  int16_t error = CloseDataFile(path.file);
  if (error) DataFileFailure(kSiteCloseZoomPath, error, path.file, path.name);
  error = OpenDataFile(path.file, path.name);
  if (error) DataFileFailure(kSiteRewindZoomPath, error, path.file, path.name);
}

uint8_t NextStretchParameter(ZoomPath& path) {
  // The rewind comes before the read: with length 3 the calls read bytes 0, 1, then 0, 1, 2, 0, 1,
  // 2.
  if (PathCycleRewinds(path.stepCounter, path.length)) RewindZoomPath(path);
  int16_t error = 0;
  uint8_t a = ReadDataByte(path.file, error);
  if (error) DataFileFailure(kSiteReadZoomPath, error, path.file, path.name);
  return a;
}

void CloseZoomPath(ZoomPath& path) {
  int16_t error = CloseDataFile(path.file);
  if (error) DataFileFailure(kSiteCloseZoomPath, error, path.file, path.name);
}

uint8_t NextWalkedStretch(PathWalk& walk) {
  const std::vector<uint8_t>& bytes = *walk.bytes;
  if (PathCycleRewinds(walk.stepCounter, static_cast<uint16_t>(bytes.size() & 0xFFFF))) walk.next = 0;
  // Past the last byte the walk yields the end value, then clamped like any other.
  const uint8_t a = walk.next < bytes.size() ? bytes[walk.next] : kEndOfFileByte;
  ++walk.next;
  return a > kLargestStretch ? kLargestStretch : a;
}

bool ReadPlayedPath(const std::string& name, std::vector<uint8_t>& path, uint64_t& fileSize, std::string& error) {
  DataFile file;
  int16_t failure = OpenDataFile(file, name);
  struct stat info {};
  if (failure == 0 && fstat(file.descriptor, &info) != 0) failure = ErrorNumberFromErrno(errno);
  fileSize = failure == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  const size_t played = PathBytesPlayed(fileSize);
  path.clear();
  // Also stops when the file ends before the size fstat gave, so path may be shorter than played.
  while (failure == 0 && path.size() < played && !(file.atEnd && file.position == file.filled)) {
    if (file.position == file.filled) {
      failure = RefillDataFile(file);
      continue;
    }
    const size_t n = std::min(file.filled - file.position, played - path.size());
    path.insert(path.end(), file.buffer + file.position, file.buffer + file.position + n);
    file.position += n;
  }
  // Taken before the close, while file still describes the failure.
  if (failure) error = FailureReason(file, failure);
  CloseDataFile(file);
  return failure == 0;
}
