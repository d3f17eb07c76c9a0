#include "datafiles/datafiles.h"

namespace {
const char* OperationVerb(uint16_t operation) {
  switch (operation) {
    case kOperationOpen: return "open";
    case kOperationRead: return "read";
    case kOperationRewind: return "reopen";
    case kOperationClose: return "close";
    default: return "use";
  }
}
}  // namespace

void DataFileFailure(uint16_t area, uint16_t operation, int16_t error, const DataFile& file,
                     const std::string& path) {
  RuntimeError(error, FailureSite{area, operation},
               std::string("cannot ") + OperationVerb(operation) + " '" + path + "': " +
                   FailureReason(file, error));
}

void OpenRecording(RecordingStream& recording, const std::string& path, int32_t size) {
  recording.path = path;
  int16_t error = OpenDataFile(recording.file, path);
  if (error) DataFileFailure(kAreaRecording, kOperationOpen, error, recording.file, path);
  recording.consumed = 0;
  recording.size = size;
}

void CloseRecording(RecordingStream& recording) {
  int16_t error = CloseDataFile(recording.file);
  if (error) DataFileFailure(kAreaRecording, kOperationClose, error, recording.file, recording.path);
}
