/*
 * Collects data under a temporary name and renames it into place at the end, either through a
 * buffered descriptor (OutputFile) or a stdio stream (PartFile). An OutputFile is started, fed
 * through WriteOutput and finished; a failed write leaves its errno in the struct, and
 * FinishOutputFile turns it into a message. A PartFile is started, closed and committed in that
 * order, and a failing close or commit removes the part.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "export/output.h"

namespace {

constexpr size_t kOutputBufferBytes = 256 * 1024;

// Devices and FIFOs take the data where they are; anything else (a regular
// file, a link to one, nothing yet) is replaced through a temporary.
bool WrittenInPlace(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a device counts as the device. A path that does not exist
  // makes stat fail and so goes through a temporary.
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool CreateTemporary(OutputFile& out, std::string& error) {
  const size_t slash = out.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : out.path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? out.path : out.path.substr(slash + 1);
  // The temporary shares the target's folder because rename cannot cross file systems.
  // "out/zoom.gif" gives "out/zoom.gif.XXXXXX.part"; mkostemps fills in the X's and takes 5 as the
  // length of ".part".
  std::string name = folder + base + ".XXXXXX.part";
  const int fd = mkostemps(name.data(), 5, O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; the result should be like any new file.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
  // file gets mode 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  out.temporary = name;
  out.descriptor = fd;
  return true;
}

void Flush(OutputFile& out) {
  if (out.used > 0 && out.error == 0) WriteAll(out.descriptor, out.buffer.data(), out.used, out.error);
  out.used = 0;
}

void Reset(OutputFile& out, const std::string& path) {
  // Releases what an earlier use still holds; overwriting the struct first would leak the
  // descriptor and leave its temporary behind.
  DiscardOutputFile(out);
  out = OutputFile{};
  out.path = path;
}

}  // namespace

bool WriteAll(int fd, const uint8_t* data, size_t size, int& error) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    // A short write moves on by what was taken: if 60 of 100 bytes went out, the next round writes
    // the other 40.
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool StartOutputFile(OutputFile& out, const std::string& path, std::string& error) {
  Reset(out, path);
  out.buffer.resize(kOutputBufferBytes);
  if (!WrittenInPlace(path)) return CreateTemporary(out, error);
  out.descriptor = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (out.descriptor >= 0) return true;
  error = std::strerror(errno);
  return false;
}

bool ReserveOutputName(OutputFile& out, const std::string& path, std::string& error) {
  Reset(out, path);
  if (WrittenInPlace(path)) return true;
  return CreateTemporary(out, error);
}

const std::string& OutputWritingName(const OutputFile& out) { return out.temporary.empty() ? out.path : out.temporary; }

void WriteOutput(OutputFile& out, const void* data, size_t size) {
  if (out.error) return;
  out.written += size;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Flushing first keeps the bytes in order. With 200,000 bytes waiting, 100,000 more exceed the
  // 262,144 of the buffer, so the old ones go out and the new ones start at offset 0.
  if (out.used + size > out.buffer.size()) Flush(out);
  // A block that fills the whole buffer skips the copy; nothing is waiting ahead of it at this
  // point.
  if (size >= out.buffer.size()) {
    WriteAll(out.descriptor, bytes, size, out.error);
    return;
  }
  std::memcpy(out.buffer.data() + out.used, bytes, size);
  out.used += size;
}

bool FinishOutputFile(OutputFile& out, std::string& error) {
  if (out.descriptor >= 0) {
    Flush(out);
    // Synced before the rename, so that the name never stands for a file
    // whose data did not reach the disk.
    if (out.error == 0 && !out.temporary.empty() && fsync(out.descriptor) != 0) out.error = errno;
    // close can report a write error too, but an earlier error is kept as the likelier cause.
    if (close(out.descriptor) != 0 && out.error == 0) out.error = errno;
    out.descriptor = -1;
  }
  if (out.error == 0 && !out.temporary.empty() && std::rename(out.temporary.c_str(), out.path.c_str()) != 0)
    out.error = errno;
  if (out.error == 0) {
    // With the name cleared, a later DiscardOutputFile has nothing to unlink.
    out.temporary.clear();
    return true;
  }
  error = std::strerror(out.error);
  DiscardOutputFile(out);
  return false;
}

void DiscardOutputFile(OutputFile& out) {
  if (out.descriptor >= 0) close(out.descriptor);
  out.descriptor = -1;
  if (!out.temporary.empty()) unlink(out.temporary.c_str());
  out.temporary.clear();
  out.used = 0;
}

bool StartPartFile(PartFile& part, const std::string& path, std::string& error) {
  DiscardPartFile(part);
  part.path = path;
  part.temporary = path + ".part";
  part.file = std::fopen(part.temporary.c_str(), "wb");
  if (part.file) return true;
  error = std::strerror(errno);
  part.temporary.clear();  // not ours: nothing to remove
  return false;
}

bool ClosePartFile(PartFile& part, bool sync, std::string& error) {
  int failure = 0;
  // ferror also catches an earlier fwrite that failed, which is why WriteWholeFile need not check
  // its own. errno may be 0 by then, so EIO stands in.
  if (std::fflush(part.file) != 0 || std::ferror(part.file) || (sync && fsync(fileno(part.file)) != 0))
    failure = errno ? errno : EIO;
  if (std::fclose(part.file) != 0 && failure == 0) failure = errno;
  // fclose releases the stream even when it fails, so the pointer is dropped before
  // DiscardPartFile could close it again.
  part.file = nullptr;
  if (failure == 0) return true;
  error = std::strerror(failure);
  DiscardPartFile(part);
  return false;
}

bool CommitPartFile(PartFile& part, std::string& error) {
  if (std::rename(part.temporary.c_str(), part.path.c_str()) == 0) {
    part.temporary.clear();
    return true;
  }
  error = std::strerror(errno);
  DiscardPartFile(part);
  return false;
}

void DiscardPartFile(PartFile& part) {
  if (part.file) std::fclose(part.file);
  part.file = nullptr;
  if (!part.temporary.empty()) unlink(part.temporary.c_str());
  part.temporary.clear();
}

bool WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error) {
  PartFile part;
  if (!StartPartFile(part, name, error)) return false;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), part.file);
  return ClosePartFile(part, false, error) && CommitPartFile(part, error);
}

std::vector<uint8_t> ReadWholeFile(const std::string& name, std::string& error) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno);
    return bytes;
  }
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  // fread returns 0 both at the end and on an error; only ferror tells them apart. Bytes read
  // before an error are still returned, so callers must look at error.
  if (std::ferror(f)) error = std::strerror(errno);
  std::fclose(f);
  return bytes;
}
