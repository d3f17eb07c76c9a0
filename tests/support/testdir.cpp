/*
 * Gives tests scratch directories, whole-file reads and writes, and a way to run a program and
 * capture its output. The destructors undo what the constructors did and swallow filesystem
 * errors, while failed setup throws. RunZoomplay and RunZoomrec both go through RunProgram, which
 * forks, collects output and error through two pipes until both end or the deadline passes, then
 * reaps the child.
 */
#include "testdir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zoomtest-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so the pattern must be writable and becomes the
  // path only afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything removable again (tests take permissions away).
  for (auto& entry : std::filesystem::recursive_directory_iterator(path, ignored))
    if (entry.is_directory(ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
  std::filesystem::remove_all(path, ignored);
}

bool WriteBytes(const std::string& file, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  // An empty vector's data may be null, which fwrite must not be given.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; it also flushes, so a
  // write error that shows only then still gives false.
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> ReadBytes(const std::string& file) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(f);
  return bytes;
}

void WriteFile(const std::string& file, const std::vector<uint8_t>& bytes) {
  if (!WriteBytes(file, bytes)) throw std::runtime_error("cannot write " + file);
}

void TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const { WriteFile(File(name), bytes); }

WorkingDirectory::WorkingDirectory(const std::string& path) {
  // Saved before the change, as the destructor goes back to it. The directory belongs to the whole
  // process, so nested objects must end in reverse order.
  previous = std::filesystem::current_path().string();
  std::filesystem::current_path(path);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous, ignored);
}

std::vector<char*> ArgumentVector(const char* program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry means the current directory: "/usr/bin::/bin" tries "./name" second.
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory, int timeoutSeconds) {
  int outPipe[2], errPipe[2];
  // The pipe ends close at execv, but the copies dup2 makes on 1 and 2 lack the flag and stay
  // open.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv = ArgumentVector(program.c_str(), arguments);
  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held a write end, read would never report the end of the output and the loop
  // would run to the deadline.
  close(outPipe[1]);
  close(errPipe[1]);
  ProgramResult result;
  // Both pipes are polled together, since a child blocked on one full pipe would never finish the
  // other.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int open = 2;
  while (open > 0) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      kill(child, SIGKILL);
      break;
    }
    // A timeout or an interrupted poll goes round again, where the time left is worked out anew.
    if (poll(fds, 2, left) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, and the cleanup below does not close this one twice.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed at the deadline gives 128 + 9 = 137; 126 means chdir failed, 127 that execv
  // did.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProgramResult RunZoomplay(const std::vector<std::string>& arguments, const std::string& directory, int timeoutSeconds) {
  // The path goes to execv without a PATH search and after the chdir, so a relative one would be
  // resolved from the given directory.
  return RunProgram(ZOOMPLAY_BINARY, arguments, directory, timeoutSeconds);
}

ProgramResult RunZoomrec(const std::vector<std::string>& arguments, const std::string& directory, int timeoutSeconds) {
  return RunProgram(ZOOMREC_BINARY, arguments, directory, timeoutSeconds);
}
