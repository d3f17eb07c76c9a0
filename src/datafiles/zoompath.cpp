#include "datafiles/datafiles.h"

bool OpenZoomPath(ZoomPath& path) {
  SearchRecord search;
  int16_t status = FindFirst(kZoomPathName, kAttributeAnyEntry, search);
  EndSearch(search);
  if (status != 0) return false;
  path.name = search.name;
  path.length = static_cast<uint16_t>(static_cast<uint32_t>(search.size) & 0xFFFFu);
  int16_t error = OpenDataFile(path.file, path.name);
  if (error) DataFileFailure(kAreaZoomPath, kOperationOpen, error, path.file, path.name);
  path.stepCounter = 0;
  return true;
}

void RewindZoomPath(ZoomPath& path) {
  int16_t error = CloseDataFile(path.file);
  if (error) DataFileFailure(kAreaZoomPath, kOperationClose, error, path.file, path.name);
  error = OpenDataFile(path.file, path.name);
  if (error) DataFileFailure(kAreaZoomPath, kOperationRewind, error, path.file, path.name);
}

uint8_t NextStretchParameter(ZoomPath& path) {
  if (PathCycleRewinds(path.stepCounter, path.length)) RewindZoomPath(path);
  int16_t error = 0;
  uint8_t a = ReadDataByte(path.file, error);
  if (error) DataFileFailure(kAreaZoomPath, kOperationRead, error, path.file, path.name);
  return a;
}

void CloseZoomPath(ZoomPath& path) {
  int16_t error = CloseDataFile(path.file);
  if (error) DataFileFailure(kAreaZoomPath, kOperationClose, error, path.file, path.name);
}
