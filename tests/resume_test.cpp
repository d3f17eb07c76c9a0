// zoomrec as a user works with it: an interrupted recording kept and
// continued to the same bytes, kept parts that do not continue refused,
// and no recording replaced without --force. The real zoomrec, in
// temporary folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testdir.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Overwrite(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The size of the file that zoomrec writes the recording into until it is
// whole (NAME.XXXXXX.part), 0 while there is none.
uintmax_t WritingSize(const std::string& folder, const std::string& recording) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == recording.size() + 12 && name.rfind(recording + ".", 0) == 0 &&
        name.compare(name.size() - 5, 5, ".part") == 0) {
      std::error_code error;
      const uintmax_t size = fs::file_size(entry.path(), error);
      return error ? 0 : size;
    }
  }
  return 0;
}

struct Interrupted {
  int exitCode = -1;
  bool signalled = false;  // the signal came before zoomrec ended by itself
  std::string err;
};

// Runs zoomrec in the folder and sends SIGINT once its recording in the
// making holds `bytes`; standard output and error go to files elsewhere.
Interrupted InterruptAt(const std::vector<std::string>& arguments, const std::string& folder,
                        const std::string& recording, uintmax_t bytes) {
  TempDir logs;
  const std::string errName = logs.File("err");
  std::vector<char*> argv = ArgumentVector(ZOOMREC_BINARY, arguments);
  const pid_t child = fork();
  if (child == 0) {
    const int none = open("/dev/null", O_RDWR);
    const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(none, 0);
    dup2(none, 1);
    dup2(err, 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(ZOOMREC_BINARY, argv.data());
    _exit(127);
  }
  Interrupted result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    if (!result.signalled && WritingSize(folder, recording) >= bytes) {
      kill(child, SIGINT);
      result.signalled = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(errName);
  result.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

// A recording whose last 2,600 steps come from the deep engine, 1.6 MB
// long: enough to be interrupted twice on any machine.
const std::vector<std::string> kDeepRecording = {"--place", "twins", "--steps", "4200", "z.fra"};
// The file grows by a quarter of a megabyte at a time.
constexpr uintmax_t kFirstInterruption = 300 * 1024;
constexpr uintmax_t kMoreAfterResuming = 300 * 1024;

// What an interrupted run of kDeepRecording kept in the folder.
void KeepInterrupted(const std::string& folder) {
  const Interrupted run = InterruptAt(kDeepRecording, folder, "z.fra", kFirstInterruption);
  ASSERT_TRUE(run.signalled) << "zoomrec ended before it was interrupted: " << run.err;
  ASSERT_EQ(run.exitCode, 128 + SIGINT) << run.err;
  ASSERT_EQ(Names(folder), (std::vector<std::string>{"dijuit.dat", "z.fra.part", "z.fra.resume"}));
}

}  // namespace

// Interrupted twice, the second time while it continues the first, and
// resumed each time: the recording is the one made in one go, byte for byte.
TEST(Resume, AnInterruptedRecordingResumedTwiceIsTheOneMadeInOneGo) {
  TempDir whole, parts;
  const ProgramResult oneGo = RunZoomrec(kDeepRecording, whole.path);
  ASSERT_EQ(oneGo.exitCode, 0) << oneGo.err;

  const Interrupted first = InterruptAt(kDeepRecording, parts.path, "z.fra", kFirstInterruption);
  ASSERT_TRUE(first.signalled) << "zoomrec ended before it was interrupted: " << first.err;
  ASSERT_EQ(first.exitCode, 128 + SIGINT) << first.err;
  EXPECT_NE(first.err.find("zoomrec --resume z.fra"), std::string::npos) << first.err;
  const uintmax_t kept = fs::file_size(parts.File("z.fra.part"));
  EXPECT_GE(kept, kFirstInterruption);

  const Interrupted second = InterruptAt({"--resume", "z.fra"}, parts.path, "z.fra", kept + kMoreAfterResuming);
  ASSERT_TRUE(second.signalled) << "zoomrec ended before it was interrupted: " << second.err;
  ASSERT_EQ(second.exitCode, 128 + SIGINT) << second.err;
  EXPECT_NE(second.err.find("resuming 'z.fra' after step "), std::string::npos) << second.err;
  EXPECT_GE(fs::file_size(parts.File("z.fra.part")), kept + kMoreAfterResuming);

  const ProgramResult last = RunZoomrec({"--resume", "z.fra"}, parts.path);
  ASSERT_EQ(last.exitCode, 0) << last.err;
  EXPECT_EQ(last.out, oneGo.out);
  EXPECT_EQ(Names(parts.path), (std::vector<std::string>{"dijuit.dat", "z.fra"}));
  EXPECT_TRUE(Bytes(parts.File("z.fra")) == Bytes(whole.File("z.fra"))) << "the resumed recording differs";
}

// A kept part that does not continue is refused, and nothing of it is
// lost: the part, its options and the path stay as they were.
TEST(Resume, WhatDoesNotContinueIsRefusedAndKept) {
  TempDir other;
  ASSERT_NO_FATAL_FAILURE(KeepInterrupted(other.path));
  const std::vector<uint8_t> otherOptions = Bytes(other.File("z.fra.resume"));
  ASSERT_EQ(RunZoomrec({"--steps", "20", "other.fra"}, other.path).exitCode, 0);
  const std::vector<uint8_t> otherPart = Bytes(other.File("other.fra"));

  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"the options of another view",
       [&](const TempDir& dir) {
         // The same options of another folder, but with the default view.
         std::string text(otherOptions.begin(), otherOptions.end());
         const size_t at = text.find("argument 7 --place\nargument 5 twins\n");
         ASSERT_NE(at, std::string::npos) << text;
         text.erase(at, std::string("argument 7 --place\nargument 5 twins\n").size());
         Overwrite(dir.File("z.fra.resume"), std::vector<uint8_t>(text.begin(), text.end()));
       },
       73, "does not continue this recording: its first frame"},
      {"a damaged tail",
       [](const TempDir& dir) {
         std::vector<uint8_t> part = Bytes(dir.File("z.fra.part"));
         for (size_t i = part.size() - 3000; i < part.size(); ++i) part[i] = static_cast<uint8_t>(part[i] + 7);
         Overwrite(dir.File("z.fra.part"), part);
       },
       73, "does not continue this recording: its values of step"},
      {"the first frame of another recording",
       [&](const TempDir& dir) { Overwrite(dir.File("z.fra.part"), otherPart); }, 73,
       "does not continue this recording: its first frame"},
      {"another path file",
       [](const TempDir& dir) {
         std::vector<uint8_t> path = Bytes(dir.File("dijuit.dat"));
         path[100] = static_cast<uint8_t>(path[100] ^ 1);
         Overwrite(dir.File("dijuit.dat"), path);
       },
       73, "is not the one the recording followed"},
      {"options that are no interrupted run's",
       [](const TempDir& dir) {
         Overwrite(dir.File("z.fra.resume"), {'z', 'o', 'o', 'm', '\n'});
       },
       73, "is not what an interrupted zoomrec keeps"},
      {"no options kept", [](const TempDir& dir) { fs::remove(dir.File("z.fra.resume")); }, 73,
       "cannot read 'z.fra.resume'"},
      {"no part kept", [](const TempDir& dir) { fs::remove(dir.File("z.fra.part")); }, 73,
       "there is no interrupted recording of 'z.fra' to resume"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(KeepInterrupted(dir.path));
    c.change(dir);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> before;
    for (const std::string& name : Names(dir.path)) before.emplace_back(name, Bytes(dir.File(name)));
    const ProgramResult r = RunZoomrec({"--resume", "z.fra"}, dir.path);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> after;
    for (const std::string& name : Names(dir.path)) after.emplace_back(name, Bytes(dir.File(name)));
    EXPECT_TRUE(after == before) << "the folder changed";
  }
}

// --resume takes every option from the interrupted run.
TEST(Resume, TakesNoOtherOption) {
  TempDir dir;
  const ProgramResult r = RunZoomrec({"--resume", "--steps", "10", "z.fra"}, dir.path);
  EXPECT_EQ(r.exitCode, 64);
  EXPECT_NE(r.err.find("leave out --steps"), std::string::npos) << r.err;
}

// A recording, or the kept part of an interrupted one, is replaced only
// with --force; refused, nothing changes.
TEST(Replace, OnlyWithForce) {
  struct Case {
    const char* what;
    std::vector<std::string> there;  // of z.fra, z.fra.part, z.fra.resume
    bool force;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"a recording",
       {"z.fra"},
       false,
       73,
       "'z.fra' exists: zoomrec replaces a recording only when told to, with --force"},
      {"a recording, forced", {"z.fra"}, true, 0, ""},
      {"an interrupted one", {"z.fra.part", "z.fra.resume"}, false, 73, "continue it with zoomrec --resume z.fra"},
      {"an interrupted one, forced", {"z.fra.part", "z.fra.resume"}, true, 0, ""},
      {"nothing there", {}, false, 0, ""},
  };
  const std::vector<uint8_t> old = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& name : c.there) dir.Write(name, old);
    std::vector<std::string> arguments = {"--steps", "5", "z.fra"};
    if (c.force) arguments.insert(arguments.begin(), "--force");
    const ProgramResult r = RunZoomrec(arguments, dir.path);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode != 0) {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      std::vector<std::string> names = c.there;
      std::sort(names.begin(), names.end());
      EXPECT_EQ(Names(dir.path), names) << "the path file is written only for a recording";
      for (const std::string& name : c.there) EXPECT_EQ(Bytes(dir.File(name)), old) << name;
      continue;
    }
    // What an interrupted run kept is spent once the recording is whole.
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"dijuit.dat", "z.fra"}));
    EXPECT_GT(fs::file_size(dir.File("z.fra")), old.size());
  }
}
