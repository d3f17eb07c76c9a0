#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/output.h"
#include "platform/shutdown.h"

namespace {

constexpr int kMostLinks = 40;  // as the kernel follows them, before ELOOP

// The temporaries of this process, for the clean-up list. A signal handler
// may only unlink names noted beforehand, so each is copied here, with the
// ending signals held, as it is made. Few are ever there at once: an
// export's file and a PNG, or a recording; one that finds no room is
// removed by its owner alone, as before the list.
struct NotedTemporary {
  std::atomic<bool> used{false};
  std::atomic<bool> kept{false};  // an ending signal renames it to keptName instead
  char name[4096];
  char keptName[4096];
};
constexpr int kNotedTemporaries = 8;
NotedTemporary noted[kNotedTemporaries];
// Once a kept temporary is under its kept name: the file written beside
// it, and the note to standard error. Set once, before the first temporary
// is kept.
std::atomic<bool> keptExtrasSet{false};
char keptNote[8192];
size_t keptNoteSize = 0;
char besideName[4096];
char besideText[65536];
size_t besideSize = 0;

void WriteBeside() {
  if (besideName[0] == 0) return;
  const int fd = open(besideName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  int ignored = 0;
  WriteAll(fd, reinterpret_cast<const uint8_t*>(besideText), besideSize, ignored);
  close(fd);
}

void RemoveNotedOnSignal(void*) {
  bool keptOne = false;
  for (NotedTemporary& t : noted) {
    if (!t.used.load()) continue;
    if (t.kept.load() && rename(t.name, t.keptName) == 0) keptOne = true;
    else unlink(t.name);
  }
  if (keptOne && keptExtrasSet.load()) {
    WriteBeside();
    int ignored = 0;
    WriteAll(STDERR_FILENO, reinterpret_cast<const uint8_t*>(keptNote), keptNoteSize, ignored);
  }
}

// The normal and fatal ends keep nothing: only an interruption is resumed.
void RemoveNotedOnExit(void*) {
  for (NotedTemporary& t : noted)
    if (t.used.load()) unlink(t.name);
  for (NotedTemporary& t : noted) t.used = false;
}

// Called with the ending signals held.
int NoteTemporary(const std::string& name) {
  if (name.size() >= sizeof noted[0].name) return -1;
  for (int i = 0; i < kNotedTemporaries; ++i) {
    if (noted[i].used.load()) continue;
    std::memcpy(noted[i].name, name.c_str(), name.size() + 1);
    noted[i].kept = false;
    noted[i].used = true;
    RegisterShutdown(ShutdownStep::kTemporaryFiles, ShutdownEntry{RemoveNotedOnExit, RemoveNotedOnSignal, nullptr});
    return i;
  }
  return -1;
}

void ForgetTemporary(OutputFile& out) {
  if (out.noted >= 0) {
    noted[out.noted].kept = false;
    noted[out.noted].used = false;
  }
  out.noted = -1;
  out.temporary.clear();
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The name a path finally stands for: its links followed, a relative one
// from the folder of the link. A loop stays a link, which then fails to open
// with the kernel's own reason.
std::string FollowLinks(const std::string& path) {
  std::string name = path;
  for (int hops = 0; hops < kMostLinks; ++hops) {
    char link[4096];
    const ssize_t size = readlink(name.c_str(), link, sizeof link);
    if (size <= 0 || static_cast<size_t>(size) >= sizeof link) break;
    const std::string text(link, static_cast<size_t>(size));
    name = text[0] == '/' ? text : FolderOf(name) + text;
  }
  return name;
}

// Whether the name (its links followed) is written in place: a device,
// FIFO or socket is; nothing yet or a regular file is not. False with the
// reason for a folder or a name that cannot be looked at.
bool WrittenInPlace(const std::string& target, bool& inPlace, std::string& error) {
  inPlace = false;
  struct stat info {};
  const bool exists = stat(target.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) {
    error = std::strerror(errno);
    return false;
  }
  if (target.empty() || target.back() == '/' || (exists && S_ISDIR(info.st_mode))) {
    error = "it is a folder";
    return false;
  }
  inPlace = exists && !S_ISREG(info.st_mode);
  return true;
}

bool CreateTemporary(OutputFile& out, std::string& error) {
  std::string name = out.target + ".XXXXXX.part";
  // Held, so that no signal falls between the making and the noting.
  HoldEndingSignals();
  const int fd = mkostemps(name.data(), 5, O_CLOEXEC);
  const int reason = errno;
  if (fd >= 0) out.noted = NoteTemporary(name);
  ReleaseEndingSignals();
  if (fd < 0) {
    error = std::strerror(reason);
    return false;
  }
  // mkstemp makes the file private; the result should be like any new file.
  const mode_t mask = umask(0);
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

// A fresh start on the name: false with the reason when it cannot be written.
bool Reset(OutputFile& out, const std::string& path, bool& inPlace, std::string& error) {
  DiscardOutputFile(out);
  out = OutputFile{};
  out.path = path;
  out.target = FollowLinks(path);
  return WrittenInPlace(out.target, inPlace, error);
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
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

std::string OutputNameProblem(const std::string& path) {
  OutputFile probe;
  bool inPlace = false;
  std::string error;
  if (Reset(probe, path, inPlace, error)) {
    if (!inPlace && CreateTemporary(probe, error)) {
      DiscardOutputFile(probe);
      return "";
    }
    if (inPlace && access(probe.target.c_str(), W_OK) == 0) return "";
    if (inPlace) error = std::strerror(errno);
  }
  return "cannot create '" + path + "': " + error;
}

bool StartOutputFile(OutputFile& out, const std::string& path, std::string& error, size_t bufferBytes) {
  bool inPlace = false;
  if (!Reset(out, path, inPlace, error)) return false;
  out.buffer.resize(bufferBytes);
  if (!inPlace) return CreateTemporary(out, error);
  out.descriptor = open(out.target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (out.descriptor >= 0) return true;
  error = std::strerror(errno);
  return false;
}

bool ReserveOutputName(OutputFile& out, const std::string& path, std::string& error) {
  bool inPlace = false;
  if (!Reset(out, path, inPlace, error)) return false;
  return inPlace || CreateTemporary(out, error);
}

// A device or FIFO is written under the name asked for, which is what the
// user sees in messages and what ffmpeg is told.
const std::string& OutputWritingName(const OutputFile& out) { return out.temporary.empty() ? out.path : out.temporary; }

void WriteOutput(OutputFile& out, const void* data, size_t size) {
  if (out.error) return;
  out.written += size;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (out.used + size > out.buffer.size()) Flush(out);
  if (size >= out.buffer.size()) {
    WriteAll(out.descriptor, bytes, size, out.error);
    return;
  }
  std::memcpy(out.buffer.data() + out.used, bytes, size);
  out.used += size;
}

void FlushOutput(OutputFile& out) {
  if (out.descriptor >= 0) Flush(out);
}

bool CloseOutputFile(OutputFile& out, bool sync, std::string& error) {
  if (out.descriptor >= 0) {
    Flush(out);
    if (out.error == 0 && sync && !out.temporary.empty() && fsync(out.descriptor) != 0) out.error = errno;
    if (close(out.descriptor) != 0 && out.error == 0) out.error = errno;
    out.descriptor = -1;
  }
  if (out.error == 0) return true;
  error = std::strerror(out.error);
  DiscardOutputFile(out);
  return false;
}

bool CommitOutputFile(OutputFile& out, std::string& error) {
  if (out.temporary.empty()) return true;
  // Held, so that the clean-up never unlinks the name once it is free for
  // another run's temporary.
  HoldEndingSignals();
  const bool renamed = std::rename(out.temporary.c_str(), out.target.c_str()) == 0;
  const int reason = errno;
  if (renamed) ForgetTemporary(out);
  ReleaseEndingSignals();
  if (renamed) return true;
  error = std::strerror(reason);
  DiscardOutputFile(out);
  return false;
}

bool KeepOutputOnSignal(OutputFile& out, const KeptOutput& kept) {
  if (out.noted < 0 || kept.name.size() >= sizeof noted[0].keptName || kept.note.size() > sizeof keptNote ||
      kept.besideName.size() >= sizeof besideName || kept.besideText.size() > sizeof besideText)
    return false;
  if (out.descriptor >= 0) Flush(out);
  if (out.error != 0) return false;
  NotedTemporary& t = noted[out.noted];
  HoldEndingSignals();
  std::memcpy(t.keptName, kept.name.c_str(), kept.name.size() + 1);
  t.kept = true;
  if (!keptExtrasSet) {
    std::memcpy(keptNote, kept.note.data(), kept.note.size());
    keptNoteSize = kept.note.size();
    std::memcpy(besideName, kept.besideName.c_str(), kept.besideName.size() + 1);
    std::memcpy(besideText, kept.besideText.data(), kept.besideText.size());
    besideSize = kept.besideText.size();
    keptExtrasSet = true;
  }
  ReleaseEndingSignals();
  return true;
}

bool FinishOutputFile(OutputFile& out, std::string& error) {
  return CloseOutputFile(out, true, error) && CommitOutputFile(out, error);
}

void DiscardOutputFile(OutputFile& out) {
  if (out.descriptor >= 0) close(out.descriptor);
  out.descriptor = -1;
  HoldEndingSignals();
  if (!out.temporary.empty()) unlink(out.temporary.c_str());
  ForgetTemporary(out);
  ReleaseEndingSignals();
  out.used = 0;
}

bool WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error) {
  OutputFile out;
  if (!StartOutputFile(out, name, error)) return false;
  if (!bytes.empty()) WriteOutput(out, bytes.data(), bytes.size());
  return CloseOutputFile(out, false, error) && CommitOutputFile(out, error);
}
