// Files opened for reading by name, read byte by byte through a large
// buffer (files are written through platform/output.h). Errors come back as the old system's error numbers (runtime.h);
// the caller decides whether they are fatal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kEndOfFileByte = 26;
constexpr size_t kFileBufferBytes = 64 * 1024;

struct DataFile {
  int descriptor = -1;
  uint8_t* buffer = nullptr;
  size_t position = 0;  // next byte of the buffer to hand out
  size_t filled = 0;    // bytes of the buffer that hold file data
  bool atEnd = false;
  int lastErrno = 0;        // the OS error behind the last failure, for messages
  bool notRegular = false;  // the name is there but is no regular file
  bool isDirectory = false;
};

// 0 on success, otherwise an error number. Only regular files open: a
// directory, FIFO, socket or device is refused with access denied.
int16_t OpenDataFile(DataFile& file, const std::string& path);
int16_t CloseDataFile(DataFile& file);

// Refills the buffer; 0 or an error number. At the end of the file it sets
// atEnd and leaves the buffer empty.
int16_t RefillDataFile(DataFile& file);

// The next byte, or 26 once the file is used up (and for ever after).
// A read error is returned through error, with 26 as the byte.
inline uint8_t ReadDataByte(DataFile& file, int16_t& error) {
  if (file.position < file.filled) return file.buffer[file.position++];
  if (!file.atEnd) {
    error = RefillDataFile(file);
    if (error == 0 && file.position < file.filled) return file.buffer[file.position++];
  }
  return kEndOfFileByte;
}

// The error number for an errno value of open(), read() or close().
int16_t ErrorNumberFromErrno(int err);
// A plain-language reason for a failure, for the line on standard error.
std::string FailureReason(const DataFile& file, int16_t error);

