/*
 * Opens and closes the recording that the header's inline readers consume, and turns a failed data
 * file call, the path file's included, into a runtime error giving operation, path and reason.
 */
#include "datafiles/datafiles.h"

namespace {
// The second group of a data file's site names the operation, the same for
// both files.
const char* OperationVerb(FailureSite site) {
  switch (site.operation) {
    case kSiteOpenRecording.operation: return "open";
    case kSiteReadRecording.operation: return "read";
    case kSiteRewindZoomPath.operation: return "reopen";
    case kSiteCloseRecording.operation: return "close";
    default: return "use";
  }
}
}  // namespace

void DataFileFailure(FailureSite site, int16_t error, const DataFile& file, const std::string& path) {
  RuntimeError(error, site,
               std::string("cannot ") + OperationVerb(site) + " '" + path + "': " + FailureReason(file, error));
}

void OpenRecording(RecordingStream& recording, const std::string& path, int32_t size) {
  // Stored before the open so that a failure can name it. DataFileFailure does not return, so the
  // count and size are set only once the file is open.
  recording.path = path;
  int16_t error = OpenDataFile(recording.file, path);
  if (error) DataFileFailure(kSiteOpenRecording, error, recording.file, path);
  recording.consumed = 0;
  recording.size = size;
}

void CloseRecording(RecordingStream& recording) {
  int16_t error = CloseDataFile(recording.file);
  if (error) DataFileFailure(kSiteCloseRecording, error, recording.file, recording.path);
}
