// Test helpers: temporary directories with real files, and the real zoomplay
// binary run in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whole files, empty ones included: false (or empty) when they cannot be
// written (or read).
bool WriteBytes(const std::string& file, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& file);
// The same write for a test: a file that cannot be written fails the test.
void WriteFile(const std::string& file, const std::vector<uint8_t>& bytes);

// A fresh directory under the system's temporary folder, removed with all
// its contents when the object goes.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path + "/" + name; }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
};

// Changes the working directory for the life of the object.
struct WorkingDirectory {
  std::string previous;
  explicit WorkingDirectory(const std::string& path);
  ~WorkingDirectory();
};

// How long a program or an awaited event may take before a test takes it
// for a hang. Minutes: a limit only catches hangs, and on a loaded machine
// (every core busy, the sanitizer build) a short run may take many times
// its usual time.
constexpr int kHangSeconds = 300;

struct ProgramResult {
  int exitCode = -1;  // the exit code, or 128 + signal number
  std::string out;    // standard output
  std::string err;    // standard error
};

// The argument vector for execv: program, the arguments, a null pointer.
// The pointers point into the strings given. Made before fork, so that the
// child allocates nothing.
std::vector<char*> ArgumentVector(const char* program, const std::vector<std::string>& arguments);

// Runs a program with the given arguments in a directory, standard input
// from /dev/null, and waits for it (killed after timeoutSeconds).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory, int timeoutSeconds = kHangSeconds);

// The full name of a program found on PATH, or "" when there is none.
std::string FindProgram(const std::string& name);

// The zoomplay binary under test.
ProgramResult RunZoomplay(const std::vector<std::string>& arguments, const std::string& directory,
                          int timeoutSeconds = kHangSeconds);
// The zoomrec binary under test.
ProgramResult RunZoomrec(const std::vector<std::string>& arguments, const std::string& directory,
                         int timeoutSeconds = kHangSeconds);
