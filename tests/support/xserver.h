// Child processes that never outlive their test, and an X server of the
// test's own for the tests that need a display.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// The whole file, "" when it cannot be read. In one piece: screenshots are
// megabytes, and byte-wise copies of them are slow in the sanitizer build.
std::string ReadText(const std::string& file);

// A child process that is always gone when the object goes: a failed
// assertion must not leave a player or an X server behind.
class Child {
 public:
  Child() = default;
  // Standard input from /dev/null, or from `inputFd`; standard output and
  // error into files. `env` is the child's whole environment ("NAME=value").
  // `inheritFd` stays open in the child (Xvfb's -displayfd).
  Child(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
        const std::vector<std::string>& env, const std::string& outFile, const std::string& errFile, int inheritFd = -1,
        int inputFd = -1);
  Child(Child&& other) noexcept { *this = std::move(other); }
  Child& operator=(Child&& other) noexcept;
  ~Child() { Kill(); }

  bool Started() const { return pid_ > 0; }
  bool Running();
  // True when the process ended within `seconds`; otherwise it is killed.
  bool Wait(double seconds);
  void Terminate(double seconds);
  void Kill();
  int ExitCode() const { return exitCode_; }

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

// An Xvfb of the test's own: a display number it chose itself (-displayfd),
// so that tests running side by side never meet on one display; no TCP; and
// a cookie of its own, so that only the children given Variables() can
// connect. Its log records every client that connected.
class XServer {
 public:
  std::string display;    // ":N", empty until started
  std::string authority;  // the cookie's file, for XAUTHORITY

  bool Start(const std::string& folder, const std::string& screen = "1920x1080x24");
  ~XServer() { server_.Terminate(5); }

  // DISPLAY and XAUTHORITY for a child that is to use this server.
  std::vector<std::string> Variables() const { return {"DISPLAY=" + display, "XAUTHORITY=" + authority}; }
  std::string Log() const { return logFile_.empty() ? "" : ReadText(logFile_); }
  // How many clients have connected, or tried to, since the server started.
  int Connections() const;

 private:
  Child server_;
  std::string logFile_;
};
