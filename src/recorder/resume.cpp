// What an interrupted recording keeps for its continuation: the values so
// far under NAME.fra.part, and beside them NAME.fra.resume, the command line
// that chose the values and the digest of the path they follow.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/output.h"
#include "recorder/recorder.h"

namespace {

// ResumeText writes this as the first line and ReadResumeText accepts nothing else there, so text
// laid out in another way needs another heading to be told apart.
constexpr const char* kResumeHeading = "zoomrec resume 1";

// FNV-1a: a change of any byte of the path, or of its length, shows.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3u;
  // The xor comes before the multiplication, which wraps modulo 2^64. Digests are kept on disk, so
  // a change to this arithmetic would give an unchanged path another digest.
  return hash;
}

// The text after "key " of a line that begins so; false when it does not.
bool TakeField(const std::string& line, const std::string& key, std::string& value) {
  // The space is part of the match, so a longer word that starts with the key is refused.
  // "directory " with nothing after it still matches and gives an empty value.
  if (line.compare(0, key.size() + 1, key + " ") != 0) return false;
  value = line.substr(key.size() + 1);
  return true;
}

std::string CurrentDirectory() {
  std::vector<char> name(4096);
  while (!getcwd(name.data(), name.size())) {
    // ERANGE means the buffer is too short, and it is doubled for another try. Any other failure
    // gives an empty name, with which FromDirectory leaves names as they are.
    if (errno != ERANGE) return "";
    name.resize(name.size() * 2);
  }
  return name.data();
}

}  // namespace

std::string KeptPartName(const std::string& recording) { return recording + ".part"; }

std::string ResumeFileName(const std::string& recording) { return recording + ".resume"; }

std::string PathDigest(const std::vector<uint8_t>& path) {
  char text[48];
  // The length, a space and 16 hex digits with leading zeros. Even a 20-digit length needs only 38
  // bytes with the terminator.
  std::snprintf(text, sizeof text, "%zu %016" PRIx64, path.size(), Fnv1a(path));
  return text;
}

// Each argument as its length and its bytes, so that any byte (a newline
// in a file name too) comes back as it was.
std::string ResumeText(const ResumeRecord& record) {
  std::string text = std::string(kResumeHeading) + "\nversion " + record.version + "\ndirectory " + record.directory +
                     "\npath " + record.pathDigest + "\n";
  for (const std::string& argument : record.arguments)
    text += "argument " + std::to_string(argument.size()) + " " + argument + "\n";
  return text;
}

bool ReadResumeText(const std::string& text, ResumeRecord& record, std::string& error) {
  // Clearing the record keeps arguments of an earlier call from piling up. The error is set in
  // advance for every early return below and cleared only on success; after a failure the record
  // may be partly filled.
  record = ResumeRecord{};
  error = "it is not what an interrupted zoomrec keeps";
  size_t at = 0;
  auto nextLine = [&](std::string& line) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    line = text.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string line;
  if (!nextLine(line) || line != kResumeHeading) return false;
  if (!nextLine(line) || !TakeField(line, "version", record.version)) return false;
  if (!nextLine(line) || !TakeField(line, "directory", record.directory)) return false;
  if (!nextLine(line) || !TakeField(line, "path", record.pathDigest)) return false;
  // Arguments are taken by length, not by line. For "a\nb c" the text is "argument 5 a\nb c\n":
  // the number ends at offset 10 from the key's start, the bytes run from 11 to 15, the newline is
  // at 16 and the next argument starts at 17.
  while (at < text.size()) {
    const std::string key = "argument ";
    if (text.compare(at, key.size(), key) != 0) return false;
    char* end = nullptr;
    const unsigned long long size = std::strtoull(text.c_str() + at + key.size(), &end, 10);
    if (*end != ' ') return false;
    const size_t from = static_cast<size_t>(end - text.c_str()) + 1;
    // The size is held against the text's length first, so that from + size cannot wrap round. The
    // closing newline must be there too, which refuses a record cut short in its last argument.
    if (size > text.size() || from + size >= text.size() || text[from + size] != '\n') return false;
    record.arguments.push_back(text.substr(from, size));
    at = from + size + 1;
  }
  error.clear();
  return true;
}

