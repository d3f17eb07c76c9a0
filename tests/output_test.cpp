#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recorder/recorder.h"
#include "testdir.h"

// The files the programs write whole at the end of a run (--last-frame of
// both programs, zoomrec's recording and path file), run end to end with the
// real binaries: what each kind of name is left as, the checks made before
// the first step, failures on the way, and two runs writing one name.

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 4;  // the sanitizers run the escape-time loop many times slower
#else
constexpr int kSlowdown = 1;
#endif

const SyntheticRecording& Sample() {
  static const SyntheticRecording sample = MakeSyntheticRecording(BitReversedPath(), 30);
  return sample;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What a run leaves beside the name while it writes: NAME.XXXXXX.part.
std::vector<std::string> Temporaries(const std::string& folder, const std::string& name = "") {
  std::vector<std::string> found;
  for (const std::string& file : FilesIn(folder))
    // NAME.XXXXXX.part; an interrupted recording's NAME.fra.part is kept work.
    if (file.starts_with(name) && file.ends_with(".part") && !file.ends_with(".fra.part")) found.push_back(file);
  return found;
}

mode_t Mode(const std::string& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 ? info.st_mode : 0;
}

mode_t LinkMode(const std::string& file) {
  struct stat info {};
  return lstat(file.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Reads a FIFO from before the writer opens it to its end. A write end of
// its own keeps the reader waiting however the writer comes and goes (or
// never comes, or replaces the FIFO); Finish closes it and takes what came.
struct FifoReader {
  int reading = -1, holding = -1;
  std::vector<uint8_t> bytes;
  std::thread thread;
  explicit FifoReader(const std::string& fifo) {
    reading = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    holding = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    fcntl(reading, F_SETFL, 0);
    thread = std::thread([this] {
      uint8_t buffer[65536];
      for (ssize_t got; (got = read(reading, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    });
  }
  std::vector<uint8_t> Finish() {
    close(holding);
    thread.join();
    close(reading);
    return bytes;
  }
};

// A program that writes one name: how it is run with NAME in its place.
struct Writer {
  const char* why;
  std::string program;
  std::vector<std::string> before, after;  // the arguments around NAME
  std::string file;                        // the name the cases give it
  bool anyName;                            // false: the name must end in .fra
  std::vector<std::string> Arguments(const std::string& name) const {
    std::vector<std::string> arguments = before;
    arguments.push_back(name);
    arguments.insert(arguments.end(), after.begin(), after.end());
    return arguments;
  }
};

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"zoomplay --last-frame",
       ZOOMPLAY_BINARY,
       {"--headless", "--seed", "1", "--last-frame"},
       {"zoom0001.fra"},
       "t.png",
       true},
      {"zoomrec --last-frame",
       ZOOMREC_BINARY,
       {"--force", "--steps", "20", "--maxiter", "100", "--last-frame"},
       {"rec.fra"},
       "t.png",
       true},
      {"zoomrec's recording", ZOOMREC_BINARY, {"--force", "--steps", "20", "--maxiter", "100"}, {}, "t.fra", false},
  };
  return writers;
}

// The folder a writer runs in: the player's recording and path file; the
// recorder's path file, unless the run is to show that it writes nothing
// (it would write its own first).
void Furnish(const Writer& writer, const TempDir& dir, bool withPath = true) {
  if (writer.program == ZOOMPLAY_BINARY) dir.Write("zoom0001.fra", Sample().recording);
  if (writer.program == ZOOMPLAY_BINARY || withPath) dir.Write("dijuit.dat", Sample().path);
}

// What the writer writes under a plain new name.
std::vector<uint8_t> Expected(const Writer& writer) {
  TempDir dir;
  Furnish(writer, dir);
  const ProgramResult r = RunProgram(writer.program, writer.Arguments(writer.file), dir.path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return ReadBytes(dir.File(writer.file));
}

enum class Outcome {
  kWritten,      // a regular file under the name, the writer's bytes, an ordinary new file's mode
  kThroughLink,  // the link stays; the file it names holds the writer's bytes
  kDeviceKept,   // the device stays as it was
  kLinkKept,     // the link to a device stays as it was, and so does the device
  kFifoFed,      // the FIFO stays; its reader got the writer's bytes
  kRefused,      // 73 before the first step, one line naming the name, nothing written
};

struct Target {
  const char* why;
  // Makes the target in the folder; the name to give the writer, given the
  // name the writer's cases use; "" when the case does not apply.
  std::function<std::string(const TempDir&, const Writer&)> make;
  Outcome outcome;
};

bool Root() { return geteuid() == 0; }

// A device made here stands in for /dev/null where a program that replaces
// what it names would otherwise replace the machine's own (as root). It is
// the same device: a null one.
const dev_t kNullDevice = makedev(1, 3);

std::string MakeNullDevice(const std::string& file) {
  if (mknod(file.c_str(), S_IFCHR | 0666, kNullDevice) != 0) return "";
  return file;
}

std::string NullDevice(const TempDir& dir) { return Root() ? MakeNullDevice(dir.File("null")) : "/dev/null"; }

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"a regular file",
       [](const TempDir& dir, const Writer& w) {
         dir.Write(w.file, {'o', 'l', 'd'});
         chmod(dir.File(w.file).c_str(), 0600);
         return w.file;
       },
       Outcome::kWritten},
      {"nothing yet", [](const TempDir&, const Writer& w) { return w.file; }, Outcome::kWritten},
      {"a device made here (root)",
       [](const TempDir& dir, const Writer& w) {
         return Root() && !MakeNullDevice(dir.File(w.file)).empty() ? w.file : "";
       },
       Outcome::kDeviceKept},
      {"/dev/null", [](const TempDir&, const Writer& w) { return w.anyName ? "/dev/null" : ""; }, Outcome::kDeviceKept},
      {"a FIFO with a reader",
       [](const TempDir& dir, const Writer& w) { return mkfifo(dir.File(w.file).c_str(), 0644) == 0 ? w.file : ""; },
       Outcome::kFifoFed},
      {"a link to a regular file",
       [](const TempDir& dir, const Writer& w) {
         dir.Write("real", {'o', 'l', 'd'});
         fs::create_symlink("real", dir.File(w.file));
         return w.file;
       },
       Outcome::kThroughLink},
      {"a link to a null device",
       [](const TempDir& dir, const Writer& w) {
         fs::create_symlink(NullDevice(dir), dir.File(w.file));
         return w.file;
       },
       Outcome::kLinkKept},
      {"a folder",
       [](const TempDir& dir, const Writer& w) {
         fs::create_directory(dir.File(w.file));
         return w.file;
       },
       Outcome::kRefused},
      {"a missing folder", [](const TempDir&, const Writer& w) { return "missing/" + w.file; }, Outcome::kRefused},
      {"a read-only folder (not root: permissions do not bind root)",
       [](const TempDir& dir, const Writer& w) {
         if (Root()) return std::string();
         fs::create_directory(dir.File("locked"));
         chmod(dir.File("locked").c_str(), 0555);
         return "locked/" + w.file;
       },
       Outcome::kRefused},
      {"a folder nobody may create in", [](const TempDir&, const Writer& w) { return "/proc/" + w.file; },
       Outcome::kRefused},
  };
  return targets;
}

struct Umask {
  const mode_t before;
  explicit Umask(mode_t mask) : before(umask(mask)) {}
  ~Umask() { umask(before); }
};

}  // namespace

