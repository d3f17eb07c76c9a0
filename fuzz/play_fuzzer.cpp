// libFuzzer target: one input is one run of the headless player over a path
// file, a recording and a key script of the input's making, played through
// RunPlayer itself for a bounded number of steps.
//
// Input layout (every field may be cut short; what is missing is empty):
//   byte 0      bits 0-1: the argument: none (showings repeat), a name, a
//                         pattern with '?', a pattern with '*';
//               bits 2-3: how the recording is made from its bytes: as they
//                         are; an initial frame of one colour (byte 1), then
//                         the bytes; the first (byte 1 + 1) bytes repeated
//                         over the initial frame, then the rest; as they are
//   byte 1      that colour, or that count less one
//   bytes 2-3   length of the path file, little-endian
//   ...         the path file
//   next byte   length of the key script
//   ...         the key script, STEP:KEY,... as --keys takes it
//   the rest    the recording's bytes
//
// A short input can so still reach deep into a showing: the initial frame
// costs 62,964 values, which no mutation would find by chance.
//
// Ways out that end the process by design stay out: Ctrl-Break is dropped
// from the key script, and the files are the target's own, written afresh
// for every input in a folder no one else uses, so none of them can go
// missing or become unreadable.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.h"
#include "fuzz_input.h"
#include "platform/platform.h"
#include "player/player.h"

namespace {

// Enough for several showings, for a short path cycle to come round and for
// the palette pacing to fire (every 21st step at speed 1, every 7th at 3).
// Every showing costs an initial fill of 62,964 values, and without an
// argument a short recording makes one showing per step, so this also
// bounds the slowest inputs to about 100 a second under the sanitizers.
constexpr uint64_t kStepLimit = 40;

// The player reads its files from the working directory: the folder while
// an input plays, where the fuzzer was started in between, so that its
// corpus folders may be given relative to it.
std::string folder;
int folderFd = -1;
int startFd = -1;

void RemoveFolder() {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void WriteWhole(const char* name, const uint8_t* bytes, size_t count) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(name);
    std::abort();
  }
  while (count > 0) {
    ssize_t put = write(fd, bytes, count);
    if (put <= 0) {
      std::perror(name);
      std::abort();
    }
    bytes += put;
    count -= static_cast<size_t>(put);
  }
  close(fd);
}

std::vector<uint8_t> MakeRecording(unsigned how, uint8_t parameter, std::vector<uint8_t> bytes) {
  if (how == 1) {
    std::vector<uint8_t> recording(kInitialFrameValues, parameter);
    recording.insert(recording.end(), bytes.begin(), bytes.end());
    return recording;
  }
  if (how == 2 && !bytes.empty()) {
    const size_t tile = std::min<size_t>(size_t{parameter} + 1, bytes.size());
    std::vector<uint8_t> recording(kInitialFrameValues);
    for (size_t i = 0; i < recording.size(); ++i) recording[i] = bytes[i % tile];
    recording.insert(recording.end(), bytes.begin() + static_cast<std::ptrdiff_t>(tile), bytes.end());
    return recording;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zoomfuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  folder = pattern;
  folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  startFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0 || startFd < 0) {
    std::perror("open");
    std::abort();
  }
  std::atexit(RemoveFolder);
  // A crash leaves the working directory in the folder, which goes with
  // the run: findings must land where the fuzzer was started instead.
  static std::vector<char*> arguments(*argv, *argv + *argc);
  static std::string prefix = "-artifact_prefix=" + std::filesystem::current_path().string() + "/";
  if (std::none_of(arguments.begin(), arguments.end(),
                   [](const char* a) { return std::string_view(a).starts_with("-artifact_prefix="); })) {
    arguments.insert(arguments.begin() + 1, prefix.data());
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size()) - 1;
    *argv = arguments.data();
  }
  // The final line of every run would flood the fuzzer's own output.
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t flags = in.Byte();
  const uint8_t parameter = in.Byte();
  size_t pathLength = in.Byte();
  pathLength |= size_t{in.Byte()} << 8;
  const std::vector<uint8_t> path = in.Take(pathLength);
  const std::vector<uint8_t> scriptBytes = in.Take(in.Byte());
  const std::vector<uint8_t> recording = MakeRecording((flags >> 2) & 3, parameter, in.Rest());

  static const char* const kArguments[] = {"", "zoom0001.fra", "ZOOM?001.FRA", "*.fra"};
  PlayerOptions options;
  options.argument = kArguments[flags & 3];
  options.seeded = true;
  options.seed = 1;
  options.stepLimit = kStepLimit;
  std::string error;
  if (ParseKeyScript(std::string(scriptBytes.begin(), scriptBytes.end()), options.keys, error))
    std::erase_if(options.keys, [](const ScriptedKey& key) { return key.code == kScriptedBreak; });
  else options.keys.clear();

  if (fchdir(folderFd) != 0) std::abort();
  WriteWhole(kZoomPathName, path.data(), path.size());
  WriteWhole("zoom0001.fra", recording.data(), recording.size());
  ClearKeyboard();
  if (RunPlayer(options) != 0) std::abort();  // the normal end is the only one left
  if (fchdir(startFd) != 0) std::abort();
  return 0;
}
