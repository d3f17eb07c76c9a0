#include "xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <utility>

#include "testdir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The test's own environment, for the server itself.
std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  return env;
}

// An authority file of one MIT-MAGIC-COOKIE-1 entry for any display (family
// FamilyWild, no address, no display number: the number is Xvfb's choice),
// in the Xau format, each field a big-endian 16-bit length and its bytes.
// The server accepts the cookies its -auth file names; a client takes the
// entry that matches its display.
bool WriteAuthority(const std::string& file) {
  uint8_t cookie[16];
  FILE* source = std::fopen("/dev/urandom", "rb");
  const bool drawn = source && std::fread(cookie, 1, sizeof cookie, source) == sizeof cookie;
  if (source) std::fclose(source);
  if (!drawn) return false;
  std::vector<uint8_t> bytes = {0xff, 0xff};
  auto field = [&](const void* data, size_t size) {
    bytes.push_back(static_cast<uint8_t>(size >> 8));
    bytes.push_back(static_cast<uint8_t>(size));
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  };
  const std::string name = "MIT-MAGIC-COOKIE-1";
  field(nullptr, 0);  // address
  field(nullptr, 0);  // display number
  field(name.data(), name.size());
  field(cookie, sizeof cookie);
  return WriteBytes(file, bytes);
}

}  // namespace

std::string ReadText(const std::string& file) {
  std::string text;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    if (std::fseek(f, 0, SEEK_END) == 0) {
      const long size = std::ftell(f);
      std::rewind(f);
      if (size > 0) {
        text.resize(static_cast<size_t>(size));
        text.resize(std::fread(text.data(), 1, text.size(), f));
      }
    }
    std::fclose(f);
  }
  return text;
}

Child::Child(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
             const std::vector<std::string>& env, const std::string& outFile, const std::string& errFile, int inheritFd,
             int inputFd) {
  std::vector<char*> argv = ArgumentVector(program.c_str(), arguments);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Gone with the test, even when the test itself is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    const int in = inputFd >= 0 ? inputFd : open("/dev/null", O_RDONLY);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (inheritFd >= 0) fcntl(inheritFd, F_SETFD, 0);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
}

Child& Child::operator=(Child&& other) noexcept {
  Kill();
  pid_ = std::exchange(other.pid_, -1);
  exitCode_ = other.exitCode_;
  return *this;
}

bool Child::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
  return false;
}

bool Child::Wait(double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Running()) {
    if (Clock::now() >= deadline) {
      Kill();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Child::Terminate(double seconds) {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  Wait(seconds);
}

void Child::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  exitCode_ = 128 + SIGKILL;
  pid_ = -1;
}

bool XServer::Start(const std::string& folder, const std::string& screen) {
  const std::string xvfb = FindProgram("Xvfb");
  authority = folder + "/xauthority";
  int fds[2];
  if (xvfb.empty() || !WriteAuthority(authority) || pipe2(fds, O_CLOEXEC) != 0) return false;
  logFile_ = folder + "/xvfb.log";
  // -noreset: by default the server resets whenever its last client goes,
  // and a player connecting just then (while xdotool, say, has just looked
  // for its window) is turned away. -audit 2 logs every connection.
  server_ = Child(xvfb,
                  {"-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-auth", authority,
                   "-noreset", "-audit", "2"},
                  folder, OwnEnvironment(), logFile_, logFile_, fds[1]);
  close(fds[1]);
  // Xvfb writes the number once it accepts connections.
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(kHangSeconds);
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) return false;
  display = std::string(":").append(number, 0, number.find('\n'));
  return true;
}

int XServer::Connections() const {
  const std::string log = Log();
  int clients = 0;
  for (const char* what : {" connected from ", " rejected from "})
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++clients;
  return clients;
}
