#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "datafiles/datafiles.h"
#include "export/export.h"
#include "frame/frame.h"
#include "recorder/recorder.h"
#include "terminal.h"
#include "testdir.h"

// Faults that strike while the real zoomplay plays (files deleted, replaced,
// cut short or grown under it, signals) and inputs no one should give it.
//
// To change a file at a known point of a showing without guessing at
// timing, the player is made to wait there: its standard error is a pipe
// that the test has filled to the brim, and the path file holds a byte above
// 157, whose one-time warning the player writes at the step that reads it.
// That write cannot finish until the test drains the pipe, so the player
// stands still inside that step, after reading its stretch parameter and
// before stretching and refilling, until the test has made its change.

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Files

// Puts new contents under a name in one step, as an editor or a copy tool
// would: a file that had the name open keeps its old contents.
void ReplaceFile(const std::string& file, const std::vector<uint8_t>& bytes) {
  WriteFile(file + ".new", bytes);
  ASSERT_EQ(rename((file + ".new").c_str(), file.c_str()), 0) << file;
}

void AppendFile(const std::string& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.flush()) << file;
}

void MakeSocket(const std::string& file) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(file.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << file;
  close(fd);
}

// A regular file whose every read fails with an I/O error: reading the
// reader's own memory from address 0, which is never mapped.
constexpr const char* kUnreadable = "/proc/self/mem";

void MakeLink(const std::string& target, const std::string& file) {
  ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0) << file;
}

// A sparse file: its size without the disk space.
void MakeSparse(const std::string& file, const std::vector<uint8_t>& start, off_t size) {
  WriteFile(file, start);
  ASSERT_EQ(truncate(file.c_str(), size), 0) << file;
}

// ---------------------------------------------------------------------------
// What playback must show: the player's loop without its files and keys,
// over the frame functions the player uses. Values come from `values`, 26
// past its end; the showing ends after the step at whose end `size` values
// have been taken, as the end test compares them, or after the last of
// `stretches`.

struct Played {
  std::vector<uint8_t> frame;  // the 64,000 bytes shown after the last step
  size_t steps = 0;
  size_t consumed = 0;
};

Played PlayShowing(const std::vector<uint8_t>& values, size_t size, const std::vector<uint8_t>& stretches,
                   const std::vector<uint8_t>& startFrame = {}) {
  std::vector<uint8_t> pixels(kFrameBlockBytes, 0);
  std::copy(startFrame.begin(), startFrame.end(), pixels.begin());
  FrameBuffer frame{pixels.data()};
  Played played;
  auto source = [&](int16_t, int16_t) -> uint8_t {
    const size_t i = played.consumed++;
    return i < values.size() ? values[i] : kEndOfFileByte;
  };
  FillInitialFrameFrom(frame, source);
  for (uint8_t a : stretches) {
    a = std::min(a, kLargestStretch);
    StretchFrame(frame, a);
    RefillInsertedLinesFrom(frame, a, source);
    ++played.steps;
    if (played.consumed >= size) break;
  }
  pixels.resize(kFrameBytes);
  played.frame = std::move(pixels);
  return played;
}

// The stretch parameters of one showing's steps as its path cycle reads
// them: the cycle's length is that of `first`, the file at the showing's
// start; from the first rewind of the playback loop on, the file under the
// name holds `later`. Bytes past a file's end read as 26.
std::vector<uint8_t> PathCycle(const std::vector<uint8_t>& first, const std::vector<uint8_t>& later, size_t steps) {
  std::vector<uint8_t> out;
  const uint16_t length = static_cast<uint16_t>(first.size());
  uint16_t counter = 0;
  const std::vector<uint8_t>* file = &first;
  size_t at = 0;
  while (out.size() < steps) {
    if (PathCycleRewinds(counter, length)) {
      file = &later;
      at = 0;
    }
    out.push_back(at < file->size() ? (*file)[at] : kEndOfFileByte);
    ++at;
  }
  return out;
}

std::vector<uint8_t> LastFrame(const std::string& file) {
  std::vector<uint8_t> pixels(kFrameBytes), palette(kColourRegisterBytes);
  if (!ReadIndexedPng(file, pixels.data(), palette.data())) return {};
  return pixels;
}

// ---------------------------------------------------------------------------
// Recordings

// Played with its own path of eight bytes, whose third one the file gives
// as 200 (the warning's step): long enough for several rewinds and to read
// the recording past the reader's first buffer.
const std::vector<uint8_t> kEightPath = {0, 10, 157, 30, 40, 50, 60, 70};
constexpr size_t kHoldStep = 3;

std::vector<uint8_t> WithWarningAt(std::vector<uint8_t> path, size_t index) {
  path[index] = 200;
  return path;
}

const SyntheticRecording& Eight() {
  static const SyntheticRecording r = MakeSyntheticRecording(kEightPath, 70);
  return r;
}