TEST(OutputNames, EachKindOfNameIsWrittenAsWhatItIsAndNeverReplaced) {
  const Umask mask(022);
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.why);
    const std::vector<uint8_t> expected = Expected(writer);
    ASSERT_GT(expected.size(), 1000u);
    bool deviceKept = false;  // by the device made here: only then may a run be given the machine's own
    for (const Target& target : Targets()) {
      SCOPED_TRACE(target.why);
      TempDir dir;
      Furnish(writer, dir, target.outcome != Outcome::kRefused);
      const std::string name = target.make(dir, writer);
      if (name.empty()) continue;
      if (name == "/dev/null" && Root() && !deviceKept) {
        ADD_FAILURE() << "not run on the machine's /dev/null: the device made here was not kept";
        continue;
      }
      const std::vector<std::string> before = FilesIn(dir.path);
      const std::string file = name[0] == '/' ? name : dir.File(name);
      std::unique_ptr<FifoReader> reader;
      if (target.outcome == Outcome::kFifoFed) reader = std::make_unique<FifoReader>(file);
      const ProgramResult r = RunProgram(writer.program, writer.Arguments(name), dir.path);
      const std::vector<uint8_t> fed = reader ? reader->Finish() : std::vector<uint8_t>();
      EXPECT_TRUE(Temporaries(dir.path).empty());
      switch (target.outcome) {
        case Outcome::kWritten: {
          EXPECT_EQ(r.exitCode, 0) << r.err;
          EXPECT_TRUE(S_ISREG(LinkMode(file)));
          EXPECT_EQ(Mode(file) & 07777, 0644u);
          EXPECT_EQ(ReadBytes(file), expected);
          break;
        }
        case Outcome::kThroughLink: {
          EXPECT_EQ(r.exitCode, 0) << r.err;
          EXPECT_TRUE(S_ISLNK(LinkMode(file)));
          std::error_code ignored;
          EXPECT_EQ(fs::read_symlink(file, ignored), "real");
          EXPECT_EQ(Mode(dir.File("real")) & 07777, 0644u);
          EXPECT_EQ(ReadBytes(dir.File("real")), expected);
          break;
        }
        case Outcome::kDeviceKept:
        case Outcome::kLinkKept: {
          EXPECT_EQ(r.exitCode, 0) << r.err;
          const bool link = target.outcome == Outcome::kLinkKept;
          EXPECT_EQ(S_ISLNK(LinkMode(file)), link);
          struct stat info {};
          EXPECT_EQ(stat(file.c_str(), &info), 0);
          EXPECT_TRUE(S_ISCHR(info.st_mode));
          EXPECT_EQ(info.st_rdev, kNullDevice);
          if (!link && name == writer.file) deviceKept = S_ISCHR(LinkMode(file));
          break;
        }
        case Outcome::kFifoFed: {
          EXPECT_EQ(r.exitCode, 0) << r.err;
          EXPECT_TRUE(S_ISFIFO(LinkMode(file)));
          EXPECT_EQ(fed, expected);
          break;
        }
        case Outcome::kRefused: {
          EXPECT_EQ(r.exitCode, 73) << r.err;
          const std::string program = writer.program == ZOOMPLAY_BINARY ? "zoomplay" : "zoomrec";
          EXPECT_EQ(r.err.rfind(program + ": cannot create '" + name + "': ", 0), 0u) << r.err;
          EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
          if (target.why == std::string("a folder")) {
            EXPECT_NE(r.err.find("it is a folder"), std::string::npos) << r.err;
          }
          // Before the first step: no recording, no path file, no final line.
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(FilesIn(dir.path), before);
          break;
        }
      }
    }
  }
}

