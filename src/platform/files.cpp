/*
 * Opens a regular file for reading, refills its buffer on demand and closes it, keeping the state
 * of the read in the caller's DataFile. Failures come back as error numbers, while the errno or
 * the file-kind flags stay in the DataFile for FailureReason to word. A file must be opened before
 * it is refilled, and CloseDataFile gives back both descriptor and buffer.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime.h"

int16_t ErrorNumberFromErrno(int err) {
  switch (err) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO:
    case EROFS: return kErrorAccessDenied;
    case EIO: return kErrorReadFault;
    default: return kErrorGeneralFailure;
  }
}

int16_t OpenDataFile(DataFile& file, const std::string& path) {
  // Overwrites the old state without releasing it, so a file still open must be closed first.
  file = DataFile{};
  // Non-blocking, so that a FIFO under a recording's name cannot hang the
  // open; it is refused below like every file that is not a regular one.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    file.lastErrno = errno;
    // A name whose folder is missing is a path not found, not a file.
    const size_t slash = path.rfind('/');
    struct stat folder {};
    // For "a/b.dat" the slash is at 1 and "a" is checked; for "/b.dat" it is at 0 and there is no
    // folder name to check. This stat may change errno, hence the copy saved above.
    if (errno == ENOENT && slash != std::string::npos && slash > 0 && stat(path.substr(0, slash).c_str(), &folder) != 0)
      return kErrorPathNotFound;
    return ErrorNumberFromErrno(file.lastErrno);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    file.notRegular = true;
    file.isDirectory = S_ISDIR(info.st_mode);
    close(fd);
    return kErrorAccessDenied;
  }
  file.buffer = static_cast<uint8_t*>(TryAllocateBlock(kFileBufferBytes));
  if (!file.buffer) {
    // The descriptor is not in file yet, so CloseDataFile could not close it.
    close(fd);
    OutOfMemory(kSiteFileBufferMemory);
  }
  file.descriptor = fd;
  return 0;
}

int16_t RefillDataFile(DataFile& file) {
  file.position = 0;
  file.filled = 0;
  for (;;) {
    ssize_t got = read(file.descriptor, file.buffer, kFileBufferBytes);
    if (got > 0) {
      file.filled = static_cast<size_t>(got);
      return 0;
    }
    if (got == 0) {
      file.atEnd = true;
      return 0;
    }
    if (errno == EINTR) continue;
    file.lastErrno = errno;
    // Stops ReadDataByte from reading again: the error is reported once, then only 26 follows.
    file.atEnd = true;
    return ErrorNumberFromErrno(errno);
  }
}

int16_t CloseDataFile(DataFile& file) {
  int16_t error = 0;
  if (file.descriptor >= 0 && close(file.descriptor) != 0 && errno != EINTR) {
    file.lastErrno = errno;
    error = ErrorNumberFromErrno(errno);
  }
  FreeBlock(file.buffer);
  file.buffer = nullptr;
  file.descriptor = -1;
  return error;
}

std::string FailureReason(const DataFile& file, int16_t error) {
  // Tested first because a directory also has notRegular set.
  if (file.isDirectory) return "Is a directory";
  if (file.notRegular) return "Not a regular file";
  if (file.lastErrno != 0) return std::strerror(file.lastErrno);
  switch (error) {
    case kErrorFileNotFound: return "No such file or directory";
    case kErrorAccessDenied: return "Permission denied";
    default: return "I/O error";
  }
}