// Its last step reads the path's one byte above 157, so the player can be
// held at the end of its showing, just before the next one.
constexpr uint32_t kHeldLastStep = 10;
std::vector<uint8_t> HeldLastPath() {
  std::vector<uint8_t> path = BitReversedPath();
  path[kHeldLastStep - 1] = 157;
  return path;
}
const SyntheticRecording& HeldLast() {
  static const SyntheticRecording r = MakeSyntheticRecording(HeldLastPath(), kHeldLastStep);
  return r;
}

const SyntheticRecording& Sample() {
  static const SyntheticRecording r = MakeSyntheticRecording(BitReversedPath(), 30);
  return r;
}

// ---------------------------------------------------------------------------
// The real binary, with pipes the test can hold full

struct Ended {
  int exitCode = -1;  // when it exited
  int signal = 0;     // when a signal ended it
  std::string out, err;
};

struct Launch {
  std::vector<std::string> arguments;
  int input = -1;         // standard input; /dev/null when -1
  bool holdOut = false;   // the first write to standard output waits for the test
  bool holdErr = false;   // the same for standard error
  bool closeErr = false;  // standard error is a pipe with no reader
};

// Fills a pipe to the last byte, so that the next write to it waits.
size_t FillPipe(int writeEnd) {
  const int flags = fcntl(writeEnd, F_GETFL);
  fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
  size_t filled = 0;
  const std::string block(4096, 'x');
  for (size_t chunk : {block.size(), size_t{1}}) {
    for (;;) {
      ssize_t put = write(writeEnd, block.data(), chunk);
      if (put <= 0) break;
      filled += static_cast<size_t>(put);
    }
  }
  fcntl(writeEnd, F_SETFL, flags);
  return filled;
}