ResumeRecord NewResumeRecord(const std::vector<std::string>& arguments, const std::string& directory,
                             const std::vector<uint8_t>& path) {
  ResumeRecord record;
  record.version = ZOOMPLAY_VERSION;
  // A given directory is kept as it stands, so a continuation can pass on the place where the
  // first run began.
  record.directory = directory.empty() ? CurrentDirectory() : directory;
  record.pathDigest = PathDigest(path);
  record.arguments = arguments;
  return record;
}

bool ReadKeptFile(const std::string& name, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  // A folder can be opened for reading, so it is turned away here. Only a regular file has a size
  // that can set the buffer's length.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is no regular file";
    close(fd);
    return false;
  }
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    // A read may bring fewer bytes than asked for, so the loop goes on from where it stopped; one
    // interrupted by a signal is repeated.
    const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  const int reason = errno;
  close(fd);
  if (done == bytes.size()) return true;
  error = done < bytes.size() ? std::strerror(reason) : "it changed while it was read";
  return false;
}

bool ReadResumeFile(const std::string& recording, ResumeRecord& record, std::string& error) {
  const std::string part = KeptPartName(recording), name = ResumeFileName(recording);
  struct stat info {};
  // The part is looked for first, so that a name with nothing to resume gets that message and not
  // one about its options.
  if (stat(part.c_str(), &info) != 0) {
    error = "there is no interrupted recording of '" + recording + "' to resume: '" + part +
            "', which an interrupted run keeps, is not there";
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadKeptFile(name, bytes, why)) {
    error = "cannot resume '" + recording + "': cannot read '" + name + "', what the interrupted run kept of its " +
            "options: " + why;
    return false;
  }
  if (!ReadResumeText(std::string(bytes.begin(), bytes.end()), record, why)) {
    error = "cannot resume '" + recording + "' from '" + name + "': " + why;
    return false;
  }
  // The versions must be equal to the letter. The record is already filled when this fails, so its
  // contents count only after a true result.
  if (record.version != ZOOMPLAY_VERSION) {
    error = "cannot resume '" + recording + "': it was begun by zoomrec " + record.version + ", this is zoomrec " +
            ZOOMPLAY_VERSION + ", whose values may differ; record it anew with --force";
    return false;
  }
  return true;
}

std::string FromDirectory(const std::string& directory, const std::string& name) {
  // An absolute name, or any name without a directory, stays as it is: "a.fra" from "/work"
  // becomes "/work/a.fra", while "/b.fra" is unchanged.
  if (name.empty() || name[0] == '/' || directory.empty()) return name;
  return directory + "/" + name;
}

uint32_t WholeKeptSteps(FrameBuffer frame, const std::vector<uint8_t>& stretches, uint32_t target,
                        const std::vector<uint8_t>& kept, std::vector<size_t>& ends) {
  uint32_t whole = 0;
  // The caller passes the count of the initial picture's values as the single entry of ends, or an
  // empty list for none. It must not exceed kept.size(), or the unsigned subtraction below would
  // wrap and let the copy run past the end.
  size_t next = ends.empty() ? 0 : ends.back();
  ends.resize(1, next);
  for (uint32_t step = 1; step <= stretches.size(); ++step) {
    const uint8_t a = stretches[step - 1];
    // The stretch comes before the refill, as in the recorder, since the positions asked for
    // depend on the picture so far.
    StretchFrame(frame, a);
    bool ranOut = false;
    size_t taken = 0;
    RefillInsertedLinesInBatches(frame, a, [&](RefillBatch& batch) {
      const size_t count = static_cast<size_t>(batch.count);
      if (kept.size() - next < count) {
        // The batch is filled with zeros so the refill can finish, but the step is dropped whole:
        // values it took from earlier batches are not entered in ends.
        ranOut = true;
        std::fill(batch.value, batch.value + count, 0);
        return;
      }
      std::memcpy(batch.value, kept.data() + next, count);
      next += count;
      taken += count;
    });
    if (ranOut) break;
    whole = step;
    ends.push_back(next);
    // A step without values cannot be the end. From ends = {100} with target 2, steps taking 40, 0
    // and 25 values give {100, 140, 140, 165}: step 2 takes none, so the walk stops after step 3
    // and returns 3.
    if (step >= target && taken > 0) break;
  }
  return whole;
}