// A write that fails on the way (the file size limit stands in for a full
// disk) fails the run with the reason, and leaves neither the name nor the
// temporary behind.
TEST(OutputNames, AFailedWriteLeavesNothingUnderTheNameNorBeside) {
  struct Case {
    const char* why;
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> given;  // what the folder holds before
    int exitCode;
    std::vector<std::string> lost;  // what must not appear
  };
  const Case cases[] = {
      {"zoomplay --last-frame",
       ZOOMPLAY_BINARY,
       {"--headless", "--last-frame", "f.png", "zoom0001.fra"},
       {"dijuit.dat", "zoom0001.fra"},
       74,
       {"f.png"}},
      {"zoomrec's recording",
       ZOOMREC_BINARY,
       {"--steps", "20", "--maxiter", "100", "rec.fra"},
       {"dijuit.dat"},
       74,
       {"rec.fra"}},
      {"zoomrec's path file",
       ZOOMREC_BINARY,
       {"--steps", "20", "--maxiter", "100", "rec.fra"},
       {},
       73,
       {"dijuit.dat", "rec.fra"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    for (const std::string& name : c.given)
      dir.Write(name, name == "zoom0001.fra" ? Sample().recording : Sample().path);
    // Files of at most 2 blocks; the signal of a write past it ignored, so
    // that the write fails instead.
    std::vector<std::string> arguments = {"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", c.program};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramResult r = RunProgram("/bin/sh", arguments, dir.path);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
    EXPECT_EQ(FilesIn(dir.path), c.given);
  }
}

namespace {

// zoomrec started in a folder, its output into files of its own; ended by
// an alarm if it ever hangs.
struct Recording {
  pid_t pid = -1;
  TempDir logs;
  Recording(const std::string& folder, const std::vector<std::string>& arguments) {
    std::vector<char*> argv = ArgumentVector(ZOOMREC_BINARY, arguments);
    const std::string out = logs.File("out"), err = logs.File("err");
    pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (null < 0 || o < 0 || e < 0 || chdir(folder.c_str()) != 0) _exit(126);
      dup2(null, 0);
      dup2(o, 1);
      dup2(e, 2);
      alarm(600);
      execv(ZOOMREC_BINARY, argv.data());
      _exit(127);
    }
  }
  // Stopped where it is; false when it had ended already.
  bool Stop() {
    kill(pid, SIGSTOP);
    int status = 0;
    return waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
  }
  void Continue() const { kill(pid, SIGCONT); }
  ProgramResult Finish() {
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::vector<uint8_t> out = ReadBytes(logs.File("out")), err = ReadBytes(logs.File("err"));
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
  }
};

// Waits, without a time limit of its own (the runs' alarms end a hang),
// until the folder holds `count` temporaries of the name or the run ended.
bool WaitForTemporaries(const std::string& folder, const std::string& name, size_t count, pid_t run) {
  while (Temporaries(folder, name).size() < count) {
    siginfo_t ended{};
    if (waitid(P_PID, run, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid == run) return false;
    usleep(1000);
  }
  return true;
}

// Stops the run once the folder holds `count` temporaries of the name (the
// run's own among them: a check before the run makes one and removes it at
// once, so a run stopped without one goes on until it holds one). False
// when the run ended first.
bool StopHoldingTemporaries(Recording& run, const std::string& folder, const std::string& name, size_t count) {
  while (WaitForTemporaries(folder, name, count, run.pid)) {
    if (!run.Stop()) return false;
    if (Temporaries(folder, name).size() >= count) return true;
    run.Continue();
  }
  return false;
}

}  // namespace

// Two runs onto one name: each writes a temporary of its own, so the name
// ends as one run's whole recording, the one committed last, and each run's
// summary is true of what it committed; a run ended by a signal removes its
// own temporary and no other. Stopping the runs puts these in every order,
// whatever the machine's speed.
TEST(OutputNames, TwoRecordingsOntoOneNameLeaveOneWholeRecording) {
  const std::string steps = std::to_string(2000 / kSlowdown);
  const std::vector<std::string> first = {"--steps", steps, "same.fra"};
  const std::vector<std::string> second = {"--steps",           steps,     "--center", "-0.743643887037151",
                                           "0.131825904205331", "same.fra"};
  // Each made alone, under the same name in a folder of its own.
  struct Alone {
    std::vector<uint8_t> bytes;
    std::string summary;
  };
  auto alone = [](const std::vector<std::string>& arguments) {
    TempDir dir;
    const ProgramResult r = RunProgram(ZOOMREC_BINARY, arguments, dir.path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Alone{ReadBytes(dir.File("same.fra")), r.out};
  };
  const Alone firstAlone = alone(first), secondAlone = alone(second);
  ASSERT_NE(firstAlone.bytes, secondAlone.bytes);

  enum class Order { kSecondCommitsFirst, kFirstCommitsFirst, kFirstEndedBySignal };
  for (const Order order : {Order::kSecondCommitsFirst, Order::kFirstCommitsFirst, Order::kFirstEndedBySignal}) {
    SCOPED_TRACE(order == Order::kSecondCommitsFirst  ? "the second run commits first"
                 : order == Order::kFirstCommitsFirst ? "the first run commits first"
                                                      : "the first run is ended by a signal");
    TempDir dir;
    Recording a(dir.path, first);
    ASSERT_TRUE(StopHoldingTemporaries(a, dir.path, "same.fra.", 1)) << "the first run ended before it was stopped";
    Recording b(dir.path, second);
    ProgramResult ra, rb;
    if (order == Order::kSecondCommitsFirst) {
      rb = b.Finish();
      a.Continue();
      ra = a.Finish();
    } else {
      const bool stopped = StopHoldingTemporaries(b, dir.path, "same.fra.", 2);
      EXPECT_TRUE(stopped) << "the second run ended before it was stopped";
      if (order == Order::kFirstEndedBySignal) kill(a.pid, SIGTERM);
      a.Continue();
      ra = a.Finish();
      if (order == Order::kFirstEndedBySignal && stopped) {
        EXPECT_EQ(Temporaries(dir.path, "same.fra.").size(), 1u) << "the second run's temporary went too";
      }
      if (stopped) b.Continue();
      rb = b.Finish();
    }
    const bool firstWhole = order == Order::kSecondCommitsFirst;
    EXPECT_EQ(ra.exitCode, order == Order::kFirstEndedBySignal ? 128 + SIGTERM : 0) << ra.err;
    EXPECT_EQ(rb.exitCode, 0) << rb.err;
    if (order != Order::kFirstEndedBySignal) {
      EXPECT_EQ(ra.out, firstAlone.summary);
    }
    EXPECT_EQ(rb.out, secondAlone.summary);
    const std::vector<uint8_t> left = ReadBytes(dir.File("same.fra"));
    EXPECT_TRUE(left == (firstWhole ? firstAlone.bytes : secondAlone.bytes))
        << "the name holds " << left.size() << " bytes, not the whole recording of the run committed last";
    // The run ended by a signal keeps what it had recorded aside, both the
    // part and what it takes to go on, if it had begun to record.
    const std::vector<std::string> kept = {"dijuit.dat", "same.fra", "same.fra.part", "same.fra.resume"};
    if (order != Order::kFirstEndedBySignal || FilesIn(dir.path) != kept) {
      EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"dijuit.dat", "same.fra"}));
    }
  }
}