class Player {
 public:
  Player(const std::string& directory, const Launch& launch) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    if (launch.holdOut) outFill_ = FillPipe(out[1]);
    if (launch.holdErr) errFill_ = FillPipe(err[1]);
    std::vector<std::string> arguments = launch.arguments;
    arguments.insert(arguments.begin(), {"--headless", "--seed", "1"});
    std::vector<char*> argv = ArgumentVector(ZOOMPLAY_BINARY, arguments);
    pid_ = fork();
    if (pid_ == 0) {
      int in = launch.input >= 0 ? launch.input : open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      if (chdir(directory.c_str()) != 0) _exit(126);
      alarm(kHangSeconds);  // a player that never ends must not hold up the suite
      execv(ZOOMPLAY_BINARY, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (launch.closeErr) {
      close(err_);
      err_ = -1;
    }
  }

  ~Player() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  pid_t Pid() const { return pid_; }

  // Waits until the condition holds while the player runs; false when it
  // ended first.
  bool WaitFor(const std::function<bool()>& condition) {
    while (!Reaped(WNOHANG)) {
      if (condition()) return true;
      usleep(200);  // how often to look, not how long to wait
    }
    return false;
  }

  // Waits until the player stands in a write to `fd` (1 or 2) that the full
  // pipe holds up.
  bool WaitUntilHeldWriting(int fd) {
    const std::string wanted = std::to_string(SYS_write) + " 0x" + std::to_string(fd) + " ";
    const std::string file = "/proc/" + std::to_string(pid_) + "/syscall";
    return WaitFor([&] {
      std::ifstream in(file);
      std::string line;
      std::getline(in, line);
      return line.rfind(wanted, 0) == 0;
    });
  }

  // Lets it go on to its end and collects what it wrote.
  Ended Finish() {
    std::string out, err;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      if (poll(fds, 2, -1) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[65536];
        ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          (i == 0 ? out : err).append(buffer, static_cast<size_t>(got));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
        }
      }
    }
    out_ = err_ = -1;
    Reaped(0);
    Ended ended;
    if (WIFEXITED(status_)) ended.exitCode = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) ended.signal = WTERMSIG(status_);
    ended.out = out.substr(std::min(outFill_, out.size()));
    ended.err = err.substr(std::min(errFill_, err.size()));
    return ended;
  }

 private:
  bool Reaped(int options) {
    if (!reaped_ && waitpid(pid_, &status_, options) == pid_) reaped_ = true;
    return reaped_;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  size_t outFill_ = 0, errFill_ = 0;
  int status_ = 0;
  bool reaped_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Faults during a showing

class Faults : public ::testing::Test {
 protected:
  TempDir dir;

  // Runs the player until it stands at the warning's step, makes the change,
  // and lets it go on.
  Ended PlayAndChange(const std::vector<std::string>& arguments, const std::function<void()>& change) {
    Player player(dir.path, Launch{arguments, -1, false, true, false});
    if (!player.WaitUntilHeldWriting(2)) {
      ADD_FAILURE() << "the player ended before the warning's step";
      return player.Finish();
    }
    change();
    return player.Finish();
  }
};

TEST_F(Faults, FilesChangedDuringAShowing) {
  // The recording plays with its argument, so one showing, held at step 3.
  // Its path cycle rewinds (reopens the file) at step 8, every 8 steps on.
  const SyntheticRecording& r = Eight();
  const std::vector<uint8_t> pathFile = WithWarningAt(kEightPath, kHoldStep - 1);
  const std::vector<uint8_t> other = {5, 15, 25, 35, 45, 55, 65, 75};
  constexpr size_t kLimit = 5000;  // a guard only: every showing here ends by itself
  ASSERT_GT(r.recording.size(), kFileBufferBytes + 1000) << "the cut must fall behind the first buffer";
  ASSERT_LT(PlayShowing(r.recording, r.recording.size(), PathCycle(kEightPath, kEightPath, kHoldStep - 1)).consumed,
            kFileBufferBytes)
      << "the first buffer must still be in use when the recording is cut";
  const std::string path = dir.File("dijuit.dat"), recording = dir.File("zoom0001.fra");

  struct Case {
    const char* why;
    std::function<void()> change;
    int exitCode;
    std::string out;
    std::string reason;  // part of standard error; for a normal end, the warning alone
    // For a normal end: the values the recording gives and the stretch
    // parameters as played.
    std::vector<uint8_t> values;
    std::vector<uint8_t> stretches;
  };
  const std::vector<uint8_t> cycle = PathCycle(kEightPath, kEightPath, kLimit);
  const std::vector<uint8_t> firstBuffer(r.recording.begin(), r.recording.begin() + kFileBufferBytes);
  std::vector<uint8_t> grown = r.recording;
  grown.resize(grown.size() + 100000, 7);
  const Case cases[] = {
      {"path file deleted: the rewind cannot reopen it",
       [&] { fs::remove(path); },
       2,
       "Runtime error 002 at 0002:0003.\n",
       "cannot reopen 'dijuit.dat': No such file or directory",
       {},
       {}},
      {"path file replaced by a directory",
       [&] {
         fs::remove(path);
         fs::create_directory(path);
       },
       5,
       "Runtime error 005 at 0002:0003.\n",
       "cannot reopen 'dijuit.dat': Is a directory",
       {},
       {}},
      {"path file replaced by a FIFO",
       [&] {
         fs::remove(path);
         mkfifo(path.c_str(), 0644);
       },
       5,
       "Runtime error 005 at 0002:0003.\n",
       "cannot reopen 'dijuit.dat': Not a regular file",
       {},
       {}},
      {"path file replaced by a broken link",
       [&] {
         fs::remove(path);
         MakeLink("gone.dat", path);
       },
       2,
       "Runtime error 002 at 0002:0003.\n",
       "cannot reopen 'dijuit.dat'",
       {},
       {}},
      {"path file replaced by a file that cannot be read",
       [&] {
         fs::remove(path);
         MakeLink(kUnreadable, path);
       },
       30,
       "Runtime error 030 at 0002:0002.\n",
       "cannot read 'dijuit.dat': Input/output error",
       {},
       {}},
      {"path file replaced: read anew from the next rewind on, in the old cycle's length",
       [&] { ReplaceFile(path, other); }, 0, "zoom0001.fra\n", "ran out of values in the middle of a step", r.recording, PathCycle(kEightPath, other, kLimit)},
      {"path file replaced by a shorter one: 26 for the rest of each pass",
       [&] {
         ReplaceFile(path, {90, 91});
       },
       0, "zoom0001.fra\n", "ran out of values in the middle of a step", r.recording, PathCycle(kEightPath, {90, 91}, kLimit)},
      {"path file emptied in place", [&] { ASSERT_EQ(truncate(path.c_str(), 0), 0); }, 0, "zoom0001.fra\n", "ran out of values in the middle of a step",
       r.recording, PathCycle(kEightPath, {}, kLimit)},
      {"path file grown in place: the cycle keeps the length it had",
       [&] {
         AppendFile(path, {1, 2, 3, 4, 5});
       },
       0, "zoom0001.fra\n", "", r.recording, cycle},
      {"recording cut to nothing: what the reader holds plays, then 26 up to the size it had",
       [&] { ASSERT_EQ(truncate(recording.c_str(), 0), 0); }, 0, "zoom0001.fra\n", "ran out of values in the middle of a step", firstBuffer, cycle},
      {"recording cut in the middle: the same", [&] { ASSERT_EQ(truncate(recording.c_str(), 63000), 0); }, 0,
       "zoom0001.fra\n", "ran out of values in the middle of a step", firstBuffer, cycle},
      {"recording grown: the showing ends at the size it had",
       [&] { AppendFile(recording, std::vector<uint8_t>(100000, 7)); }, 0, "zoom0001.fra\n", "", grown, cycle},
      {"recording deleted: the open file plays on", [&] { fs::remove(recording); }, 0, "zoom0001.fra\n", "",
       r.recording, cycle},
      {"recording replaced: the open file plays on",
       [&] {
         ReplaceFile(recording, {1, 2, 3});
       },
       0, "zoom0001.fra\n", "", r.recording, cycle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(path);
    fs::remove_all(recording);
    fs::remove_all(dir.File("f.png"));
    WriteFile(path, pathFile);
    WriteFile(recording, r.recording);
    Ended e = PlayAndChange({"--max-steps", std::to_string(kLimit), "--last-frame", "f.png", "zoom0001.fra"}, c.change);
    EXPECT_EQ(e.exitCode, c.exitCode) << e.err;
    EXPECT_EQ(e.out, c.out);
    EXPECT_EQ(e.err.rfind("zoomplay: the path file holds values above 157", 0), 0u) << e.err;
    if (c.exitCode != 0) {
      EXPECT_NE(e.err.find(c.reason), std::string::npos) << e.err;
      EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 2) << e.err;
      continue;
    }
    // A showing that ran out of values within a step says so at its end.
    if (!c.reason.empty()) {
      EXPECT_NE(e.err.find(c.reason), std::string::npos) << e.err;
    }
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), c.reason.empty() ? 1 : 2) << e.err;
    const Played expected = PlayShowing(c.values, r.recording.size(), c.stretches);
    EXPECT_LT(expected.steps, kLimit) << "the showing should end by itself";
    EXPECT_EQ(LastFrame(dir.File("f.png")), expected.frame);
  }
}

TEST_F(Faults, FilesChangedBetweenShowings) {
  // No argument: showings follow one another. The player is held in the
  // last step of the first; the change comes before the second begins.
  const SyntheticRecording& r = HeldLast();
  ASSERT_EQ(r.steps, kHeldLastStep);
  const std::vector<uint8_t> pathFile = WithWarningAt(HeldLastPath(), kHeldLastStep - 1);
  const std::string path = dir.File("dijuit.dat"), recording = dir.File("zoom0001.fra");
  const std::vector<uint8_t> other = {150, 20, 99, 3};
  constexpr uint32_t kSecondSteps = 6;

  struct Case {
    const char* why;
    std::function<void()> change;
    int exitCode;
    std::string out;
    std::string reason;
    std::vector<uint8_t> secondPath;  // for a normal end: the path file of the second showing
  };
  const Case cases[] = {
      {"path file deleted",
       [&] { fs::remove(path); },
       2,
       "Runtime error 002 at 0002:0000.\n",
       "cannot find the path file 'dijuit.dat'",
       {}},
      {"path file replaced by a directory",
       [&] {
         fs::remove(path);
         fs::create_directory(path);
       },
       5,
       "Runtime error 005 at 0002:0001.\n",
       "cannot open 'dijuit.dat': Is a directory",
       {}},
      {"path file replaced: the next showing follows the new one", [&] { ReplaceFile(path, other); }, 0,
       "zoom0001.fra\n", "", other},
      {"path file emptied: the next showing stretches by 26 at every step",
       [&] { ASSERT_EQ(truncate(path.c_str(), 0), 0); },
       0,
       "zoom0001.fra\n",
       "",
       {}},
      {"recording deleted: nothing left to choose",
       [&] { fs::remove(recording); },
       2,
       "Runtime error 002 at 0001:0000.\n",
       "no recording matches 'zoom*.fra'",
       {}},
      {"recording replaced by a directory: nothing left to choose",
       [&] {
         fs::remove(recording);
         fs::create_directory(recording);
       },
       2,
       "Runtime error 002 at 0001:0000.\n",
       "no recording matches 'zoom*.fra'",
       {}},
      {"recording replaced by a file that cannot be read",
       [&] {
         fs::remove(recording);
         MakeLink(kUnreadable, recording);
       },
       30,
       "Runtime error 030 at 0001:0002.\n",
       "cannot read 'zoom0001.fra': Input/output error",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(path);
    fs::remove_all(recording);
    WriteFile(path, pathFile);
    WriteFile(recording, r.recording);
    Ended e =
        PlayAndChange({"--max-steps", std::to_string(kHeldLastStep + kSecondSteps), "--last-frame", "f.png"}, c.change);
    EXPECT_EQ(e.exitCode, c.exitCode) << e.err;
    EXPECT_EQ(e.out, c.out);
    EXPECT_EQ(e.err.rfind("zoomplay: the path file holds values above 157", 0), 0u) << e.err;
    if (c.exitCode != 0) {
      EXPECT_NE(e.err.find(c.reason), std::string::npos) << e.err;
      continue;
    }
    // The second showing starts from the frame the first one left.
    const Played expected =
        PlayShowing(r.recording, r.recording.size(), PathCycle(c.secondPath, c.secondPath, kSecondSteps), r.finalFrame);
    ASSERT_EQ(expected.steps, kSecondSteps) << "the second showing must last to the step limit";
    EXPECT_EQ(LastFrame(dir.File("f.png")), expected.frame);
  }
}

namespace {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool AnyPartFile(const std::string& folder) {
  for (const std::string& name : Names(folder))
    if (name.ends_with(".part")) return true;
  return false;
}

// The processes a process has started, by their ids.
std::vector<pid_t> Children(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

}  // namespace

TEST_F(Faults, FfmpegKilledDuringAVideoExport) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg here";
  // No argument and no end: only the fault ends this run.
  WriteFile(dir.File("dijuit.dat"), Sample().path);
  WriteFile(dir.File("zoom0001.fra"), Sample().recording);
  const std::vector<std::string> before = Names(dir.path);
  Player player(dir.path, Launch{{"--export", "z.mp4", "--video-size", "64x40", "--max-steps", "100000000"}});
  std::vector<pid_t> ffmpeg;
  ASSERT_TRUE(player.WaitFor([&] { return !(ffmpeg = Children(player.Pid())).empty(); }));
  ASSERT_EQ(ffmpeg.size(), 1u);
  kill(ffmpeg[0], SIGKILL);
  Ended e = player.Finish();
  EXPECT_EQ(e.exitCode, 74) << e.err;
  EXPECT_EQ(e.out, "");
  EXPECT_NE(e.err.find("zoomplay: cannot write 'z.mp4': ffmpeg was ended by signal 9"), std::string::npos) << e.err;
  EXPECT_EQ(Names(dir.path), before) << "nothing of the video may stay behind";
}

// A signal ends the run at once; the export's temporary file should go
// with it, as it does on every other way out. Today it stays behind, under
// the export's name with ".XXXXXX.part" added.
TEST_F(Faults, SignalDuringAnExportLeavesNoPartialFile) {
  WriteFile(dir.File("dijuit.dat"), Sample().path);
  WriteFile(dir.File("zoom0001.fra"), Sample().recording);
  const std::vector<std::string> before = Names(dir.path);
  for (const char* target : {"z.gif", "z.y4m", "z.webm"}) {
    SCOPED_TRACE(target);
    Player player(dir.path, Launch{{"--export", target, "--max-steps", "100000000"}});
    ASSERT_TRUE(player.WaitFor([&] { return AnyPartFile(dir.path); }));
    kill(player.Pid(), SIGTERM);
    Ended e = player.Finish();
    EXPECT_EQ(e.exitCode, 128 + SIGTERM) << e.err;
    EXPECT_EQ(Names(dir.path), before);
    for (const std::string& name : Names(dir.path))
      if (std::find(before.begin(), before.end(), name) == before.end()) fs::remove(dir.File(name));
  }
}

// The same for SIGPIPE: the export's first line goes to a standard error no
// one reads any more.
TEST_F(Faults, BrokenPipeDuringAnExportLeavesNoPartialFile) {
  WriteFile(dir.File("dijuit.dat"), Sample().path);
  WriteFile(dir.File("zoom0001.fra"), Sample().recording);
  const std::vector<std::string> before = Names(dir.path);
  for (const char* target : {"z.gif", "z.y4m"}) {
    SCOPED_TRACE(target);
    Player player(dir.path, Launch{{"--export", target, "zoom0001.fra"}, -1, false, false, true});
    Ended e = player.Finish();
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exitCode, 128 + SIGPIPE);
    EXPECT_EQ(Names(dir.path), before);
  }
}

// ---------------------------------------------------------------------------
// Signals: at whatever point one comes, the terminal is given back as it was
// and the exit code is 128 + the signal's number.

namespace {}  // namespace

class Signals : public Faults {
 protected:
  Terminal terminal;
  void SetUp() override {
    if (terminal.slave < 0) GTEST_SKIP() << "no pseudo-terminal here";
    Install(false);
  }
  // The recording held at its third step, or the one held at its last.
  void Install(bool heldAtTheEnd) {
    WriteFile(dir.File("dijuit.dat"), heldAtTheEnd ? WithWarningAt(HeldLastPath(), kHeldLastStep - 1)
                                                   : WithWarningAt(kEightPath, kHoldStep - 1));
    WriteFile(dir.File("zoom0001.fra"), heldAtTheEnd ? HeldLast().recording : Eight().recording);
  }
};

TEST_F(Signals, EndTheRunWithTheTerminalRestoredWhereverTheyCome) {
  struct Point {
    const char* why;
    std::vector<std::string> arguments;
    int heldOn;         // the output whose write holds the player there
    bool raw;           // whether the player has the terminal in raw mode there
    bool heldAtTheEnd;  // held in the last step of a showing
  };
  const Point points[] = {
      {"in the middle of a showing", {"zoom0001.fra"}, 2, true, false},
      {"at the end of a showing, the next one to come", {}, 2, true, true},
      {"writing the final line", {"--keys", "1:esc"}, 1, false, false},
      {"writing the fatal report", {"nothing.fra"}, 1, false, false},
      {"writing the caret of a Ctrl-Break", {"--keys", "1:break"}, 1, false, false},
  };
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    for (const Point& p : points) {
      SCOPED_TRACE(std::string(p.why) + ", signal " + std::to_string(signalNumber));
      Install(p.heldAtTheEnd);
      Player player(dir.path, Launch{p.arguments, terminal.slave, p.heldOn == 1, p.heldOn == 2, false});
      ASSERT_TRUE(player.WaitUntilHeldWriting(p.heldOn));
      EXPECT_EQ(terminal.Raw(), p.raw);
      kill(player.Pid(), signalNumber);
      Ended e = player.Finish();
      EXPECT_EQ(e.signal, 0);
      EXPECT_EQ(e.exitCode, 128 + signalNumber);
      EXPECT_TRUE(terminal.AsBefore());
    }
  }
}

TEST_F(Signals, AtStartUpEndTheRunWithTheTerminalAsItWas) {
  // Sent at once: before the handlers are in place the signal ends the
  // process by itself, after it the handler does; the terminal is as it
  // was either way.
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE("signal " + std::to_string(signalNumber));
      Player player(dir.path, Launch{{}, terminal.slave, false, false, false});
      kill(player.Pid(), signalNumber);
      Ended e = player.Finish();
      EXPECT_TRUE(e.signal == signalNumber || e.exitCode == 128 + signalNumber)
          << "signal " << e.signal << ", exit code " << e.exitCode;
      EXPECT_TRUE(terminal.AsBefore());
    }
  }
}

TEST_F(Signals, StandardErrorWithoutAReaderLeavesTheTerminalRestored) {
  // The warning goes to a pipe no one reads any more, as with
  // 'zoomplay 2>&1 | head -c 0': the write raises SIGPIPE.
  Player player(dir.path, Launch{{"zoom0001.fra"}, terminal.slave, false, false, true});
  Ended e = player.Finish();
  EXPECT_EQ(e.signal, 0);
  EXPECT_EQ(e.exitCode, 128 + SIGPIPE);
  EXPECT_TRUE(terminal.AsBefore());
}

// Gone, or ended and waiting for whoever took it over to collect it.
bool ProcessEnded(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST_F(Signals, DuringAVideoExportUndoEveryStepAHandlerCan) {
  // The terminal given back, ffmpeg stopped and its file gone, all from one
  // signal; the file is looked for once ffmpeg has ended, since ffmpeg
  // could still make it.
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg here";
  WriteFile(dir.File("dijuit.dat"), Sample().path);
  WriteFile(dir.File("zoom0001.fra"), Sample().recording);
  const std::vector<std::string> before = Names(dir.path);
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signalNumber));
    Player player(dir.path,
                  Launch{{"--export", "z.webm", "--video-size", "64x40", "--max-steps", "100000000"}, terminal.slave});
    std::vector<pid_t> ffmpeg;
    ASSERT_TRUE(player.WaitFor([&] { return AnyPartFile(dir.path) && !(ffmpeg = Children(player.Pid())).empty(); }));
    EXPECT_TRUE(terminal.Raw());
    kill(player.Pid(), signalNumber);
    Ended e = player.Finish();
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exitCode, 128 + signalNumber) << e.err;
    EXPECT_TRUE(terminal.AsBefore());
    for (pid_t pid : ffmpeg) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
      while (!ProcessEnded(pid) && std::chrono::steady_clock::now() < deadline) usleep(5000);
      EXPECT_TRUE(ProcessEnded(pid)) << "ffmpeg " << pid << " still runs";
    }
    EXPECT_EQ(Names(dir.path), before);
    for (const std::string& name : Names(dir.path))
      if (std::find(before.begin(), before.end(), name) == before.end()) fs::remove(dir.File(name));
  }
}

// ---------------------------------------------------------------------------
// Bad inputs: each gives its exit code and its message, nothing else.

class BadInputs : public Faults {
 protected:
  ProgramResult Play(const TempDir& where, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--headless", "--seed", "1"});
    return RunZoomplay(arguments, where.path);
  }
};

TEST_F(BadInputs, CommandLinesExit64) {
  struct Case {
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Case cases[] = {
      {{"--seed", "-1"}, "--seed"},
      {{"--seed", "4294967296"}, "--seed"},
      {{"--seed", "1.5"}, "--seed"},
      {{"--max-steps", "-1"}, "--max-steps"},
      {{"--max-steps", "18446744073709551616"}, "--max-steps"},
      {{"--max-steps", "1e3"}, "--max-steps"},
      {{"--max-steps", ""}, "--max-steps"},
      {{"--max-steps"}, "--max-steps"},
      {{"--keys", "5:"}, "bad key ''"},
      {{"--keys", ":esc"}, "bad key press ':esc'"},
      {{"--keys", "5:esc,"}, "bad key press ''"},
      {{"--keys", "5:esc,,6:up"}, "bad key press ''"},
      {{"--keys", "4294967296:esc"}, "bad key press '4294967296:esc'"},
      {{"--keys", "5:#-1"}, "bad key '#-1'"},
      {{"--keys", "5:ab"}, "bad key 'ab'"},
      {{"--keys", "5:\xc3\xa9"}, "bad key '\xc3\xa9'"},
      {{"--keys", " 5:esc"}, "bad key press ' 5:esc'"},
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "17"}, "--scale"},
      {{"--rate", "-1"}, "--rate"},
      {{"--rate", "nan"}, "--rate"},
      {{"--rate", "inf"}, "--rate"},
      {{"--demo", "zoom0001.fra"}, "--demo"},
      {{"-x"}, "-x"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.arguments) line += a + " ";
    SCOPED_TRACE(line);
    // Nothing to play here: a run that got past the command line would end
    // with error 2 instead.
    ProgramResult r = RunZoomplay(c.arguments, dir.path);
    EXPECT_EQ(r.exitCode, 64) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("zoomplay: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

TEST_F(BadInputs, NamesAndPatterns) {
  using Setup = std::function<void(const TempDir&)>;
  struct Case {
    const char* why;
    Setup setup;
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
    std::string reason;  // part of standard error, which is empty for a normal end
  };
  // Things that match the pattern but are no recordings.
  const Setup strangers = [](const TempDir& d) {
    fs::create_directory(d.File("zoomA.fra"));
    mkfifo(d.File("zoomB.fra").c_str(), 0644);
    MakeSocket(d.File("zoomC.fra"));
    MakeLink("nowhere.fra", d.File("zoomD.fra"));
    MakeLink(d.path, d.File("zoomE.fra"));
    WriteFile(d.File(".zoomF.fra"), Sample().recording);
  };
  auto recordingAs = [](std::string name) {
    return [name](const TempDir& d) { WriteFile(d.File(name), Sample().recording); };
  };
  const std::string e = "\xc3\xa9";  // é in UTF-8
  const char* none = "Runtime error 002 at 0001:0000.\n";
  const Case cases[] = {
      {"only things that are no recordings match",
       strangers,
       {"zoom?.fra"},
       2,
       none,
       "no recording matches 'zoom?.fra'"},
      {"a directory named exactly: played as a folder", strangers, {"zoomA.fra"}, 2, none, "'zoomA.fra/zoom*.fra'"},
      {"a FIFO named exactly", strangers, {"zoomB.fra"}, 2, none, "'zoomB.fra'"},
      {"a socket named exactly", strangers, {"zoomC.fra"}, 2, none, "'zoomC.fra'"},
      {"a broken link named exactly", strangers, {"zoomD.fra"}, 2, none, "'zoomD.fra'"},
      {"a link to a directory named exactly: the same", strangers, {"zoomE.fra"}, 2, none,
       "'zoomE.fra/zoom*.fra'"},
      {"a hidden file named exactly", strangers, {".zoomF.fra"}, 2, none, "'.zoomF.fra'"},
      {"without an argument the one recording among them is chosen",
       [&](const TempDir& d) {
         strangers(d);
         recordingAs("zoom0001.fra")(d);
       },
       {"--max-steps", "40"},
       0,
       "zoom0001.fra\n",
       ""},
      {"a link to a recording plays",
       [](const TempDir& d) {
         WriteFile(d.File("real.fra"), Sample().recording);
         MakeLink("real.fra", d.File("zoomlink.fra"));
       },
       {"zoomlink.fra"},
       0,
       "zoomlink.fra\n",
       ""},
      {"a folder part that is a file",
       recordingAs("zoom0001.fra"),
       {"zoom0001.fra/zoom0001.fra"},
       2,
       none,
       "'zoom0001.fra/zoom0001.fra'"},
      {"a name with a space is found by the default pattern",
       recordingAs("zoom 1.fra"),
       {"--max-steps", "40"},
       0,
       "zoom 1.fra\n",
       ""},
      {"an argument is cut at its first space",
       recordingAs("zoom 1.fra"),
       {"zoom 1.fra"},
       2,
       none,
       "no recording matches 'zoom'"},
      {"'?' stands for the space", recordingAs("zoom 1.fra"), {"zoom?1.fra"}, 0, "zoom?1.fra\n", ""},
      {"a name in UTF-8", recordingAs("zoom" + e + ".fra"), {"zoom" + e + ".fra"}, 0, "zoom" + e + ".fra\n", ""},
      {"a name that is no UTF-8 at all",
       recordingAs("zoom\xff\xfe.fra"),
       {"--max-steps", "40"},
       0,
       "zoom\xff\xfe.fra\n",
       ""},
      {"the final line holds 12 bytes, even when that cuts a character in two",
       recordingAs("zoomX" + e + e + e + e + ".fra"),
       {"zoomX" + e + e + e + e + ".fra"},
       0,
       "zoomX" + e + e + e + "\xc3\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir here;
    WriteFile(here.File("dijuit.dat"), Sample().path);
    c.setup(here);
    ProgramResult r = Play(here, c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.reason.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind("zoomplay: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
  }
}

TEST_F(BadInputs, PathFiles) {
  using Setup = std::function<void(const std::string&)>;
  struct Case {
    const char* why;
    Setup setup;  // makes the entry "dijuit.dat"
    int exitCode;
    std::string out;
    std::string reason;
  };
  const Case cases[] = {
      {"a broken link", [](const std::string& f) { MakeLink("nowhere.dat", f); }, 2,
       "Runtime error 002 at 0002:0001.\n", "cannot open 'dijuit.dat': No such file or directory"},
      {"a link to a directory", [this](const std::string& f) { MakeLink(dir.path, f); }, 5,
       "Runtime error 005 at 0002:0001.\n", "cannot open 'dijuit.dat': Is a directory"},
      {"a socket", [](const std::string& f) { MakeSocket(f); }, 5, "Runtime error 005 at 0002:0001.\n",
       "cannot open 'dijuit.dat'"},
      {"a device", [](const std::string& f) { MakeLink("/dev/zero", f); }, 5, "Runtime error 005 at 0002:0001.\n",
       "cannot open 'dijuit.dat': Not a regular file"},
      {"a file that cannot be read", [](const std::string& f) { MakeLink(kUnreadable, f); }, 30,
       "Runtime error 030 at 0002:0002.\n", "cannot read 'dijuit.dat': Input/output error"},
      {"empty: every step stretches by 26, and the values run out within one", [](const std::string& f) { WriteFile(f, {}); }, 0,
       "zoom0001.fra\n", "ran out of values in the middle of a step"},
  };
  constexpr size_t kLimit = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir here;
    WriteFile(here.File("zoom0001.fra"), Sample().recording);
    c.setup(here.File("dijuit.dat"));
    ProgramResult r = Play(here, {"--max-steps", std::to_string(kLimit), "--last-frame", "f.png", "zoom0001.fra"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    if (c.exitCode != 0) continue;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const Played expected =
        PlayShowing(Sample().recording, Sample().recording.size(), std::vector<uint8_t>(kLimit, 26));
    EXPECT_EQ(LastFrame(here.File("f.png")), expected.frame);
  }
}

TEST_F(BadInputs, RecordingsAroundTheInitialFrame) {
  // 62,964 values fill the initial frame; around that size every recording
  // ends its showing after one step, with 26 for what it lacks.
  const std::vector<uint8_t>& full = Sample().recording;
  for (size_t size : {size_t{0}, size_t{1}, size_t{62963}, size_t{62964}, size_t{62965}}) {
    SCOPED_TRACE("recording of " + std::to_string(size) + " bytes");
    TempDir here;
    const std::vector<uint8_t> values(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    WriteFile(here.File("dijuit.dat"), Sample().path);
    WriteFile(here.File("zoom0001.fra"), values);
    ProgramResult r = Play(here, {"--last-frame", "f.png", "zoom0001.fra"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "zoom0001.fra\n");
    // Only values that run out within a step are a sign of the wrong path
    // file; a recording short of its initial frame is no sign of that.
    if (size < 62964) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find("ran out of values in the middle of a step"), std::string::npos) << r.err;
    }
    const Played expected = PlayShowing(values, size, Sample().path);
    EXPECT_EQ(expected.steps, 1u);
    EXPECT_EQ(LastFrame(here.File("f.png")), expected.frame);
  }
}

TEST_F(BadInputs, RecordingsLargerThan2GiB) {
  // Sizes are 32-bit and signed: a larger file counts as 2^31 - 1 bytes, so
  // it plays until that many values are taken, however the size would wrap.
  // The files are sparse: zeros past what was written, on no disk space.
  constexpr off_t kGiB = off_t{1} << 30;
  const SyntheticRecording& s = Sample();
  struct Case {
    const char* why;
    std::vector<uint8_t> start;  // the written part
    off_t size;
    uint64_t steps;                 // --max-steps
    std::vector<uint8_t> expected;  // the last frame
  };
  const Case cases[] = {
      // All zeros: a frame of one colour takes no values, so only the step
      // limit ends the showing.
      {"zeros, 2 GiB and a byte", {}, 2 * kGiB + 1, 2000, std::vector<uint8_t>(kFrameBytes, 0)},
      // 4 GiB + 100 would be 100 bytes in 32 bits: one step, not the whole recording.
      {"a recording, then zeros to 4 GiB and 100 bytes", s.recording, 4 * kGiB + 100, s.steps, s.finalFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir here;
    WriteFile(here.File("dijuit.dat"), s.path);
    MakeSparse(here.File("zoom0001.fra"), c.start, c.size);
    ProgramResult r = Play(here, {"--max-steps", std::to_string(c.steps), "--last-frame", "f.png", "zoom0001.fra"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "zoom0001.fra\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(LastFrame(here.File("f.png")), c.expected);
  }
}
